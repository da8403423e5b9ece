// What the agent costs as the real process a user runs: the CPU time of
// deckwatch during a ten-second drag at 83 moves a second, less what the
// simulated desktop alone costs in a process that runs the same world with
// no agent in it (the line reader and the run loop only), beside the
// in-process figure of BM_TenSecondDragCpu.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <dirent.h>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/json.h"
#include "tests/support/process.h"

namespace {

using deck::Json;
using Clock = std::chrono::steady_clock;

constexpr double dragSeconds = 10.0;
constexpr double step = 0.012;  // 83 moves a second

// CPU time of every thread of a process so far, in seconds, from the
// scheduler's own nanosecond counts.
double processCpuSeconds(pid_t pid) {
    double total = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (!dir) return 0;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream stat(tasks + "/" + entry->d_name + "/schedstat");
        double ns = 0;
        if (stat >> ns) total += ns * 1e-9;
    }
    closedir(dir);
    return total;
}

// How often the process's main thread has gone to sleep and been woken so
// far: its context switches, voluntary and not (/proc's count for the
// thread whose id is the process's).
long mainThreadSwitches(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/status");
    long total = 0;
    for (std::string line; std::getline(status, line);) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string key = line.substr(0, colon);
        if (key == "voluntary_ctxt_switches" || key == "nonvoluntary_ctxt_switches")
            total += std::stol(line.substr(colon + 1));
    }
    return total;
}

// PowerPoint in front with one document window and a realistic ribbon,
// behind `others` windows of another application.
Json dragWorld(int others) {
    Json windows = Json::array();
    for (int w = 0; w < others; ++w)
        windows.push_back({{"id", "w" + std::to_string(w)},
                           {"bounds", {{"x", 5 * (w % 200)}, {"y", 3 * (w % 300)}, {"width", 640}, {"height", 480}}}});
    return {{"pointer", {{"x", 400}, {"y", 90}}},
            {"apps",
             {{{"id", "ppt"},
               {"powerpoint", true},
               {"documents",
                {{{"id", "deck"},
                  {"ribbonButtons", 300},
                  {"frame", {{"x", 100}, {"y", 80}, {"width", 1280}, {"height", 800}}}}}}},
              {{"id", "other"}, {"name", "Other"}, {"bundleId", "com.example.Other"}, {"windows", windows}}}},
            {"frontmost", "ppt"}};
}

// The drag: by the title bar, back and forth over 200 points, the window
// following the pointer.
Json dragEvent() {
    Json path = Json::array();
    const int points = static_cast<int>(dragSeconds / step) + 1;
    for (int p = 0; p < points; ++p) path.push_back({400 + p % 200, 90});
    return {{"do", "drag"}, {"window", "deck"}, {"path", path}, {"step", step}};
}

struct DragCost {
    double cpu = 0;             // seconds, every thread
    double wakeupsPerMove = 0;  // the main thread's, over the drag
    double idleWakeupsPerS = 0; // the main thread's, over the quiet second before it
};

// What `program` spends over the drag, its stdout read all the while as a
// host reads it.
DragCost dragCost(const std::string& program, int others, bool writesLines) {
    decktest::ControlledRun run = decktest::startControlled(decktest::binary(program), dragWorld(others));
    std::atomic<bool> done{false};
    std::atomic<long> lines{0};
    DragCost cost;
    if (writesLines) {
        // The first line says the agent is up; the rest are drained.
        if (!decktest::readLine(run.process, std::chrono::seconds(10))) return {-1, 0, 0};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // start-up work and its fast period over
    const long quietFrom = mainThreadSwitches(run.process.pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    cost.idleWakeupsPerS = static_cast<double>(mainThreadSwitches(run.process.pid) - quietFrom) / 2.0;
    std::thread reader([&] {
        while (!done) {
            if (decktest::readLine(run.process, std::chrono::milliseconds(50))) ++lines;
        }
    });
    const double before = processCpuSeconds(run.process.pid);
    const long switches = mainThreadSwitches(run.process.pid);
    const auto start = Clock::now();
    decktest::sendEvents(run, {dragEvent()});
    std::this_thread::sleep_until(start + std::chrono::duration<double>(dragSeconds + 0.1));
    cost.cpu = processCpuSeconds(run.process.pid) - before;
    cost.wakeupsPerMove = static_cast<double>(mainThreadSwitches(run.process.pid) - switches) / (dragSeconds / step);
    done = true;
    reader.join();
    decktest::finishControlled(run);
    return cost;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The argument is the number of other windows on the desktop.
void BM_ProcessDragCpu(benchmark::State& state) {
    const int others = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::vector<double> agent, desktop, wakeups, idle;
        for (int run = 0; run < 3; ++run) {
            desktop.push_back(dragCost("linereader", others, false).cpu);
            const DragCost a = dragCost("deckwatch", others, true);
            agent.push_back(a.cpu);
            wakeups.push_back(a.wakeupsPerMove);
            idle.push_back(a.idleWakeupsPerS);
        }
        const double own = (median(agent) - median(desktop)) / dragSeconds;
        state.counters["agent_pct_of_core"] = own * 100;
        state.counters["process_pct_of_core"] = median(agent) / dragSeconds * 100;
        state.counters["desktop_only_pct_of_core"] = median(desktop) / dragSeconds * 100;
        // The main thread's wake-ups per pointer event during the drag, and
        // per second while nothing happens (the heartbeat's is one).
        state.counters["main_wakeups_per_move"] = median(wakeups);
        state.counters["idle_main_wakeups_per_s"] = median(idle);
    }
}
BENCHMARK(BM_ProcessDragCpu)->Arg(0)->Arg(1000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
