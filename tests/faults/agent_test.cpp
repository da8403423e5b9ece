// The agent under a seeded random fault schedule while a desktop story runs:
// every line it writes stays well formed, its state stays bounded, and once
// the faults stop it reports the true desktop within one heartbeat.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/channel.h"
#include "common/names.h"
#include "deckwatch/deckwatch.h"
#include "deckwatch/state.h"
#include "platform/sim/sim.h"
#include "tests/faults/fixture.h"
#include "tests/support/process.h"

namespace {

using faulttest::Json;
using faulttest::Story;

constexpr std::int32_t hostPid = 4242;  // the simulated parent of the agent

// The desktop of the story: the host, Finder and PowerPoint with two
// document windows. PowerPoint's pid and windows change when it relaunches.
struct Desktop {
    std::int32_t host = 0, finder = 0, ppt = 0;
    std::vector<sim::DocWindow> docs;
    int opened = 2;  // document windows opened so far, for their titles
};

Desktop desktop;

sim::DocWindowSpec docSpec(int n) {
    sim::DocWindowSpec spec;
    spec.title = "Deck " + std::to_string(n + 1) + ".pptx";
    spec.frame = {{100.0 + 60 * (n % 5), 80.0 + 40 * (n % 5)}, {1280, 800}};
    spec.main = n == 0;
    return spec;
}

void buildDesktop() {
    sim::reset();
    desktop = {};
    desktop.host = sim::launch({"com.marrowby.Marrowby", "Marrowby", hostPid});
    desktop.finder = sim::launch({"com.apple.finder", "Finder"});
    sim::addWindow({desktop.finder, 0, {{0, 25}, {800, 500}}, true});
    desktop.ppt = sim::launchPowerPoint();
    for (int n = 0; n < 2; ++n) desktop.docs.push_back(sim::addDocWindow(desktop.ppt, docSpec(n)));
    sim::setFrontmost(desktop.ppt);
    sim::movePointer({600, 400});
    sim::runPending();
}

// Every line the agent writes: kept for the protocol check, and followed
// here for what the schemas cannot see (the order of the lines).
struct Lines {
    long count = 0;
    std::map<std::string, long> perType;
    std::vector<std::string> problems;
    std::optional<Json> lastTrack, lastAx;
    std::optional<bool> helloTrusted;
    double lastAt = 0;

    void problem(const std::string& what, const std::string& line) {
        if (problems.size() < 10)
            problems.push_back(what + " in line " + std::to_string(count) + ": " + line.substr(0, 300));
    }

    void see(const std::string& line) {
        ++count;
        decktest::recordLine("deckwatch", line);
        std::optional<Json> parsed = deck::parseJson(line.data(), line.size());
        if (!parsed || !parsed->is_object()) return problem("not a JSON object", line);
        Json m = std::move(*parsed);
        std::string t = m.value("t", "");
        ++perType[t];
        if (count == 1 && t != "hello") problem("first line not hello", line);
        if (t == "hello") helloTrusted = m["trusted"].get<bool>();
        if (t == "track") lastTrack = m;
        if (t == "ax") {
            // A snapshot tells the access that the last hello told.
            if (helloTrusted != m["trusted"].get<bool>()) problem("ax trust differs from hello", line);
            if (m["at"].get<double>() < lastAt) problem("ax at went back", line);
            lastAt = m["at"].get<double>();
            lastAx = m;
        }
    }
};

Lines lines;

void watchLines() {
    lines = {};
    deck::lineSink = [](const std::string& line) { lines.see(line); };
}

std::string interestLine(Story& s) {
    switch (s.below(4)) {
    case 0: return R"({"interest":null})";
    case 1: return R"({"interest":{"bounds":{"x":100,"y":80},"regions":[{"x":0,"y":0,"width":10,"height":"10"}]}})";
    default: {
        Json regions = Json::array();
        for (int i = 0, n = 1 + s.below(3); i < n; ++i)
            regions.push_back({{"x", s.between(0, 900)},
                               {"y", s.between(0, 600)},
                               {"width", s.between(100, 700)},
                               {"height", s.between(100, 500)}});
        Json interest = {{"bounds", {{"x", s.between(0, 200)}, {"y", s.between(0, 150)}}}, {"regions", regions}};
        return Json{{"interest", interest}}.dump();
    }
    }
}

// A drag of a document window by its title bar.
void dragWindow(Story& s, const sim::DocWindow doc) {
    sys::AXValue at = sim::valueOf(doc.window, ppt::attrPosition);
    sys::Point origin = at.point() ? *at.point() : sys::Point{100, 80};
    sys::Point p{origin.x + 200, origin.y + 10};
    sim::movePointer(p);
    sim::press();
    double dx = s.between(-12, 12), dy = s.between(-8, 8);
    for (int i = 0; i < 8; ++i) {
        p = {p.x + dx, p.y + dy};
        origin = {origin.x + dx, origin.y + dy};
        sim::drag(p);
        sim::moveWindow(doc.number, origin);
        sim::advance(0.016);
    }
    sim::release();
}

bool powerPointRuns() {
    std::vector<std::int32_t> pids = sim::runningPids();
    return std::find(pids.begin(), pids.end(), desktop.ppt) != pids.end();
}

// A document window closes and another opens in its place, a moment from
// now: perhaps in the middle of a sample.
void reopenWindow(Story& s, std::size_t which) {
    sim::after(s.between(0, 0.5), [which] {
        if (!powerPointRuns() || which >= desktop.docs.size()) return;
        sim::closeDocWindow(desktop.docs[which]);
        desktop.docs[which] = sim::addDocWindow(desktop.ppt, docSpec(desktop.opened++));
    });
}

// One event of the story, then a pause.
void storyEvent(Story& s) {
    const std::size_t which = static_cast<std::size_t>(s.below(static_cast<int>(desktop.docs.size())));
    const sim::DocWindow doc = desktop.docs[which];
    switch (s.below(15)) {
    case 0: dragWindow(s, doc); break;
    case 1: sim::resizeWindow(doc.number, {s.between(800, 1400), s.between(500, 900)}); break;
    case 2: {
        const int zooms[] = {50, 75, 100, 125, 150, 200, 400};
        sim::setZoom(doc, zooms[s.below(7)]);
        break;
    }
    case 3: s.below(2) ? sim::openSheet(doc) : sim::closeSheet(doc); break;
    case 4: sim::setTitle(doc, "Deck " + std::to_string(s.below(5)) + ".pptx"); break;
    case 5: {
        const std::int32_t front[] = {desktop.ppt, desktop.ppt, desktop.host, desktop.finder, 0};
        sim::setFrontmost(front[s.below(5)]);
        break;
    }
    case 6:
        sim::movePointer({s.between(0, 1900), s.between(0, 1000)});
        sim::click(s.below(2));
        break;
    case 7: sim::key(); break;
    case 8: s.below(2) ? sim::scroll() : sim::magnify(); break;
    case 9: sim::movePointer({s.between(0, 1900), s.between(0, 1000)}); break;
    case 10: deckwatch::queueCommandLine(interestLine(s)); break;
    case 11: sim::setHidden(desktop.ppt, s.below(3) == 0); break;
    case 12: sim::changeSpace(); break;
    case 13: reopenWindow(s, which); break;
    default: sim::post(desktop.ppt, s.below(2) ? ppt::focusedElementChanged : ppt::mainWindowChanged); break;
    }
    sim::advance(s.between(0.05, 8.0));
}

struct Bounds {
    std::size_t watchedWindows, knownWindows, zones;
    int timers, monitors, sources, observers;
};

Bounds agentState() {
    return {deckwatch::watched.size(), deckwatch::knownWindowIds.size(), deckwatch::zones.size(),    sim::liveTimers(),
            sim::monitors(),           sim::attachedSources(),           sim::observers(desktop.ppt)};
}

Json withoutKeys(Json m, std::initializer_list<const char*> keys) {
    for (const char* k : keys) m.erase(k);
    return m;
}

struct Schedule {
    std::uint64_t seed;
    double seconds;  // simulated
};

// One seed a full simulated hour, the others shorter, so that the whole
// suite stays fast under the sanitizers too.
const std::vector<Schedule> runs = {{1, 3600}, {2, 600}, {3, 600}, {4, 300}, {5, 300}};

TEST(AgentUnderFaults, LinesStayWellFormedAndTheTruthReturnsOnceFaultsStop) {
    for (const Schedule& run : runs) {
        SCOPED_TRACE("seed " + std::to_string(run.seed));
        buildDesktop();
        watchLines();
        deckwatch::resetState();
        deckwatch::prepareAgent();
        deckwatch::startHeartbeat();

        sim::FaultPlan plan;
        plan.seed = run.seed;
        plan.relaunched = [](std::int32_t pid, const std::vector<sim::DocWindow>& windows) {
            desktop.ppt = pid;
            desktop.docs = windows;
        };
        sim::startFaults(plan);
        Story story{run.seed * 7919};
        deckwatch::queueCommandLine(
            R"({"interest":{"bounds":{"x":100,"y":80},"regions":[{"x":0,"y":0,"width":600,"height":400}]}})");
        const sys::Time end = sim::now() + run.seconds;
        while (sim::now() < end) storyEvent(story);

        // Faults stop; PowerPoint comes to the front, so that the heartbeat
        // samples it.
        sim::stopFaults();
        sim::setFrontmost(desktop.ppt);
        sim::advance(1.0);

        // Kept in the test report (--gtest_output=xml): what was injected and
        // what the agent wrote.
        sim::FaultCounts counts = sim::faultCounts();
        const std::string name = "agent.seed" + std::to_string(run.seed) + ".";
        for (const auto& [kind, n] : counts.kinds) RecordProperty(name + sim::faultName(kind), std::to_string(n));
        for (const auto& [type, n] : lines.perType) RecordProperty(name + "lines." + type, std::to_string(n));
        // An hour meets every kind, except perhaps a failed observer
        // creation: the agent creates one only when PowerPoint or the access
        // changes, a few dozen times an hour.
        if (run.seconds >= 3600) {
            for (sim::Fault kind : sim::everyFault()) {
                if (kind == sim::Fault::observerFails) continue;
                EXPECT_GT(counts.kinds[kind], 0) << sim::faultName(kind);
            }
        }
        EXPECT_GT(counts.total(), 0);
        EXPECT_EQ(lines.problems, std::vector<std::string>{});
        EXPECT_GT(lines.perType["track"], 0);
        EXPECT_GT(lines.perType["ax"], 0);

        // Nothing the agent keeps has grown with the hour: the caches hold
        // only the windows PowerPoint still has.
        Bounds b = agentState();
        EXPECT_LE(b.watchedWindows, desktop.docs.size());
        EXPECT_LE(b.knownWindows, desktop.docs.size());
        EXPECT_LE(b.zones, 3u);
        EXPECT_LE(b.timers, 4);    // the beat, the two fast timers, the poll
        EXPECT_LE(b.monitors, 3);  // mouse, key, pointer moves
        EXPECT_LE(b.sources, 1);
        EXPECT_LE(b.observers, 1);

        // What the agent last reported is what a fresh look at the world,
        // as "--once" takes it, finds now.
        ASSERT_TRUE(lines.lastTrack && lines.lastAx);
        Json reportedTrack = withoutKeys(*lines.lastTrack, {"at"}),
             reportedAx = withoutKeys(*lines.lastAx, {"t", "at"});
        deckwatch::resetState();
        deckwatch::findPowerPoint();
        const std::optional<std::string> once = deckwatch::axSnapshotLine();
        ASSERT_TRUE(once);
        EXPECT_EQ(reportedAx, withoutKeys(deck::parseJson(once->data(), once->size()).value(), {"t"}));
        lines.lastTrack.reset();
        deckwatch::sampleTrack(true);
        ASSERT_TRUE(lines.lastTrack);
        EXPECT_EQ(reportedTrack, withoutKeys(*lines.lastTrack, {"at"}));
    }
}

}  // namespace
