// Odd input lines from the host, over real pipes: each is either taken or
// dropped without a word, and the good line after it is still answered.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/host.h"

namespace {

using hosttest::aroundPointer;
using hosttest::awayFromPointer;
using hosttest::Json;
using hosttest::nested;
using hosttest::request;

std::string noLf(std::string line) {
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
}

// ---------------------------------------------------------------- deckwatch

// A line that the agent takes moves the interest onto the pointer (from
// away from it), which the agent answers with a "pointer" line.
struct WatchCase {
    std::string name;
    std::string bytes;
    bool taken;
    std::size_t piece = 0;  // sent this many bytes per read; 0: in one write
};

void expectWatch(const std::vector<WatchCase>& cases) {
    auto p = hosttest::startWatch();
    decktest::send(p, awayFromPointer());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.piece)
            decktest::sendInPieces(p, c.bytes, c.piece);
        else
            decktest::send(p, c.bytes);
        // Whatever the case did: no interest, then onto the pointer and away
        // again, which always gives inside true, then false.
        decktest::send(p, "{\"interest\":null}\n" + aroundPointer() + awayFromPointer());
        std::vector<bool> seen = hosttest::pointersUntil(p, false);
        const std::vector<bool> expected = c.taken ? std::vector<bool>{true, true, false}
                                                   : std::vector<bool>{true, false};
        EXPECT_EQ(seen, expected);
    }
    hosttest::finish(p);
}

// The interest onto the pointer as a bare object, to build lines by hand.
std::string aroundObject() {
    std::string line = noLf(aroundPointer());
    return line.substr(12, line.size() - 13);  // inside {"interest": ... }
}

std::string awayObject() {
    std::string line = noLf(awayFromPointer());
    return line.substr(12, line.size() - 13);
}

TEST(HostLines, TheAgentTakesOrDropsOddBytesAndJson) {
    const std::string around = noLf(aroundPointer());
    const std::string pad = ",\"pad\":";
    expectWatch({
        {"a plain command", aroundPointer(), true},
        // Line ends.
        {"CR LF", around + "\r\n", true},
        {"a CR between tokens", aroundPointer(pad + "\r1"), true},
        {"a lone CR does not end a line", around + "\r" + around + "\n", false},
        {"an empty line", "\n", false},
        {"a line of white space", " \t\r\n", false},
        // NUL bytes.
        {"NUL inside the object", aroundPointer(std::string(1, '\0')), false},
        {"NUL after the object", around + std::string(1, '\0') + "\n", false},
        {"NUL before the object", std::string(1, '\0') + aroundPointer(), false},
        {"an escaped NUL in a text", aroundPointer(pad + "\"a\\u0000b\""), true},
        // UTF-8.
        {"a stray byte", aroundPointer(pad + "\"\xff\""), false},
        {"an overlong form", aroundPointer(pad + "\"\xc0\xaf\""), false},
        {"an encoded surrogate", aroundPointer(pad + "\"\xed\xa0\x80\""), false},
        {"beyond U+10FFFF", aroundPointer(pad + "\"\xf4\x90\x80\x80\""), false},
        {"a sequence cut short", aroundPointer(pad + "\"\xe2\x82\""), false},
        {"a byte-order mark", "\xef\xbb\xbf" + aroundPointer(), true},
        {"characters of two, three and four bytes", aroundPointer(pad + "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""),
         true},
        {"those characters split at every offset", aroundPointer(pad + "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""),
         true, 1},
        // Escapes.
        {"a lone high surrogate", aroundPointer(pad + "\"\\ud800\""), false},
        {"a lone low surrogate", aroundPointer(pad + "\"\\udc00\""), false},
        {"a surrogate pair", aroundPointer(pad + "\"\\ud83d\\ude00\""), true},
        // More than one value, numbers, keys.
        {"two objects on one line", around + around + "\n", false},
        {"1e400", aroundPointer(pad + "1e400"), false},
        {"integers beyond 64 bits", aroundPointer(pad + "[123456789012345678901234567890,-99999999999999999999]"),
         true},
        {"-0 and 1E2", aroundPointer(pad + "[-0,1E2,-0.0]"), true},
        {"a duplicate key: the last one counts",
         "{\"interest\":" + awayObject() + ",\"interest\":" + aroundObject() + "}\n", true},
        {"a duplicate key that clears", "{\"interest\":" + aroundObject() + ",\"interest\":null}\n", false},
    });
}

// ---------------------------------------------------------------- deckscript

// A line that the service takes is answered as a request that ran.
struct ScriptCase {
    std::string name;
    std::string bytes;
    std::optional<Json> id;  // the "id" answered; nullopt: no reply
    std::size_t piece = 0;
};

void expectScript(const std::vector<ScriptCase>& cases) {
    auto p = hosttest::startScript();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.piece)
            decktest::sendInPieces(p, c.bytes, c.piece);
        else
            decktest::send(p, c.bytes);
        decktest::send(p, request("next"));
        std::vector<Json> replies;
        while (auto line = decktest::readLine(p)) {
            auto reply = hosttest::object(*line);
            ASSERT_TRUE(reply) << "not one JSON object: " << line->substr(0, 200);
            if ((*reply)["id"] == "next") break;
            replies.push_back(*reply);
        }
        ASSERT_EQ(replies.size(), c.id ? 1u : 0u);
        // Compared without printing: some ids are megabytes long.
        if (c.id) {
            EXPECT_TRUE(replies[0] == (Json{{"id", *c.id}, {"kind", "number"}, {"ok", true}, {"result", "1"}}));
        }
    }
    hosttest::finish(p);
}

std::string withId(const std::string& idText) { return "{\"id\":" + idText + ",\"script\":\"return 1\"}\n"; }

TEST(HostLines, TheServiceAnswersOrDropsOddBytesAndJson) {
    const std::string good = noLf(withId("1"));
    expectScript({
        {"a plain request", withId("1"), 1},
        // Line ends.
        {"CR LF", good + "\r\n", 1},
        {"a CR between tokens", withId("\r2"), 2},
        {"a lone CR does not end a line", good + "\r" + good + "\n", std::nullopt},
        {"an empty line", "\n", std::nullopt},
        {"a line of white space", " \t\r\n", std::nullopt},
        // NUL bytes.
        {"NUL inside the object", "{\"id\":1,\"script\":\"return 1\"" + std::string(1, '\0') + "}\n", std::nullopt},
        {"NUL after the object", good + std::string(1, '\0') + "\n", std::nullopt},
        {"a raw NUL in a text", withId("\"a" + std::string(1, '\0') + "b\""), std::nullopt},
        {"an escaped NUL in a text", withId("\"a\\u0000b\""), std::string("a\0b", 3)},
        // UTF-8.
        {"a stray byte", withId("\"\xff\""), std::nullopt},
        {"an overlong form", withId("\"\xc0\xaf\""), std::nullopt},
        {"an encoded surrogate", withId("\"\xed\xa0\x80\""), std::nullopt},
        {"beyond U+10FFFF", withId("\"\xf4\x90\x80\x80\""), std::nullopt},
        {"a sequence cut short", withId("\"\xe2\x82\""), std::nullopt},
        {"a byte-order mark", "\xef\xbb\xbf" + withId("3"), 3},
        {"characters of two, three and four bytes", withId("\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""),
         "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
        {"those characters split at every offset", withId("\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""),
         "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", 1},
        // Escapes.
        {"a lone high surrogate", withId("\"\\ud800\""), std::nullopt},
        {"a lone low surrogate", withId("\"\\udc00\""), std::nullopt},
        {"a surrogate pair", withId("\"\\ud83d\\ude00\""), "\xf0\x9f\x98\x80"},
        // More than one value.
        {"two objects on one line", good + good + "\n", std::nullopt},
        // Numbers as "id": the same number comes back, as near as a double
        // holds it; one that is not finite drops the request.
        {"1e400", withId("1e400"), std::nullopt},
        {"-1e400", withId("-1e400"), std::nullopt},
        {"1e-400", withId("1e-400"), 0.0},
        {"-0", withId("-0"), 0},
        {"-0.0", withId("-0.0"), -0.0},
        {"1E2", withId("1E2"), 100},
        {"the largest unsigned 64-bit integer", withId("18446744073709551615"), 18446744073709551615u},
        {"the smallest signed 64-bit integer", withId("-9223372036854775808"), INT64_MIN},
        {"2^64", withId("18446744073709551616"), 18446744073709551616.0},
        {"thirty digits", withId("123456789012345678901234567890"), 123456789012345678901234567890.0},
        // Duplicate keys: the last one counts.
        {"two ids", "{\"id\":1,\"id\":2,\"script\":\"return 1\"}\n", 2},
        {"a script that becomes text", "{\"id\":4,\"script\":1,\"script\":\"return 1\"}\n", 4},
        {"a script that stops being text", "{\"id\":5,\"script\":\"return 1\",\"script\":1}\n", std::nullopt},
    });
}

// ---------------------------------------------------------------- both

// Nesting on both sides of the parse step's limit, counted from the line's
// own object; 100,000 levels must be dropped without a crash.
TEST(HostLines, NestingBeyondTheLimitIsDroppedInBothPrograms) {
    const std::size_t limit = deck::maxJsonDepth;
    const std::string deepObjects = [] {
        std::string s;
        for (int i = 0; i < 100000; ++i) s += "{\"a\":";
        return s + "1" + std::string(100000, '}');
    }();
    const std::string pad = ",\"pad\":";
    expectWatch({
        {"at the limit", aroundPointer(pad + nested(limit - 1)), true},
        {"one beyond it", aroundPointer(pad + nested(limit)), false},
        {"100,000 arrays", aroundPointer(pad + nested(100000)), false},
        {"100,000 objects", aroundPointer(pad + deepObjects), false},
        {"100,000 unclosed arrays", aroundPointer(pad + std::string(100000, '[')), false},
    });
    Json atLimit = Json::array();
    for (std::size_t i = 1; i < limit - 1; ++i) atLimit = Json::array({atLimit});
    expectScript({
        {"at the limit", withId(nested(limit - 1)), atLimit},
        {"one beyond it", withId(nested(limit)), std::nullopt},
        {"100,000 arrays", withId(nested(100000)), std::nullopt},
        {"100,000 objects", withId(deepObjects), std::nullopt},
        {"100,000 unclosed arrays", withId(std::string(100000, '[')), std::nullopt},
    });
}

TEST(HostLines, TenMegabyteLinesInBothPrograms) {
    const std::string big(10 << 20, 'x');
    expectWatch({
        {"a command", aroundPointer(",\"pad\":\"" + big + "\""), true},
        {"not JSON", big + "\n", false},
        {"a stray byte at its end", aroundPointer(",\"pad\":\"" + big + "\xff\""), false},
    });
    // The service sends the ten megabytes back in its reply.
    expectScript({
        {"a request", withId("\"" + big + "\""), big},
        {"not JSON", big + "\n", std::nullopt},
        {"a stray byte at its end", withId("\"" + big + "\xff\""), std::nullopt},
    });
}

// Thousands of lines in one write, good and bad mixed: the good ones are all
// answered, in order. The host reads while it writes (the programs stop
// reading while their queues are full, and then the write waits).
TEST(HostLines, ThousandsOfLinesInOneWriteInBothPrograms) {
    const int count = 4000;
    {
        auto p = hosttest::startWatch();
        std::string batch = awayFromPointer();
        for (int i = 0; i < count; ++i) batch += aroundPointer() + "not json\n" + awayFromPointer() + "[]\n";
        std::thread writer([&] { decktest::send(p, batch); });
        for (int i = 0; i < count && !HasFailure(); ++i)
            EXPECT_EQ(hosttest::pointersUntil(p, false), (std::vector<bool>{true, false}));
        hosttest::joinWriter(writer, p);
        hosttest::finish(p);
    }
    {
        auto p = hosttest::startScript();
        std::string batch;
        for (int i = 0; i < count; ++i) batch += request(i) + "{\"id\":-1}\n" + "\xff\n";
        std::thread writer([&] { decktest::send(p, batch); });
        for (int i = 0; i < count && !HasFailure(); ++i) {
            auto line = decktest::readLine(p);
            EXPECT_TRUE(line && hosttest::object(*line) ==
                                    (Json{{"id", i}, {"kind", "number"}, {"ok", true}, {"result", "1"}}));
        }
        hosttest::joinWriter(writer, p);
        hosttest::finish(p);
    }
}

// An unfinished last line is never handled, even when it holds a whole
// request; what came before it is.
TEST(HostLines, AnUnfinishedLastLineIsNotAnswered) {
    const std::string good = noLf(withId("\"last\""));
    for (const std::string& unfinished : {good, good + "\r"}) {
        SCOPED_TRACE(unfinished);
        auto p = hosttest::startScript();
        decktest::send(p, withId("1") + unfinished);
        auto lines = hosttest::finish(p);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(hosttest::object(lines[0]), (Json{{"id", 1}, {"kind", "number"}, {"ok", true}, {"result", "1"}}));
    }
}

}  // namespace
