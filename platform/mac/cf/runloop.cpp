// The C half of platform/runloop.h: the clocks, CF run-loop timers on the
// main run loop, sources on the calling thread's run loop, the main dispatch
// queue, threads with run loops of their own, sleeping. The application
// object (activation policy, event loop) is in objc/app.mm.
#include "platform/runloop.h"

#include <CoreFoundation/CoreFoundation.h>
#include <dispatch/dispatch.h>
#include <mach/mach_time.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "platform/mac/cf/refs.h"
#include "platform/shared/backend.h"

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

// The callout of a thread's own source: its tasks, one at a time, in order.
void performTasks(void* info) {
    auto* thread = static_cast<sys::ThreadRef*>(info);
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard<std::mutex> g(thread->lock);
            if (thread->tasks.empty()) return;
            task = std::move(thread->tasks.front());
            thread->tasks.pop_front();
        }
        task();
    }
}

// A thread's life: its source on its run loop, which then runs until the
// process ends (the source keeps it from returning for want of work).
void runThread(const sys::Thread& thread) {
    CFRunLoopSourceContext context{};
    context.info = thread.get();
    context.perform = performTasks;
    auto wake = mac::CFRef<CFRunLoopSourceRef>::adopt(CFRunLoopSourceCreate(nullptr, 0, &context));
    CFRunLoopRef loop = CFRunLoopGetCurrent();
    if (wake) CFRunLoopAddSource(loop, wake.get(), kCFRunLoopDefaultMode);
    {
        std::lock_guard<std::mutex> g(thread->lock);
        thread->loop = loop;
        thread->wake = wake.get();
    }
    thread->started.notify_all();
    if (wake) CFRunLoopRun();
    std::lock_guard<std::mutex> g(thread->lock);
    thread->loop = nullptr;
    thread->wake = nullptr;
    if (wake) CFRunLoopRemoveSource(loop, wake.get(), kCFRunLoopDefaultMode);
}

}  // namespace
}  // namespace mac

namespace sys {

TimerRef::~TimerRef() {
    if (timer) CFRunLoopTimerInvalidate(timer.get());
}

// The continuous clock counts sleep as the date does, so a duration spans a
// sleep as before; only setting the date no longer moves it.
Time now() {
    static const double secondsPerTick = [] {
        mach_timebase_info_data_t base{};
        if (mach_timebase_info(&base) != 0 || base.numer == 0 || base.denom == 0) return 1e-9;
        return static_cast<double>(base.numer) / static_cast<double>(base.denom) * 1e-9;
    }();
    return static_cast<double>(mach_continuous_time()) * secondsPerTick;
}

Time wallClock() { return CFAbsoluteTimeGetCurrent() + kCFAbsoluteTimeIntervalSince1970; }

Timer timerCreate(double interval, std::function<void(const Timer&)> action) {
    auto t = std::make_shared<TimerRef>();
    t->interval = shared::timerInterval(interval);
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
    if (source && source->source) CFRunLoopAddSource(CFRunLoopGetCurrent(), source->source.get(), mac::cfMode(mode));
}

void runLoopRemoveSource(const RunLoopSource& source, RunLoopMode mode) {
    if (source && source->source) CFRunLoopRemoveSource(CFRunLoopGetCurrent(), source->source.get(), mac::cfMode(mode));
}

Thread threadCreate() {
    auto thread = std::make_shared<ThreadRef>();
    std::thread(mac::runThread, thread).detach();
    // Ready for tasks once its run loop holds its source.
    std::unique_lock<std::mutex> g(thread->lock);
    thread->started.wait(g, [&] { return thread->loop != nullptr; });
    return thread;
}

void threadAsync(const Thread& thread, std::function<void()> task) {
    if (!thread) return;
    std::lock_guard<std::mutex> g(thread->lock);
    if (!thread->wake) return;  // its run loop has ended
    thread->tasks.push_back(std::move(task));
    CFRunLoopSourceSignal(thread->wake);
    CFRunLoopWakeUp(thread->loop);
}

void mainQueueAsync(std::function<void()> task) {
    dispatch_async_f(dispatch_get_main_queue(), new std::function<void()>(std::move(task)), mac::runTask);
}

void sleepFor(double seconds) {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}  // namespace sys
