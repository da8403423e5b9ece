// The main run loop, its timers and sources, the main queue, the clock,
// threads with run loops of their own, and the shared application object.
// Threads: the main thread only, except where a function says otherwise.
// Two kinds of thread run a run loop: the main thread, and the threads of
// threadCreate(); the main thread keeps the window server, input, the
// workspace and the programs' lines, and accessibility may be used from
// either kind (platform/accessibility.h).
#pragma once

#include <functional>
#include <memory>

#include "platform/values.h"

namespace sys {

// Where a timer or source is scheduled: the default mode only, or the common
// modes (the default mode and the modes of mouse tracking and modal loops).
enum class RunLoopMode { defaultMode, commonModes };

// Seconds on a monotonic clock from an arbitrary origin (on macOS the
// system's start, sleep included): it never goes back, and setting the date
// does not move it. Durations and deadlines are measured on it, as the run
// loop's own timers are. Any thread that runs a run loop.
Time now();

// The current date: wall-clock seconds since 1970. It jumps when the date is
// set (by hand, by the network time service), so it is read only for a time
// of day written in a line, never for a duration. Any thread that runs a run
// loop.
Time wallClock();

// Repeating timers. The next fire date follows from the scheduled one; fire
// dates passed during a long callout are skipped, never fired in a burst.
struct TimerRef;  // defined by the backend
using Timer = std::shared_ptr<TimerRef>;

// NSTimer timerWithTimeInterval:repeats:YES block: — not yet scheduled.
Timer timerCreate(double interval, std::function<void(const Timer&)> action);

// addTimer:forMode: on the main run loop. It first fires one interval later.
void runLoopAddTimer(const Timer& timer, RunLoopMode mode);

// invalidate: no further firing.
void timerInvalidate(const Timer& timer);

// A run-loop source (from an accessibility observer). CFRunLoopAddSource
// and CFRunLoopRemoveSource on the calling thread's run loop (the main run
// loop on the main thread): the source's callouts run on that thread. Any
// thread that runs a run loop.
struct RunLoopSourceRef;  // defined by the backend
using RunLoopSource = std::shared_ptr<RunLoopSourceRef>;
void runLoopAddSource(const RunLoopSource& source, RunLoopMode mode);
void runLoopRemoveSource(const RunLoopSource& source, RunLoopMode mode);

// dispatch_async on the main queue; may be called from any thread. Tasks run
// on the main thread one at a time, in the order queued.
void mainQueueAsync(std::function<void()> task);

// A thread of its own that runs its own run loop, in the default mode, until
// the process ends: work given to it there cannot hold the main thread, and
// a call on it that waits (a busy application's accessibility answer) holds
// that thread only. Made on the main thread; std::system_error when no
// thread can be made.
struct ThreadRef;  // defined by the backend
using Thread = std::shared_ptr<ThreadRef>;
Thread threadCreate();

// Runs `task` on `thread`'s run loop; tasks run one at a time, in the order
// given, between the loop's source callouts. Any thread.
void threadAsync(const Thread& thread, std::function<void()> task);

// NSApplication sharedApplication, setActivationPolicy: (2 is prohibited).
void setActivationPolicy(int policy);

// The shared application's main event loop. Does not return in normal
// operation.
void runEventLoop();

// NSApplicationWillTerminateNotification on the default centre, `handler`
// run on the posting thread (the main thread). AppKit's terminate:, where a
// quit Apple Event ends (a script's quit; logout or shutdown while sudden
// termination is off, process.h), posts it and then calls exit(), which runs
// exit handlers and static destructors while the other threads go on: a
// handler that ends the process itself is the last thing that runs.
void onWillTerminate(std::function<void()> handler);

// NSThread sleepForTimeInterval: the calling thread pauses. Any thread that
// runs a run loop.
void sleepFor(double seconds);

}  // namespace sys
