// The agent's input, focus and pointer messages as a real process over pipes,
// against scenario files, as the host sees them.
#include <chrono>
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
    if (t == "hello" || t == "pointer")
        return t + (m.value(t == "hello" ? "trusted" : "inside", false) ? ":true" : ":false");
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

    decktest::send(p,
                   R"({"interest":{"bounds":{"x":500,"y":300},"regions":[{"x":50,"y":50,"width":100,"height":100}]}})"
                   "\n");
    // A second interest without zones answers with "inside" false: whatever
    // the first one caused comes before it.
    decktest::send(p, R"({"interest":{"bounds":{"x":0,"y":0},"regions":[]}})"
                      "\n");
    auto lines = readThrough(p, [](const Json& m) { return label(m) == "pointer:false"; });
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(decktest::untimed(lines[0]), (Json{{"t", "pointer"}, {"inside", true}, {"x", 600}, {"y", 400}}));
    EXPECT_EQ(decktest::untimed(lines[1]), (Json{{"t", "pointer"}, {"inside", false}, {"x", 600}, {"y", 400}}));
    decktest::endCleanly(p);
}

// The positions the pointer takes in watch-input-focus-trust.json, in
// order: the drag's path, then the click, the scroll, the magnify and
// Finder's click.
const std::vector<std::pair<double, double>> pointerPath = {{400, 90},  {420, 100}, {440, 110}, {460, 120},
                                                            {600, 400}, {610, 410}, {620, 420}, {700, 500}};

// The same world as a real process, in real time: what its rules fix
// whatever the machine's speed. (Its exact lines, coordinates and order are
// checked on the virtual clock, in-process.) An input line carries the
// pointer as it is when the agent handles the event, so a late one shows a
// later place of the pointer, never an earlier one; one handled after
// another application came to the front is not sent; none is invented or
// reordered.
TEST(AgentFlow, AScenarioOfInputFocusAndTrust) {
    auto p = startAgent("watch-input-focus-trust.json");
    auto lines = readThrough(p, [](const Json& m) { return label(m) == "hello:false"; });
    // The untrusted snapshot follows the new hello.
    auto after = readThrough(
        p, [](const Json& m) { return m.value("t", "") == "ax"; }, 5s);
    decktest::endCleanly(p);
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.back(), (Json{{"t", "ax"}, {"trusted", false}, {"at", after.back()["at"]}}));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(label(lines.front()), "hello:true");
    EXPECT_EQ(label(lines.back()), "hello:false");

    const std::vector<std::string> expected = {"input:down",   "input:up",      "input:down",  "input:up", "input:key",
                                               "input:scroll", "input:magnify", "input:focus", "input:key"};
    std::size_t next = 0;     // in `expected`
    std::size_t reached = 0;  // in pointerPath: no input line goes back along it
    for (const Json& m : lines) {
        if (m["t"] != "input") continue;
        while (next < expected.size() && expected[next] != label(m)) ++next;
        ASSERT_LT(next, expected.size()) << "unexpected or out of order: " << m.dump();
        ++next;
        if (!m.contains("x")) continue;
        std::size_t at = reached;
        while (at < pointerPath.size() && pointerPath[at] != std::pair{m["x"].get<double>(), m["y"].get<double>()})
            ++at;
        ASSERT_LT(at, pointerPath.size()) << "a place the pointer had not yet, or no longer: " << m.dump();
        reached = at;
    }
}

}  // namespace
