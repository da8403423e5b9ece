// Cost of listing a pane of 50 threads (reads and time, in-process and as a
// real process), of one look for a posted reply and of a whole post into
// it, of the title rule, and the simulated time a whole post takes with the
// default world's delays.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "common/json.h"
#include "deckthreads/deckthreads.h"
#include "deckthreads/state.h"
#include "platform/sim/powerpoint/comments.h"
#include "platform/sim/sim.h"
#include "tests/support/capture.h"
#include "tests/support/process.h"

namespace {

std::string headOf(int i) { return "Comment number " + std::to_string(i) + " about\n  slide " + std::to_string(i % 7); }

sim::DocWindow fiftyThreads(bool open = true) {
    sim::reset();
    deckthreads::resetState();
    std::int32_t pid = sim::launchPowerPoint();
    sim::DocWindow doc = sim::addDocWindow(pid, {});
    sim::CommentsSpec spec;
    spec.open = open;
    for (int i = 0; i < 50; ++i) {
        sim::ThreadSpec t;
        t.author = "Author " + std::to_string(i);
        t.text = headOf(i);
        t.replies = {{"An earlier reply"}};
        spec.threads.push_back(t);
    }
    sim::addComments(doc, spec);
    return doc;
}

// Whether the run's one line is a successful post (every result also names
// the build).
bool postedLine() {
    const auto& lines = decktest::capturedLines();
    if (lines.size() != 1) return false;
    const deck::Json result = deck::Json::parse(lines[0], nullptr, false);
    return result.is_object() && result.value("posted", false) && !result.contains("code");
}

void runQuietly(const std::vector<std::string>& operands) {
    decktest::captureOutput();
    try {
        deckthreads::run(operands);
    } catch (const sim::Exit&) {
    }
}

// The whole list command, start-up checks included, on an open pane, or on
// one that opens 0.5 s after the toggle is pressed.
void BM_ListFiftyThreads(benchmark::State& state) {
    const bool open = state.range(0) != 0;
    long reads = 0, requests = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fiftyThreads(open);
        state.ResumeTiming();
        sim::resetReadCounts();
        runQuietly({"list", "Deck.pptx"});
        reads = sim::totalReads();
        requests = sim::totalRequests();
    }
    state.counters["ax_reads"] = static_cast<double>(reads);
    state.counters["requests"] = static_cast<double>(requests);
}
BENCHMARK(BM_ListFiftyThreads)->ArgName("open")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// One poll of the confirmation step: list again, search the one card.
void BM_ReplyPollFiftyThreads(benchmark::State& state) {
    deckthreads::window = sim::element(fiftyThreads().window);
    deckthreads::reply = "Thanks";
    deckthreads::all = deckthreads::threads();
    deckthreads::thread = deckthreads::all.back();
    deckthreads::head = deckthreads::thread.text;
    long reads = 0, requests = 0;
    for (auto _ : state) {
        sim::resetReadCounts();
        benchmark::DoNotOptimize(deckthreads::lookForReply(0));
        reads = sim::totalReads();
        requests = sim::totalRequests();
    }
    state.counters["ax_reads"] = static_cast<double>(reads);
    state.counters["requests"] = static_cast<double>(requests);
}
BENCHMARK(BM_ReplyPollFiftyThreads)->Unit(benchmark::kMicrosecond);

// A whole post into the last of 50 threads, on an open pane.
void BM_PostFiftyThreads(benchmark::State& state) {
    long reads = 0, requests = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fiftyThreads();
        state.ResumeTiming();
        sim::resetReadCounts();
        runQuietly({"post", "Deck.pptx", "49", headOf(49), "Thanks"});
        reads = sim::totalReads();
        requests = sim::totalRequests();
        if (!postedLine()) {
            state.SkipWithError("the post did not succeed");
            break;
        }
    }
    state.counters["ax_reads"] = static_cast<double>(reads);
    state.counters["requests"] = static_cast<double>(requests);
}
BENCHMARK(BM_PostFiftyThreads)->Unit(benchmark::kMicrosecond);

// A successful post against the default world, pane closed at first.
void BM_PostDefaultWorldSimulatedTime(benchmark::State& state) {
    double simulated = 0;
    for (auto _ : state) {
        sim::reset();
        deckthreads::resetState();
        sim::loadDefaultWorld();
        const sys::Time start = sim::now();
        runQuietly({"post", "Quarterly Review.pptx", "0", "Can we move the revenue chart to slide 3?", "Yes"});
        simulated = sim::now() - start;
        if (!postedLine()) {
            state.SkipWithError("the post did not succeed");
            break;
        }
    }
    state.counters["simulated_s"] = simulated;
}
BENCHMARK(BM_PostDefaultWorldSimulatedTime)->Unit(benchmark::kMicrosecond);

// One thread on a window with 300 ribbon buttons, the size of a real
// PowerPoint's tree: the requests a list and a post make, and the simulated
// time they take, with PowerPoint answering at once or in 10 ms a request.
// Arguments: post (0 list, 1 post), pane open, milliseconds per request.
void BM_RibbonWindowRequests(benchmark::State& state) {
    const bool posting = state.range(0) != 0, open = state.range(1) != 0;
    const double perRequest = static_cast<double>(state.range(2)) / 1000.0;
    long requests = 0;
    double simulated = 0;
    for (auto _ : state) {
        sim::reset();
        deckthreads::resetState();
        const std::int32_t pid = sim::launchPowerPoint();
        sim::DocWindowSpec windowSpec;
        windowSpec.ribbonButtons = 300;
        sim::DocWindow doc = sim::addDocWindow(pid, windowSpec);
        sim::CommentsSpec spec;
        spec.open = open;
        sim::ThreadSpec t;
        t.author = "Ana";
        t.text = "Check the totals";
        t.replies = {{"An earlier reply"}};
        spec.threads = {t};
        sim::addComments(doc, spec);
        sim::setDelay(pid, perRequest);
        sim::resetReadCounts();
        const sys::Time start = sim::now();
        if (posting)
            runQuietly({"post", "Deck.pptx", "0", "Check the totals", "Thanks"});
        else
            runQuietly({"list", "Deck.pptx"});
        requests = sim::totalRequests();
        simulated = sim::now() - start;
        const auto& lines = decktest::capturedLines();
        const bool expected = posting ? postedLine()
                                      : lines.size() == 1 && lines[0].find("Check the totals") != std::string::npos;
        if (!expected) {
            state.SkipWithError(("not the expected result: " + (lines.empty() ? std::string() : lines[0])).c_str());
            break;
        }
    }
    state.counters["requests"] = static_cast<double>(requests);
    state.counters["simulated_s"] = simulated;
}
BENCHMARK(BM_RibbonWindowRequests)
    ->ArgNames({"post", "open", "ms"})
    ->ArgsProduct({{0, 1}, {1, 0}, {0, 10}})
    ->Unit(benchmark::kMillisecond);

// The title rule on one title, as each window of a run is tested.
void BM_BareTitle(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(deckthreads::bare("Quarterly Review.pptx"));
}
BENCHMARK(BM_BareTitle);

// The list command as the host runs it: a real process on a scenario with
// the same 50 threads. Wall time per run, and the child's own CPU time.
std::string fiftyThreadsScenario() {
    deck::Json threads = deck::Json::array();
    for (int i = 0; i < 50; ++i)
        threads.push_back(
            {{"author", "Author " + std::to_string(i)}, {"text", headOf(i)}, {"replies", {"An earlier reply"}}});
    deck::Json world = {
        {"apps",
         {{{"id", "ppt"},
           {"powerpoint", true},
           {"documents",
            {{{"id", "deck"}, {"title", "Deck.pptx"}, {"comments", {{"open", true}, {"threads", threads}}}}}}}}},
        {"frontmost", "ppt"}};
    std::string path = "/tmp/deckthreads-bench-" + std::to_string(getpid()) + ".json";
    std::ofstream(path) << world.dump();
    return path;
}

double childCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// With the argument 0, a run for a window that is not open, on the same
// world: what starting the process and loading the world cost, to subtract.
void BM_ProcessListFiftyThreads(benchmark::State& state) {
    const bool listing = state.range(0) != 0;
    decktest::ProcessOptions options;
    options.args = {"list", listing ? "Deck.pptx" : "Absent.pptx"};
    options.world = fiftyThreadsScenario();
    const char* expected = listing ? "Comment number 49" : "is not open";
    const double cpuBefore = childCpuSeconds();
    for (auto _ : state) {
        decktest::RunResult r = decktest::run(decktest::binary("deckthreads"), options);
        if (r.lines.size() != 1 || r.lines[0].find(expected) == std::string::npos) {
            state.SkipWithError("not the expected result line");
            break;
        }
    }
    state.counters["child_cpu_ms"] = (childCpuSeconds() - cpuBefore) * 1e3 / static_cast<double>(state.iterations());
    std::remove(options.world->c_str());
}
BENCHMARK(BM_ProcessListFiftyThreads)->ArgName("listing")->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
