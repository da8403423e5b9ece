// The C half of platform/runloop.h: the clock, CF run-loop timers and
// sources on the main run loop, the main dispatch queue, sleeping. The
// application object (activation policy, event loop) is in objc/app.mm.
#include "platform/runloop.h"

#include <CoreFoundation/CoreFoundation.h>
#include <dispatch/dispatch.h>

#include <chrono>
#include <thread>

#include "platform/mac/cf/refs.h"

namespace mac {
namespace {

CFRunLoopMode cfMode(sys::RunLoopMode mode) {
    return mode == sys::RunLoopMode::defaultMode ? kCFRunLoopDefaultMode : kCFRunLoopCommonModes;
}

void fireTimer(CFRunLoopTimerRef, void* info) {
    auto* timer = static_cast<sys::TimerRef*>(info);
    sys::Timer keep = timer->self;  // the action may invalidate it
    if (keep && keep->valid) keep->action(keep);
}

void runTask(void* context) {
    std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()>*>(context));
    (*task)();
}

}  // namespace
}  // namespace mac

namespace sys {

TimerRef::~TimerRef() {
    if (timer) CFRunLoopTimerInvalidate(timer.get());
}

Time now() { return CFAbsoluteTimeGetCurrent() + kCFAbsoluteTimeIntervalSince1970; }

Timer timerCreate(double interval, std::function<void(const Timer&)> action) {
    auto t = std::make_shared<TimerRef>();
    // A CF timer with interval 0 would fire once only; a non-positive
    // interval fires as often as the platform allows instead.
    t->interval = interval > 0 ? interval : 0.0001;
    t->action = std::move(action);
    return t;
}

void runLoopAddTimer(const Timer& timer, RunLoopMode mode) {
    if (!timer || !timer->valid || timer->timer) return;
    // The first fire is one interval after scheduling; CF skips fire dates
    // missed during a long callout.
    CFRunLoopTimerContext context{0, timer.get(), nullptr, nullptr, nullptr};
    timer->timer = mac::CFRef<CFRunLoopTimerRef>::adopt(CFRunLoopTimerCreate(
        nullptr, CFAbsoluteTimeGetCurrent() + timer->interval, timer->interval, 0, 0, mac::fireTimer, &context));
    if (!timer->timer) return;
    timer->self = timer;
    CFRunLoopAddTimer(CFRunLoopGetMain(), timer->timer.get(), mac::cfMode(mode));
}

void timerInvalidate(const Timer& timer) {
    if (!timer || !timer->valid) return;
    timer->valid = false;
    if (timer->timer) CFRunLoopTimerInvalidate(timer->timer.get());
    timer->self = nullptr;  // may end the timer: `timer` is the caller's reference
}

void runLoopAddSource(const RunLoopSource& source, RunLoopMode mode) {
    if (source && source->source) CFRunLoopAddSource(CFRunLoopGetMain(), source->source.get(), mac::cfMode(mode));
}

void runLoopRemoveSource(const RunLoopSource& source, RunLoopMode mode) {
    if (source && source->source) CFRunLoopRemoveSource(CFRunLoopGetMain(), source->source.get(), mac::cfMode(mode));
}

void mainQueueAsync(std::function<void()> task) {
    dispatch_async_f(dispatch_get_main_queue(), new std::function<void()>(std::move(task)), mac::runTask);
}

void sleepFor(double seconds) {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}  // namespace sys
