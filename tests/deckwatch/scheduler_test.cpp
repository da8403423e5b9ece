// The sampling scheduler: fast-sampling periods, their end, their one
// deadline, and the fallback poll.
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

TEST_F(SchedulerTest, WakeFromIdleSamplesAtOnceAndSetsOneDeadline) {
    sys::Time t0 = sim::now();
    wake(0.5, true);
    EXPECT_DOUBLE_EQ(deckwatch::activeUntil, t0 + 0.5);
    EXPECT_EQ(sim::windowListCalls(), 1);  // a full sample
    EXPECT_EQ(sim::readCount(ppt::attrWindows), 1);
    EXPECT_EQ(sentTypes(), (std::vector<std::string>{"track", "ax"}));  // windows first
    sim::runPending();                                                  // the event's follow-up
    EXPECT_EQ(sim::liveTimers(), 1);
    EXPECT_DOUBLE_EQ(deckwatch::sampleDeadline, t0 + 0.012);  // the next window sample

    // A second wake while the period runs: no sample, still one deadline.
    wake(0.5, true);
    sim::runPending();
    EXPECT_EQ(sim::windowListCalls(), 1);
    EXPECT_EQ(sim::readCount(ppt::attrWindows), 1);
    EXPECT_EQ(sim::liveTimers(), 1);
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

TEST_F(SchedulerTest, SamplingStopsAtTheFirstSamplePastTheDeadline) {
    wake(0.5, true);
    step(0.497);
    EXPECT_TRUE(deckwatch::windowSampling);
    EXPECT_TRUE(deckwatch::nextAxSample);
    long before = windowSamples();
    step(0.013);  // the window sample at 0.504 s, then no more
    EXPECT_FALSE(deckwatch::windowSampling);
    EXPECT_EQ(windowSamples(), before + 1);
    EXPECT_TRUE(deckwatch::nextAxSample);  // its slot is at 0.528 s
    step(0.02);
    EXPECT_FALSE(deckwatch::nextAxSample);
    EXPECT_EQ(sim::liveTimers(), 0);

    // Idle: nothing more is sampled.
    before = windowSamples();
    step(0.5);
    EXPECT_EQ(windowSamples(), before);
}

TEST_F(SchedulerTest, HeldButtonKeepsSamplingGoing) {
    sim::press();
    wake(0.5, true);
    step(2.0);
    EXPECT_TRUE(deckwatch::windowSampling);
    EXPECT_TRUE(deckwatch::nextAxSample);
    sim::release();
    long before = windowSamples();
    step(0.012);
    EXPECT_FALSE(deckwatch::windowSampling);  // that sample still went
    EXPECT_EQ(windowSamples(), before + 1);
    step(0.033);
    EXPECT_FALSE(deckwatch::nextAxSample);
}

// A window sample every 0.012 s, and one accessibility sample per 0.033 s
// slot, taken at the window sample that comes in its second half: one
// wake-up each 0.012 s.
TEST_F(SchedulerTest, FastPeriodSamplesAtItsRatesOnOneDeadline) {
    wake(0.5, true);
    long windows = windowSamples();
    long snapshots = sim::readCount(ppt::attrWindows);
    long firings = sim::timerFirings();
    step(0.33);
    EXPECT_EQ(windowSamples() - windows, 27);
    EXPECT_EQ(sim::readCount(ppt::attrWindows) - snapshots, 10);
    EXPECT_EQ(sim::timerFirings() - firings, 27);
    // Quick scans stand in for full ones until 0.25 s after the full one.
    EXPECT_EQ(sim::windowListCalls(), 2);
}

TEST(Scheduler, AccessibilitySamplesOnlyWhileTrusted) {
    freshAgent(false);
    launchPowerPoint(1);
    deckwatch::findPowerPoint();
    wake(0.5, true);
    EXPECT_TRUE(deckwatch::windowSampling);
    EXPECT_FALSE(deckwatch::nextAxSample);
    EXPECT_TRUE(sent("ax").empty());

    sim::setTrusted(true);
    deckwatch::trusted = true;  // as the heartbeat records a grant
    wake(0.5, true);
    EXPECT_TRUE(deckwatch::nextAxSample);
    EXPECT_EQ(sent("ax").size(), 1u);

    // Losing access does not stop a running period.
    deckwatch::trusted = false;
    step(0.1);
    EXPECT_TRUE(deckwatch::nextAxSample);
}

TEST_F(SchedulerTest, WakeWithoutAccessibilitySampling) {
    wake(0.4, false);
    EXPECT_TRUE(deckwatch::windowSampling);
    EXPECT_FALSE(deckwatch::nextAxSample);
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

// One wake-up and one window sample per move while a drag goes on: the drag
// event samples at once, the move notification after it takes none, the
// accessibility sample of each slot rides an event, and no timer of the
// agent's fires between events; the release shows at the next sample.
TEST(SchedulerCoalescing, ADragWakesTheAgentOncePerMove) {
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
        long moves = 0, before = windowSamples(), firings = sim::timerFirings();
        decktest::clearCaptured();
        for (int i = 1; i <= rate; ++i, ++moves) {  // a second of dragging
            sim::moveWindow(number, {100.0 + i, 80});
            sim::drag({400.0 + i, 90});
            step(1.0 / rate);
        }
        // Besides one per move, the heartbeat's full sample.
        EXPECT_LE(windowSamples() - before, moves + 1);
        EXPECT_EQ(sent("track").size(), static_cast<std::size_t>(moves));
        // The heartbeat, and at most a few accessibility slots that no event
        // fell into the second half of.
        EXPECT_LE(sim::timerFirings() - firings, 3);
        EXPECT_GE(sent("ax").size(), 29u);  // one per 0.033 s slot, as before
    }
    decktest::clearCaptured();
    sim::release();
    step(0.024);
    ASSERT_EQ(sent("track").size(), 1u);
    EXPECT_EQ(sent("track")[0]["buttons"], 0);
}

// An event's window sample pushes the next one back to one interval after
// it; a move notification without a drag event samples at once.
TEST_F(SchedulerTest, AnEventsSamplePushesTheNextOneBack) {
    const sys::Time t0 = sim::now();
    wake(0.5, true);  // window samples at t0 + 12 ms, 24 ms, ...
    auto advanceTo = [](sys::Time t) { sim::advance(t - sim::now()); };
    int tick = 3;
    for (double beforeTick : {0.002, 0.0085, 0.011}) {
        SCOPED_TRACE(beforeTick);
        const sys::Time event = t0 + 0.012 * tick - beforeTick;
        tick += 3;
        advanceTo(event);
        const long before = windowSamples();
        deckwatch::observerCallback(nullptr, {}, ppt::windowMoved, nullptr);
        EXPECT_EQ(windowSamples(), before + 1);  // at once
        advanceTo(event + 0.0115);
        EXPECT_EQ(windowSamples(), before + 1);
        advanceTo(event + 0.0125);
        EXPECT_EQ(windowSamples(), before + 2);
    }
}

}  // namespace
