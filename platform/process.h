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
// textbook case) and coalesce its timers into seconds; latency-critical
// adds the finest timer precision, meant for real-time work and so held
// only while it is needed. Idle system sleep and sudden termination stay
// allowed. The activity lasts until endActivity:, or until its last handle
// goes.
enum class ActivityKind { userInitiated, latencyCritical };
struct ActivityRef;  // defined by the backend
using Activity = std::shared_ptr<ActivityRef>;
Activity beginActivity(const std::string& reason, ActivityKind kind = ActivityKind::userInitiated);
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

// A descriptor that becomes readable once `parentAtStart` has ended, so that
// a thread waiting in poll() hears of the host's death at once rather than
// by asking parentHasGone now and then: a pidfd (pidfd_open) on Linux, a
// kqueue watching the process's exit (EVFILT_PROC, NOTE_EXIT) on macOS. Its
// readability keeps parentHasGone's rule, since an orphan is re-parented
// when its parent ends. -1 where there is nothing to watch or no way to:
// the first process (a host that is process 1 is alive while it stays our
// parent, and re-parenting would not show), a simulated parent (in-process
// tests), a parent already gone (ask parentHasGone once after the call), or
// a system without the call; the caller then keeps asking parentHasGone.
// The caller owns the descriptor. Any thread.
int watchParent(std::int32_t parentAtStart);

// Which backend stands behind the seam, as the programs tell a host: "macos"
// for the real desktop, "sim" for the simulated one. A lowercase word.
const char* platformName();

}  // namespace sys
