// The agent as a real process over pipes, as the host runs it.
#include <chrono>

#include <gtest/gtest.h>

#include "common/cli.h"
#include "common/json.h"
#include "tests/support/capture.h"
#include "tests/support/process.h"

namespace {

using deck::Json;
using namespace std::chrono_literals;

Json parse(const std::optional<std::string>& line) {
    if (!line) return Json();
    auto j = deck::parseJson(line->data(), line->size());
    return j ? *j : Json();
}

decktest::Process startAgent(const std::string& world) {
    decktest::ProcessOptions options;
    options.world = decktest::sourcePath("worlds/" + world);
    return decktest::start(decktest::binary("deckwatch"), options);
}

// Reads lines until one satisfies `wanted`; the lines before it are kept.
std::optional<Json> readUntil(decktest::Process& p, const std::function<bool(const Json&)>& wanted,
                              std::vector<Json>& before, std::chrono::milliseconds timeout = 5s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        auto line = decktest::readLine(
            p, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
        if (!line) return std::nullopt;
        Json m = parse(line);
        if (wanted(m)) return m;
        before.push_back(m);
    }
    return std::nullopt;
}

TEST(AgentProcess, HelloComesFirst) {
    for (auto [world, trusted] : {std::pair{"watch-static.json", true}, std::pair{"watch-untrusted.json", false}}) {
        auto p = startAgent(world);
        Json hello = parse(decktest::readLine(p));
        EXPECT_EQ(decktest::untimed(hello), (Json{{"keys", trusted},
                                                  {"platform", "sim"},
                                                  {"protocol", 2},
                                                  {"t", "hello"},
                                                  {"trusted", trusted},
                                                  {"version", deck::programVersion()}}))
            << world;
        EXPECT_EQ(parse(decktest::readLine(p))["t"], "track") << world;
        EXPECT_EQ(parse(decktest::readLine(p))["t"], "ax") << world;
        SCOPED_TRACE(world);
        decktest::endCleanly(p);
    }
}

TEST(AgentProcess, BadCommandLinesAreIgnoredSilently) {
    auto p = startAgent("watch-static.json");
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(decktest::readLine(p));  // hello, track, ax
    decktest::send(p, "not json\n[1,2]\n\"interest\"\n42\n{}\n\n{\"other\":1}\n{\"interest\":\"\xff\"}\n\xc3\x28\n");
    // An interest around the pointer: the first line after the bad ones is
    // its "pointer" message.
    decktest::send(p, R"({"interest":{"bounds":{"x":0,"y":0},"regions":[{"x":400,"y":300,"width":200,"height":200}]}})"
                      "\n");
    std::vector<Json> before;
    auto pointer = readUntil(
        p, [](const Json& m) { return m.value("t", "") == "pointer"; }, before);
    ASSERT_TRUE(pointer);
    EXPECT_EQ((*pointer)["inside"], true);
    EXPECT_TRUE(before.empty()) << before.front().dump();
    decktest::endCleanly(p);
}

TEST(AgentProcess, ClosingInputEndsIt) {
    auto p = startAgent("watch-static.json");
    ASSERT_TRUE(decktest::readLine(p));
    decktest::send(p, "{\"interest\":null");        // an unfinished last line is dropped
    EXPECT_LE(decktest::endCleanly(p).size(), 2u);  // only the start-up samples
}

// The host starts the agent and dies; we keep the agent's stdin open, as
// another process holding it would. The agent notices its new parent at the
// next beat and ends, which closes its stdout.
TEST(AgentProcess, EndsWhenTheHostDiesWithStdinStillOpen) {
    decktest::ProcessOptions options;
    options.world = decktest::sourcePath("worlds/watch-static.json");
    options.args = {"-c", "exec 3<&0; \"$0\" <&3 3<&- & sleep 0.5", decktest::binary("deckwatch")};
    auto host = decktest::start("/bin/sh", options);
    EXPECT_EQ(parse(decktest::readLine(host))["t"], "hello");
    EXPECT_EQ(decktest::wait(host), 0);  // the host is gone
    auto started = std::chrono::steady_clock::now();
    decktest::readAll(host, 5s);
    EXPECT_LT(host.out, 0) << "the agent is still running";
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    decktest::stop(host);
}

TEST(AgentProcess, MovedWindowShowsAsAChangedTrack) {
    auto p = startAgent("watch-move.json");
    std::vector<Json> before;
    auto moved = readUntil(
        p,
        [](const Json& m) {
            return m.value("t", "") == "track" && !m["windows"].empty() && m["windows"][0]["x"] == 300.0;
        },
        before);
    ASSERT_TRUE(moved);
    EXPECT_EQ((*moved)["windows"][0]["y"], 200.0);
    // It was first reported where it started.
    ASSERT_GE(before.size(), 2u);
    EXPECT_EQ(before[0]["t"], "hello");
    EXPECT_EQ(before[1]["t"], "track");
    EXPECT_EQ(before[1]["windows"][0]["x"], 100.0);
    decktest::endCleanly(p);
}

// However slowly PowerPoint answers, each of its windows reaches "ax", and
// a window it moves itself shows there where it went: a small table of slow
// worlds, the agent run as the host runs it.
TEST(AgentProcess, ASlowPowerPointsWindowsReachAx) {
    struct Row {
        int documents;
        double busy;
    };
    for (const Row& row : {Row{1, 0.005}, Row{2, 0.02}, Row{4, 0.05}}) {
        SCOPED_TRACE(std::to_string(row.documents) + " documents at " + std::to_string(row.busy) + " s a request");
        Json documents = Json::array();
        for (int d = 0; d < row.documents; ++d)
            documents.push_back(
                {{"id", "d" + std::to_string(d)},
                 {"title", "Deck " + std::to_string(d) + ".pptx"},
                 {"frame", {{"x", 100 + 40 * d}, {"y", 80 + 30 * d}, {"width", 1280}, {"height", 800}}}});
        decktest::ControlledRun run = decktest::startControlled(
            decktest::binary("deckwatch"),
            {{"apps", {{{"id", "ppt"}, {"powerpoint", true}, {"busy", row.busy}, {"documents", documents}}}},
             {"frontmost", "ppt"}});
        std::vector<Json> before;
        auto whole = readUntil(
            run.process,
            [&](const Json& m) { return m.value("t", "") == "ax" && m["windows"].size() == documents.size(); }, before,
            60s);
        ASSERT_TRUE(whole);
        decktest::sendEvents(run, {{{"do", "move"}, {"window", "d0"}, {"x", 600}, {"y", 300}}});
        auto moved = readUntil(
            run.process,
            [](const Json& m) {
                if (m.value("t", "") != "ax") return false;
                for (const Json& w : m["windows"])
                    if (w["window"]["x"] == 600.0) return true;
                return false;
            },
            before, 30s);
        EXPECT_TRUE(moved);
        decktest::finishControlled(run);
    }
}

}  // namespace
