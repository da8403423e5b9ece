// What the diagnostics log (--log FILE) costs a program as the process a
// user runs: the CPU time of every thread (the log's writer among them) with
// and without the option, the two runs alternating, medians of three pairs.
// deckscript per request, for requests that are answered (the log says
// nothing of them) and for requests that are refused (one line each);
// deckwatch over a ten-second drag, which the log says nothing of either.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/json.h"
#include "tests/support/process.h"

namespace {

using deck::Json;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A scratch file for one logged run, removed with it.
struct ScratchLog {
    std::string path;
    ScratchLog() {
        char dir[] = "/tmp/deck-logbench-XXXXXX";
        path = std::string(mkdtemp(dir) ? dir : "/tmp") + "/diag.jsonl";
    }
    ~ScratchLog() {
        std::remove(path.c_str());
        rmdir(path.substr(0, path.rfind('/')).c_str());
    }
};

std::vector<std::string> logArgs(bool logged, const ScratchLog& log) {
    return logged ? std::vector<std::string>{"--log", log.path} : std::vector<std::string>{};
}

// ---------------------------------------------------------------- deckscript

constexpr long requests = 5000;

// The CPU seconds deckscript spends on `requests` requests, written in one
// batch from another thread while the replies are read; a refused request
// (no id) gets no reply, so the batch ends with one that does.
double scriptCpu(bool logged, bool refused) {
    ScratchLog log;
    decktest::ProcessOptions options;
    options.args = logArgs(logged, log);
    auto p = decktest::start(decktest::binary("deckscript"), options);
    auto request = [](long id) { return Json{{"id", id}, {"script", "return \"hi\""}}.dump() + "\n"; };
    decktest::send(p, request(0));  // compiled once, cached from here on
    decktest::readLine(p);
    std::string batch;
    for (long i = 1; i <= requests; ++i) batch += refused ? "{\"script\":\"return 1\"}\n" : request(i);
    batch += request(requests + 1);
    const double before = decktest::cpuSeconds(p.pid);
    std::thread writer([&] { decktest::send(p, batch); });
    for (long replies = refused ? 1 : requests + 1; replies > 0 && decktest::readLine(p);) --replies;
    writer.join();
    const double spent = decktest::cpuSeconds(p.pid) - before;
    decktest::stop(p);
    return spent;
}

// Argument 0: answered requests; 1: refused ones.
void BM_ProcessLogCostPerRequest(benchmark::State& state) {
    const bool refused = state.range(0) == 1;
    for (auto _ : state) {
        std::vector<double> plain, logged;
        for (int run = 0; run < 3; ++run) {
            plain.push_back(scriptCpu(false, refused));
            logged.push_back(scriptCpu(true, refused));
        }
        const double perRequest = 1e6 / static_cast<double>(requests);
        state.counters["plain_us_per_request"] = median(plain) * perRequest;
        state.counters["logged_us_per_request"] = median(logged) * perRequest;
        state.counters["log_adds_us_per_request"] = (median(logged) - median(plain)) * perRequest;
    }
}
BENCHMARK(BM_ProcessLogCostPerRequest)->Arg(0)->Arg(1)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// ---------------------------------------------------------------- deckwatch

constexpr double dragSeconds = 10.0;
constexpr double dragStart = 2.0;  // after the start-up work

// PowerPoint in front with one document window, dragged by its title bar
// back and forth over 200 points at 83 moves a second, from dragStart on.
Json dragWorld() {
    Json path = Json::array();
    const double step = 1.0 / 83;
    for (int p = 0; p <= static_cast<int>(dragSeconds / step); ++p) path.push_back({400 + p % 200, 90});
    return {
        {"pointer", {{"x", 400}, {"y", 90}}},
        {"apps",
         {{{"id", "ppt"},
           {"powerpoint", true},
           {"documents", {{{"id", "deck"}, {"frame", {{"x", 100}, {"y", 80}, {"width", 1280}, {"height", 800}}}}}}}}},
        {"frontmost", "ppt"},
        {"timeline", {{{"at", dragStart}, {"do", "drag"}, {"window", "deck"}, {"path", path}, {"step", step}}}}};
}

// The CPU seconds deckwatch spends over the drag, its lines read all the
// while as a host reads them.
double dragCpu(bool logged, const std::string& world) {
    ScratchLog log;
    decktest::ProcessOptions options;
    options.args = logArgs(logged, log);
    options.world = world;
    auto p = decktest::start(decktest::binary("deckwatch"), options);
    const auto started = std::chrono::steady_clock::now();
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done) decktest::readLine(p, std::chrono::milliseconds(50));
    });
    std::this_thread::sleep_until(started + std::chrono::duration<double>(dragStart));
    const double before = decktest::cpuSeconds(p.pid);
    std::this_thread::sleep_until(started + std::chrono::duration<double>(dragStart + dragSeconds));
    const double spent = decktest::cpuSeconds(p.pid) - before;
    done = true;
    reader.join();
    decktest::stop(p);
    return spent;
}

void BM_ProcessLogCostDrag(benchmark::State& state) {
    char file[] = "/tmp/deck-logbench-world-XXXXXX";
    const int fd = mkstemp(file);
    const std::string text = dragWorld().dump();
    if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        state.SkipWithError("no world file");
        return;
    }
    close(fd);
    for (auto _ : state) {
        std::vector<double> plain, logged;
        for (int run = 0; run < 3; ++run) {
            plain.push_back(dragCpu(false, file));
            logged.push_back(dragCpu(true, file));
        }
        state.counters["plain_pct_of_core"] = median(plain) / dragSeconds * 100;
        state.counters["logged_pct_of_core"] = median(logged) / dragSeconds * 100;
        state.counters["log_adds_pct_of_core"] = (median(logged) - median(plain)) / dragSeconds * 100;
    }
    std::remove(file);
}
BENCHMARK(BM_ProcessLogCostDrag)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
