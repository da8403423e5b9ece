// The lines of scripted sessions, byte for byte and in order, against the
// recorded ones in tests/deckwatch/sessions/: changes made for speed must
// leave what the host reads exactly as it was. A session is a world file
// run in-process on the virtual clock for a fixed time, with host commands
// at given times. DECKTEST_RECORD_SESSIONS=1 writes the recordings afresh
// (only after a change that is meant to change the lines).
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "deckwatch/deckwatch.h"
#include "tests/deckwatch/fixture.h"

namespace {

using namespace watchtest;

struct Command {
    double at;
    std::string line;
};

struct Session {
    std::string name;   // recording: sessions/<name>.lines
    std::string world;  // scenario file, from the source tree's top
    double seconds;     // how long it runs after start-up
    std::vector<Command> commands;
};

const std::string demoInterest =
    R"({"interest":{"bounds":{"x":483,"y":287,"width":1200,"height":675},)"
    R"("regions":[{"x":100,"y":60,"width":1000,"height":120},{"x":700,"y":300,"width":400,"height":300}]}})";
const std::string smallInterest =
    R"({"interest":{"bounds":{"x":100,"y":100,"width":800,"height":600},"regions":[{"x":0,"y":0,"width":200,"height":200}]}})";

const std::vector<Session> sessions = {
    {"demo", "worlds/demo.json", 12.0, {{8.6, demoInterest}, {11.0, R"({"interest":null})"}}},
    {"flow", "worlds/watch-input-focus-trust.json", 3.5, {}},
    {"example", "worlds/sim-example.json", 4.5, {}},
    {"mixed-minute", "tests/deckwatch/sessions/mixed-minute.json", 60.0, {}},
    {"caches", "tests/deckwatch/sessions/caches.json", 14.5, {{7.8, smallInterest}}},
    {"crowd-drag", "tests/deckwatch/sessions/crowd-drag.json", 4.0, {}},
    {"untrusted", "tests/deckwatch/sessions/untrusted.json", 3.5, {{0.5, smallInterest}}},
};

std::string sourcePath(const std::string& relative) { return std::string(DECK_SOURCE_DIR) + "/" + relative; }

std::vector<std::string> runSession(const Session& s) {
    freshAgent();
    sim::loadScenarioFile(sourcePath(s.world));
    startAgent();
    for (const Command& c : s.commands) sim::after(c.at, [line = c.line] { deckwatch::handleCommand(line); });
    step(s.seconds);
    return decktest::capturedLines();
}

std::vector<std::string> readLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(SessionLines, EverySessionWritesItsRecordedLines) {
    const bool record = std::getenv("DECKTEST_RECORD_SESSIONS") != nullptr;
    for (const Session& s : sessions) {
        SCOPED_TRACE(s.name);
        const std::vector<std::string> lines = runSession(s);
        const std::string path = sourcePath("tests/deckwatch/sessions/" + s.name + ".lines");
        if (record) {
            std::ofstream out(path);
            for (const std::string& line : lines) out << line << '\n';
            continue;
        }
        const std::vector<std::string> recorded = readLines(path);
        ASSERT_FALSE(recorded.empty()) << "no recording at " << path;
        const std::size_t common = std::min(lines.size(), recorded.size());
        for (std::size_t i = 0; i < common; ++i) ASSERT_EQ(lines[i], recorded[i]) << "line " << i + 1;
        EXPECT_EQ(lines.size(), recorded.size());
    }
}

// What a host pairs by, over every session (a relaunch, a hide, windows
// coming to the front, drags): the numbers an "ax" line gives its windows
// are those of windows in the last "track" line before it, in that line's
// order, and an "ax" window with the frame of one of them has a number.
TEST(SessionLines, AxWindowNumbersAreThoseOfTheTrackLineBefore) {
    for (const Session& s : sessions) {
        SCOPED_TRACE(s.name);
        Json track = Json::array();
        const std::vector<std::string> lines = runSession(s);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const Json m = Json::parse(lines[i]);
            if (m["t"] == "track") track = m["windows"];
            if (m["t"] != "ax" || !m.contains("windows")) continue;
            std::vector<std::uint32_t> numbered, inTrackOrder;
            for (const Json& w : m["windows"]) {
                if (w.contains("id")) numbered.push_back(w["id"]);
                const Json& f = w["window"];
                const bool onScreen = std::any_of(track.begin(), track.end(), [&](const Json& t) {
                    return t["x"] == f["x"] && t["y"] == f["y"] && t["width"] == f["w"] && t["height"] == f["h"];
                });
                EXPECT_TRUE(!onScreen || w.contains("id")) << "line " << i + 1 << ": " << lines[i];
            }
            for (const Json& t : track)
                if (std::find(numbered.begin(), numbered.end(), t["id"]) != numbered.end())
                    inTrackOrder.push_back(t["id"]);
            EXPECT_EQ(numbered, inTrackOrder) << "line " << i + 1 << ": " << lines[i];
        }
    }
}

}  // namespace
