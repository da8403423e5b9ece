// What the agent costs as the real process a user runs: the CPU time of
// deckwatch during a ten-second drag, less what the simulated desktop alone
// costs in a process that runs the same world with no agent in it (the line
// reader and the run loop only), beside the in-process figure of
// BM_TenSecondDragCpu. With DECKBENCH_PREVIOUS naming a directory that holds
// another build's deckwatch and linereader (tools/build-previous makes the
// previous release's), that build is measured in the same run, alternating
// with this one, and each figure is also given as a ratio to it;
// DECKBENCH_CURRENT likewise names the build measured as this one (by
// default the benchmark's own).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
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

// The process's main thread's context switches so far (/proc's counts for
// the thread whose id is the process's): how often it went to sleep and was
// woken (voluntary), and how often it was put aside while it ran
// (nonvoluntary: other work on its core, which the machine's load decides
// as much as the program).
struct Switches {
    long wakeups = 0;
    long preemptions = 0;
};

Switches mainThreadSwitches(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/status");
    Switches total;
    for (std::string line; std::getline(status, line);) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string key = line.substr(0, colon);
        if (key == "voluntary_ctxt_switches") total.wakeups = std::stol(line.substr(colon + 1));
        if (key == "nonvoluntary_ctxt_switches") total.preemptions = std::stol(line.substr(colon + 1));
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
Json dragEvent(double step) {
    Json path = Json::array();
    const int points = static_cast<int>(dragSeconds / step) + 1;
    for (int p = 0; p < points; ++p) path.push_back({400 + p % 200, 90});
    return {{"do", "drag"}, {"window", "deck"}, {"path", path}, {"step", step}};
}

struct DragCost {
    double cpu = 0;             // seconds, every thread
    double wakeupsPerMove = 0;  // the main thread's, over the drag
    double preemptionsPerMove = 0;
    double idleWakeupsPerS = 0;  // the main thread's, over the quiet seconds before it
};

// What `program` spends over the drag, its stdout read all the while as a
// host reads it.
DragCost dragCost(const std::string& program, int others, double step, bool writesLines) {
    decktest::ControlledRun run = decktest::startControlled(program, dragWorld(others));
    std::atomic<bool> done{false};
    std::atomic<long> lines{0};
    DragCost cost;
    if (writesLines) {
        // The first line says the agent is up; the rest are drained.
        if (!decktest::readLine(run.process, std::chrono::seconds(10))) return {-1, 0, 0};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // start-up work and its fast period over
    const long quietFrom = mainThreadSwitches(run.process.pid).wakeups;
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    cost.idleWakeupsPerS = static_cast<double>(mainThreadSwitches(run.process.pid).wakeups - quietFrom) / 2.0;
    std::thread reader([&] {
        while (!done) {
            if (decktest::readLine(run.process, std::chrono::milliseconds(50))) ++lines;
        }
    });
    const double before = processCpuSeconds(run.process.pid);
    const Switches switches = mainThreadSwitches(run.process.pid);
    const auto start = Clock::now();
    decktest::sendEvents(run, {dragEvent(step)});
    std::this_thread::sleep_until(start + std::chrono::duration<double>(dragSeconds + 0.1));
    cost.cpu = processCpuSeconds(run.process.pid) - before;
    const Switches after = mainThreadSwitches(run.process.pid);
    cost.wakeupsPerMove = static_cast<double>(after.wakeups - switches.wakeups) / (dragSeconds / step);
    cost.preemptionsPerMove = static_cast<double>(after.preemptions - switches.preemptions) / (dragSeconds / step);
    done = true;
    reader.join();
    decktest::finishControlled(run);
    return cost;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The figures of one build: medians over its runs.
struct BuildCost {
    double ownPct = 0;      // the agent's own CPU, % of one core
    double processPct = 0;  // the whole process's
    double desktopPct = 0;  // the desktop alone's
    double wakeupsPerMove = 0;
    double preemptionsPerMove = 0;
    double idleWakeupsPerS = 0;
};

// The two programs of a build: this one's (empty `dir`) or another's.
std::string program(const std::string& dir, const std::string& name) {
    return dir.empty() ? decktest::binary(name) : dir + "/" + name;
}

struct Runs {
    std::vector<double> agent, desktop, wakeups, preemptions, idle;
    void add(const std::string& dir, int others, double step) {
        desktop.push_back(dragCost(program(dir, "linereader"), others, step, false).cpu);
        const DragCost a = dragCost(program(dir, "deckwatch"), others, step, true);
        agent.push_back(a.cpu);
        wakeups.push_back(a.wakeupsPerMove);
        preemptions.push_back(a.preemptionsPerMove);
        idle.push_back(a.idleWakeupsPerS);
    }
    BuildCost cost() const {
        return {(median(agent) - median(desktop)) / dragSeconds * 100,
                median(agent) / dragSeconds * 100,
                median(desktop) / dragSeconds * 100,
                median(wakeups),
                median(preemptions),
                median(idle)};
    }
};

// The arguments are the number of other windows on the desktop and the
// pointer's moves a second.
void BM_ProcessDragCpu(benchmark::State& state) {
    const int others = static_cast<int>(state.range(0));
    const double step = 1.0 / static_cast<double>(state.range(1));
    const char* previous = std::getenv("DECKBENCH_PREVIOUS");
    for (auto _ : state) {
        const char* current = std::getenv("DECKBENCH_CURRENT");
        Runs today, before;
        for (int run = 0; run < 3; ++run) {
            today.add(current ? current : "", others, step);
            if (previous && *previous) before.add(previous, others, step);
        }
        const BuildCost now = today.cost();
        state.counters["agent_pct_of_core"] = now.ownPct;
        state.counters["process_pct_of_core"] = now.processPct;
        state.counters["desktop_only_pct_of_core"] = now.desktopPct;
        // The main thread's wake-ups per pointer event during the drag, and
        // per second while nothing happens (the heartbeat's is one); beside
        // them, how often it was preempted per event.
        state.counters["main_wakeups_per_move"] = now.wakeupsPerMove;
        state.counters["main_preemptions_per_move"] = now.preemptionsPerMove;
        state.counters["idle_main_wakeups_per_s"] = now.idleWakeupsPerS;
        if (!previous || !*previous) continue;
        const BuildCost then = before.cost();
        state.counters["prev_agent_pct_of_core"] = then.ownPct;
        state.counters["prev_main_wakeups_per_move"] = then.wakeupsPerMove;
        state.counters["prev_main_preemptions_per_move"] = then.preemptionsPerMove;
        state.counters["prev_idle_main_wakeups_per_s"] = then.idleWakeupsPerS;
        state.counters["agent_cpu_vs_prev"] = then.ownPct > 0 ? now.ownPct / then.ownPct : 0;
        state.counters["wakeups_vs_prev"] = then.wakeupsPerMove > 0 ? now.wakeupsPerMove / then.wakeupsPerMove : 0;
        state.counters["idle_wakeups_vs_prev"] = then.idleWakeupsPerS > 0 ? now.idleWakeupsPerS / then.idleWakeupsPerS
                                                                          : 0;
    }
}
BENCHMARK(BM_ProcessDragCpu)
    ->Args({0, 83})
    ->Args({0, 60})
    ->Args({1000, 83})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
