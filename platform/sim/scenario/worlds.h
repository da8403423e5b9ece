// Worlds for the simulated desktop: the built-in default world, scenario
// files (a world and a timeline of events) and the world's state as a
// dump. This layer drives both the model of macOS and PowerPoint's.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/sim/powerpoint/comments.h"

namespace sim {

// Builds the built-in default world into the current (reset) world.
void loadDefaultWorld();

// Builds a scenario (world and timeline) into the current world; the
// timeline's times are seconds after now. Throws sim::ScenarioError (a
// std::runtime_error, platform/sim/scenario/jsonread.h) naming the place at fault
// (the key's path, or the line and column of a syntax error) when the
// scenario is invalid; loadScenarioFile puts the file's path in front.
void loadScenario(const nlohmann::json& scenario);
void loadScenarioFile(const std::string& path);

// The world's state as DECKSIM_DUMP writes it at exit: applications,
// window-server windows, document windows (title, frame, main, minimised,
// sheet, zoom, Comments pane with threads, replies and reply-box texts).
// Names are the scenario's ids where it gave them.
nlohmann::json dumpWorld();

// The document windows built by the last load, in order.
std::vector<DocWindow> docWindows();

// Forgets the document windows of the last load (sim::reset).
void resetWorlds();

// One event as a scenario's timeline writes it, played against the scenario
// loaded last, its "at" (0 when absent) counting from now (the macOS fixture
// application plays its control lines so). Throws ScenarioError when the
// event is not valid for that scenario.
void playEvent(const nlohmann::json& event);

// A document's Comments pane as a scenario's "comments" object gives it.
// Throws ScenarioError (a std::runtime_error) naming the key at fault when
// it is invalid.
CommentsSpec commentsFromJson(const nlohmann::json& spec);

}  // namespace sim
