// What the agent costs and how fast it answers, as a whole: the delay from a
// window move to its "track" line through the real process, the CPU time of
// a ten-second drag, and how many samples a minute of mixed work takes
// against a poller at the fast window rate.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/ax.h"
#include "common/channel.h"
#include "common/json.h"
#include "common/names.h"
#include "deckwatch/deckwatch.h"
#include "deckwatch/state.h"
#include "platform/sim/sim.h"
#include "platform/windowserver.h"
#include "platform/workspace.h"
#include "tests/support/process.h"

namespace {

using deck::Json;
using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------- through the process

// deckwatch on a world with a control FIFO, through which the world's
// events are posted one at a time.
using Agent = decktest::ControlledRun;

Agent startAgent(Json world) { return decktest::startControlled(decktest::binary("deckwatch"), std::move(world)); }

void finish(Agent& a) { decktest::finishControlled(a); }

// Reads until a line holding every one of `parts`; false if none comes.
bool readUntil(Agent& a, std::initializer_list<std::string> parts) {
    for (;;) {
        auto line = decktest::readLine(a.process, std::chrono::seconds(5));
        if (!line) return false;
        bool all = true;
        for (const std::string& p : parts) all = all && line->find(p) != std::string::npos;
        if (all) return true;
    }
}

double percentile(std::vector<double> sorted, double p) {
    if (sorted.empty()) return 0;
    std::sort(sorted.begin(), sorted.end());
    auto i = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(i, sorted.size() - 1)];
}

// From the moment a move is handed to the simulated desktop until its
// "track" line has been read from the agent's stdout, for 1,000 moves of a
// PowerPoint window. The time includes the control FIFO, the desktop waking
// and posting "AXWindowMoved", the agent's sample and the pipe back. The
// argument spaces the moves: 0 sends each as soon as the last one's line has
// come (the fast timers run throughout), 16 paces them at 60 a second, as a
// drag's events come.
// `busy`: the seconds PowerPoint takes to answer each accessibility request
// (0: at once; 10: hung, every request giving up after the agent's 0.25 s).
void moveToTrackLine(benchmark::State& state, double busy) {
    const auto spacing = std::chrono::milliseconds(state.range(0));
    for (auto _ : state) {
        Json ppt = {
            {"id", "ppt"},
            {"powerpoint", true},
            {"documents", {{{"id", "deck"}, {"frame", {{"x", 100}, {"y", 80}, {"width", 1280}, {"height", 800}}}}}}};
        if (busy > 0) ppt["busy"] = busy;
        Agent a = startAgent({{"apps", {ppt}}, {"frontmost", "ppt"}});
        // Up once its first snapshot is out (a hung PowerPoint gives none:
        // then its first window line).
        if (!readUntil(a, {busy > 0 ? "\"t\":\"track\"" : "\"t\":\"ax\""})) {
            state.SkipWithError("the agent did not start");
            finish(a);
            return;
        }
        std::vector<double> micros;
        auto next = Clock::now();
        for (int i = 0; i < 1000; ++i) {
            const int x = 101 + i % 500;  // never where it was before
            // A hung PowerPoint announces no move (no observer attaches):
            // there the window is dragged, one step of a drag's events.
            const Json event = busy > 0 ? Json{{"do", "drag"},
                                               {"window", "deck"},
                                               {"path", {{400 + i % 200, 90}, {401 + i % 200, 90}}}}
                                        : Json{{"do", "move"}, {"window", "deck"}, {"x", x}, {"y", 80}};
            const std::string line = event.dump() + "\n";
            std::this_thread::sleep_until(next);
            const auto posted = Clock::now();
            if (write(a.control, line.data(), line.size()) != static_cast<ssize_t>(line.size()) ||
                !(busy > 0 ? readUntil(a, {"\"t\":\"track\""})
                           : readUntil(a, {"\"t\":\"track\"", "\"x\":" + std::to_string(x) + ".0,"}))) {
                state.SkipWithError("a move went unanswered");
                break;
            }
            micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - posted).count());
            next = posted + spacing;
        }
        finish(a);
        state.counters["moves"] = static_cast<double>(micros.size());
        state.counters["median_us"] = percentile(micros, 0.5);
        state.counters["p99_us"] = percentile(micros, 0.99);
        state.counters["max_us"] = percentile(micros, 1.0);
        state.counters["min_us"] = percentile(micros, 0.0);
    }
}

void BM_MoveToTrackLine(benchmark::State& state) { moveToTrackLine(state, 0); }
BENCHMARK(BM_MoveToTrackLine)->Arg(0)->Arg(16)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same against a hung PowerPoint: the "track" lines come from the window
// server and must not wait for PowerPoint's accessibility answers.
void BM_MoveToTrackLineHung(benchmark::State& state) { moveToTrackLine(state, 10.0); }
BENCHMARK(BM_MoveToTrackLineHung)->Arg(16)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---------------------------------------------------------------- in-process, on the virtual clock

int devNull = -1;
long linesWritten = 0;

// A fresh world and agent whose lines go where a process's would, to a file
// (/dev/null), so that writing them costs what it costs.
void freshAgent() {
    sim::reset();
    if (devNull < 0) devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    linesWritten = 0;
    deck::lineSink = [](const std::string& line) {
        std::string out = line + "\n";
        if (write(devNull, out.data(), out.size()) > 0) ++linesWritten;
    };
    deckwatch::resetState();
}

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// PowerPoint frontmost with one document window whose ribbon has a few
// hundred buttons, behind 40 windows of eight other applications.
sim::DocWindow workDesktop() {
    const std::int32_t ppt = sim::launchPowerPoint();
    sim::DocWindowSpec spec;
    spec.title = "Pitch.pptx";
    spec.ribbonButtons = 300;
    sim::DocWindow doc = sim::addDocWindow(ppt, spec);
    for (int a = 0; a < 8; ++a) {
        const std::int32_t other = sim::launch({"com.example.App" + std::to_string(a), "App"});
        for (int w = 0; w < 5; ++w) sim::addWindow({other, w == 0 ? 0 : 3, {{10.0 * w, 20.0 * a}, {640, 480}}, true});
    }
    sim::setFrontmost(ppt);
    return doc;
}

struct DragRun {
    double cpu = 0;  // thread CPU seconds over the drag
    long lines = 0, fullSamples = 0, quickSamples = 0, axSamples = 0;
    long moves = 0, windowSamplesWhileHeld = 0;  // from the press to the release
};

// A ten-second drag of the window by its title bar: the button held, a
// window move (posting "AXWindowMoved") and a drag event `rate` times a
// second, the button released; then the half second after it. With `agent`
// false the same world runs without the agent, which is the desktop's own
// share.
DragRun tenSecondDrag(bool agent, int rate) {
    freshAgent();
    sim::DocWindow doc = workDesktop();
    if (agent) {
        deckwatch::prepareAgent();
        deckwatch::startHeartbeat();
    }
    sim::advance(1.0);  // start-up over, the agent idle
    const long lines = linesWritten, lists = sim::windowListCalls(), quick = sim::descriptionCalls();
    sim::resetReadCounts();
    const double start = threadCpuSeconds();

    const int frames = 10 * rate;
    DragRun r;
    r.moves = frames;
    sim::movePointer({400, 90});
    sim::press();
    for (int i = 1; i <= frames; ++i)
        sim::after(i / static_cast<double>(rate), [&doc, i] {
            const double dx = i % 200;  // back and forth over 200 points
            sim::moveWindow(doc.number, {100 + dx, 80});
            sim::drag({400 + dx, 90});
        });
    sim::after(10.0, [&r, lists, quick] {
        sim::release();
        r.windowSamplesWhileHeld = sim::windowListCalls() - lists + sim::descriptionCalls() - quick;
    });
    sim::advance(10.5);

    r.cpu = threadCpuSeconds() - start;
    r.lines = linesWritten - lines;
    r.fullSamples = sim::windowListCalls() - lists;
    r.quickSamples = sim::descriptionCalls() - quick;
    r.axSamples = sim::readCount(ppt::attrWindows);
    return r;
}

// The agent's CPU time per second of dragging: the drag with the agent less
// the same drag without it, as the median of several runs of each. What is
// left holds the agent's own work and the simulated platform answering its
// calls (window descriptions, accessibility reads); time that a slow
// PowerPoint would make it wait costs no CPU and is not in it. The argument
// is the moves a second: 60 as a mouse reports them, 83 as the window timer
// ticks. window_samples_per_move counts every window sample (full and quick,
// whoever asked) from the press to the release, against the moves.
void BM_TenSecondDragCpu(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::vector<double> with, without;
        DragRun last;
        for (int run = 0; run < 7; ++run) {
            without.push_back(tenSecondDrag(false, rate).cpu);
            last = tenSecondDrag(true, rate);
            with.push_back(last.cpu);
        }
        const double agentPerSecond = (percentile(with, 0.5) - percentile(without, 0.5)) / 10.0;
        state.counters["agent_ms_per_s"] = agentPerSecond * 1e3;
        state.counters["agent_pct_of_core"] = agentPerSecond * 100;
        state.counters["desktop_only_ms"] = percentile(without, 0.5) * 1e3;
        state.counters["with_agent_ms"] = percentile(with, 0.5) * 1e3;
        state.counters["quick_per_s"] = static_cast<double>(last.quickSamples) / 10.5;
        state.counters["full_per_s"] = static_cast<double>(last.fullSamples) / 10.5;
        state.counters["ax_per_s"] = static_cast<double>(last.axSamples) / 10.5;
        state.counters["lines_per_s"] = static_cast<double>(last.lines) / 10.5;
        state.counters["window_samples_per_move"] = static_cast<double>(last.windowSamplesWhileHeld) /
                                                    static_cast<double>(last.moves);
    }
}
BENCHMARK(BM_TenSecondDragCpu)->Arg(60)->Arg(83)->Iterations(1)->Unit(benchmark::kMillisecond);

// A scripted minute of mixed work with PowerPoint: reading, a click and
// typing, a drag, scrolling, a pinch and zoom, the host and Finder in front
// for a while, a resize, a sheet, more typing, a new title, a short drag,
// and a quiet end. The same file is one of the sessions whose lines the
// tests compare with their recording.
const std::string mixedMinute = std::string(DECK_SOURCE_DIR) + "/tests/deckwatch/sessions/mixed-minute.json";

// A poller over the same minute, as a host might write one without the
// agent: every 0.033 s the window list and PowerPoint's accessibility tree,
// one request per attribute (the slide pane and the zoom control found once
// and kept, as the agent's first release did); its thread's CPU seconds.
struct PolledWindow {
    sys::AXElement pane, zoom;
};
std::unordered_map<std::size_t, PolledWindow> polled;

void pollOnce(std::int32_t pid) {
    std::optional<sys::Value> list = sys::windowListCopyWindowInfo(17, 0);
    (void)list;
    sys::AXElement app = sys::axCreateApplication(pid);
    sys::axSetMessagingTimeout(app, 0.25f);
    for (const sys::AXElement& w : deck::elements(app, ppt::attrWindows)) {
        deck::attr(w, ppt::attrTitle);
        deck::frame(w);
        deck::attr(w, ppt::attrMain);
        for (const sys::AXElement& c : deck::children(w)) deck::role(c);
        PolledWindow& p = polled[sys::axHash(w)];
        if (!p.pane) p.pane = deckwatch::findPane(deck::children(w));
        if (!p.zoom) p.zoom = deckwatch::findZoomButton(deck::children(w));
        if (p.zoom) deck::attr(p.zoom, ppt::attrTitle);
        if (!p.pane) continue;
        deck::frame(p.pane);
        for (const sys::AXElement& c : deck::children(p.pane))
            if (deck::role(c) == ppt::roleLayoutArea) deck::frame(c);
        for (const char* bar : {ppt::attrHorizontalScrollBar, ppt::attrVerticalScrollBar})
            if (const sys::AXValue v = deck::attr(p.pane, bar); v.element()) deck::frame(*v.element());
    }
}

// The minute with the agent, its accessibility work in place (no thread of
// its own can be made), so that its CPU holds its own work and not the
// simulated threads' hand-offs, which the poller has none of.
double agentMinuteCpu() {
    freshAgent();
    sim::failThreadCreation(true);
    sim::loadScenarioFile(mixedMinute);
    deckwatch::prepareAgent();
    deckwatch::startHeartbeat();
    const double cpu = threadCpuSeconds();
    sim::advance(60.0);
    sim::failThreadCreation(false);
    return threadCpuSeconds() - cpu;
}

// The minute with the poller (or with nothing, the desktop's own share).
double pollerMinuteCpu(bool poller) {
    freshAgent();
    polled.clear();
    sim::loadScenarioFile(mixedMinute);
    const std::int32_t pid = sys::processIdentifier(sys::runningApplicationsWithBundleIdentifier(ppt::bundleId).at(0));
    sys::Timer poll = sys::timerCreate(0.033, [pid](const sys::Timer&) { pollOnce(pid); });
    if (poller) sys::runLoopAddTimer(poll, sys::RunLoopMode::commonModes);
    const double cpu = threadCpuSeconds();
    sim::advance(60.0);
    sys::timerInvalidate(poll);
    return threadCpuSeconds() - cpu;
}

// Samples the agent takes over that minute, against a poller that takes one
// window sample and one accessibility sample every 0.012 seconds (5,000 of
// each a minute); and the agent's CPU against a 33 ms poller's
// (pollerMinuteCpu), both in-process on the virtual clock.
void BM_MixedMinuteSamples(benchmark::State& state) {
    for (auto _ : state) {
        freshAgent();
        sim::loadScenarioFile(mixedMinute);
        deckwatch::prepareAgent();
        deckwatch::startHeartbeat();
        const long lists = sim::windowListCalls(), quick = sim::descriptionCalls();
        sim::resetReadCounts();
        const double cpu = threadCpuSeconds();
        sim::advance(60.0);
        const double window = static_cast<double>(sim::windowListCalls() - lists + sim::descriptionCalls() - quick);
        const double ax = static_cast<double>(sim::readCount(ppt::attrWindows));
        const double poller = 60.0 / 0.012;
        state.counters["window_samples"] = window;
        state.counters["ax_samples"] = ax;
        state.counters["poller_samples_each"] = poller;
        state.counters["window_ratio"] = window / poller;
        state.counters["ax_ratio"] = ax / poller;
        state.counters["all_ratio"] = (window + ax) / (2 * poller);
        state.counters["lines"] = static_cast<double>(linesWritten);
        state.counters["cpu_ms"] = (threadCpuSeconds() - cpu) * 1e3;
        state.counters["ax_requests"] = static_cast<double>(sim::totalRequests());
    }
}
BENCHMARK(BM_MixedMinuteSamples)->Iterations(1)->Unit(benchmark::kMillisecond);

// The agent's CPU over that minute against the poller's (pollOnce every
// 0.033 s), each less the desktop's own share of the minute (the same
// scenario with neither), as the median of five runs of each.
void BM_MixedMinuteCpu(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<double> desktop, agent, polling;
        for (int run = 0; run < 5; ++run) {
            desktop.push_back(pollerMinuteCpu(false));
            agent.push_back(agentMinuteCpu());
            polling.push_back(pollerMinuteCpu(true));
        }
        const double own = percentile(agent, 0.5) - percentile(desktop, 0.5);
        const double pollerOwn = percentile(polling, 0.5) - percentile(desktop, 0.5);
        state.counters["agent_own_cpu_ms"] = own * 1e3;
        state.counters["poller_own_cpu_ms"] = pollerOwn * 1e3;
        state.counters["poller_cpu_vs_agent"] = own > 0 ? pollerOwn / own : 0;
    }
}
BENCHMARK(BM_MixedMinuteCpu)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- a slow PowerPoint

// PowerPoint answering each accessibility request after `delay` (the
// argument in milliseconds), with `documents` windows, in simulated time:
// how long the agent takes from its start to its first "ax" line with every
// window, how long from a window PowerPoint moves itself to the "ax" line
// that shows it, and the requests a window costs in a sample that finds
// nothing changed and in the one that follows a change of zoom.
void BM_SlowPowerPoint(benchmark::State& state) {
    const int documents = static_cast<int>(state.range(0));
    const double delay = static_cast<double>(state.range(1)) / 1000.0;
    auto untilLine = [](double limit, auto shows) {
        const sys::Time start = sim::now();
        while (sim::now() - start < limit) {
            sim::advance(0.01);
            if (shows()) return sim::now() - start;
        }
        return -1.0;
    };
    for (auto _ : state) {
        freshAgent();
        long axLines = 0;
        std::string lastAx;
        deck::lineSink = [&](const std::string& line) {
            if (line.find("\"t\":\"ax\"") == std::string::npos) return;
            ++axLines;
            lastAx = line;
        };
        const std::int32_t pid = sim::launchPowerPoint();
        std::vector<sim::DocWindow> docs;
        for (int d = 0; d < documents; ++d) {
            sim::DocWindowSpec spec;
            spec.title = "Deck " + std::to_string(d) + ".pptx";
            spec.frame = {{100.0 + 40 * d, 80.0 + 30 * d}, {1280, 800}};
            docs.push_back(sim::addDocWindow(pid, spec));
        }
        sim::setFrontmost(pid);
        sim::runPending();
        sim::setDelay(pid, delay);
        deckwatch::prepareAgent();
        deckwatch::startHeartbeat();
        const std::string lastTitle = "Deck " + std::to_string(documents - 1) + ".pptx";
        state.counters["first_ax_s"] = untilLine(300, [&] { return lastAx.find(lastTitle) != std::string::npos; });
        sim::advance(3);
        sim::moveWindow(docs[0].number, {600, 400});
        state.counters["move_to_ax_s"] = untilLine(
            60, [&] { return lastAx.find("\"x\":600.0,\"y\":400.0") != std::string::npos; });
        sim::advance(3);
        // Samples begun now, nothing having changed, and after a zoom.
        sim::setDelay(pid, 0);
        sim::advance(1);
        const long quiet = sim::totalRequests();
        deckwatch::sampleAx();
        sim::runPending();
        state.counters["requests_per_window_unchanged"] = static_cast<double>(sim::totalRequests() - quiet - 1) /
                                                          documents;  // less the window list
        deckwatch::sampleAxAtHeartbeat();  // every aged read read again: the next sample reads only the change
        sim::runPending();
        const long before = sim::totalRequests();
        sim::setZoom(docs[0], 150);
        sim::runPending();
        state.counters["requests_changed_window"] = static_cast<double>(
            sim::totalRequests() - before - 1 - (documents - 1));  // less the list and the others' own
    }
}
BENCHMARK(BM_SlowPowerPoint)
    ->ArgsProduct({{1, 2, 4, 8}, {10, 20, 50, 100}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
