// deckscript as a real process over pipes: requests per second for a host
// that writes a batch and reads every reply, and the resident size after
// many distinct sources. With DECKBENCH_PREVIOUS naming a directory that
// holds another build's deckscript (tools/build-previous makes the previous
// release's), the cached requests are measured for that build too, batch
// for batch alternating with this one, with the ratio of the two.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/json.h"
#include "tests/support/process.h"

namespace {

using deck::Json;

std::string request(long id, const std::string& source) { return Json{{"id", id}, {"script", source}}.dump() + "\n"; }

// Writes `batch` from another thread (so that neither side's pipe fills up
// and stalls the other) and reads `count` replies.
bool exchange(decktest::Process& p, const std::string& batch, long count) {
    std::thread writer([&] { decktest::send(p, batch); });
    long got = 0;
    while (got < count && decktest::readLine(p)) ++got;
    writer.join();
    return got == count;
}

double residentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6));
    return 0;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Requests a second of one batch, or nothing when replies went missing.
std::optional<double> timedBatch(decktest::Process& p, const std::string& batch, long count) {
    const auto start = std::chrono::steady_clock::now();
    if (!exchange(p, batch, count)) return std::nullopt;
    return static_cast<double>(count) / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ProcessCachedRequests(benchmark::State& state) {
    const long batchSize = state.range(0);
    const char* previous = std::getenv("DECKBENCH_PREVIOUS");
    std::string batch;
    for (long i = 0; i < batchSize; ++i) batch += request(i, "return \"hi\"");
    auto p = decktest::start(decktest::binary("deckscript"));
    exchange(p, request(0, "return \"hi\""), 1);  // compiled once, cached from here on
    std::optional<decktest::Process> before;
    if (previous && *previous) {
        before = decktest::start(std::string(previous) + "/deckscript");
        exchange(*before, request(0, "return \"hi\""), 1);
    }
    std::vector<double> rates, previousRates;
    for (auto _ : state) {
        if (auto rate = timedBatch(p, batch, batchSize))
            rates.push_back(*rate);
        else
            state.SkipWithError("replies missing");
        if (!before) continue;
        state.PauseTiming();
        if (auto rate = timedBatch(*before, batch, batchSize)) previousRates.push_back(*rate);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * batchSize);
    state.counters["requests_per_s"] = median(rates);
    if (before) {
        state.counters["prev_requests_per_s"] = median(previousRates);
        state.counters["requests_vs_prev"] = median(previousRates) > 0 ? median(rates) / median(previousRates) : 0;
        decktest::stop(*before);
    }
    decktest::stop(p);
}
BENCHMARK(BM_ProcessCachedRequests)->Arg(1000)->Arg(10000)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ProcessResidentSize(benchmark::State& state) {
    for (auto _ : state) {
        auto p = decktest::start(decktest::binary("deckscript"));
        auto source = [](long k) { return "set k to " + std::to_string(k) + "\nreturn \"item \" & k"; };
        std::string first;
        for (long k = 0; k < 48; ++k) first += request(k, source(k));
        exchange(p, first, 48);
        double after48 = residentKb(p.pid);
        // 100,000 requests over 10,000 distinct sources, in batches. A batch
        // waits in the main queue while it is answered, so the first batch
        // sets the allocator's high-water mark; growth after it would be a leak.
        double afterFirstBatch = 0;
        for (long start = 0; start < 100000; start += 10000) {
            std::string batch;
            for (long i = start; i < start + 10000; ++i) batch += request(i, source(i % 10000));
            if (!exchange(p, batch, 10000)) state.SkipWithError("replies missing");
            if (start == 0) afterFirstBatch = residentKb(p.pid);
        }
        double after100k = residentKb(p.pid);
        state.counters["rss_after_48_kB"] = after48;
        state.counters["rss_after_10k_kB"] = afterFirstBatch;
        state.counters["rss_after_100k_kB"] = after100k;
        state.counters["growth_kB"] = after100k - after48;
        state.counters["growth_after_10k_kB"] = after100k - afterFirstBatch;
        decktest::stop(p);
    }
}
BENCHMARK(BM_ProcessResidentSize)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
