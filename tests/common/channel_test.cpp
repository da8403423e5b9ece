#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/channel.h"
#include "tests/support/capture.h"

using deck::canonicalText;
using deck::compactText;
using deck::cutLines;
using deck::Json;

using Lines = std::vector<std::string>;

// Each case feeds its reads in order and expects every line, in order, and
// what is left pending at the end.
struct CutCase {
    const char* name;
    std::vector<std::string> reads;
    Lines lines;
    std::string pending;
};

TEST(CutLines, CutsOnLineFeedsOnly) {
    const CutCase cases[] = {
        {"one line in one read", {"{\"a\":1}\n"}, {"{\"a\":1}"}, ""},
        {"a line split over reads", {"{\"a\"", ":1", "}\n"}, {"{\"a\":1}"}, ""},
        {"several lines in one read", {"a\nbb\nccc\n"}, {"a", "bb", "ccc"}, ""},
        {"an empty line", {"\n", "x\n\n"}, {"", "x", ""}, ""},
        {"a CR before the LF stays", {"a\r\n", "\r\n"}, {"a\r", "\r"}, ""},
        {"a lone CR is no separator", {"a\rb\n"}, {"a\rb"}, ""},
        {"the unfinished tail stays pending", {"a\nb", "c"}, {"a"}, "bc"},
        {"the LF of a line in the next read", {"abc", "\n", "d"}, {"abc"}, "d"},
        {"an empty read changes nothing", {"ab", "", "\n"}, {"ab"}, ""},
        {"NUL bytes pass through", {std::string("a\0b\n", 4)}, {std::string("a\0b", 3)}, ""},
    };
    for (const auto& c : cases) {
        deck::PendingInput pending;
        Lines got;
        for (const auto& r : c.reads)
            for (auto& line : cutLines(pending, r)) got.push_back(line);
        EXPECT_EQ(got, c.lines) << c.name;
        EXPECT_EQ(pending.bytes, c.pending) << c.name;
    }
}

// Under a bound of 4 bytes: a longer line is left out, however its bytes
// arrive, and what comes after its line feed is cut as usual. An unfinished
// line is held only up to the bound; beyond it, nothing of it is held.
TEST(CutLines, LinesLongerThanTheBoundAreDroppedAsTheyStream) {
    struct Case {
        const char* name;
        std::vector<std::string> reads;
        Lines lines;
        std::string pending;
        bool overlong;
    };
    const Case cases[] = {
        {"at the bound", {"abcd\n"}, {"abcd"}, "", false},
        {"one beyond it, in one read", {"abcde\nok\n"}, {"ok"}, "", false},
        {"among short lines", {"a\nabcdefgh\nb\n"}, {"a", "b"}, "", false},
        {"growing over reads", {"ab", "cd", "e", "fgh", "ij\nok\n"}, {"ok"}, "", false},
        {"its line feed in a later read", {"abcdefgh", "xyz", "\nok"}, {}, "ok", false},
        {"held up to the bound", {"ab", "cd"}, {}, "abcd", false},
        {"dropped past it", {"ab", "cd", "e"}, {}, "", true},
        {"a long tail in the same read", {"ok\nabcdefg"}, {"ok"}, "", true},
    };
    for (const auto& c : cases) {
        deck::PendingInput pending;
        Lines got;
        for (const auto& r : c.reads)
            for (auto& line : cutLines(pending, r, 4)) got.push_back(line);
        EXPECT_EQ(got, c.lines) << c.name;
        EXPECT_EQ(pending.bytes, c.pending) << c.name;
        EXPECT_EQ(pending.overlong, c.overlong) << c.name;
    }
}

// The memory of a long line goes with it; only what is pending is kept.
TEST(CutLines, ALongLineLeavesNoBufferBehind) {
    deck::PendingInput pending;
    const std::string big(4 << 20, 'x');
    for (std::size_t at = 0; at < big.size(); at += 65536) cutLines(pending, std::string_view(big).substr(at, 65536));
    EXPECT_EQ(cutLines(pending, "\nrest").size(), 1u);
    EXPECT_EQ(pending.bytes, "rest");
    EXPECT_LT(pending.bytes.capacity(), std::size_t{1} << 20);
    // Past the bound, nothing of it is held while it streams.
    for (std::size_t at = 0; at < big.size(); at += 65536)
        cutLines(pending, std::string_view(big).substr(at, 65536), 1 << 20);
    EXPECT_TRUE(pending.overlong);
    EXPECT_LT(pending.bytes.capacity(), std::size_t{1} << 20);
    // A held line that passes the bound only with its last bytes is dropped,
    // and its buffer goes too.
    deck::PendingInput near;
    const std::size_t bound = std::size_t{2} << 20;
    EXPECT_TRUE(cutLines(near, std::string(bound - 1, 'x'), bound).empty());
    EXPECT_TRUE(cutLines(near, "xx\nrest", bound).empty());
    EXPECT_EQ(near.bytes, "rest");
    EXPECT_LT(near.bytes.capacity(), std::size_t{1} << 20);
}

TEST(CutLines, ManyLinesInOneReadComeOutInOrder) {
    std::string bytes;
    for (int i = 0; i < 10000; ++i) bytes += std::to_string(i) + "\n";
    bytes += "tail";
    deck::PendingInput pending;
    pending.bytes = "0";  // a line begun in an earlier read
    Lines lines = cutLines(pending, bytes);
    ASSERT_EQ(lines.size(), 10000u);
    EXPECT_EQ(lines[0], "00");
    for (std::size_t i = 1; i < 10000; ++i) ASSERT_EQ(lines[i], std::to_string(i));
    EXPECT_EQ(pending.bytes, "tail");
}

TEST(MessageText, IsOneCompactLineWithEscapedLineFeeds) {
    Json message = {{"t", "hello"}, {"text", "two\nlines\r\n"}, {"n", 1.5}, {"ok", true}, {"none", nullptr}};
    auto text = compactText(message);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->find('\n'), std::string::npos);
    EXPECT_EQ(text->find(' '), std::string::npos);
    EXPECT_EQ(Json::parse(*text), message);
    // UTF-8 text is written as it is.
    EXPECT_EQ(*compactText({{"a", "Quarterly Révïew"}}), "{\"a\":\"Quarterly Révïew\"}");
}

TEST(MessageText, CanonicalFormSortsKeysAtEveryLevelAndIsDeterministic) {
    Json a = Json::object();
    a["zeta"] = 1;
    a["alpha"] = Json{{"y", 2}, {"b", Json::array({Json{{"q", 1}, {"c", 2}}})}};
    a["mid"] = "x";
    Json b = Json::parse(R"({"mid":"x","alpha":{"b":[{"c":2,"q":1}],"y":2},"zeta":1})");
    EXPECT_EQ(*canonicalText(a), R"({"alpha":{"b":[{"c":2,"q":1}],"y":2},"mid":"x","zeta":1})");
    EXPECT_EQ(canonicalText(a), canonicalText(b));
    EXPECT_NE(canonicalText(a), canonicalText(Json{{"zeta", 2}}));
}

// Messages that are not valid JSON give no text at all.
TEST(MessageText, RefusesWhatIsNotValidJson) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Json refused[] = {
        {{"x", nan}},
        {{"x", inf}},
        {{"x", -inf}},
        {{"deep", {{"frames", Json::array({1.0, Json{{"w", nan}}})}}}},
        {{"title", "bad \xff byte"}},
        {{"bad \xc3 key", 1}},
        {{"list", Json::array({"ok", "\xe2\x82"})}},
        Json("a lone text"),
        Json(3),
        Json(Json::value_t::discarded),
    };
    for (const auto& message : refused) {
        EXPECT_FALSE(compactText(message)) << message.dump(-1, ' ', false, Json::error_handler_t::replace);
        EXPECT_FALSE(canonicalText(message));
    }
    EXPECT_TRUE(compactText(Json::array({1, 2})));
    EXPECT_TRUE(compactText(Json::object()));
}

TEST(Emit, WritesOneLinePerValidMessageAndNothingOtherwise) {
    decktest::captureOutput();
    deck::emit({{"t", "a"}, {"text", "x\ny"}});
    deck::emit({{"t", "b"}, {"v", std::nan("")}});
    deck::emit({{"t", "c"}, {"v", "\xff"}});
    deck::emit({{"t", "d"}});
    EXPECT_EQ(decktest::capturedLines(), (Lines{R"({"t":"a","text":"x\ny"})", R"({"t":"d"})"}));
}
