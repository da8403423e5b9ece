// The main run loop, its timers and sources, the main queue, the clock and
// the shared application object.
// Threads: the main thread only, except mainQueueAsync(), which any thread
// may call.
#pragma once

#include <functional>
#include <memory>

#include "platform/values.h"

namespace sys {

// Where a timer or source is scheduled: the default mode only, or the common
// modes (the default mode and the modes of mouse tracking and modal loops).
enum class RunLoopMode { defaultMode, commonModes };

// The current date: wall-clock seconds since 1970.
Time now();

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

// A run-loop source (from an accessibility observer).
struct RunLoopSourceRef;  // defined by the backend
using RunLoopSource = std::shared_ptr<RunLoopSourceRef>;
void runLoopAddSource(const RunLoopSource& source, RunLoopMode mode);
void runLoopRemoveSource(const RunLoopSource& source, RunLoopMode mode);

// dispatch_async on the main queue; may be called from any thread. Tasks run
// on the main thread one at a time, in the order queued.
void mainQueueAsync(std::function<void()> task);

// NSApplication sharedApplication, setActivationPolicy: (2 is prohibited).
void setActivationPolicy(int policy);

// The shared application's main event loop. Does not return in normal
// operation.
void runEventLoop();

// NSThread sleepForTimeInterval: the calling thread pauses.
void sleepFor(double seconds);

}  // namespace sys
