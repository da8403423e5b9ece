// The simulated run loop and clock: timers, the main queue, sources, modes
// and time spent inside callouts, all on the virtual clock.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/accessibility.h"
#include "platform/process.h"
#include "platform/runloop.h"
#include "platform/sim/macos/internal.h"
#include "platform/sim/sim.h"
#include "platform/windowserver.h"

namespace {

struct RunLoop : ::testing::Test {
    std::vector<std::string> seen;
    void SetUp() override { sim::reset(); }
    double elapsed() const { return sys::now() - sim::startTime; }
    void note(const std::string& what) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s@%.3f", what.c_str(), elapsed());
        seen.push_back(buf);
    }
    sys::Timer every(double interval, const std::string& name, sys::RunLoopMode mode = sys::RunLoopMode::commonModes) {
        auto t = sys::timerCreate(interval, [this, name](const sys::Timer&) { note(name); });
        sys::runLoopAddTimer(t, mode);
        return t;
    }
};

TEST_F(RunLoop, TimersFireInOrderAtTheirDatesAndQueuedTasksRunBetween) {
    every(0.3, "slow");
    every(0.2, "fast");
    sim::after(0.25, [this] { sys::mainQueueAsync([this] { note("task"); }); });
    sim::advance(0.65);
    EXPECT_EQ(seen, (std::vector<std::string>{"fast@0.200", "task@0.250", "slow@0.300", "fast@0.400", "slow@0.600",
                                              "fast@0.600"}));
    EXPECT_NEAR(elapsed(), 0.65, 1e-6);  // the clock counts from a 2027 date
}

TEST_F(RunLoop, TimersStartOneIntervalAfterBeingAddedAndStopWhenInvalidated) {
    sim::advance(0.05);
    auto t = every(0.1, "t");
    sim::advance(0.1);
    EXPECT_EQ(seen, (std::vector<std::string>{"t@0.150"}));
    sys::timerInvalidate(t);
    sim::advance(1);
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(sim::liveTimers(), 0);
}

TEST_F(RunLoop, ALongCalloutSkipsPassedFireDatesInsteadOfFiringABurst) {
    int fired = 0;
    auto t = sys::timerCreate(1.0, [&](const sys::Timer&) {
        if (++fired == 1) sim::spend(2.5);  // the first callout overruns two fire dates
        note("t");
    });
    sys::runLoopAddTimer(t, sys::RunLoopMode::commonModes);
    sim::advance(5.0);
    EXPECT_EQ(seen, (std::vector<std::string>{"t@3.500", "t@4.000", "t@5.000"}));
}

TEST_F(RunLoop, ATimerHeldUpByAnotherCalloutFiresOnceLateThenOnSchedule) {
    every(1.0, "t");
    sim::after(0.5, [] { sys::mainQueueAsync([] { sim::spend(2.2); }); });
    sim::advance(4.0);
    EXPECT_EQ(seen, (std::vector<std::string>{"t@2.700", "t@3.000", "t@4.000"}));
}

TEST_F(RunLoop, AdvanceReturnsWhenOverrunningTimersKeepEachOtherDue) {
    int fired = 0;
    for (double interval : {0.1, 0.15}) {
        auto t = sys::timerCreate(interval, [&](const sys::Timer&) {
            ++fired;
            sim::spend(0.3);  // every callout outlasts both intervals
        });
        sys::runLoopAddTimer(t, sys::RunLoopMode::commonModes);
    }
    sim::advance(10);
    EXPECT_GE(elapsed(), 10);
    EXPECT_LT(elapsed(), 10.31);
    EXPECT_GT(fired, 30);
}

TEST_F(RunLoop, DefaultModeTimersAndSourcesWaitWhileTheLoopTracksADrag) {
    every(0.1, "default", sys::RunLoopMode::defaultMode);
    every(0.1, "common");
    auto source = sim::internal::makeSource();
    sys::runLoopAddSource(source, sys::RunLoopMode::defaultMode);
    sim::setLoopMode(sim::LoopMode::eventTracking);
    sim::internal::signalSource(source, [this] { note("callback"); });
    sim::advance(0.1);
    EXPECT_EQ(seen, (std::vector<std::string>{"common@0.100"}));
    sim::setLoopMode(sim::LoopMode::defaultMode);
    sim::runPending();
    // Back in the default mode, the held timer and the callback both arrive.
    EXPECT_EQ(seen, (std::vector<std::string>{"common@0.100", "default@0.100", "callback@0.100"}));
}

TEST_F(RunLoop, ARemovedSourceDeliversNothing) {
    auto source = sim::internal::makeSource();
    sys::runLoopAddSource(source, sys::RunLoopMode::defaultMode);
    sys::runLoopRemoveSource(source, sys::RunLoopMode::defaultMode);
    sim::internal::signalSource(source, [this] { note("callback"); });
    sim::advance(1);
    EXPECT_TRUE(seen.empty());
}

TEST_F(RunLoop, TimeSpentInACalloutAppliesWorldEventsButRunsNoTimerOrTask) {
    every(0.1, "timer");
    sys::mainQueueAsync([this] { note("task"); });
    sim::after(0.2, [this] { note("world"); });
    sim::spend(0.5);
    EXPECT_EQ(seen, (std::vector<std::string>{"world@0.200"}));
    sim::runPending();
    EXPECT_EQ(seen, (std::vector<std::string>{"world@0.200", "timer@0.500", "task@0.500"}));
}

TEST_F(RunLoop, SleepingCostsVirtualTimeOnly) {
    sys::sleepFor(30);
    EXPECT_DOUBLE_EQ(elapsed(), 30);
}

TEST_F(RunLoop, TasksQueuedFromAnotherThreadRunInOrder) {
    std::thread reader([this] {
        for (int i = 0; i < 3; i++) sys::mainQueueAsync([this, i] { note("line" + std::to_string(i)); });
    });
    reader.join();
    sim::runPending();
    EXPECT_EQ(seen, (std::vector<std::string>{"line0@0.000", "line1@0.000", "line2@0.000"}));
}

TEST_F(RunLoop, TheEventLoopRunsForTheChosenTimeAndReturns) {
    every(1, "beat");
    sim::setRunLimit(3);
    sys::runEventLoop();
    EXPECT_EQ(seen.size(), 3u);
}

TEST_F(RunLoop, CallsAreRecordedOnlyWhenAskedFor) {
    sys::setActivationPolicy(2);
    sim::recordCalls(true);
    auto t = every(0.02, "poll");
    sys::timerInvalidate(t);
    EXPECT_EQ(sim::calls(), (std::vector<std::string>{"runLoopAddTimer 0.02 common", "timerInvalidate 0.02"}));
}

// A quit Apple Event goes AppKit's way: ignored before the application
// object exists, then the will-terminate handlers in order, then AppKit's
// own exit unless a handler ended the process first. Logout kills a process
// that allows sudden termination and sends the others the quit event.
TEST(Process, AQuitEventRunsTheWillTerminateHandlersThenAppKitsExit) {
    sim::reset();
    std::vector<int> ran;
    sys::onWillTerminate([&] { ran.push_back(1); });
    sys::onWillTerminate([&] { ran.push_back(2); });
    sim::quitRequest();
    sim::advance(1.0);
    EXPECT_TRUE(ran.empty()) << "no application object yet";

    sys::setActivationPolicy(2);
    sim::logout();  // sudden termination is off at start: the quit event
    EXPECT_TRUE(ran.empty()) << "handled by the run loop, not at once";
    EXPECT_THROW(sim::advance(0.1), sim::AppKitExit);
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));

    sim::reset();
    sys::setActivationPolicy(2);
    sys::onWillTerminate([] { sys::exitProcess(0); });
    sim::quitRequest();
    EXPECT_THROW(sim::advance(0.1), sim::Exit);

    EXPECT_FALSE(sim::suddenTerminationAllowed());
    sys::enableSuddenTermination();
    EXPECT_TRUE(sim::suddenTerminationAllowed());
    EXPECT_THROW(sim::logout(), sim::Killed);
    sim::reset();
    EXPECT_FALSE(sim::suddenTerminationAllowed());
}

TEST(Process, ExitIsSeenByTestsAndTheHostsDeathByAnyNewParent) {
    sim::reset();
    EXPECT_THROW(sys::exitProcess(0), sim::Exit);
    std::int32_t host = sys::parentProcessId();
    EXPECT_FALSE(sys::parentHasGone(host));
    sim::setParentPid(777);  // adopted by a subreaper
    EXPECT_TRUE(sys::parentHasGone(host));
    sim::hostDies();
    EXPECT_TRUE(sys::parentHasGone(host));
    EXPECT_EQ(sys::parentProcessId(), 1);
    // A host that is itself the first process is alive while it stays ours.
    EXPECT_FALSE(sys::parentHasGone(1));
}

}  // namespace

// ---------------------------------------------------------------- threads

namespace {

struct Threads : RunLoop {
    std::int32_t pid = 0;
    sys::AXElement app;
    void SetUp() override {
        RunLoop::SetUp();
        pid = sim::launch({"com.example.slow", "Slow"});
        sim::set(sim::appNode(pid), "AXTitle", "Slow");
        app = sys::axCreateApplication(pid);
    }
};

// A read that waits for a busy application holds only the thread that made
// it: the main thread's timers keep their dates meanwhile, on the virtual
// clock, and the read ends when the application answers.
TEST_F(Threads, ABusyReadHoldsOnlyItsThread) {
    sim::setDelay(pid, 0.25);
    every(0.1, "tick");
    sys::Thread worker = sys::threadCreate();
    sys::threadAsync(worker, [this] {
        sys::AXValue v;
        sys::axCopyAttributeValue(app, "AXTitle", v);
        sys::axCopyAttributeValue(app, "AXTitle", v);
        sys::mainQueueAsync([this] { note("answered"); });
    });
    sim::advance(0.55);
    EXPECT_EQ(seen, (std::vector<std::string>{"tick@0.100", "tick@0.200", "tick@0.300", "tick@0.400", "tick@0.500",
                                              "answered@0.500"}));
}

// A call on a thread its header does not allow fails where it is made, and
// the main thread sees the failure.
TEST_F(Threads, AWrongThreadCallFails) {
    sys::Thread worker = sys::threadCreate();
    sys::threadAsync(worker, [] { sys::windowListCopyWindowInfo(17, 0); });
    EXPECT_THROW(sim::runPending(), std::logic_error);
    std::thread plain([this] {
        sys::AXValue v;
        EXPECT_THROW(sys::axCopyAttributeValue(app, "AXTitle", v), std::logic_error);
    });
    plain.join();
}

}  // namespace
