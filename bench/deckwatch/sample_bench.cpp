// Cost of the agent's samples on realistic worlds, the accessibility reads
// they make, what a quiet minute costs, and memory over an hour of dragging.
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/channel.h"
#include "common/names.h"
#include "deckwatch/deckwatch.h"
#include "deckwatch/state.h"
#include "platform/input.h"
#include "platform/sim/powerpoint/comments.h"
#include "platform/sim/sim.h"
#include "platform/windowserver.h"
#include "platform/workspace.h"

namespace {

long linesWritten = 0;

// A fresh world and agent; lines are counted, not kept.
void freshAgent() {
    sim::reset();
    linesWritten = 0;
    deck::lineSink = [](const std::string&) { ++linesWritten; };
    deckwatch::resetState();
}

// PowerPoint frontmost with `docs` document windows, behind 40 windows of
// other applications.
std::vector<sim::DocWindow> busyDesktop(int docs) {
    std::int32_t ppt = sim::launchPowerPoint();
    std::vector<sim::DocWindow> windows;
    for (int n = 0; n < docs; ++n) {
        sim::DocWindowSpec spec;
        spec.title = "Deck " + std::to_string(n + 1) + ".pptx";
        spec.frame = {{100.0 + 30 * n, 80.0 + 20 * n}, {1280, 800}};
        spec.main = n == 0;
        windows.push_back(sim::addDocWindow(ppt, spec));
    }
    for (int a = 0; a < 8; ++a) {
        std::int32_t other = sim::launch({"com.example.App" + std::to_string(a), "App"});
        for (int w = 0; w < 5; ++w) sim::addWindow({other, w == 0 ? 0 : 3, {{10.0 * w, 20.0 * a}, {640, 480}}, true});
    }
    sim::setFrontmost(ppt);
    deckwatch::findPowerPoint();
    return windows;
}

void BM_QuickTrack(benchmark::State& state) {
    freshAgent();
    busyDesktop(3);
    deckwatch::sampleTrack(true);
    for (auto _ : state) {
        deckwatch::lastFullScan = sim::now();  // keep every sample quick
        deckwatch::sampleTrack(false);
    }
    state.counters["descriptionCalls"] = static_cast<double>(sim::descriptionCalls());
}
BENCHMARK(BM_QuickTrack);

void BM_FullTrack(benchmark::State& state) {
    freshAgent();
    busyDesktop(3);
    for (auto _ : state) deckwatch::sampleTrack(true);
    state.counters["windowListCalls"] = static_cast<double>(sim::windowListCalls());
}
BENCHMARK(BM_FullTrack);

// What the simulated window server alone costs for the same two samples, so
// that the agent's own share is the difference.
void BM_QuickTrackSeamOnly(benchmark::State& state) {
    freshAgent();
    busyDesktop(3);
    deckwatch::sampleTrack(true);
    const std::vector<std::uint32_t> numbers = deckwatch::knownWindowIds;
    for (auto _ : state) {
        benchmark::DoNotOptimize(sys::windowListCreateDescriptionFromArray(numbers));
        benchmark::DoNotOptimize(sys::frontmostApplication());
        benchmark::DoNotOptimize(sys::pressedMouseButtons());
    }
}
BENCHMARK(BM_QuickTrackSeamOnly);

void BM_FullTrackSeamOnly(benchmark::State& state) {
    freshAgent();
    busyDesktop(3);
    for (auto _ : state) {
        benchmark::DoNotOptimize(sys::windowListCopyWindowInfo(17, 0));
        benchmark::DoNotOptimize(sys::frontmostApplication());
        benchmark::DoNotOptimize(sys::pressedMouseButtons());
    }
}
BENCHMARK(BM_FullTrackSeamOnly);

// One snapshot per iteration of the world as it is; the reads each made.
double snapshotReads(benchmark::State& state) {
    sim::resetReadCounts();
    long samples = 0;
    for (auto _ : state) {
        deckwatch::sampleAx();
        ++samples;
    }
    return samples == 0 ? 0 : static_cast<double>(sim::totalReads()) / static_cast<double>(samples);
}

void BM_WarmAx(benchmark::State& state) {
    freshAgent();
    busyDesktop(2);
    deckwatch::sampleAx();
    state.counters["readsPerWindow"] = snapshotReads(state) / 2;
}
BENCHMARK(BM_WarmAx);

void BM_ColdAx(benchmark::State& state) {
    long reads = 0, samples = 0;
    for (auto _ : state) {
        state.PauseTiming();
        freshAgent();
        busyDesktop(2);
        sim::resetReadCounts();
        state.ResumeTiming();
        deckwatch::sampleAx();
        reads += sim::totalReads();
        ++samples;
    }
    state.counters["readsPerWindow"] = static_cast<double>(reads) / static_cast<double>(samples) / 2;
}
BENCHMARK(BM_ColdAx);

// A document window without a slide pane, its Comments pane open with 500
// threads: every snapshot after the first, in reads. The window does not
// change, so the search that found no pane is not repeated (until the
// heartbeat's second has passed: the clock stands still here).
void BM_PanelessSnapshot(benchmark::State& state) {
    freshAgent();
    const std::int32_t ppt = sim::launchPowerPoint();
    sim::DocWindowSpec spec;
    spec.title = "Review.pptx";
    spec.slidePane = false;
    spec.ribbonButtons = 300;
    sim::DocWindow doc = sim::addDocWindow(ppt, spec);
    sim::CommentsSpec comments;
    comments.open = true;
    for (int t = 0; t < 500; ++t) {
        sim::ThreadSpec thread;
        thread.author = "Reviewer " + std::to_string(t % 7);
        thread.text = "Comment " + std::to_string(t);
        comments.threads.push_back(thread);
    }
    sim::addComments(doc, comments);
    sim::setFrontmost(ppt);
    deckwatch::findPowerPoint();
    sim::resetReadCounts();
    deckwatch::sampleAx();
    state.counters["first_reads"] = static_cast<double>(sim::totalReads());
    state.counters["reads_after_first"] = snapshotReads(state);
}
BENCHMARK(BM_PanelessSnapshot);

// ---------------------------------------------------------------- scaling

// PowerPoint in front with one document window whose ribbon has `buttons`
// buttons (a tree of some 3 + `buttons` elements beside the document's),
// behind `others` windows of one other application.
void scalingDesktop(int others, int buttons) {
    freshAgent();
    const std::int32_t ppt = sim::launchPowerPoint();
    sim::DocWindowSpec spec;
    spec.title = "Pitch.pptx";
    spec.ribbonButtons = buttons;
    sim::addDocWindow(ppt, spec);
    const std::int32_t other = sim::launch({"com.example.Other", "Other"});
    for (int w = 0; w < others; ++w) sim::addWindow({other, 0, {{5.0 * (w % 200), 3.0 * (w % 300)}, {640, 480}}, true});
    sim::setFrontmost(ppt);
    deckwatch::findPowerPoint();
}

// Arguments: other windows on the desktop, buttons on the ribbon. Each
// sample below reads the same unchanged world, so it writes no line.
void scalingArgs(benchmark::internal::Benchmark* b) {
    for (int others : {10, 100, 1000}) b->Args({others, 300});
    b->Args({10, 3000});
}

void BM_ScaleFullSample(benchmark::State& state) {
    scalingDesktop(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) deckwatch::sampleTrack(true);
}
BENCHMARK(BM_ScaleFullSample)->Apply(scalingArgs);

void BM_ScaleQuickSample(benchmark::State& state) {
    scalingDesktop(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    deckwatch::sampleTrack(true);
    for (auto _ : state) {
        deckwatch::lastFullScan = sim::now();  // keep every sample quick
        deckwatch::sampleTrack(false);
    }
}
BENCHMARK(BM_ScaleQuickSample)->Apply(scalingArgs);

// A warm snapshot (pane and zoom control cached), and its reads.
void BM_ScaleSnapshot(benchmark::State& state) {
    scalingDesktop(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    deckwatch::sampleAx();
    state.counters["reads"] = snapshotReads(state);
}
BENCHMARK(BM_ScaleSnapshot)->Apply(scalingArgs);

// A cold snapshot: the first after start, which searches for the pane and
// the zoom control through the whole tree.
void BM_ScaleColdSnapshot(benchmark::State& state) {
    long reads = 0, samples = 0;
    for (auto _ : state) {
        state.PauseTiming();
        scalingDesktop(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
        sim::resetReadCounts();
        state.ResumeTiming();
        deckwatch::sampleAx();
        reads += sim::totalReads();
        ++samples;
    }
    state.counters["reads"] = static_cast<double>(reads) / static_cast<double>(samples);
}
BENCHMARK(BM_ScaleColdSnapshot)->Apply(scalingArgs);

// A simulated minute with PowerPoint in front and nothing changing: one full
// window sample and one accessibility sample per beat, and no line.
void BM_QuietMinute(benchmark::State& state) {
    for (auto _ : state) {
        freshAgent();
        busyDesktop(2);
        deckwatch::prepareAgent();
        deckwatch::startHeartbeat();
        long lines = linesWritten;
        long lists = sim::windowListCalls(), quick = sim::descriptionCalls();
        sim::resetReadCounts();
        sim::advance(60.0);
        state.counters["lines"] = static_cast<double>(linesWritten - lines);
        state.counters["fullSamples"] = static_cast<double>(sim::windowListCalls() - lists);
        state.counters["quickSamples"] = static_cast<double>(sim::descriptionCalls() - quick);
        state.counters["axSamples"] = static_cast<double>(sim::readCount(ppt::attrWindows));
        state.counters["axReads"] = static_cast<double>(sim::totalReads());
    }
}
BENCHMARK(BM_QuietMinute)->Iterations(1)->Unit(benchmark::kMillisecond);

long residentKiB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

std::size_t agentState() {
    return deckwatch::watched.size() + deckwatch::knownWindowIds.size() +
           (deckwatch::lastTrack ? deckwatch::lastTrack->windows.size() : 0) +
           (deckwatch::lastAx ? deckwatch::lastAx->windows.size() : 0) + deckwatch::zones.size();
}

// An hour of continuous dragging of a PowerPoint window, button held: the
// fast timers run throughout. Memory and the agent's state must stay flat.
void BM_DragHour(benchmark::State& state) {
    for (auto _ : state) {
        freshAgent();
        std::uint32_t number = busyDesktop(2)[0].number;
        deckwatch::prepareAgent();
        deckwatch::startHeartbeat();
        sim::press();
        const double frame = 1.0 / 60;
        long startKiB = 0, tenMinutesKiB = 0;
        std::size_t tenMinutesState = 0;
        for (long i = 0; i < 3600L * 60; ++i) {
            double x = 100 + static_cast<double>(i % 400);
            sim::drag({x, 300});
            sim::moveWindow(number, {x, 80});
            sim::advance(frame);
            if (i == 60L * 60 * 10) {
                tenMinutesKiB = residentKiB();
                tenMinutesState = agentState();
            }
            if (i == 60L * 60) startKiB = residentKiB();
        }
        sim::release();
        state.counters["lines"] = static_cast<double>(linesWritten);
        state.counters["rssKiB_1min"] = static_cast<double>(startKiB);
        state.counters["rssKiB_10min"] = static_cast<double>(tenMinutesKiB);
        state.counters["rssKiB_60min"] = static_cast<double>(residentKiB());
        state.counters["state_10min"] = static_cast<double>(tenMinutesState);
        state.counters["state_60min"] = static_cast<double>(agentState());
    }
}
BENCHMARK(BM_DragHour)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
