// A hung or slow PowerPoint, in simulated seconds: how far apart the agent's
// heartbeats get, how long after the host's death the agent exits, and how
// long one deckthreads run takes. Each figure is a counter of a benchmark
// that runs once; its wall time is beside the point.
#include <algorithm>
#include <string>

#include <benchmark/benchmark.h>

#include "tests/faults/hung.h"

namespace {

// The worst over host deaths at every 0.05 s of the first 10 s of the spell.
void agentFigures(benchmark::State& state, double delay) {
    for (auto _ : state) {
        for (bool cold : {false, true})
            for (bool dragging : {false, true}) {
                std::string name = std::string(cold ? "cold" : "warm") + (dragging ? "Dragging" : "Idle");
                hung::AgentRun worst;
                for (int k = 0; k < 200; ++k) {
                    hung::AgentRun run = hung::agentUntilExit(delay, cold, dragging, 0.05 * k);
                    worst.beatGap = std::max(worst.beatGap, run.beatGap);
                    worst.exitAfterDeath = std::max(worst.exitAfterDeath, run.exitAfterDeath);
                }
                state.counters[name + "BeatGap"] = worst.beatGap;
                state.counters[name + "ExitAfterDeath"] = worst.exitAfterDeath;
            }
        state.counters["readsColdSample"] = static_cast<double>(hung::sampleReads(true));
        state.counters["readsWarmSample"] = static_cast<double>(hung::sampleReads(false));
    }
}

void BM_AgentHungPowerPoint(benchmark::State& state) { agentFigures(state, hung::hangs); }
void BM_AgentSlowPowerPoint(benchmark::State& state) { agentFigures(state, hung::agentTimeout - 0.0001); }
BENCHMARK(BM_AgentHungPowerPoint)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AgentSlowPowerPoint)->Iterations(1)->Unit(benchmark::kMillisecond);

void threadsFigures(benchmark::State& state, double delay) {
    using hung::From;
    for (auto _ : state) {
        state.counters["listFromStart"] = hung::threadsRun(hung::listOperands, delay, From::start).seconds;
        state.counters["listFromTogglePress"] =
            hung::threadsRun(hung::listOperands, delay, From::togglePressed).seconds;
        state.counters["listFromPaneShown"] = hung::threadsRun(hung::listOperands, delay, From::paneShown).seconds;
        state.counters["postFromStart"] = hung::threadsRun(hung::postOperands, delay, From::start).seconds;
        state.counters["postFromPaneShown"] = hung::threadsRun(hung::postOperands, delay, From::paneShown).seconds;
        state.counters["postFromPostPress"] = hung::threadsRun(hung::postOperands, delay, From::postPressed).seconds;
    }
}

void BM_ThreadsHungPowerPoint(benchmark::State& state) { threadsFigures(state, hung::hangs); }
void BM_ThreadsSlowPowerPoint(benchmark::State& state) { threadsFigures(state, hung::threadsTimeout - 0.001); }
BENCHMARK(BM_ThreadsHungPowerPoint)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThreadsSlowPowerPoint)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
