#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "common/text.h"

using deck::isValidUtf8;
using deck::parseDecimalInt64;
using deck::repairUtf8;
using deck::squashWhitespace;
using deck::textBeginsWith;
using deck::textEqual;

namespace {
// "é" composed (U+00E9) and decomposed (e, U+0301).
const std::string eComposed = "\xc3\xa9";
const std::string eDecomposed = "e\xcc\x81";
// U+1E69 (s with dot below and dot above) and two orders of its marks.
const std::string sDots = "\xe1\xb9\xa9";
const std::string sBelowAbove = "s\xcc\xa3\xcc\x87";
const std::string sAboveBelow = "s\xcc\x87\xcc\xa3";
}  // namespace

TEST(TextEqual, ComposedAndDecomposedFormsAreEqual) {
    EXPECT_TRUE(textEqual("Caf" + eComposed, "Caf" + eDecomposed));
    EXPECT_TRUE(textEqual(sDots, sBelowAbove));
    EXPECT_TRUE(textEqual(sBelowAbove, sAboveBelow));  // marks of different classes commute
    EXPECT_TRUE(textEqual("", ""));
    EXPECT_TRUE(textEqual("Comments", "Comments"));
}

TEST(TextEqual, DifferentTextsStayDifferent) {
    EXPECT_FALSE(textEqual("Comments", "comments"));  // case counts
    EXPECT_FALSE(textEqual("Caf" + eComposed, "Cafe"));
    EXPECT_FALSE(textEqual("Caf" + eComposed, "Caf" + eComposed + " "));
    EXPECT_FALSE(textEqual("a", ""));
    // Ill-formed UTF-8 equals only the same bytes.
    EXPECT_FALSE(textEqual("a\xff", "a\xfe"));
    EXPECT_TRUE(textEqual("a\xff", "a\xff"));
}

TEST(TextBeginsWith, ComparesUnderCanonicalEquivalence) {
    struct Case {
        std::string text, prefix;
        bool expected;
    };
    const Case cases[] = {
        {"Slide Editor Pane 1", "Slide Editor Pane", true},
        {"Slide Editor", "Slide Editor Pane", false},
        {"slide Editor Pane", "Slide Editor Pane", false},
        {"anything", "", true},
        {"", "", true},
        {"\xcc\x81", "", true},  // even a text that starts with a combining mark
        {"Comment from Ren" + eComposed + "e", "Comment from Ren" + eDecomposed, true},
        {"Comment from Ren" + eDecomposed + "e", "Comment from Ren" + eComposed, true},
        {eComposed + "t" + eComposed, eDecomposed, true},
        {sAboveBelow + "x", sDots, true},
        // No match inside a combining sequence: "e" does not begin "é".
        {eComposed, "e", false},
        {eDecomposed, "e", false},
        {"x\xcc\x88y", "x", false},  // x with diaeresis composes to U+1E8D
        {"x\xcc\x88y", "x\xcc\x88", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(textBeginsWith(c.text, c.prefix), c.expected)
            << testing::PrintToString(c.text) << " / " << testing::PrintToString(c.prefix);
}

// Each ill-formed stretch becomes one U+FFFD: the longest start of a
// well-formed sequence, or else a single byte.
TEST(Utf8, IllFormedBytesAreFoundAndReplaced) {
    const std::string fffd = "\xef\xbf\xbd";
    struct Case {
        std::string bytes, repaired;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"Caf" + eComposed + " \xf0\x9f\x98\x80", "Caf" + eComposed + " \xf0\x9f\x98\x80"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
        {"\xef\xbf\xbe", "\xef\xbf\xbe"},                 // a noncharacter is still well-formed
        {"a\xff", "a" + fffd},                            // never a lead byte
        {"\x80\xbf", fffd + fffd},                        // lone continuation bytes
        {"\xc0\xaf", fffd + fffd},                        // overlong
        {"\xe0\x80\x80", fffd + fffd + fffd},             // overlong three-byte form
        {"\xed\xa0\x80", fffd + fffd + fffd},             // a surrogate
        {"\xf4\x90\x80\x80", fffd + fffd + fffd + fffd},  // past U+10FFFF
        {"\xe2\x82x", fffd + "x"},                        // cut short: one replacement
        {"\xf0\x9f\x98", fffd},                           // cut short at the end
        {"\xe2\x82\xac\xe2", "\xe2\x82\xac" + fffd},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(repairUtf8(c.bytes), c.repaired) << testing::PrintToString(c.bytes);
        EXPECT_EQ(isValidUtf8(c.bytes), c.bytes == c.repaired) << testing::PrintToString(c.bytes);
    }
}

TEST(SquashWhitespace, CollapsesUnicodeWhiteSpaceOnly) {
    struct Case {
        std::string text, squashed;
    };
    const Case cases[] = {
        {"", ""},
        {"  \t\n ", ""},
        {" Re:  the\ttotals \r\n", "Re: the totals"},
        // NO-BREAK SPACE, IDEOGRAPHIC SPACE, LINE SEPARATOR and NEXT LINE are
        // white space; ZERO WIDTH SPACE is not.
        {"a\xc2\xa0\xe3\x80\x80"
         "b\xe2\x80\xa8\xc2\x85"
         "c",
         "a b c"},
        {"a\xe2\x80\x8b"
         "b",
         "a\xe2\x80\x8b"
         "b"},
        {"x \xff y", "x \xef\xbf\xbd y"},
        {eDecomposed + " ", eDecomposed},  // marks are kept as they come
    };
    for (const auto& c : cases) EXPECT_EQ(squashWhitespace(c.text), c.squashed) << testing::PrintToString(c.text);
}

TEST(ParseDecimalInt64, TakesOnlyASignAndDigitsInRange) {
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    const std::int64_t min = std::numeric_limits<std::int64_t>::min();
    struct Case {
        const char* text;
        std::optional<std::int64_t> expected;
    };
    const Case cases[] = {
        {"0", 0},
        {"42", 42},
        {"+42", 42},
        {"-42", -42},
        {"007", 7},
        {"-0", 0},
        {"9223372036854775807", max},
        {"-9223372036854775808", min},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {"--1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1.0", std::nullopt},
        {"1e3", std::nullopt},
        {"0x10", std::nullopt},
        {"\xd9\xa3", std::nullopt},  // ARABIC-INDIC DIGIT THREE is not ASCII
    };
    for (const auto& c : cases) EXPECT_EQ(parseDecimalInt64(c.text), c.expected) << c.text;
}

TEST(HasVisibleCharacter, InvisibleAndBlankCharactersShowNothing) {
    const char* invisible[] = {"",
                               " \t\n",
                               "\u00a0\u3000",
                               "\u200b",
                               "\u2060",
                               "\ufeff",
                               "\u200e\u200f",
                               "\u3164",
                               "\u2800",
                               "\u180e",
                               "\u034f",
                               "\u200c\u200d",
                               "\u115f\u1160\uffa0",
                               "\x01\x7f",
                               "\u200b \u2060\n\ufeff"};
    for (const char* text : invisible) EXPECT_FALSE(deck::hasVisibleCharacter(text)) << text;
    const char* visible[] = {"OK", "\u200bOK", "\u2800.", "\u00e9", "\U0001F44D", "\u2060\u4e00"};
    for (const char* text : visible) EXPECT_TRUE(deck::hasVisibleCharacter(text)) << text;
}
