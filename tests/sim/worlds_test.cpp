// Every scenario the project ships (the demo and the process tests' worlds)
// is valid and its whole timeline plays, so a broken world shows here rather
// than as a demo or a process test that hangs or prints nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/sim/sim.h"

namespace {

double lastEventTime(const nlohmann::json& scenario) {
    double last = 0;
    for (const auto& e : scenario.value("timeline", nlohmann::json::array())) last = std::max(last, e.value("at", 0.0));
    return last;
}

TEST(Worlds, EveryShippedScenarioLoadsAndPlaysToItsEnd) {
    int played = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(DECK_SOURCE_DIR) / "worlds")) {
        if (entry.path().extension() != ".json") continue;
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream in(entry.path());
        nlohmann::json scenario = nlohmann::json::parse(in);
        if (scenario.contains("control")) continue;  // a process run's live feed; refused in-process
        sim::reset();
        EXPECT_NO_THROW(sim::loadScenario(scenario));
        EXPECT_NO_THROW(sim::advance(lastEventTime(scenario) + 1.0));
        ++played;
    }
    EXPECT_GT(played, 0);
}

}  // namespace
