// Costs of the shared foundations: writing messages, cutting input lines,
// and reading accessibility attributes through the seam.
#include <string>

#include <benchmark/benchmark.h>

#include "common/ax.h"
#include "common/channel.h"
#include "common/json.h"
#include "common/names.h"
#include "platform/sim/sim.h"

using deck::Json;

namespace {

// A "track" body with three windows, as the agent sends it.
Json trackBody() {
    Json windows = Json::array();
    for (int i = 0; i < 3; ++i)
        windows.push_back({{"id", 100 + i},
                           {"layer", 0},
                           {"onscreen", true},
                           {"x", 100.0 + 40 * i},
                           {"y", 80.0 + 30 * i},
                           {"width", 1280.0},
                           {"height", 800.0},
                           {"buttons", 0},
                           {"downs", 17},
                           {"running", true},
                           {"hidden", false}});
    return {{"t", "track"}, {"bundleId", ppt::bundleId}, {"pid", 501}, {"windows", windows}};
}

// An "ax" snapshot with two document windows.
Json axSnapshot() {
    auto frame = [](double x, double y, double w, double h) { return deck::frameJson({x, y, w, h}); };
    Json windows = Json::array();
    for (int i = 0; i < 2; ++i) {
        const double dx = 60.0 * i;
        windows.push_back({{"title", i == 0 ? "Quarterly Review.pptx" : "Roadmap 2027.pptx"},
                           {"window", frame(100 + dx, 80, 1280, 800)},
                           {"main", i == 0},
                           {"zoom", 100},
                           {"pane", frame(340 + dx, 210, 900, 560)},
                           {"canvas", frame(380 + dx, 240, 820, 461.25)},
                           {"h", frame(340 + dx, 755, 900, 15)},
                           {"v", frame(1225 + dx, 210, 15, 560)}});
    }
    return {{"t", "ax"}, {"trusted", true}, {"windows", windows}};
}

void canonicalTrack(benchmark::State& state) {
    const Json body = trackBody();
    for (auto _ : state) benchmark::DoNotOptimize(deck::canonicalText(body));
}
BENCHMARK(canonicalTrack);

void compactTrack(benchmark::State& state) {
    const Json body = trackBody();
    for (auto _ : state) benchmark::DoNotOptimize(deck::compactText(body));
}
BENCHMARK(compactTrack);

void canonicalAx(benchmark::State& state) {
    const Json body = axSnapshot();
    for (auto _ : state) benchmark::DoNotOptimize(deck::canonicalText(body));
}
BENCHMARK(canonicalAx);

void compactAx(benchmark::State& state) {
    const Json body = axSnapshot();
    for (auto _ : state) benchmark::DoNotOptimize(deck::compactText(body));
}
BENCHMARK(compactAx);

// 1 MB of 100-byte lines arriving in reads of 64 KiB.
void cutLines(benchmark::State& state) {
    std::string input;
    const std::string line = std::string(99, 'a') + "\n";
    while (input.size() < (1 << 20)) input += line;
    const std::size_t chunk = 65536;
    for (auto _ : state) {
        deck::PendingInput pending;
        std::size_t lines = 0;
        for (std::size_t at = 0; at < input.size(); at += chunk)
            lines += deck::cutLines(pending, std::string_view(input).substr(at, chunk)).size();
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
}
BENCHMARK(cutLines);

// The parse step on a line of N empty objects side by side, and on an object
// of N keys: the time per element stays the same from 100k to 1M.
void parseObjectsSideBySide(benchmark::State& state) {
    std::string text = "[{}";
    for (std::int64_t i = 1; i < state.range(0); ++i) text += ",{}";
    text += "]";
    for (auto _ : state) benchmark::DoNotOptimize(deck::parseJson(text.data(), text.size()));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(parseObjectsSideBySide)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void parseManyKeys(benchmark::State& state) {
    std::string text = "{\"k0\":0";
    for (std::int64_t i = 1; i < state.range(0); ++i) text += ",\"k" + std::to_string(i) + "\":0";
    text += "}";
    for (auto _ : state) benchmark::DoNotOptimize(deck::parseJson(text.data(), text.size()));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(parseManyKeys)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// A window with a frame and ten children, in a fresh simulated world.
sys::AXElement benchWindow() {
    sim::reset();
    std::int32_t pid = sim::launch({ppt::bundleId, "Microsoft PowerPoint"});
    sim::NodeRef window = sim::add(sim::appNode(pid), ppt::roleWindow);
    sim::setFrame(window, {{100, 80}, {1280, 800}});
    for (int i = 0; i < 10; ++i) sim::add(window, ppt::roleGroup);
    return sim::element(window);
}

void frameThroughSeam(benchmark::State& state) {
    const sys::AXElement window = benchWindow();
    for (auto _ : state) benchmark::DoNotOptimize(deck::frame(window));
}
BENCHMARK(frameThroughSeam);

void childrenThroughSeam(benchmark::State& state) {
    const sys::AXElement window = benchWindow();
    for (auto _ : state) benchmark::DoNotOptimize(deck::children(window));
}
BENCHMARK(childrenThroughSeam);

}  // namespace

BENCHMARK_MAIN();
