// Cost of listing a pane of 50 threads, of one look for a posted reply, and
// the simulated time a whole post takes with the default world's delays.
#include <benchmark/benchmark.h>

#include "deckthreads/deckthreads.h"
#include "platform/sim/comments.h"
#include "platform/sim/sim.h"
#include "tests/support/capture.h"

namespace {

sim::DocWindow fiftyThreads() {
    sim::reset();
    deckthreads::freshState();
    std::int32_t pid = sim::launchPowerPoint();
    sim::DocWindow doc = sim::addDocWindow(pid, {});
    sim::CommentsSpec spec;
    spec.open = true;
    for (int i = 0; i < 50; ++i) {
        sim::ThreadSpec t;
        t.author = "Author " + std::to_string(i);
        t.text = "Comment number " + std::to_string(i) + " about\n  slide " + std::to_string(i % 7);
        t.replies = {{"An earlier reply"}};
        spec.threads.push_back(t);
    }
    sim::addComments(doc, spec);
    return doc;
}

void runQuietly(const std::vector<std::string>& operands) {
    decktest::captureOutput();
    try {
        deckthreads::run(operands);
    } catch (const sim::Exit&) {
    }
}

// The whole list command, start-up checks included, on an open pane.
void BM_ListFiftyThreads(benchmark::State& state) {
    fiftyThreads();
    long reads = 0;
    for (auto _ : state) {
        sim::resetReadCounts();
        runQuietly({"list", "Deck.pptx"});
        reads = sim::totalReads();
    }
    state.counters["ax_reads"] = static_cast<double>(reads);
}
BENCHMARK(BM_ListFiftyThreads)->Unit(benchmark::kMicrosecond);

// One poll of the confirmation step: list again, search the one card.
void BM_ReplyPollFiftyThreads(benchmark::State& state) {
    deckthreads::window = sim::element(fiftyThreads().window);
    deckthreads::reply = "Thanks";
    deckthreads::all = deckthreads::threads();
    deckthreads::thread = deckthreads::all.back();
    deckthreads::head = deckthreads::thread.text;
    long reads = 0;
    for (auto _ : state) {
        sim::resetReadCounts();
        benchmark::DoNotOptimize(deckthreads::replyShown(0));
        reads = sim::totalReads();
    }
    state.counters["ax_reads"] = static_cast<double>(reads);
}
BENCHMARK(BM_ReplyPollFiftyThreads)->Unit(benchmark::kMicrosecond);

// A successful post against the default world, pane closed at first.
void BM_PostDefaultWorldSimulatedTime(benchmark::State& state) {
    double simulated = 0;
    for (auto _ : state) {
        sim::reset();
        deckthreads::freshState();
        sim::loadDefaultWorld();
        const sys::Time start = sim::now();
        runQuietly({"post", "Quarterly Review.pptx", "0", "Can we move the revenue chart to slide 3?", "Yes"});
        simulated = sim::now() - start;
        if (decktest::capturedLines() != std::vector<std::string>{R"({"posted":true})"}) {
            state.SkipWithError("the post did not succeed");
            break;
        }
    }
    state.counters["simulated_s"] = simulated;
}
BENCHMARK(BM_PostDefaultWorldSimulatedTime)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
