// The process seam in the simulated desktop. In-process tests see an exit as
// sim::Exit and choose the parent pid; a process run asks the system.
#include <chrono>
#include <thread>
#include <unistd.h>

#include "platform/runloop.h"

#include "platform/process.h"
#include "platform/sim/internal.h"
#include "platform/sim/sim.h"

namespace sim {
namespace {
std::int32_t simulatedParent = 4242;
}

void setParentPid(std::int32_t pid) { simulatedParent = pid; }
void internal::resetProcess() { simulatedParent = 4242; }
void hostDies() { simulatedParent = 1; }

}  // namespace sim

namespace sys {

void exitProcess(int status) {
    if (sim::internal::isVirtual()) throw sim::Exit{status};
    // The world is the main thread's: another thread's exit hands the dump
    // to it, and ends the process without one if it does not come within a
    // second (the main thread is stuck, in a write or a long script).
    if (sim::internal::dumpWanted()) {
        if (sim::internal::onMainThread()) {
            sim::internal::writeDump();
        } else {
            sys::mainQueueAsync([status] {
                sim::internal::writeDump();
                _exit(status);
            });
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    }
    // No exit handlers: they could block behind a main thread stuck writing
    // to a full stdout pipe. Lines written so far were flushed line by line.
    _exit(status);
}

std::int32_t parentProcessId() {
    return sim::internal::isVirtual() ? sim::simulatedParent : static_cast<std::int32_t>(getppid());
}

bool parentHasGone(std::int32_t parentAtStart) {
    // An orphan is handed to process 1 on macOS, and on Linux to a subreaper
    // or process 1: any new parent means the host has gone. A parent that is
    // process 1 from the start is the host itself (a container's entrypoint
    // without an init), alive while it stays our parent.
    return parentProcessId() != parentAtStart;
}

}  // namespace sys
