// In-process costs of the service: a request whose script is cached, one
// that compiles (and evicts, once the cache is full), and the cache lookup.
#include <benchmark/benchmark.h>

#include <string>

#include "common/channel.h"
#include "common/json.h"
#include "deckscript/deckscript.h"
#include "deckscript/state.h"
#include "platform/sim/applescript/applescript.h"
#include "platform/sim/sim.h"

namespace {

using deck::Json;

long written = 0;

void freshService() {
    sim::reset();
    sim::resetScripts();
    deckscript::resetState();
    deck::lineSink = [](const std::string&) { ++written; };
}

void BM_RunCachedTrivial(benchmark::State& state) {
    freshService();
    const Json request = {{"id", 1}, {"script", "return \"hi\""}};
    deckscript::run(request);
    for (auto _ : state) deckscript::run(request);
    state.SetItemsProcessed(state.iterations());
    state.counters["compiles"] = static_cast<double>(sim::scriptCompiles());
}
BENCHMARK(BM_RunCachedTrivial);

void BM_RunCompilingTrivial(benchmark::State& state) {
    freshService();
    long n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Json request = {{"id", n}, {"script", "return " + std::to_string(n)}};
        ++n;
        state.ResumeTiming();
        deckscript::run(request);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RunCompilingTrivial);

// The lookup alone, in a full cache, for sources of growing length.
void BM_CacheLookup(benchmark::State& state) {
    freshService();
    std::string padding(static_cast<std::size_t>(state.range(0)), ' ');
    for (int i = 0; i < 48; ++i) deckscript::scriptFor("return " + std::to_string(i) + padding);
    const std::string source = "return 24" + padding;
    for (auto _ : state) benchmark::DoNotOptimize(deckscript::scriptFor(source));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CacheLookup)->Arg(0)->Arg(1000)->Arg(100000);

// Compiling a script of N distinct variables: linear in N.
void BM_CompileDistinctVariables(benchmark::State& state) {
    freshService();
    std::string source;
    for (std::int64_t i = 0; i < state.range(0); ++i) source += "set v" + std::to_string(i) + " to 1\n";
    for (auto _ : state) {
        sys::Script script = sys::scriptCreate(source);
        benchmark::DoNotOptimize(sys::scriptCompile(script));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
// (A million would pass the bound on what a compile makes.)
BENCHMARK(BM_CompileDistinctVariables)->Arg(10000)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
