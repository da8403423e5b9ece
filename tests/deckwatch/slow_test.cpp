// PowerPoint as it really answers: one request at a time, each taking
// milliseconds to tens of milliseconds while it works. An "ax" line comes
// whatever its speed, a sample asks only for what may have changed, a
// dragged window's lines ask nothing of it, and the window sample of one of
// its own moves does not wait for the accessibility thread.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tests/deckwatch/fixture.h"

namespace {

using namespace watchtest;

// The agent beside a PowerPoint of `documents` windows that takes `delay`
// for each request, from its start on.
PowerPoint slowPowerPoint(int documents, double delay) {
    freshAgent();
    PowerPoint p = launchPowerPoint(documents);
    sim::runPending();
    sim::setDelay(p.pid, delay);
    startAgent();
    return p;
}

// Steps the clock until an "ax" line is sent that `shows` (or `limit`
// passes); how long it took, or infinity.
double untilAxLine(double limit, double grain, std::function<bool(const Json&)> shows) {
    const std::size_t before = sent("ax").size();
    const sys::Time start = sim::now();
    for (;;) {
        const std::vector<Json> ax = sent("ax");
        for (std::size_t i = before; i < ax.size(); ++i)
            if (shows(ax[i])) return sim::now() - start;
        if (sim::now() - start >= limit) return INFINITY;
        step(grain);
    }
}

// The last "ax" line, without "t" and "at", once PowerPoint answers at
// once again and the agent has taken what it had to take: to be held
// against one-shot mode's snapshot of PowerPoint as it is now, read while
// the accessibility thread has nothing under way.
Json lastAxLine(const PowerPoint& p) {
    sim::setDelay(p.pid, 0);
    step(1.5);
    for (;;) {
        {
            deck::Lock<deck::Mutex> g(deckwatch::snapshotRequestLock);
            if (!deckwatch::snapshotRequest.inFlight) break;
        }
        step(0.001);
    }
    Json line = sent("ax").back();
    line.erase("t");
    line.erase("at");
    return line;
}

// Requests the one accessibility sample asked for now takes.
long requestsOfOneSample(bool heartbeat = false) {
    const long before = sim::totalRequests();
    if (heartbeat)
        deckwatch::sampleAxAtHeartbeat();
    else
        deckwatch::sampleAx();
    sim::runPending();
    return sim::totalRequests() - before;
}

// However slow PowerPoint is, the snapshot builds up over several samples
// until its line goes out, and a window PowerPoint moves itself reaches
// "ax" soon after: with four documents at 0.05 s a request, within 3 s.
TEST(SlowPowerPoint, AnAxLineComesWhateverItsSpeed) {
    for (int documents : {1, 2, 4, 8})
        for (double delay : {0.01, 0.02, 0.05, 0.1}) {
            SCOPED_TRACE(std::to_string(documents) + " documents at " + std::to_string(delay) + " s a request");
            PowerPoint p = slowPowerPoint(documents, delay);
            auto allWindows = [documents](const Json& ax) {
                return ax["windows"].size() == static_cast<std::size_t>(documents);
            };
            EXPECT_LT(untilAxLine(120, 0.1, allWindows), INFINITY) << "the first snapshot";
            step(3);
            sim::moveWindow(p.windows[0].number, {300, 200});
            const double took = untilAxLine(30, 0.01, [](const Json& ax) {
                return std::any_of(ax["windows"].begin(), ax["windows"].end(),
                                   [](const Json& w) { return w["window"]["x"] == 300; });
            });
            EXPECT_LT(took, INFINITY) << "after the move";
            if (documents == 4 && delay == 0.05) {
                EXPECT_LE(took, 3.0);
            }
        }
}

// What a sample asks of PowerPoint, a window at a time: its own attributes
// in one request when nothing changed (and, in a sample of a fast period,
// at most two reads that have aged); its parts too when a notification or a
// change of the window made them stale.
TEST(SlowPowerPoint, ASampleAsksOnlyForWhatMayHaveChanged) {
    struct Row {
        const char* name;
        std::function<void(const PowerPoint&)> change;
        long most;  // requests in the sample that follows, the window list included
    };
    const Row rows[] = {
        {"nothing", [](const PowerPoint&) {}, 1 + 2 * 3},
        {"a zoom", [](const PowerPoint& p) { sim::setZoom(p.windows[0], 150); }, 1 + 8 + 3},
        {"a scroll", [](const PowerPoint& p) { sim::scrollSlide(p.windows[0], 0, 40); }, 1 + 8 + 3},
        {"a title", [](const PowerPoint& p) { sim::setTitle(p.windows[1], "Renamed.pptx"); }, 1 + 3 + 8},
        {"a move",
         [](const PowerPoint& p) {
             sim::moveWindow(p.windows[0].number, {300, 200});
         },
         1 + 2 * 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PowerPoint p = slowPowerPoint(2, 0);
        step(3);
        const long before = sim::totalRequests();
        row.change(p);
        sim::runPending();  // the notification heard, and the sample it takes
        EXPECT_LE(row.change ? sim::totalRequests() - before : 0, row.most);
        if (std::string(row.name) == "nothing") {
            EXPECT_LE(requestsOfOneSample(), row.most);
        }
        step(1);
        const Json last = lastAxLine(p);  // first: the snapshot is read once the agent is done
        EXPECT_EQ(last, axSnapshot());
    }
    // The heartbeat's sample reads again all that the one before read, so
    // that a change PowerPoint does not announce shows within a second.
    PowerPoint p = slowPowerPoint(1, 0);
    step(3);
    EXPECT_LE(requestsOfOneSample(true), 1 + 6);
    sim::set(p.windows[0].zoomButton, ppt::attrTitle, "90%");  // not announced
    step(1.0);
    EXPECT_EQ(sent("ax").back()["windows"][0]["zoom"], 90);
}

// While PowerPoint keeps announcing a window, a slow round still ends: a
// window is read again after the first notification that comes while the
// round reads, and later ones wait for the next round.
TEST(SlowPowerPoint, AWindowAnnouncedWithoutPauseDoesNotHoldTheLineBack) {
    PowerPoint p = slowPowerPoint(2, 0.05);
    ASSERT_LT(untilAxLine(60, 0.1, [](const Json&) { return true; }), INFINITY);
    for (int k = 1; k <= 100; ++k) sim::after(0.05 * k, [doc = p.windows[0]] { sim::scrollSlide(doc, 0, 1); });
    const std::size_t before = sent("ax").size();
    step(5);
    EXPECT_GT(sent("ax").size(), before + 1);
    step(3);
    const Json last = lastAxLine(p);  // first: the snapshot is read once the agent is done
    EXPECT_EQ(last, axSnapshot());
}

// A PowerPoint that answers no request of a sample is said to be not
// answering, once, however long it stays so; once it answers again, so is
// that.
TEST(SlowPowerPoint, TheHostIsToldOnceWhenPowerPointStopsAndStartsAnswering) {
    PowerPoint p = slowPowerPoint(1, 0);
    step(2);
    EXPECT_TRUE(sent("powerpoint").empty());
    sim::setDelay(p.pid, 10);  // hung: every request gives up after the agent's time-out
    step(5);
    ASSERT_EQ(sent("powerpoint").size(), 1u);
    EXPECT_EQ(sent("powerpoint")[0]["answering"], false);
    sim::setDelay(p.pid, 0.03);  // slow, but answering
    step(3);
    ASSERT_EQ(sent("powerpoint").size(), 2u);
    EXPECT_EQ(sent("powerpoint")[1]["answering"], true);
    step(3);
    EXPECT_EQ(sent("powerpoint").size(), 2u) << "none more while it answers";
}

// A window PowerPoint moves itself reaches "track" at once, while the
// accessibility thread waits on PowerPoint's answers: the notification is
// heard on the main thread.
TEST(SlowPowerPoint, PowerPointsOwnMoveReachesTrackWhileTheAccessibilityThreadWaits) {
    PowerPoint p = slowPowerPoint(1, 0);
    step(3);
    sim::setDelay(p.pid, 0.25);
    deckwatch::sampleAxAtHeartbeat();  // the thread is busy for a while
    step(0.01);
    const sys::Time moved = sim::now();
    sim::moveWindow(p.windows[0].number, {300, 200});
    step(0.05);
    ASSERT_FALSE(sent("track").empty());
    EXPECT_EQ(sent("track").back()["windows"][0]["x"], 300);
    EXPECT_LE(sent("track").back()["at"].get<double>(), (moved + 0.05) * 1000.0);
}

// While a window is dragged, each "ax" line is the last one moved with the
// window, in the wake-up of its "track" line: nothing is asked of
// PowerPoint and the accessibility thread is not woken. The release takes a
// snapshot of PowerPoint itself.
TEST(DragLines, TheLastLineFollowsTheDraggedWindowWithoutAskingPowerPoint) {
    PowerPoint p = slowPowerPoint(1, 0.01);
    step(3);
    sim::movePointer({400, 90});
    sim::press();  // a sample of its own: nothing has moved yet
    for (int i = 1; i <= 100; ++i)
        sim::after(i / 83.0, [number = p.doc().number, i] {
            sim::moveWindow(number, {100.0 + i, 80});
            sim::drag({400.0 + i, 90});
        });
    step(0.2);  // the press's sample over
    const long requestsBefore = sim::totalRequests();
    sim::recordCalls(true);
    step(100 / 83.0 - 0.2 + 0.02);  // a heartbeat among them
    EXPECT_EQ(sim::totalRequests() - requestsBefore, 0);
    EXPECT_EQ(countCalls(sim::calls(), "threadAsync"), 0);
    const std::vector<Json> ax = sent("ax");
    ASSERT_GT(ax.size(), 20u);
    EXPECT_EQ(ax.back()["windows"][0]["window"]["x"], 200.0);
    // Everything inside the window moved with it.
    const Json& record = ax.back()["windows"][0];
    EXPECT_EQ(record["canvas"]["x"].get<double>() - record["window"]["x"].get<double>(),
              ax.front()["windows"][0]["canvas"]["x"].get<double>() -
                  ax.front()["windows"][0]["window"]["x"].get<double>());

    sim::release();
    step(1);
    EXPECT_GT(sim::totalRequests(), requestsBefore);
    const Json last = lastAxLine(p);  // first: the snapshot is read once the agent is done
    EXPECT_EQ(last, axSnapshot());
}

// A heartbeat with nothing for the accessibility thread (PowerPoint behind
// another application, its observer complete) leaves that thread asleep.
TEST(Idle, TheAccessibilityThreadSleepsThroughHeartbeatsWithNothingForIt) {
    freshAgent();
    launchPowerPoint(1, false);
    launchOther();
    startAgent();
    step(2);
    sim::recordCalls(true);
    step(5);
    EXPECT_EQ(countCalls(sim::calls(), "threadAsync"), 0);
    EXPECT_GE(sim::timerFirings(), 5);
}

}  // namespace
