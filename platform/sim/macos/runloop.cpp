// The simulated main run loop and clock, and the threads that run run loops
// of their own. In-process tests run it on a virtual clock that only moves
// when the test (or time spent inside a callout) moves it; a process run uses
// the real clock and sleeps until the next timer, world event or queued task.
//
// Threads take turns: one runs at a time, holding the world, and hands it on
// only where it waits (its run loop idle, or time passing inside a call, such
// as a busy read). So a read can block one thread while the others go on,
// and the world needs no lock but that. In virtual time the main thread
// decides whose turn it is: a thread whose wait is over, or that has work,
// runs before the main thread's next timer, task or callout. In real time
// (a process run) the world is a lock that each thread takes when it has
// work and lets go when it waits, as the threads of a real process run: the
// main thread is not woken for another thread's work, and a thread that
// waits in a busy read waits for real, the others running.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/runloop.h"
#include "platform/shared/backend.h"
#include "platform/sim/macos/desktop.h"
#include "platform/sim/macos/internal.h"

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

// A thread with its own run loop, which runs in the default mode only.
struct ThreadRef {
    std::thread os;
    std::deque<std::function<void()>> tasks;  // threadAsync's, in order
    std::vector<RunLoopSource> sources;       // added from this thread
    bool sleeping = false;                    // time passes inside one of its calls
    Time wakeAt = 0;                          // virtual time: when that wait ends
    bool stopping = false;                    // sim::reset ends it
    bool finished = false;                    // it has ended (stopped, or by a fault)
    std::exception_ptr failure;               // what ended it, for the main thread to rethrow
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
    double dateShift = 0;  // how far the date has been set away from the clock (shiftDate)
    LoopMode mode = LoopMode::defaultMode;
    double runLimit = 0;
    std::vector<sys::Timer> timers;                                     // scheduled, in order added
    std::vector<sys::RunLoopSource> sources;                            // added to the loop
    std::deque<std::function<void()>> callouts;                         // input events, notifications
    std::multimap<std::pair<sys::Time, long long>, WorldEvent> events;  // by time, then order
    long long eventOrder = 0;
    long firings = 0;  // timerFirings
    bool applyingEvents = false;
    bool recordingCalls = false;
    std::vector<std::string> record;
    bool application = false;                          // the shared application object exists
    std::vector<std::function<void()>> willTerminate;  // onWillTerminate's, in order

    // Threads of their own (threadCreate), and whose turn it is (null: the
    // main thread's). The main thread is the one that reset the world (in a
    // process run: the first to enter it).
    std::vector<sys::Thread> threads;
    bool threadCreationFails = false;  // failThreadCreation
    sys::ThreadRef* turn = nullptr;
    std::thread::id mainId;
    // Real time: held by whichever thread works on the world.
    std::mutex world;

    // Shared with other threads (the line reader, threads taking turns).
    // The main thread waits on mainSignal (its queue, world events), the
    // other threads on queueSignal (their work, their turns).
    std::condition_variable mainSignal;
    // Real time: work given to the other threads by the main thread while it
    // holds the world, for them to be woken when it lets go (they could do
    // nothing before, and waking them at once only has them wait on it).
    bool threadsToWake = false;

    std::mutex queueLock;
    std::condition_variable queueSignal;
    std::deque<std::function<void()>> mainQueue;
    std::deque<std::function<void()>> handBacks;  // main-queue tasks from run-loop threads
};

// The thread of threadCreate that the caller is (null: any other).
thread_local sys::ThreadRef* currentThread = nullptr;
// Real time: the calling thread holds the world.
thread_local bool holdsWorld = false;

// Thrown inside a thread's wait when sim::reset ends it.
struct ThreadStopped {};

Loop& loop() {
    static Loop* l = new Loop;  // never destroyed: other threads may still queue at exit
    return *l;
}

sys::Time realDate() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// A process run's clock: monotonic, as the platform's timers are, read
// against the date at its first reading so that it starts out equal to it.
sys::Time realNow() {
    using namespace std::chrono;
    static const auto origin = steady_clock::now();
    static const sys::Time originDate = realDate();
    return originDate + duration<double>(steady_clock::now() - origin).count();
}

// The clock that timers, world events and durations follow: the virtual one
// in-process. Setting the date does not move it.
sys::Time clockNow() { return loop().virtualClock ? loop().virtualNow : realNow(); }

// The date: in-process the clock's own reading until the date is set.
sys::Time dateNow() { return (loop().virtualClock ? loop().virtualNow : realDate()) + loop().dateShift; }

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
    ++loop().firings;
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

sys::Time nextEvent() {
    Loop& l = loop();
    return l.events.empty() ? INFINITY : l.events.begin()->first.first;
}

// ---------------------------------------------------------------- turns

bool onMain() { return std::this_thread::get_id() == loop().mainId; }

// What a thread would do with its turn now: a wait that is over, a task, or
// a callout of one of its sources (whose loop runs in the default mode).
bool hasWork(const sys::ThreadRef& t) {
    if (t.finished) return false;
    if (t.sleeping) return t.wakeAt <= loop().virtualNow;
    if (!t.tasks.empty()) return true;
    for (auto& source : t.sources)
        if (source->inDefault && !source->pending.empty()) return true;
    return false;
}

// The main thread hands the world to `t` until it waits again; what ended
// it with a fault is rethrown here, where a test sees it.
void giveTurn(sys::ThreadRef& t) {
    Loop& l = loop();
    std::unique_lock<std::mutex> g(l.queueLock);
    l.turn = &t;
    l.queueSignal.notify_all();
    l.queueSignal.wait(g, [&l] { return l.turn == nullptr; });
    if (t.failure) {
        std::exception_ptr failure = t.failure;
        t.failure = nullptr;
        std::rethrow_exception(failure);
    }
}

// A thread hands the world back to the main thread and waits for its next turn.
void awaitTurn(sys::ThreadRef& self, bool handBack) {
    Loop& l = loop();
    std::unique_lock<std::mutex> g(l.queueLock);
    if (handBack) {
        l.turn = nullptr;
        l.queueSignal.notify_all();
    }
    l.queueSignal.wait(g, [&] { return l.turn == &self; });
    self.sleeping = false;
    if (self.stopping) throw ThreadStopped{};
}

// Gives every thread that has work its turn, until none has; whether any ran.
bool runThreads() {
    Loop& l = loop();
    if (!l.virtualClock || !onMain()) return false;
    bool ran = false;
    for (std::size_t i = 0; i < l.threads.size(); ++i) {
        sys::Thread t = l.threads[i];
        for (;;) {
            bool ready;
            {
                std::lock_guard<std::mutex> g(l.queueLock);
                ready = hasWork(*t);
            }
            if (!ready) break;
            giveTurn(*t);
            ran = true;
        }
    }
    return ran;
}

// The earliest end of a thread's wait on the virtual clock.
sys::Time threadsWake() {
    Loop& l = loop();
    sys::Time next = INFINITY;
    if (!l.virtualClock) return next;
    for (auto& t : l.threads)
        if (t->sleeping) next = std::min(next, t->wakeAt);
    return next;
}

// One item of a thread's run loop: its next task, else a source's callout.
bool runOneItem(sys::ThreadRef& self) {
    std::function<void()> item;
    std::unique_lock<std::mutex> g(loop().queueLock);
    if (!self.tasks.empty()) {
        item = std::move(self.tasks.front());
        self.tasks.pop_front();
    } else {
        for (auto& source : self.sources) {
            if (!source->inDefault || source->pending.empty()) continue;
            item = std::move(source->pending.front());
            source->pending.pop_front();
            break;
        }
    }
    g.unlock();
    if (!item) return false;
    item();
    return true;
}

// Real time: the world taken and let go by the calling thread.
void takeWorld() {
    loop().world.lock();
    holdsWorld = true;
}

void leaveWorld() {
    Loop& l = loop();
    holdsWorld = false;
    l.world.unlock();
    if (!onMain()) return;
    {
        std::lock_guard<std::mutex> g(l.queueLock);
        if (!std::exchange(l.threadsToWake, false)) return;
    }
    // Told once the lock is free, so that a thread woken does not wake only
    // to wait for it.
    l.queueSignal.notify_all();
}

// Tells the threads that they have work (queueLock held): at once, unless
// the caller is the main thread holding the world, when leaveWorld does.
void wakeThreads() {
    Loop& l = loop();
    if (!l.virtualClock && holdsWorld && onMain())
        l.threadsToWake = true;
    else
        l.queueSignal.notify_all();
}

// What a thread of a process run has to do: a task or a source's callout.
bool hasRealWork(const sys::ThreadRef& t) {
    if (t.stopping || !t.tasks.empty()) return true;
    for (auto& source : t.sources)
        if (source->inDefault && !source->pending.empty()) return true;
    return false;
}

// A thread of a process run: it waits for work, then takes the world for
// as long as it has some.
void runRealThread(sys::ThreadRef& self) {
    Loop& l = loop();
    for (;;) {
        {
            std::unique_lock<std::mutex> g(l.queueLock);
            l.queueSignal.wait(g, [&self] { return hasRealWork(self); });
            if (self.stopping) return;
        }
        takeWorld();
        while (runOneItem(self)) {
        }
        leaveWorld();
    }
}

void threadBody(sys::ThreadRef* self) {
    currentThread = self;
    if (!loop().virtualClock) {
        runRealThread(*self);
        return;
    }
    try {
        awaitTurn(*self, false);
        for (;;)
            if (!runOneItem(*self)) awaitTurn(*self, true);
    } catch (ThreadStopped&) {
    } catch (...) {
        self->failure = std::current_exception();
    }
    Loop& l = loop();
    std::lock_guard<std::mutex> g(l.queueLock);
    self->finished = true;
    l.turn = nullptr;
    l.queueSignal.notify_all();
}

// Ends every thread (in a test's reset): each unwinds from its wait.
void stopThreads() {
    Loop& l = loop();
    for (auto& t : l.threads) {
        t->stopping = true;
        if (!t->finished) {
            std::unique_lock<std::mutex> g(l.queueLock);
            l.turn = t.get();
            l.queueSignal.notify_all();
            l.queueSignal.wait(g, [&l] { return l.turn == nullptr; });
        }
        t->os.join();
        t->failure = nullptr;
    }
    l.threads.clear();
}

// Time passes inside a call made on a thread of its own: the main thread
// (and any other) runs meanwhile.
void spendOnThread(sys::ThreadRef& self, double seconds) {
    Loop& l = loop();
    if (l.virtualClock) {
        self.sleeping = true;
        self.wakeAt = l.virtualNow + seconds;
        awaitTurn(self, true);
        return;
    }
    leaveWorld();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    takeWorld();
}

// Time passes inside a call on the main thread: world events take effect and
// the other threads run in time order, but none of the main loop's timers,
// tasks or callouts.
void spendOnMain(double seconds) {
    Loop& l = loop();
    if (l.virtualClock) {
        sys::Time target = l.virtualNow + seconds;
        for (;;) {
            runThreads();
            sys::Time next = std::min(nextEvent(), threadsWake());
            if (next > target) break;
            if (next > l.virtualNow) l.virtualNow = next;
            applyEventsUntil(l.virtualNow);
        }
        applyEventsUntil(target);
        l.virtualNow = std::max(l.virtualNow, target);
        return;
    }
    leaveWorld();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    takeWorld();
    applyEventsUntil(realNow());
}

// Stops a wrong-thread call where it is made: the seam's headers say which
// thread may call what.
[[noreturn]] void wrongThread(const char* rule) {
    throw std::logic_error(std::string("decksim: a call for ") + rule + " made on another thread");
}

bool takeMainTask(std::function<void()>& task, std::deque<std::function<void()>>& queue) {
    Loop& l = loop();
    std::lock_guard<std::mutex> g(l.queueLock);
    if (queue.empty()) return false;
    task = std::move(queue.front());
    queue.pop_front();
    return true;
}

// One thing that is due now, if any: world events first (the world changes,
// then the program sees it), then timers, input and notification callouts,
// source callouts (in their modes), the threads' turns and what they handed
// back, and the main queue.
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
    // The threads with work, then what they handed back: their answers come
    // where the callouts of the main loop's own sources would.
    if (runThreads()) return true;
    std::function<void()> task;
    if (takeMainTask(task, l.handBacks)) {
        task();
        return true;
    }
    if (takeMainTask(task, l.mainQueue)) {
        task();
        return true;
    }
    return false;
}

void runAllDue() {
    while (runOneDue()) {
    }
}

// When the next timer, world event or end of a thread's wait is due
// (infinity when none).
sys::Time nextDate() {
    sys::Time next = std::min(nextEvent(), threadsWake());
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
        auto woken = [&l] { return !l.mainQueue.empty() || !l.handBacks.empty(); };
        {
            std::lock_guard<std::mutex> g(l.queueLock);
            if (woken()) continue;
        }
        // The other threads work on the world while this one waits.
        leaveWorld();
        std::unique_lock<std::mutex> g(l.queueLock);
        if (std::isinf(next)) {
            l.mainSignal.wait(g, woken);
        } else {
            double wait = next - realNow();
            if (wait > 0) l.mainSignal.wait_for(g, std::chrono::duration<double>(wait), woken);
        }
        g.unlock();
        takeWorld();
    }
}

}  // namespace

// ---------------------------------------------------------------- internal

namespace internal {

void enter() {
    Loop& l = loop();
    if (l.mainId == std::thread::id()) l.mainId = std::this_thread::get_id();
    if (!onMain()) wrongThread("the main thread");
    if (!l.virtualClock && !l.worldLoaded) {
        l.worldLoaded = true;
        takeWorld();  // the main thread's from now on, but while it waits
        loadProcessWorld();
    }
    if (!l.virtualClock) applyEventsUntil(realNow());
}

void enterAny() {
    Loop& l = loop();
    if (l.mainId == std::thread::id()) l.mainId = std::this_thread::get_id();
    const bool mine = !l.virtualClock && l.worldLoaded ? holdsWorld
                      : currentThread                  ? l.turn == currentThread
                                                       : onMain() && l.turn == nullptr;
    if (!mine) wrongThread("any thread that runs a run loop (the main thread or one of threadCreate)");
    if (!currentThread) enter();
}

bool isVirtual() { return loop().virtualClock; }

void leaveWorldForExit() {
    if (holdsWorld) leaveWorld();
}

void queueCallout(std::function<void()> callout) { loop().callouts.push_back(std::move(callout)); }

sys::RunLoopSource makeSource() { return std::make_shared<sys::RunLoopSourceRef>(); }

void spend(double seconds) {
    if (!(seconds > 0)) return;
    if (currentThread)
        spendOnThread(*currentThread, seconds);
    else
        spendOnMain(seconds);
}

void signalSource(const sys::RunLoopSource& source, std::function<void()> callout) {
    Loop& l = loop();
    std::lock_guard<std::mutex> g(l.queueLock);
    source->pending.push_back(std::move(callout));
    wakeThreads();  // a thread whose source it is, in real time
}

void resetLoop() {
    Loop& l = loop();
    stopThreads();
    l.mainId = std::this_thread::get_id();
    l.turn = nullptr;
    l.virtualClock = true;
    l.worldLoaded = true;
    l.virtualNow = startTime;
    l.dateShift = 0;
    l.mode = LoopMode::defaultMode;
    l.runLimit = 0;
    for (auto& t : l.timers) t->valid = false;
    l.timers.clear();
    l.sources.clear();
    l.callouts.clear();
    l.events.clear();
    l.eventOrder = 0;
    l.firings = 0;
    l.applyingEvents = false;
    l.recordingCalls = false;
    l.record.clear();
    l.application = false;
    l.willTerminate.clear();
    l.threadCreationFails = false;
    resetProcess();
    std::lock_guard<std::mutex> g(l.queueLock);
    l.mainQueue.clear();
    l.handBacks.clear();
}

void record(const std::string& entry) {
    if (loop().recordingCalls) loop().record.push_back(entry);
}

bool recording() { return loop().recordingCalls; }

int attachedSources() {
    std::size_t n = loop().sources.size();
    for (auto& t : loop().threads) n += t->sources.size();
    return static_cast<int>(n);
}

}  // namespace internal

// ---------------------------------------------------------------- test API

sys::Time now() { return clockNow(); }

void shiftDate(double seconds) { loop().dateShift += seconds; }

void advance(double seconds) {
    if (loop().virtualClock)
        advanceVirtual(seconds);
    else
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

void runPending() { runAllDue(); }

void spend(double seconds) { internal::spend(seconds); }

void at(sys::Time when, std::function<void()> event) {
    Loop& l = loop();
    l.events.emplace(std::make_pair(when, l.eventOrder++), WorldEvent{std::move(event)});
    std::lock_guard<std::mutex> g(l.queueLock);
    l.mainSignal.notify_all();
}

void after(double seconds, std::function<void()> event) { at(clockNow() + seconds, std::move(event)); }

// AppKit's terminate: with no delegate to cancel it: the notification, then
// exit(), which runs exit handlers and static destructors.
void quitRequest() {
    internal::enter();
    if (!loop().application) return;
    internal::queueCallout([] {
        const auto handlers = loop().willTerminate;  // a handler may add another
        for (const auto& handler : handlers) handler();
        if (internal::isVirtual()) throw AppKitExit{0};
        std::exit(0);
    });
}

void logout() {
    internal::enter();
    if (!suddenTerminationAllowed()) return quitRequest();
    if (internal::isVirtual()) throw Killed{};
    ::raise(SIGKILL);
}

void setLoopMode(LoopMode mode) { loop().mode = mode; }

void setRunLimit(double seconds) { loop().runLimit = seconds; }

void recordCalls(bool on) { loop().recordingCalls = on; }
void failThreadCreation(bool fail) { loop().threadCreationFails = fail; }
std::vector<std::string> calls() { return loop().record; }
void clearCalls() { loop().record.clear(); }

int liveTimers() {
    int n = 0;
    for (auto& t : loop().timers) n += t->valid;
    return n;
}

long timerFirings() { return loop().firings; }

int liveTimers(double interval) {
    int n = 0;
    for (auto& t : loop().timers) n += t->valid && std::fabs(t->interval - interval) < 1e-9;
    return n;
}

}  // namespace sim

// ---------------------------------------------------------------- the seam

namespace sys {

using sim::internal::enter;
using sim::internal::enterAny;
using sim::internal::record;
using sim::internal::recording;

Time now() {
    enterAny();
    return sim::clockNow();
}

Time wallClock() {
    enterAny();
    return sim::dateNow();
}

Timer timerCreate(double interval, std::function<void(const Timer&)> action) {
    auto t = std::make_shared<TimerRef>();
    t->interval = shared::timerInterval(interval);
    t->action = std::move(action);
    return t;
}

void runLoopAddTimer(const Timer& timer, RunLoopMode mode) {
    enter();
    if (!timer || !timer->valid || timer->scheduled) return;
    if (recording()) record("runLoopAddTimer " + sim::number(timer->interval) + " " + sim::modeName(mode));
    timer->scheduled = true;
    timer->mode = mode;
    timer->base = sim::clockNow();
    timer->due = 1;
    sim::loop().timers.push_back(timer);
}

void timerInvalidate(const Timer& timer) {
    enter();
    if (!timer || !timer->valid) return;
    if (recording()) record("timerInvalidate " + sim::number(timer->interval));
    timer->valid = false;
    auto& timers = sim::loop().timers;
    timers.erase(std::remove(timers.begin(), timers.end(), timer), timers.end());
}

// The calling thread's run loop's sources.
static std::vector<RunLoopSource>& currentSources() {
    return sim::currentThread ? sim::currentThread->sources : sim::loop().sources;
}

void runLoopAddSource(const RunLoopSource& source, RunLoopMode mode) {
    enterAny();
    if (!source) return;
    if (recording()) record(std::string("runLoopAddSource ") + sim::modeName(mode));
    std::lock_guard<std::mutex> g(sim::loop().queueLock);  // a thread's sources are looked at from others
    (mode == RunLoopMode::defaultMode ? source->inDefault : source->inCommon) = true;
    auto& sources = currentSources();
    if (std::find(sources.begin(), sources.end(), source) == sources.end()) sources.push_back(source);
}

void runLoopRemoveSource(const RunLoopSource& source, RunLoopMode mode) {
    enterAny();
    if (!source) return;
    if (recording()) record(std::string("runLoopRemoveSource ") + sim::modeName(mode));
    std::lock_guard<std::mutex> g(sim::loop().queueLock);
    (mode == RunLoopMode::defaultMode ? source->inDefault : source->inCommon) = false;
    if (!source->inDefault && !source->inCommon) {
        auto& sources = currentSources();
        sources.erase(std::remove(sources.begin(), sources.end(), source), sources.end());
    }
}

void mainQueueAsync(std::function<void()> task) {
    auto& l = sim::loop();
    {
        std::lock_guard<std::mutex> g(l.queueLock);
        (sim::currentThread ? l.handBacks : l.mainQueue).push_back(std::move(task));
    }
    l.mainSignal.notify_all();
}

void setActivationPolicy(int policy) {
    enter();
    record("setActivationPolicy " + std::to_string(policy));
    sim::loop().application = true;
}

void onWillTerminate(std::function<void()> handler) {
    enter();
    record("onWillTerminate");
    sim::loop().willTerminate.push_back(std::move(handler));
}

void runEventLoop() {
    enter();
    record("runEventLoop");
    sim::loop().application = true;
    if (sim::loop().virtualClock)
        sim::advance(sim::loop().runLimit);
    else
        sim::runReal();
}

void sleepFor(double seconds) {
    enterAny();
    sim::internal::spend(seconds);
}

Thread threadCreate() {
    enter();
    record("threadCreate");
    if (sim::loop().threadCreationFails)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    auto t = std::make_shared<ThreadRef>();
    t->os = std::thread(sim::threadBody, t.get());  // kept only once it runs
    sim::loop().threads.push_back(t);
    return t;
}

void threadAsync(const Thread& thread, std::function<void()> task) {
    if (!thread) return;
    if (recording()) record("threadAsync");
    auto& l = sim::loop();
    std::lock_guard<std::mutex> g(l.queueLock);
    thread->tasks.push_back(std::move(task));
    sim::wakeThreads();
}

}  // namespace sys
