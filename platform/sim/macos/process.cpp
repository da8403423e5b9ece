// The process seam in the simulated desktop. In-process tests see an exit as
// sim::Exit and choose the parent pid; a process run asks the system.
#include <chrono>
#include <thread>
#include <unistd.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif

#include "platform/runloop.h"

#include "platform/process.h"
#include "platform/shared/backend.h"
#include "platform/sim/macos/desktop.h"
#include "platform/sim/macos/internal.h"

namespace sys {

struct ActivityRef {
    bool held = true;
    bool latencyCritical = false;
    unsigned world = 0;  // the world it was begun in: a reset forgets it
    ~ActivityRef();
};

}  // namespace sys

namespace sim {
namespace {
std::int32_t simulatedParent = 4242;
int activities = 0;                // held now
int latencyCritical = 0;           // of them, latency-critical
int suddenTerminationCounter = 1;  // as without the Info.plist key: off
unsigned generation = 0;           // which reset this is

void letGo(sys::ActivityRef& activity) {
    if (!activity.held) return;
    activity.held = false;
    if (activity.world != generation) return;
    --activities;
    if (activity.latencyCritical) --latencyCritical;
}
}  // namespace

void setParentPid(std::int32_t pid) { simulatedParent = pid; }
void internal::resetProcess() {
    simulatedParent = 4242;
    activities = 0;
    latencyCritical = 0;
    suddenTerminationCounter = 1;
    ++generation;
}
int heldActivities() { return activities; }
int heldLatencyCriticalActivities() { return latencyCritical; }
bool suddenTerminationAllowed() { return suddenTerminationCounter <= 0; }
void hostDies() { simulatedParent = 1; }

}  // namespace sim

namespace sys {

ActivityRef::~ActivityRef() { sim::letGo(*this); }

Activity beginActivity(const std::string&, ActivityKind kind) {
    const bool latencyCritical = kind == ActivityKind::latencyCritical;
    sim::internal::record(latencyCritical ? "beginActivity latencyCritical" : "beginActivity");
    ++sim::activities;
    if (latencyCritical) ++sim::latencyCritical;
    auto activity = std::make_shared<ActivityRef>();
    activity->latencyCritical = latencyCritical;
    activity->world = sim::generation;
    return activity;
}

void endActivity(const Activity& activity) {
    if (!activity || !activity->held) return;
    sim::internal::record("endActivity");
    sim::letGo(*activity);
}

void enableSuddenTermination() {
    sim::internal::record("enableSuddenTermination");
    --sim::suddenTerminationCounter;
}

void exitProcess(int status) {
    if (sim::internal::isVirtual()) throw sim::Exit{status};
    // The world is the main thread's: another thread's exit hands the dump
    // to it, and ends the process without one if the main thread does not
    // begin it within a second (it is stuck, in a write or a long script).
    // A dump that cannot be written ends the run as a refused scenario does.
    if (sim::internal::dumpWanted()) {
        if (sim::internal::onMainThread()) {
            if (!sim::internal::writeDump()) status = sim::internal::scenarioRefused;
        } else {
            sim::internal::leaveWorldForExit();
            sys::mainQueueAsync(
                [status] { _exit(sim::internal::writeDump() ? status : sim::internal::scenarioRefused); });
            using namespace std::chrono_literals;
            const auto begin = std::chrono::steady_clock::now();
            while (std::chrono::steady_clock::now() - begin < (sim::internal::dumpUnderWay() ? 10s : 1s))
                std::this_thread::sleep_for(5ms);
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

int watchParent(std::int32_t parentAtStart) {
    // In-process tests choose the parent (setParentPid): no process to watch.
    if (sim::internal::isVirtual() || parentAtStart <= 1) return -1;
#if defined(__linux__) && defined(SYS_pidfd_open)
    // Readable once the process has ended; close-on-exec from the start.
    return static_cast<int>(::syscall(SYS_pidfd_open, parentAtStart, 0));
#else
    return sys::shared::watchExitWithKqueue(parentAtStart);
#endif
}

const char* platformName() { return "sim"; }

}  // namespace sys
