// The agent as a real process, driven one event at a time through the
// simulated desktop's control file: the routes to its messages that the
// scenario flows do not take. Each event is sent once the lines it depends on
// have come, so the order of what the agent writes is fixed by the events,
// not by timing. Key presses serve as markers: their "input" line is written
// at once, after anything the events before them wrote at once.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/json.h"
#include "tests/support/capture.h"
#include "tests/support/process.h"

namespace {

using deck::Json;
using namespace std::chrono_literals;

struct Agent {
    decktest::ControlledRun run;
    std::vector<Json> lines;  // everything read so far, in order
};

Agent startAgent(Json world) {
    return {decktest::startControlled(decktest::binary("deckwatch"), std::move(world)), {}};
}

void send(Agent& a, const std::vector<Json>& events) { EXPECT_TRUE(decktest::sendEvents(a.run, events)); }

void command(Agent& a, const Json& line) { decktest::send(a.run.process, line.dump() + "\n"); }

// Reads until a line that `wanted` accepts; fails the test when none comes.
Json readUntil(Agent& a, const std::function<bool(const Json&)>& wanted) {
    for (;;) {
        auto line = decktest::readLine(a.run.process, 5s);
        if (!line) {
            ADD_FAILURE() << "the awaited line did not come";
            return Json::object();
        }
        auto m = deck::parseJson(line->data(), line->size());
        EXPECT_TRUE(m && m->is_object() && m->contains("t")) << *line;
        a.lines.push_back(m && m->is_object() ? *m : Json::object());
        if (wanted(a.lines.back())) return a.lines.back();
    }
}

void finish(Agent& a) {
    EXPECT_EQ(decktest::finishControlled(a.run), 0);
    EXPECT_EQ(a.run.process.errText, "");
}

std::string label(const Json& m) {
    std::string t = m.value("t", "?");
    if (t == "input") return t + ":" + m.value("kind", "?");
    if (t == "hello") return t + (m.value("trusted", false) ? ":true" : ":false");
    if (t == "pointer") return t + (m.value("inside", false) ? ":true" : ":false");
    return t;
}

std::vector<std::string> labelsWithout(const std::vector<Json>& lines, std::initializer_list<const char*> left) {
    std::vector<std::string> out;
    for (const Json& m : lines) {
        bool drop = false;
        for (const char* t : left) drop = drop || m.value("t", "") == t;
        if (!drop) out.push_back(label(m));
    }
    return out;
}

std::function<bool(const Json&)> is(const std::string& wanted) {
    return [wanted](const Json& m) { return label(m) == wanted; };
}

Json pointerLine(bool inside, double x, double y) { return {{"t", "pointer"}, {"inside", inside}, {"x", x}, {"y", y}}; }

Json movePointer(double x, double y) { return {{"do", "pointer"}, {"x", x}, {"y", y}}; }

const Json key = {{"do", "key"}};

Json powerPointWith(Json document, bool running = true) {
    return {{"id", "ppt"}, {"powerpoint", true}, {"running", running}, {"documents", Json::array({document})}};
}

const Json finder = {{"id", "finder"}, {"name", "Finder"}, {"bundleId", "com.apple.finder"}};

// Two overlapping zones, A at (100, 100) and B at (150, 150), 100 x 100 each.
// The pointer starts inside A: the interest alone answers "inside" true, and
// nothing else comes until the pointer crosses the border of the union.
// Pointer moves reach the agent through its move monitor, drags through its
// mouse monitor, with Finder in front (no "input" line then).
TEST(AgentMessages, PointerCrossingsThroughTheMoveMonitorAndDrags) {
    auto a = startAgent({{"pointer", {{"x", 130}, {"y", 130}}},
                         {"apps", {powerPointWith({{"id", "deck"}}), finder}},
                         {"frontmost", "ppt"}});
    readUntil(a, is("ax"));  // hello, track, ax
    command(a, {{"interest",
                 {{"bounds", {{"x", 100}, {"y", 100}}},
                  {"regions",
                   {{{"x", 0}, {"y", 0}, {"width", 100}, {"height", 100}},
                    {{"x", 50}, {"y", 50}, {"width", 100}, {"height", 100}}}}}}});
    EXPECT_EQ(decktest::untimed(readUntil(a, is("pointer:true"))), pointerLine(true, 130, 130));
    const std::size_t afterInterest = a.lines.size();

    send(a, {movePointer(180, 120),   // within A
             movePointer(175, 175),   // into the overlap
             movePointer(240, 240),   // within B only
             movePointer(250, 200),   // B's right edge belongs to it no more
             movePointer(100, 100),   // A's top-left corner does
             movePointer(99.5, 150),  // just left of A
             key});                   // PowerPoint in front: a marker line
    EXPECT_EQ(decktest::untimed(readUntil(a, is("input:key"))), (Json{{"t", "input"}, {"kind", "key"}}));
    send(a, {{{"do", "frontmost"}, {"app", "finder"}},
             {{"do", "drag"}, {"path", {{300, 300}, {260, 260}, {240, 240}}}, {"step", 0.01}}});
    EXPECT_EQ(decktest::untimed(readUntil(a, is("pointer:true"))), pointerLine(true, 240, 240));
    // An interest without zones: the pointer has left them.
    command(a, {{"interest", {{"bounds", {{"x", 0}, {"y", 0}}}, {"regions", Json::array()}}}});
    EXPECT_EQ(decktest::untimed(readUntil(a, is("pointer:false"))), pointerLine(false, 240, 240));
    finish(a);

    const std::vector<Json> moves(a.lines.begin() + static_cast<long>(afterInterest), a.lines.end());
    const std::vector<std::string> expected = {"pointer:false", "pointer:true", "pointer:false",
                                               "input:key",     "pointer:true", "pointer:false"};
    EXPECT_EQ(labelsWithout(moves, {"track", "ax"}), expected);
    // Pointer moves sample nothing: up to the switch to Finder the crossings
    // and the marker come alone.
    ASSERT_GE(moves.size(), 4u);
    EXPECT_EQ(decktest::untimed(moves[0]), pointerLine(false, 250, 200));
    EXPECT_EQ(decktest::untimed(moves[1]), pointerLine(true, 100, 100));
    EXPECT_EQ(decktest::untimed(moves[2]), pointerLine(false, 99.5, 150));
    EXPECT_EQ(label(moves[3]), "input:key");
}

std::function<bool(const Json&)> axWindow(const std::function<bool(const Json&)>& record) {
    return [record](const Json& m) {
        return m.value("t", "") == "ax" && m.contains("windows") && m["windows"].size() == 1 && record(m["windows"][0]);
    };
}

std::function<bool(const Json&)> track(const std::function<bool(const Json&)>& body) {
    return [body](const Json& m) { return m.value("t", "") == "track" && body(m); };
}

// Access granted while the agent runs, then PowerPoint started, zoomed, a
// sheet opened and closed, the window closed and PowerPoint quit. Each step's
// "input" lines are those between its marker and the one before: a value
// change is no focus change, a sheet coming and going and a window closing
// are.
TEST(AgentMessages, AccessGrantedThenPowerPointWatchedThroughItsNotifications) {
    const Json host = {{"id", "host"}, {"name", "Host"}, {"bundleId", "org.example.host"}, {"host", true}};
    const Json deck = {
        {"id", "deck"}, {"title", "Deck.pptx"}, {"frame", {{"x", 100}, {"y", 80}, {"width", 1280}, {"height", 800}}}};
    auto a = startAgent(
        {{"trusted", false}, {"apps", {host, powerPointWith(deck, false), finder}}, {"frontmost", "host"}});
    Json untrusted = readUntil(a, is("ax"));
    EXPECT_EQ(untrusted, (Json{{"t", "ax"}, {"trusted", false}, {"at", untrusted["at"]}}));

    // The next beat sees the access: hello, then the snapshot it now allows.
    send(a, {{{"do", "trust"}, {"value", true}}});
    readUntil(a, is("hello:true"));
    Json granted = readUntil(a, is("ax"));
    EXPECT_EQ(granted["windows"], Json::array());

    // The launch notification finds PowerPoint and attaches the observer.
    send(a, {{{"do", "launch"}, {"app", "ppt"}}});
    readUntil(a, track([](const Json& m) { return m["running"] == true && m["windows"].size() == 1; }));
    readUntil(a, axWindow([](const Json& w) { return w.value("zoom", 0) == 100; }));
    send(a, {{{"do", "frontmost"}, {"app", "ppt"}}});
    readUntil(a, track([](const Json& m) { return m["bundleId"] == "com.microsoft.Powerpoint"; }));

    send(a, {{{"do", "zoom"}, {"window", "deck"}, {"percent", 125}}, key});
    readUntil(a, is("input:key"));
    readUntil(a, axWindow([](const Json& w) { return w.value("zoom", 0) == 125; }));
    send(a, {{{"do", "openSheet"}, {"window", "deck"}}, key});
    readUntil(a, is("input:key"));
    readUntil(a, axWindow([](const Json& w) { return w.value("sheet", false); }));
    send(a, {{{"do", "closeSheet"}, {"window", "deck"}}, key});
    readUntil(a, is("input:key"));
    readUntil(a, axWindow([](const Json& w) { return !w.contains("sheet") && w.value("zoom", 0) == 125; }));
    send(a, {{{"do", "close"}, {"window", "deck"}}, key});
    readUntil(a, is("input:key"));
    readUntil(a, [](const Json& m) { return m.value("t", "") == "ax" && m["windows"] == Json::array(); });
    send(a, {{{"do", "quit"}, {"app", "ppt"}}});
    Json quit = readUntil(a, track([](const Json& m) { return m["running"] == false; }));
    finish(a);

    EXPECT_EQ(quit["windows"], Json::array());
    EXPECT_EQ(quit["hidden"], false);
    const std::vector<std::string> expected = {
        "hello:false", "hello:true",
        "input:key",  // the zoom: no focus
        // The key of the same moment goes out at once; the focus of the
        // change behind the next "ax" line.
        "input:key", "input:focus",  // the sheet opens
        "input:key", "input:focus",  // and closes
        "input:key", "input:focus",  // the window closes
    };
    EXPECT_EQ(labelsWithout(a.lines, {"track", "ax"}), expected);
}

}  // namespace
