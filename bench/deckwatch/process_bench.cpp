// What the agent costs as the real process a user runs: the CPU time of
// deckwatch during a ten-second drag, less what the simulated desktop alone
// costs in a process that runs the same world with no agent in it (the line
// reader and the run loop only), beside the in-process figure of
// BM_TenSecondDragCpu. What the simulated desktop spends answering the
// agent's calls (window lists, accessibility reads, the hand-off of a
// notification to the thread that hears it) is in the agent's figure, as a
// Mac's would be; the figure is also split by thread. With
// DECKBENCH_PREVIOUS naming a directory that holds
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

// A thread's context switches so far (/proc's counts): how often it went to
// sleep and was woken (voluntary), and how often it was put aside while it
// ran (nonvoluntary: other work on its core, which the machine's load
// decides as much as the program).
struct Switches {
    long wakeups = 0;
    long preemptions = 0;
};

Switches threadSwitches(const std::string& task) {
    std::ifstream status(task + "/status");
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

// What the threads of a process have spent so far: CPU time in seconds, from
// the scheduler's own nanosecond counts, for the main thread (the one whose
// id is the process's) and the others (deckwatch's accessibility thread, the
// line reader, the simulated desktop's control reader), and the threads'
// context switches likewise.
struct ThreadsSoFar {
    double mainCpu = 0, otherCpu = 0;
    Switches main, other;
};

ThreadsSoFar threadsSoFar(pid_t pid) {
    ThreadsSoFar so;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (!dir) return so;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const std::string task = tasks + "/" + entry->d_name;
        const bool main = std::string(entry->d_name) == std::to_string(pid);
        std::ifstream stat(task + "/schedstat");
        double ns = 0;
        if (stat >> ns) (main ? so.mainCpu : so.otherCpu) += ns * 1e-9;
        const Switches switches = threadSwitches(task);
        Switches& into = main ? so.main : so.other;
        into.wakeups += switches.wakeups;
        into.preemptions += switches.preemptions;
    }
    closedir(dir);
    return so;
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
    double mainCpu = 0;         // seconds, the main thread's
    double wakeupsPerMove = 0;  // the main thread's, over the drag
    double preemptionsPerMove = 0;
    double otherWakeupsPerMove = 0;  // the other threads', over the drag
    double idleWakeupsPerS = 0;      // the main thread's, over the quiet seconds before it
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
    const long quietFrom = threadsSoFar(run.process.pid).main.wakeups;
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    cost.idleWakeupsPerS = static_cast<double>(threadsSoFar(run.process.pid).main.wakeups - quietFrom) / 2.0;
    std::thread reader([&] {
        while (!done) {
            if (decktest::readLine(run.process, std::chrono::milliseconds(50))) ++lines;
        }
    });
    const ThreadsSoFar before = threadsSoFar(run.process.pid);
    const auto start = Clock::now();
    decktest::sendEvents(run, {dragEvent(step)});
    std::this_thread::sleep_until(start + std::chrono::duration<double>(dragSeconds + 0.1));
    const ThreadsSoFar after = threadsSoFar(run.process.pid);
    const double moves = dragSeconds / step;
    cost.cpu = after.mainCpu + after.otherCpu - before.mainCpu - before.otherCpu;
    cost.mainCpu = after.mainCpu - before.mainCpu;
    cost.wakeupsPerMove = static_cast<double>(after.main.wakeups - before.main.wakeups) / moves;
    cost.preemptionsPerMove = static_cast<double>(after.main.preemptions - before.main.preemptions) / moves;
    cost.otherWakeupsPerMove = static_cast<double>(after.other.wakeups - before.other.wakeups) / moves;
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
    // The agent's own, by thread: its main thread's less the desktop
    // alone's (whose work is all on its main thread), and its other
    // threads'.
    double ownMainPct = 0;
    double otherThreadsPct = 0;
    double wakeupsPerMove = 0;
    double preemptionsPerMove = 0;
    double otherWakeupsPerMove = 0;
    double idleWakeupsPerS = 0;
    double floorPct = 0;  // the floor program's own (less the desktop alone's)
};

// The two programs of a build: this one's (empty `dir`) or another's.
std::string program(const std::string& dir, const std::string& name) {
    return dir.empty() ? decktest::binary(name) : dir + "/" + name;
}

struct Runs {
    std::vector<double> agent, agentMain, desktop, floor, wakeups, preemptions, otherWakeups, idle;
    void add(const std::string& dir, int others, double step) {
        desktop.push_back(dragCost(program(dir, "linereader"), others, step, false).cpu);
        // The floor is this build's: it stands for what any build must do.
        floor.push_back(dragCost(program("", "dragfloor"), others, step, true).cpu);
        const DragCost a = dragCost(program(dir, "deckwatch"), others, step, true);
        agent.push_back(a.cpu);
        agentMain.push_back(a.mainCpu);
        wakeups.push_back(a.wakeupsPerMove);
        preemptions.push_back(a.preemptionsPerMove);
        otherWakeups.push_back(a.otherWakeupsPerMove);
        idle.push_back(a.idleWakeupsPerS);
    }
    BuildCost cost() const {
        std::vector<double> other;
        for (std::size_t i = 0; i < agent.size(); ++i) other.push_back(agent[i] - agentMain[i]);
        const double pct = 100 / dragSeconds;
        return {(median(agent) - median(desktop)) * pct,
                median(agent) * pct,
                median(desktop) * pct,
                (median(agentMain) - median(desktop)) * pct,
                median(other) * pct,
                median(wakeups),
                median(preemptions),
                median(otherWakeups),
                median(idle),
                (median(floor) - median(desktop)) * pct};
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
        // Where the agent's own CPU goes: its main thread (less the desktop
        // alone's) and its other threads, with their wake-ups per event.
        state.counters["agent_main_pct_of_core"] = now.ownMainPct;
        state.counters["other_threads_pct_of_core"] = now.otherThreadsPct;
        state.counters["other_wakeups_per_move"] = now.otherWakeupsPerMove;
        // The least a program does for the drag (one window-server read and
        // one line per event), and the agent beside it.
        state.counters["floor_pct_of_core"] = now.floorPct;
        state.counters["agent_vs_floor"] = now.floorPct > 0 ? now.ownPct / now.floorPct : 0;
        if (!previous || !*previous) continue;
        const BuildCost then = before.cost();
        state.counters["prev_agent_pct_of_core"] = then.ownPct;
        state.counters["prev_agent_main_pct_of_core"] = then.ownMainPct;
        state.counters["prev_other_threads_pct_of_core"] = then.otherThreadsPct;
        state.counters["prev_other_wakeups_per_move"] = then.otherWakeupsPerMove;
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
