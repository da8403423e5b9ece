// The sampling scheduler: fast-sampling periods, their deadline, the two
// fast timers, and the fallback poll.
#include "tests/deckwatch/fixture.h"

namespace {

using namespace watchtest;
using deckwatch::wake;

// Window samples taken so far, quick or full.
long windowSamples() { return sim::windowListCalls() + sim::descriptionCalls(); }

struct SchedulerTest : WatchTest {
    void SetUp() override {
        WatchTest::SetUp();
        launchPowerPoint(1);
        deckwatch::findPowerPoint();
    }
};

TEST_F(SchedulerTest, WakeFromIdleSamplesAtOnceAndStartsBothTimers) {
    sys::Time t0 = sim::now();
    wake(0.5, true);
    EXPECT_DOUBLE_EQ(deckwatch::activeUntil, t0 + 0.5);
    EXPECT_EQ(sim::windowListCalls(), 1);  // a full sample
    EXPECT_EQ(sim::readCount(ppt::attrWindows), 1);
    EXPECT_EQ(sentTypes(), (std::vector<std::string>{"track", "ax"}));  // windows first
    EXPECT_EQ(sim::liveTimers(0.012), 1);
    EXPECT_EQ(sim::liveTimers(0.033), 1);

    // A second wake while the timers run: no sample, no second timer.
    wake(0.5, true);
    EXPECT_EQ(sim::windowListCalls(), 1);
    EXPECT_EQ(sim::readCount(ppt::attrWindows), 1);
    EXPECT_EQ(sim::liveTimers(0.012), 1);
    EXPECT_EQ(sim::liveTimers(0.033), 1);
}

TEST_F(SchedulerTest, DeadlineOnlyMovesLater) {
    sys::Time t0 = sim::now();
    wake(0.5, true);
    step(0.1);
    wake(0.3, true);
    EXPECT_DOUBLE_EQ(deckwatch::activeUntil, t0 + 0.5);
    step(0.3);
    wake(0.5, true);
    EXPECT_DOUBLE_EQ(deckwatch::activeUntil, sim::now() + 0.5);
    EXPECT_NEAR(deckwatch::activeUntil, t0 + 0.9, 1e-6);
}

TEST_F(SchedulerTest, TimersStopAtTheFirstTickPastTheDeadline) {
    wake(0.5, true);
    step(0.497);
    EXPECT_TRUE(deckwatch::trackTimer);
    EXPECT_TRUE(deckwatch::axTimer);
    long before = windowSamples();
    step(0.013);  // the window tick at 0.504 s samples, then stops
    EXPECT_FALSE(deckwatch::trackTimer);
    EXPECT_EQ(windowSamples(), before + 1);
    EXPECT_TRUE(deckwatch::axTimer);  // its next tick is at 0.528 s
    step(0.02);
    EXPECT_FALSE(deckwatch::axTimer);
    EXPECT_EQ(sim::liveTimers(0.012), 0);
    EXPECT_EQ(sim::liveTimers(0.033), 0);

    // Idle: nothing more is sampled.
    before = windowSamples();
    step(0.5);
    EXPECT_EQ(windowSamples(), before);
}

TEST_F(SchedulerTest, HeldButtonKeepsTheTimersGoing) {
    sim::press();
    wake(0.5, true);
    step(2.0);
    EXPECT_TRUE(deckwatch::trackTimer);
    EXPECT_TRUE(deckwatch::axTimer);
    sim::release();
    long before = windowSamples();
    step(0.012);
    EXPECT_FALSE(deckwatch::trackTimer);  // that tick still sampled
    EXPECT_EQ(windowSamples(), before + 1);
    step(0.033);
    EXPECT_FALSE(deckwatch::axTimer);
}

TEST_F(SchedulerTest, FastTicksSampleAtTheirRates) {
    wake(0.5, true);
    long windows = windowSamples();
    long snapshots = sim::readCount(ppt::attrWindows);
    step(0.12);
    EXPECT_EQ(windowSamples() - windows, 10);                  // every 0.012 s
    EXPECT_EQ(sim::readCount(ppt::attrWindows) - snapshots, 3);  // every 0.033 s
    // Quick scans stand in for full ones until 0.25 s after the full one.
    EXPECT_EQ(sim::windowListCalls(), 1);
}

TEST(Scheduler, AccessibilityTimerOnlyWhileTrusted) {
    freshAgent(false);
    launchPowerPoint(1);
    deckwatch::findPowerPoint();
    wake(0.5, true);
    EXPECT_TRUE(deckwatch::trackTimer);
    EXPECT_FALSE(deckwatch::axTimer);
    EXPECT_TRUE(sent("ax").empty());

    sim::setTrusted(true);
    deckwatch::trusted = true;  // as the heartbeat records a grant
    wake(0.5, true);
    EXPECT_TRUE(deckwatch::axTimer);
    EXPECT_EQ(sent("ax").size(), 1u);

    // Losing access does not stop a running period.
    deckwatch::trusted = false;
    step(0.1);
    EXPECT_TRUE(deckwatch::axTimer);
}

TEST_F(SchedulerTest, WakeWithoutAccessibilitySampling) {
    wake(0.4, false);
    EXPECT_TRUE(deckwatch::trackTimer);
    EXPECT_FALSE(deckwatch::axTimer);
    EXPECT_EQ(sentTypes(), std::vector<std::string>{"track"});
}

TEST(Scheduler, ConfigurePollingKeepsAtMostOnePoll) {
    freshAgent(false);
    launchPowerPoint(1);
    deckwatch::findPowerPoint();
    deckwatch::configurePolling();
    deckwatch::configurePolling();
    EXPECT_EQ(sim::liveTimers(0.02), 1);

    long lists = sim::windowListCalls();
    step(0.1);
    EXPECT_EQ(sim::windowListCalls() - lists, 5);  // a full sample per tick

    deckwatch::trusted = true;
    deckwatch::configurePolling();
    EXPECT_EQ(sim::liveTimers(0.02), 0);
    EXPECT_FALSE(deckwatch::untrustedPoll);
}

}  // namespace
