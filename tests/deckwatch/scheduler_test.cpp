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

    long lists = sim::windowListCalls(), quick = sim::descriptionCalls();
    step(0.1);
    // Five ticks: a full scan, then quick samples until it is 0.25 s old.
    EXPECT_EQ(sim::windowListCalls() - lists, 1);
    EXPECT_EQ(sim::descriptionCalls() - quick, 4);

    deckwatch::trusted = true;
    deckwatch::configurePolling();
    EXPECT_EQ(sim::liveTimers(0.02), 0);
    EXPECT_FALSE(deckwatch::untrustedPoll);
}

// One window sample per move while a drag goes on: the drag event samples at
// once, the move notification after it and the window ticks take none; the
// release shows at the next tick.
TEST(SchedulerCoalescing, ADragTakesOneWindowSamplePerMove) {
    freshAgent();
    PowerPoint p = launchPowerPoint(1);
    startAgent();
    step(1.0);
    const std::uint32_t number = p.windows[0].number;
    sim::movePointer({400, 90});
    sim::press();
    step(0.012);
    for (int rate : {83, 60}) {
        SCOPED_TRACE(rate);
        long moves = 0, before = windowSamples();
        decktest::clearCaptured();
        for (int i = 1; i <= rate; ++i, ++moves) {  // a second of dragging
            sim::moveWindow(number, {100.0 + i, 80});
            sim::drag({400.0 + i, 90});
            step(1.0 / rate);
        }
        // Besides one per move: the heartbeat's full sample, and those an ax
        // tick takes first at a moment it shares with a window tick (every
        // 132 ms); without coalescing, two to three per move.
        EXPECT_LE(windowSamples() - before, moves + moves / 5);
        EXPECT_EQ(sent("track").size(), static_cast<std::size_t>(moves));
    }
    decktest::clearCaptured();
    sim::release();
    step(0.012);
    ASSERT_EQ(sent("track").size(), 1u);
    EXPECT_EQ(sent("track")[0]["buttons"], 0);
}

// A window tick skips its sample only while an event's sample is younger
// than 8 ms; a move notification without a drag event samples at once.
TEST_F(SchedulerTest, ATickSkipsOnlyWhatAnEventHasJustSampled) {
    const sys::Time t0 = sim::now();
    wake(0.5, true);  // window ticks at t0 + 12 ms, 24 ms, ...
    auto advanceTo = [](sys::Time t) { sim::advance(t - sim::now()); };
    struct Row {
        double eventBeforeTick;  // seconds before a tick
        long tickSamples;
    };
    int tick = 3;
    for (const Row& row : {Row{0.002, 0}, Row{0.0075, 0}, Row{0.0085, 1}, Row{0.011, 1}}) {
        SCOPED_TRACE(row.eventBeforeTick);
        const sys::Time at = t0 + 0.012 * tick;
        tick += 2;  // a quiet tick between rows
        advanceTo(at - row.eventBeforeTick);
        const long before = windowSamples();
        deckwatch::observerCallback(nullptr, {}, ppt::windowMoved, nullptr);
        EXPECT_EQ(windowSamples(), before + 1);  // at once
        advanceTo(at + 0.0005);
        EXPECT_EQ(windowSamples(), before + 1 + row.tickSamples);
    }
}

}  // namespace
