// The process itself.
// Threads: any thread (the line reader calls these too).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace sys {

// Ends the process at once with `status`, from any thread, without running
// exit handlers; lines already written stay written.
[[noreturn]] void exitProcess(int status);

// getppid().
std::int32_t parentProcessId();

// NSProcessInfo beginActivityWithOptions:reason: for work that waits on
// timers and on the host: user-initiated, so that the system does not put
// the process in App Nap (a background process never in front is its
// textbook case) and coalesce its timers into seconds, and latency-critical,
// for the finest timer precision; idle system sleep and sudden termination
// stay allowed. The activity lasts until endActivity:, or until its last
// handle goes.
struct ActivityRef;  // defined by the backend
using Activity = std::shared_ptr<ActivityRef>;
Activity beginActivity(const std::string& reason);
void endActivity(const Activity& activity);

// NSProcessInfo enableSuddenTermination: from now on logout and shutdown
// may end the process at once (SIGKILL) rather than send it a quit event
// (runloop.h, onWillTerminate). It is off at start unless Info.plist says
// otherwise; the activities above leave it as it is.
void enableSuddenTermination();

// Whether the host that started us has gone: our parent is no longer the
// one we had at start (an orphan is adopted by the system's first process or
// a subreaper). A host that is itself the first process is not taken for
// dead.
bool parentHasGone(std::int32_t parentAtStart);

// Which backend stands behind the seam, as the programs tell a host: "macos"
// for the real desktop, "sim" for the simulated one. A lowercase word.
const char* platformName();

}  // namespace sys
