// What deckscript's diagnostics (--log) say of a request that gets no
// reply: why, and its id when it has a short one. Requests that are
// answered say nothing there: their replies do.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deckscript/deckscript.h"
#include "deckscript/state.h"
#include "platform/sim/applescript/applescript.h"
#include "platform/sim/sim.h"
#include "tests/support/capture.h"
#include "tests/support/diaglog.h"

namespace {

using deck::Json;

struct ScriptDiag : ::testing::Test {
    decktest::DiagLog log;
    void SetUp() override {
        sim::reset();
        sim::resetScripts();
        decktest::captureOutput();
        deckscript::resetState();
        ASSERT_TRUE(deck::openLog(log.path, "deckscript"));
    }
    void TearDown() override { sim::resetScripts(); }
};

TEST_F(ScriptDiag, EveryRequestThatGetsNoReplySaysWhy) {
    struct Case {
        std::string line;
        std::string said;
    };
    const Case cases[] = {
        {"{\"id\":1,\"script\":\"return \\\"\xff\\\"\"}", "request-refused:not-utf8"},
        {"not json", "request-refused:not-json"},
        {"{\"id\":1,\"script\":\"return 1\"", "request-refused:not-json"},
        {"", "request-refused:not-json"},
        {"[1]", "request-refused:not-object"},
        {R"({"script":"return 1"})", "request-refused:no-id"},
        {R"({"id":2,"request":"nap"})", "request-refused:unknown-request"},
        {R"({"id":3})", "request-refused:no-script"},
        {R"({"id":4,"script":["return 1"]})", "request-refused:no-script"},
    };
    std::size_t seen = 0;
    for (const Case& c : cases) {
        deckscript::queueRequestLine(c.line);
        sim::runPending();
        EXPECT_TRUE(decktest::capturedLines().empty()) << c.line;
        const std::vector<std::string> events = log.events();
        ASSERT_EQ(events.size(), seen + 1) << c.line;
        EXPECT_EQ(events.back(), c.said) << c.line;
        seen = events.size();
    }

    // Answered requests are told by their replies alone.
    deckscript::queueRequestLine(R"({"id":5,"script":"return 1"})");
    deckscript::queueRequestLine(R"({"id":6,"script":"return ("})");
    deckscript::queueRequestLine(R"({"id":7,"request":"version"})");
    sim::runPending();
    EXPECT_EQ(decktest::capturedLines().size(), 3u);
    EXPECT_EQ(log.events().size(), seen);
}

// The id comes with the refusal, as the host can match it; one too long
// to be worth a line is left out.
TEST_F(ScriptDiag, ARefusalNamesAShortId) {
    deckscript::run({{"id", {{"job", 12}, {"part", "b"}}}, {"request", "nap"}});
    deckscript::run({{"id", std::string(300, 'x')}, {"request", "nap"}});
    const std::vector<Json> lines = log.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1]["id"], (Json{{"job", 12}, {"part", "b"}}));
    EXPECT_FALSE(lines[2].contains("id"));
    EXPECT_EQ(lines[2]["why"], "unknown-request");
}

// The watchdog that finds the host gone says so before the service ends.
TEST_F(ScriptDiag, TheWatchdogSaysTheHostIsGone) {
    deckscript::startWatchdog();
    sim::advance(2.5);
    sim::hostDies();
    EXPECT_THROW(sim::advance(2.0), sim::Exit);
    EXPECT_EQ(log.events(), std::vector<std::string>{"host-gone"});
}

}  // namespace
