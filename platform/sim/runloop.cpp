// The simulated main run loop and clock. In-process tests run it on a
// virtual clock that only moves when the test (or time spent inside a
// callout) moves it; a process run uses the real clock and sleeps until the
// next timer, world event or queued task.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/runloop.h"
#include "platform/sim/internal.h"
#include "platform/sim/sim.h"

namespace sys {

struct TimerRef {
    double interval = 0;
    std::function<void(const Timer&)> action;
    RunLoopMode mode = RunLoopMode::commonModes;
    bool scheduled = false;
    bool valid = true;
    Time base = 0;      // when it was added
    long long due = 1;  // it next fires at base + due * interval
    Time fireDate() const { return base + static_cast<double>(due) * interval; }
};

struct RunLoopSourceRef {
    bool inDefault = false;
    bool inCommon = false;
    std::deque<std::function<void()>> pending;
};

}  // namespace sys

namespace sim {
namespace {

using sys::RunLoopMode;

struct WorldEvent {
    std::function<void()> run;
};

struct Loop {
    bool virtualClock = false;
    bool worldLoaded = false;
    sys::Time virtualNow = startTime;
    LoopMode mode = LoopMode::defaultMode;
    double runLimit = 0;
    std::vector<sys::Timer> timers;                       // scheduled, in order added
    std::vector<sys::RunLoopSource> sources;              // added to the loop
    std::deque<std::function<void()>> callouts;           // input events, notifications
    std::multimap<std::pair<sys::Time, long long>, WorldEvent> events;  // by time, then order
    long long eventOrder = 0;
    bool applyingEvents = false;
    bool recordingCalls = false;
    std::vector<std::string> record;

    // Shared with other threads (the line reader).
    std::mutex queueLock;
    std::condition_variable queueSignal;
    std::deque<std::function<void()>> mainQueue;
};

Loop& loop() {
    static Loop* l = new Loop;  // never destroyed: other threads may still queue at exit
    return *l;
}

sys::Time realNow() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

sys::Time clockNow() { return loop().virtualClock ? loop().virtualNow : realNow(); }

std::string number(double d) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", d);
    return buf;
}

const char* modeName(RunLoopMode mode) { return mode == RunLoopMode::defaultMode ? "default" : "common"; }

bool runsIn(RunLoopMode mode) { return mode == RunLoopMode::commonModes || loop().mode == LoopMode::defaultMode; }

// Runs the world events due by `until`, each at its own time on a virtual clock.
void applyEventsUntil(sys::Time until) {
    Loop& l = loop();
    if (l.applyingEvents) return;
    l.applyingEvents = true;
    while (!l.events.empty() && l.events.begin()->first.first <= until) {
        auto it = l.events.begin();
        if (l.virtualClock && it->first.first > l.virtualNow) l.virtualNow = it->first.first;
        WorldEvent event = std::move(it->second);
        l.events.erase(it);
        event.run();
    }
    l.applyingEvents = false;
}

// The timer due first among those that may fire in the current mode.
sys::Timer nextTimer() {
    sys::Timer best;
    for (auto& t : loop().timers)
        if (t->valid && runsIn(t->mode) && (!best || t->fireDate() < best->fireDate())) best = t;
    return best;
}

void fire(const sys::Timer& timer) {
    timer->action(timer);
    if (!timer->valid) return;
    // The next fire date follows from the scheduled one; dates that passed
    // during a long callout are skipped rather than fired in a burst; a date
    // equal to now has passed too, or a late timer would fire twice at once.
    ++timer->due;
    sys::Time t = clockNow();
    if (timer->fireDate() <= t)
        timer->due += static_cast<long long>(std::floor((t - timer->fireDate()) / timer->interval)) + 1;
    while (timer->fireDate() <= t) ++timer->due;
}

bool takeMainTask(std::function<void()>& task) {
    Loop& l = loop();
    std::lock_guard<std::mutex> g(l.queueLock);
    if (l.mainQueue.empty()) return false;
    task = std::move(l.mainQueue.front());
    l.mainQueue.pop_front();
    return true;
}

// One thing that is due now, if any: world events first (the world changes,
// then the program sees it), then timers, input and notification callouts,
// source callouts (in their modes), and the main queue.
bool runOneDue() {
    Loop& l = loop();
    sys::Time t = clockNow();
    if (!l.events.empty() && l.events.begin()->first.first <= t) {
        applyEventsUntil(t);
        return true;
    }
    if (auto timer = nextTimer(); timer && timer->fireDate() <= t) {
        fire(timer);
        return true;
    }
    if (!l.callouts.empty()) {
        auto callout = std::move(l.callouts.front());
        l.callouts.pop_front();
        callout();
        return true;
    }
    for (auto& source : l.sources) {
        bool active = (source->inCommon || (source->inDefault && l.mode == LoopMode::defaultMode));
        if (active && !source->pending.empty()) {
            auto keep = source;  // the callout may remove the source
            auto callout = std::move(keep->pending.front());
            keep->pending.pop_front();
            callout();
            return true;
        }
    }
    std::function<void()> task;
    if (takeMainTask(task)) {
        task();
        return true;
    }
    return false;
}

void runAllDue() {
    while (runOneDue()) {
    }
}

// When the next timer or world event is due (infinity when none).
sys::Time nextDate() {
    Loop& l = loop();
    sys::Time next = INFINITY;
    if (!l.events.empty()) next = l.events.begin()->first.first;
    if (auto timer = nextTimer()) next = std::min(next, timer->fireDate());
    return next;
}

// Runs what is due until nothing is, or until callouts have spent the clock
// past `target`: timers whose callouts each overrun their intervals would
// otherwise keep each other due for ever.
void runDueUntil(sys::Time target) {
    while (loop().virtualNow <= target && runOneDue()) {
    }
}

void advanceVirtual(double seconds) {
    Loop& l = loop();
    sys::Time target = l.virtualNow + seconds;
    for (;;) {
        runDueUntil(target);
        sys::Time next = nextDate();
        if (next > target || l.virtualNow > target) break;
        if (next > l.virtualNow) l.virtualNow = next;
    }
    if (l.virtualNow < target) l.virtualNow = target;
    runDueUntil(target);
}

[[noreturn]] void runReal() {
    Loop& l = loop();
    for (;;) {
        runAllDue();
        sys::Time next = nextDate();
        std::unique_lock<std::mutex> g(l.queueLock);
        if (!l.mainQueue.empty()) continue;
        if (std::isinf(next)) {
            l.queueSignal.wait(g);
        } else {
            double wait = next - realNow();
            if (wait > 0)
                l.queueSignal.wait_for(g, std::chrono::duration<double>(wait));
        }
    }
}

}  // namespace

// ---------------------------------------------------------------- internal

namespace internal {

void enter() {
    Loop& l = loop();
    if (!l.virtualClock && !l.worldLoaded) {
        l.worldLoaded = true;
        loadProcessWorld();
    }
    if (!l.virtualClock) applyEventsUntil(realNow());
}

bool isVirtual() { return loop().virtualClock; }

void queueCallout(std::function<void()> callout) { loop().callouts.push_back(std::move(callout)); }

sys::RunLoopSource makeSource() { return std::make_shared<sys::RunLoopSourceRef>(); }

void signalSource(const sys::RunLoopSource& source, std::function<void()> callout) {
    source->pending.push_back(std::move(callout));
}

void resetLoop() {
    Loop& l = loop();
    l.virtualClock = true;
    l.worldLoaded = true;
    l.virtualNow = startTime;
    l.mode = LoopMode::defaultMode;
    l.runLimit = 0;
    for (auto& t : l.timers) t->valid = false;
    l.timers.clear();
    l.sources.clear();
    l.callouts.clear();
    l.events.clear();
    l.eventOrder = 0;
    l.applyingEvents = false;
    l.recordingCalls = false;
    l.record.clear();
    resetProcess();
    std::lock_guard<std::mutex> g(l.queueLock);
    l.mainQueue.clear();
}

void record(const std::string& entry) {
    if (loop().recordingCalls) loop().record.push_back(entry);
}

bool recording() { return loop().recordingCalls; }

int attachedSources() { return static_cast<int>(loop().sources.size()); }

}  // namespace internal

// ---------------------------------------------------------------- test API

sys::Time now() { return clockNow(); }

void advance(double seconds) {
    if (loop().virtualClock) advanceVirtual(seconds);
    else std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

void runPending() { runAllDue(); }

void spend(double seconds) {
    if (!(seconds > 0)) return;
    Loop& l = loop();
    if (l.virtualClock) {
        sys::Time target = l.virtualNow + seconds;
        applyEventsUntil(target);
        l.virtualNow = std::max(l.virtualNow, target);
    } else {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        applyEventsUntil(realNow());
    }
}

void at(sys::Time when, std::function<void()> event) {
    Loop& l = loop();
    l.events.emplace(std::make_pair(when, l.eventOrder++), WorldEvent{std::move(event)});
    std::lock_guard<std::mutex> g(l.queueLock);
    l.queueSignal.notify_all();
}

void after(double seconds, std::function<void()> event) { at(clockNow() + seconds, std::move(event)); }

void setLoopMode(LoopMode mode) { loop().mode = mode; }

void setRunLimit(double seconds) { loop().runLimit = seconds; }

void recordCalls(bool on) { loop().recordingCalls = on; }
std::vector<std::string> calls() { return loop().record; }
void clearCalls() { loop().record.clear(); }

int liveTimers() {
    int n = 0;
    for (auto& t : loop().timers) n += t->valid;
    return n;
}

int liveTimers(double interval) {
    int n = 0;
    for (auto& t : loop().timers) n += t->valid && std::fabs(t->interval - interval) < 1e-9;
    return n;
}

}  // namespace sim

// ---------------------------------------------------------------- the seam

namespace sys {

using sim::internal::enter;
using sim::internal::record;

Time now() {
    enter();
    return sim::clockNow();
}

Timer timerCreate(double interval, std::function<void(const Timer&)> action) {
    auto t = std::make_shared<TimerRef>();
    // A non-positive interval fires as often as the platform allows.
    t->interval = interval > 0 ? interval : 0.0001;
    t->action = std::move(action);
    return t;
}

void runLoopAddTimer(const Timer& timer, RunLoopMode mode) {
    enter();
    if (!timer || !timer->valid || timer->scheduled) return;
    record("runLoopAddTimer " + sim::number(timer->interval) + " " + sim::modeName(mode));
    timer->scheduled = true;
    timer->mode = mode;
    timer->base = sim::clockNow();
    timer->due = 1;
    sim::loop().timers.push_back(timer);
}

void timerInvalidate(const Timer& timer) {
    enter();
    if (!timer || !timer->valid) return;
    record("timerInvalidate " + sim::number(timer->interval));
    timer->valid = false;
    auto& timers = sim::loop().timers;
    timers.erase(std::remove(timers.begin(), timers.end(), timer), timers.end());
}

void runLoopAddSource(const RunLoopSource& source, RunLoopMode mode) {
    enter();
    if (!source) return;
    record(std::string("runLoopAddSource ") + sim::modeName(mode));
    (mode == RunLoopMode::defaultMode ? source->inDefault : source->inCommon) = true;
    auto& sources = sim::loop().sources;
    if (std::find(sources.begin(), sources.end(), source) == sources.end()) sources.push_back(source);
}

void runLoopRemoveSource(const RunLoopSource& source, RunLoopMode mode) {
    enter();
    if (!source) return;
    record(std::string("runLoopRemoveSource ") + sim::modeName(mode));
    (mode == RunLoopMode::defaultMode ? source->inDefault : source->inCommon) = false;
    if (!source->inDefault && !source->inCommon) {
        auto& sources = sim::loop().sources;
        sources.erase(std::remove(sources.begin(), sources.end(), source), sources.end());
    }
}

void mainQueueAsync(std::function<void()> task) {
    auto& l = sim::loop();
    std::lock_guard<std::mutex> g(l.queueLock);
    l.mainQueue.push_back(std::move(task));
    l.queueSignal.notify_all();
}

void setActivationPolicy(int policy) {
    enter();
    record("setActivationPolicy " + std::to_string(policy));
}

void runEventLoop() {
    enter();
    record("runEventLoop");
    if (sim::loop().virtualClock) sim::advance(sim::loop().runLimit);
    else sim::runReal();
}

void sleepFor(double seconds) {
    enter();
    sim::spend(seconds);
}

}  // namespace sys
