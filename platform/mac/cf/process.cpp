// platform/process.h on macOS: plain POSIX.
#include "platform/process.h"

#include <unistd.h>

#if defined(__APPLE__)
#include <sys/event.h>
#endif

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
#if defined(__APPLE__)
    // A kqueue is readable while an event waits in it: the exit, once.
    const int queue = kqueue();
    if (queue < 0) return -1;
    struct kevent change;
    EV_SET(&change, static_cast<uintptr_t>(parentAtStart), EVFILT_PROC, EV_ADD | EV_ONESHOT, NOTE_EXIT, 0, nullptr);
    if (kevent(queue, &change, 1, nullptr, 0, nullptr) != 0) {  // ESRCH: gone already
        close(queue);
        return -1;
    }
    return queue;
#else
    // The backend's own tests on Linux (the counting fake): no kqueue.
    return -1;
#endif
}

const char* platformName() { return "macos"; }

}  // namespace sys
