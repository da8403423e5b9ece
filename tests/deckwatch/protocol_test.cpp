// Commands from the host and the hello message.
#include "tests/deckwatch/fixture.h"

namespace {

using namespace watchtest;

// Bounds with an empty region list are enough to set zonesActive, and with no region to hold the
// pointer, later clearing sends no message.
const char* interest = R"({"interest":{"bounds":{"x":0,"y":0},"regions":[]}})";

TEST(Hello, KeysFollowTrust) {
    for (bool trusted : {true, false}) {
        freshAgent(trusted);
        deckwatch::sendHello();
        EXPECT_EQ(decktest::untimed(only("hello")), helloWith(trusted));
    }
}

// A line clears the interest when it parses whole as an object with an "interest" key whose value
// gives no usable interest. A missing key, a non-object or text after the object leaves the
// interest in force; a trailing carriage return is only JSON whitespace.
TEST_F(WatchTest, CommandLines) {
    struct Row {
        std::string line;
        bool clears;  // setInterest called with nothing; otherwise ignored
    };
    const std::vector<Row> rows = {
        {R"({"interest":null})", true},
        {R"({"interest":5})", true},
        {R"({"interest":"x"})", true},
        {R"({"interest":true})", true},
        {R"({"interest":[1,2]})", true},
        {R"({"interest":{}})", true},  // an object, which setInterest finds empty
        {R"({"interest":null,"other":1})"
         "\r",
         true},
        {"{}", false},
        {R"({"other":{"bounds":{"x":0,"y":0}}})", false},
        {R"([{"interest":null}])", false},
        {R"("interest")", false},
        {"42", false},
        {"", false},
        {"not json", false},
        {R"({"interest":null)", false},
        {R"({"interest":null} {})", false},
    };
    for (const Row& row : rows) {
        // Set again for each row: after a row that clears, the next clearing row would pass
        // without doing anything.
        deckwatch::handleCommand(interest);
        ASSERT_TRUE(deckwatch::zonesActive);
        decktest::clearCaptured();
        deckwatch::handleCommand(row.line);
        EXPECT_EQ(deckwatch::zonesActive, !row.clears) << row.line;
        EXPECT_TRUE(decktest::capturedLines().empty()) << row.line;
    }
}

// Invalid UTF-8 drops the whole line, even when it sits in the unrelated "k" value or after the
// closing brace: zonesActive then stays true although the line says null.
TEST_F(WatchTest, CommandLinesCrossToTheMainQueue) {
    struct Row {
        std::string bytes;
        bool applied;
    };
    const std::vector<Row> rows = {
        {R"({"interest":null})", true},
        {"{\"interest\":null,\"k\":\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"}", true},  // é € 😀
        {"{\"interest\":null,\"k\":\"\xFF\"}", false},
        {"{\"interest\":null,\"k\":\"\xC0\xAF\"}", false},          // overlong
        {"{\"interest\":null,\"k\":\"\xED\xA0\x80\"}", false},      // a surrogate
        {"{\"interest\":null,\"k\":\"\xF4\x90\x80\x80\"}", false},  // above U+10FFFF
        {"{\"interest\":null,\"k\":\"\xE2\x82\"}", false},          // cut short
        {"{\"interest\":null}\x80", false},                         // stray continuation byte
    };
    for (const Row& row : rows) {
        // Called directly, this takes effect at once, so only the row's own line is waiting when
        // runPending runs.
        deckwatch::handleCommand(interest);
        deckwatch::queueCommandLine(row.bytes);
        EXPECT_TRUE(deckwatch::zonesActive) << "applied before the main queue ran";
        sim::runPending();
        EXPECT_EQ(deckwatch::zonesActive, !row.applied) << row.bytes;
    }
}

}  // namespace
