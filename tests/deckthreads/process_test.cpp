// deckthreads as the host runs it: a real process against the default world
// and scenario files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <unistd.h>

#include "common/json.h"
#include "tests/support/process.h"

namespace {

// The result without the keys that name the build, which every result has.
deck::Json withoutBuild(deck::Json result) {
    for (const char* key : {"platform", "protocol", "version"}) {
        EXPECT_TRUE(result.contains(key)) << key;
        result.erase(key);
    }
    return result;
}

deck::Json failed(const char* code, const std::string& reason) {
    return {{"posted", false}, {"code", code}, {"reason", reason}, {"threads", deck::Json::array()}};
}

deck::Json runProcess(const std::vector<std::string>& args, const char* world = nullptr) {
    decktest::ProcessOptions options;
    options.args = args;
    if (world) options.world = decktest::sourcePath(world);
    decktest::RunResult r = decktest::run(decktest::binary("deckthreads"), options);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.stderrText, "");
    EXPECT_EQ(r.lines.size(), 1u);
    EXPECT_EQ(r.stdoutText, r.lines.empty() ? "" : r.lines[0] + "\n") << "exactly one line";
    return r.lines.empty() ? deck::Json() : withoutBuild(deck::Json::parse(r.lines[0]));
}

}  // namespace

TEST(DeckthreadsProcess, ListThenPostAgainstTheDefaultWorld) {
    deck::Json listing = runProcess({"list", "Quarterly Review.pptx"});
    ASSERT_TRUE(listing.contains("threads")) << listing;
    ASSERT_FALSE(listing["threads"].empty()) << listing;
    const deck::Json& first = listing["threads"][0];
    EXPECT_EQ(first["index"], 0);
    EXPECT_TRUE(first["author"].is_string() && first["text"].is_string());

    deck::Json result = runProcess(
        {"post", "Quarterly Review", std::to_string(first["index"].get<int>()), first["text"], "Thanks, on it."});
    EXPECT_EQ(result, deck::Json({{"posted", true}}));
}

TEST(DeckthreadsProcess, NoOperandsGivesTheGeneralUsage) {
    EXPECT_EQ(runProcess({}), failed("usage", "usage: deckthreads list|post <window> ..."));
}

TEST(DeckthreadsProcess, ScenarioFileDescribesThePane) {
    auto runWorld = [](std::vector<std::string> args) {
        decktest::ProcessOptions options;
        options.args = std::move(args);
        options.world = decktest::sourcePath("worlds/threads-review.json");
        decktest::RunResult r = decktest::run(decktest::binary("deckthreads"), options);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.stderrText, "");
        EXPECT_EQ(r.lines.size(), 1u);
        return r.lines.empty() ? deck::Json() : withoutBuild(deck::Json::parse(r.lines[0]));
    };
    deck::Json listing = runWorld({"list", "Design Review"});
    ASSERT_TRUE(listing.contains("threads")) << listing;
    ASSERT_EQ(listing["threads"].size(), 5u) << listing;
    EXPECT_EQ(listing["threads"][1]["text"], "Colours look washed out");
    EXPECT_EQ(listing["threads"][2]["author"], "Sam Ortiz");
    EXPECT_EQ(listing["threads"][3]["author"], "");

    EXPECT_EQ(runWorld({"post", "Design Review.PPTX", "4", "Add the sources", "Done"}),
              failed("draft-kept", "the reply box holds a draft: it was left as it is, and nothing was typed"));
}

// The texts as the host reads them: a PowerPoint that does not answer, and
// a reply that is only white space.
TEST(DeckthreadsProcess, HungPowerPointAndBlankReplyHaveTheirOwnReasons) {
    EXPECT_EQ(runProcess({"list", "Deck.pptx"}, "worlds/threads-hung.json"),
              failed("not-responding", "PowerPoint is not responding"));
    EXPECT_EQ(runProcess({"post", "Quarterly Review", "0", "Can we move the revenue chart to slide 3?", " \n "}),
              failed("reply-empty", "the reply is empty"));
}

// The date set an hour on while the run waits for the Comments pane to open
// changes nothing: the run's waits are measured on the monotonic clock.
TEST(DeckthreadsProcess, SettingTheDateDuringARunChangesNothing) {
    EXPECT_EQ(runProcess({"list", "Deck.pptx"}, "worlds/threads-date-set.json"),
              deck::Json({{"threads", {{{"index", 0}, {"author", "Ana"}, {"text", "Check the totals"}}}}}));
}

// A reply longer than one argument may be (128 KiB on Linux) comes on
// standard input with the operand "-", and lands whole: the state the
// simulated desktop leaves at the end holds it.
TEST(DeckthreadsProcess, AReplyOnStandardInputLandsWhole) {
    std::string reply;
    while (reply.size() < 200 * 1024) reply += "Moved the chart to slide 3, and the totals now match.\n";
    const std::string dump = "/tmp/deckthreads-dump-" + std::to_string(::getpid()) + ".json";
    setenv("DECKSIM_DUMP", dump.c_str(), 1);
    decktest::ProcessOptions options;
    options.args = {"post", "Quarterly Review", "0", "Can we move the revenue chart to slide 3?", "-"};
    decktest::Process p = decktest::start(decktest::binary("deckthreads"), options);
    unsetenv("DECKSIM_DUMP");
    decktest::send(p, reply);
    decktest::closeInput(p);
    const std::vector<std::string> lines = decktest::readAll(p);
    EXPECT_EQ(decktest::wait(p), 0);
    EXPECT_EQ(p.errText, "");
    decktest::stop(p);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(withoutBuild(deck::Json::parse(lines[0])), deck::Json({{"posted", true}}));
    std::ifstream file(dump);
    const deck::Json state = deck::Json::parse(file, nullptr, false);
    std::remove(dump.c_str());
    ASSERT_TRUE(state.is_object());
    EXPECT_EQ(state["documents"][0]["comments"]["threads"][0]["replies"].back(), reply);
}
