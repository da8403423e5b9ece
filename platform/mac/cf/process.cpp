// platform/process.h on macOS: plain POSIX.
#include "platform/process.h"

#include <unistd.h>

#include "platform/shared/backend.h"

namespace sys {

void exitProcess(int status) {
    // No exit handlers: they could block behind a main thread stuck writing
    // to a full stdout pipe.
    _exit(status);
}

std::int32_t parentProcessId() { return static_cast<std::int32_t>(getppid()); }

bool parentHasGone(std::int32_t parentAtStart) {
    // Orphans go to launchd (process 1): a different parent means the host
    // has gone. A host that is process 1 itself stays our parent while alive.
    return parentProcessId() != parentAtStart;
}

int watchParent(std::int32_t parentAtStart) {
    if (parentAtStart <= 1) return -1;
    // -1 in the backend's own tests on Linux (the counting fake): no kqueue.
    return shared::watchExitWithKqueue(parentAtStart);
}

const char* platformName() { return "macos"; }

}  // namespace sys
