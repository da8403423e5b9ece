// The agent's input, focus and pointer messages as a real process over pipes,
// against scenario files, as the host sees them.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/json.h"
#include "tests/support/process.h"

namespace {

using deck::Json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

decktest::Process startAgent(const std::string& world) {
    decktest::ProcessOptions options;
    options.world = decktest::sourcePath("worlds/" + world);
    return decktest::start(decktest::binary("deckwatch"), options);
}

// Every line must be one JSON object with a "t".
Json parseLine(const std::string& line) {
    auto j = deck::parseJson(line.data(), line.size());
    EXPECT_TRUE(j && j->is_object() && j->contains("t")) << line;
    return j && j->is_object() ? *j : Json::object();
}

std::string label(const Json& m) {
    std::string t = m.value("t", "?");
    if (t == "input") return t + ":" + m.value("kind", "?");
    if (t == "hello" || t == "pointer") return t + (m.value(t == "hello" ? "trusted" : "inside", false) ? ":true" : ":false");
    return t;
}

// The lines up to and including the first that `last` accepts (all lines
// read, if none does before the deadline).
std::vector<Json> readThrough(decktest::Process& p, const std::function<bool(const Json&)>& last,
                              std::chrono::milliseconds timeout = 15s) {
    std::vector<Json> out;
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        auto line = decktest::readLine(p, left);
        if (!line) break;
        out.push_back(parseLine(*line));
        if (last(out.back())) break;
    }
    return out;
}

TEST(AgentFlow, AnInterestAroundThePointerSendsOnePointerLine) {
    auto p = startAgent("watch-interest-pointer.json");
    auto startup = readThrough(p, [](const Json& m) { return m.value("t", "") == "ax"; });
    ASSERT_EQ(startup.size(), 3u);  // hello, track, ax

    decktest::send(p, R"({"interest":{"bounds":{"x":500,"y":300},"regions":[{"x":50,"y":50,"width":100,"height":100}]}})"
                      "\n");
    // A second interest without zones answers with "inside" false: whatever
    // the first one caused comes before it.
    decktest::send(p, R"({"interest":{"bounds":{"x":0,"y":0},"regions":[]}})"
                      "\n");
    auto lines = readThrough(p, [](const Json& m) { return label(m) == "pointer:false"; });
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], (Json{{"t", "pointer"}, {"inside", true}, {"x", 600}, {"y", 400}}));
    EXPECT_EQ(lines[1], (Json{{"t", "pointer"}, {"inside", false}, {"x", 600}, {"y", 400}}));
    decktest::endCleanly(p);
}

// Index of the first message at or after `from` that `match` accepts, or -1.
long find(const std::vector<Json>& lines, const std::function<bool(const Json&)>& match, long from = 0) {
    for (long i = from; i < static_cast<long>(lines.size()); ++i)
        if (match(lines[static_cast<std::size_t>(i)])) return i;
    return -1;
}

std::function<bool(const Json&)> inputAt(const std::string& kind, double x, double y) {
    return [=](const Json& m) { return label(m) == "input:" + kind && m.value("x", -1.0) == x && m.value("y", -1.0) == y; };
}

std::function<bool(const Json&)> frontmostIs(const std::string& bundle) {
    return [=](const Json& m) { return m.value("t", "") == "track" && m["bundleId"] == bundle; };
}

// Drag, click, key, scroll, magnify, a title change, the host and then
// another application in front, and access withdrawn (worlds/watch-input-focus-trust.json).
TEST(AgentFlow, AScenarioOfInputFocusAndTrust) {
    auto p = startAgent("watch-input-focus-trust.json");
    auto lines = readThrough(p, [](const Json& m) { return label(m) == "hello:false"; });
    // The untrusted snapshot follows the new hello.
    auto after = readThrough(p, [](const Json& m) { return m.value("t", "") == "ax"; }, 5s);
    decktest::endCleanly(p);
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.back(), (Json{{"t", "ax"}, {"trusted", false}, {"at", after.back()["at"]}}));

    std::vector<std::string> events;
    for (const Json& m : lines)
        if (m["t"] != "track" && m["t"] != "ax") events.push_back(label(m));
    const std::vector<std::string> expected = {
        "hello:true",
        "input:down", "input:up",  // the drag by the title bar
        "input:down", "input:up",  // the click into the slide
        "input:key", "input:scroll", "input:magnify",
        "input:focus",  // the title change
        "input:key",    // typed while the host is in front
        "hello:false",  // nothing from the click and key while Finder is in front
    };
    ASSERT_EQ(events, expected);

    // The drag: pressed at its start, the window's new place reported while
    // the button is held, released at its end.
    long down = find(lines, inputAt("down", 400, 90));
    long moved = find(lines, [](const Json& m) {
        return m.value("t", "") == "track" && m["buttons"] == 1 && m["windows"].size() == 1 && m["windows"][0]["x"] == 160 &&
               m["windows"][0]["y"] == 110;
    });
    long up = find(lines, inputAt("up", 460, 120));
    ASSERT_GE(down, 0);
    EXPECT_LT(down, moved);
    EXPECT_LT(moved, up);

    // The click's release follows its press; a sample that the press asked
    // for may come between them, and nothing else.
    long click = find(lines, inputAt("down", 600, 400), up);
    long release = find(lines, inputAt("up", 600, 400), click);
    ASSERT_GT(release, click);
    for (std::size_t i = static_cast<std::size_t>(click) + 1; i < static_cast<std::size_t>(release); ++i)
        EXPECT_TRUE(lines[i]["t"] == "track" || lines[i]["t"] == "ax") << lines[i].dump();
    EXPECT_GE(find(lines, inputAt("scroll", 610, 410)), 0);
    EXPECT_GE(find(lines, inputAt("magnify", 620, 420)), 0);

    // The new title reaches the snapshot; the host and Finder in front show
    // in "track".
    long focus = find(lines, [](const Json& m) { return label(m) == "input:focus"; });
    long titled = find(lines, [](const Json& m) {
        return m.value("t", "") == "ax" && m.contains("windows") && !m["windows"].empty() &&
               m["windows"][0].value("title", "") == "Deck (edited).pptx";
    });
    EXPECT_GE(titled, 0);
    long host = find(lines, frontmostIs("org.example.host"), focus);
    long hostKey = find(lines, [](const Json& m) { return label(m) == "input:key"; }, host);
    long finder = find(lines, frontmostIs("com.apple.finder"), hostKey);
    EXPECT_LT(focus, host);
    EXPECT_LT(host, hostKey);
    EXPECT_LT(hostKey, finder);
    // Finder's click still counts as a press in "downs".
    std::size_t lastTrack = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i]["t"] == "track") lastTrack = i;
    ASSERT_LT(lastTrack, lines.size());
    EXPECT_EQ(lines[lastTrack]["downs"], 3);
}

}  // namespace
