#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/channel.h"
#include "common/json.h"
#include "tests/support/process.h"

using deck::parseJson;

namespace {

std::optional<deck::Json> parseText(const std::string& text) { return parseJson(text.data(), text.size()); }

std::string readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string nested(int levels, const std::string& open = "[", const std::string& close = "]") {
    std::string text;
    for (int i = 0; i < levels; ++i) text += open;
    for (int i = 0; i < levels; ++i) text += close;
    return text;
}

const std::filesystem::path suite = decktest::sourcePath("tests/data/json-test-suite");

// How the platform's own parser decided the files it is listed for: true when
// it accepted the file.
std::map<std::string, bool> platformDecisions() {
    std::map<std::string, bool> out;
    std::ifstream in(suite / "platform-parser-results.tsv");
    std::string outcome, file;
    std::getline(in, outcome);  // header
    while (in >> outcome >> file) out[file] = outcome == "IMPLEMENTATION_PASS" || outcome == "SHOULD_HAVE_FAILED";
    return out;
}

// The implementation-defined files that we decide differently from the
// platform's parser, and why:
// - i_number_double_huge_neg_exp, i_number_real_underflow: the platform
//   refuses a number that underflows; the library reads it as 0 (or a
//   subnormal) and gives no sign of the underflow.
// - i_number_real_neg_overflow: the platform accepts -1e100000 (as -inf); we
//   refuse every number out of the double range, since no message could hold
//   it.
// - i_string_UTF-16LE_with_BOM, i_string_utf16BE_no_BOM,
//   i_string_utf16LE_no_BOM: the platform guesses UTF-16; we read UTF-8 only,
//   and UTF-16 text of ASCII characters holds NUL bytes in any case.
const std::set<std::string> weDiffer = {
    "i_number_double_huge_neg_exp.json", "i_number_real_neg_overflow.json", "i_number_real_underflow.json",
    "i_string_UTF-16LE_with_BOM.json",   "i_string_utf16BE_no_BOM.json",    "i_string_utf16LE_no_BOM.json",
};

}  // namespace

// Every file is given whole, line feeds and all: y_ accepted, n_ rejected
// (including those the platform wrongly accepts), i_ as the platform decided
// except for the files listed in weDiffer.
TEST(ParseJson, DecidesTheParsingSuiteAsThePlatformDoes) {
    auto platform = platformDecisions();
    std::set<std::string> differing;
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(suite / "test_parsing")) {
        const std::string name = entry.path().filename().string();
        const std::string bytes = readBytes(entry.path());
        const bool accepted = parseJson(bytes.data(), bytes.size()).has_value();
        ++files;
        if (name[0] == 'y') {
            EXPECT_TRUE(accepted) << name;
        } else if (name[0] == 'n') {
            EXPECT_FALSE(accepted) << name;
        } else {
            ASSERT_TRUE(platform.count(name)) << name << " has no platform decision";
            if (accepted != platform[name]) differing.insert(name);
        }
    }
    EXPECT_GT(files, 300);
    EXPECT_EQ(differing, weDiffer);
}

TEST(ParseJson, RefusesANulByteAnywhere) {
    for (const std::string& text : {std::string("{}\0junk", 7), std::string("{\"a\":1}\0", 8),
                                    std::string("[\"a\0b\"]", 7), std::string("\0{}", 3)})
        EXPECT_FALSE(parseText(text)) << testing::PrintToString(text);
    // The same texts without the NUL are fine.
    EXPECT_TRUE(parseText("{\"a\":1}"));
    EXPECT_TRUE(parseText("[\"a\\u0000b\"]"));  // an escaped NUL is a character like any other
}

// `levels` objects, each holding the next under "k", around an empty array.
static std::string objectsAroundArray(int levels) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += "{\"k\":";
    text += "[]";
    text += std::string(static_cast<std::size_t>(levels), '}');
    return text;
}

TEST(ParseJson, LimitsNestingDuringTheParse) {
    EXPECT_TRUE(parseText(nested(deck::maxJsonDepth)));
    EXPECT_FALSE(parseText(nested(deck::maxJsonDepth + 1)));
    // Objects and arrays count alike.
    EXPECT_TRUE(parseText(objectsAroundArray(deck::maxJsonDepth - 1)));
    EXPECT_FALSE(parseText(objectsAroundArray(deck::maxJsonDepth)));
    // Far beyond the limit, unbalanced or balanced, without running out of stack.
    EXPECT_FALSE(parseText(std::string(100000, '[')));
    EXPECT_FALSE(parseText(nested(100000)));
    EXPECT_FALSE(parseText(objectsAroundArray(100000)));
}

TEST(ParseJson, RefusesNumbersOutOfRangeAndBrokenTextWithoutThrowing) {
    for (const char* text : {"[1e400]", "{\"a\":-1e400}", "1e400", "", " ", "{", "{\"a\":1}x", "[1,]", "{\"a\" 1}",
                             "\"\xff\"", "[\"\xc3\"]"})
        EXPECT_FALSE(parseText(text)) << text;
}

TEST(ParseJson, AcceptsAnyTopLevelValueAndTrailingWhiteSpace) {
    EXPECT_EQ(*parseText("3"), deck::Json(3));
    EXPECT_EQ(*parseText("\"x\""), deck::Json("x"));
    EXPECT_EQ(*parseText("null"), deck::Json(nullptr));
    // A line that ended in CR LF reaches the parser with its CR.
    EXPECT_EQ(*parseText("{\"id\":1}\r"), (deck::Json{{"id", 1}}));
    // A number too big for 64 bits is read as a double, not refused.
    EXPECT_TRUE(parseText("[123123123123123123123123123123]")->at(0).is_number_float());
}

// With a key given twice the library keeps the last value.
TEST(ParseJson, DuplicateKeysKeepTheLastValue) {
    auto value = parseText("{\"a\":1,\"b\":2,\"a\":3}");
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, (deck::Json{{"a", 3}, {"b", 2}}));
}

namespace {

// The value of a member as it was written, for ids that must come back so.
TEST(MemberText, GivesTheLastMemberAsWrittenWithoutWhiteSpace) {
    struct Case {
        std::string object;
        std::optional<std::string> id;
    };
    const Case cases[] = {
        {R"({"id":123456789012345678901234567890})", "123456789012345678901234567890"},
        {R"({ "script" : "x" , "id" : [ 1 , 2.50 , -0 ] })", "[1,2.50,-0]"},
        {"{\"id\":\r\n{\"a b\" :\t\"c d\"}}", R"({"a b":"c d"})"},
        {R"({"id":"a\"}\\","x":1})", R"("a\"}\\")"},
        {R"({"id":"caf\u00e9"})", R"("caf\u00e9")"},
        {R"({"id":1,"id":true})", "true"},
        {R"({"\u0069d":null,"i":2})", "null"},
        {"\xef\xbb\xbf{\"id\":7}", "7"},
        {R"({"ids":1,"i":2,"x":{"id":3}})", std::nullopt},
        {"{}", std::nullopt},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(parseText(c.object)) << c.object;
        EXPECT_EQ(deck::memberText(c.object, "id"), c.id) << c.object;
    }
}

}  // namespace

namespace {

// Memory is bounded while parsing: a short text of many small values that
// would take far more than its length is refused; a long text is not.
TEST(ParseJson, RefusesAValueThatWouldTakeTooMuchMemory) {
    std::string objects = "[{}";
    for (int i = 1; i < 2000000; ++i) objects += ",{}";
    objects += "]";
    EXPECT_FALSE(parseText(objects));
    std::size_t memory = 0;
    const std::string text = "[\"" + std::string(20 << 20, 'x') + "\",1]";
    ASSERT_TRUE(parseJson(text.data(), text.size(), &memory));
    EXPECT_GE(memory, text.size());
    EXPECT_LT(memory, 2 * text.size());
}

}  // namespace

// The piecewise writer against the serialiser it stands in for: the same
// bytes for every kind of value, and nothing where compactText refuses.
TEST(JsonText, WritesWhatCompactTextWrites) {
    const double numbers[] = {0.0,
                              -0.0,
                              1.5,
                              400.0,
                              -2.0,
                              0.1,
                              1e21,
                              1e-7,
                              1e300,
                              5e-324,
                              1.7976931348623157e308,
                              123456789.123,
                              1798761604028.0037};
    const std::string texts[] = {
        "", "plain", "quote \" and \\ back", "\b\f\n\r\t", "\x01\x1f\x7f", "é 😀 ünïcode", std::string("nul\0in", 6)};
    for (double n : numbers) {
        deck::JsonText out;
        deck::openArray(out);
        deck::nextElement(out);
        deck::writeNumber(out, n);
        deck::closeArray(out);
        EXPECT_EQ(deck::finishText(out), deck::compactText(deck::Json::array({n}))) << n;
    }
    for (const std::string& text : texts) {
        deck::JsonText out;
        deck::openObject(out);
        deck::writeKey(out, text);
        deck::writeString(out, text);
        deck::closeObject(out);
        EXPECT_EQ(deck::finishText(out), deck::compactText(deck::Json{{text, text}})) << text;
    }
    deck::JsonText out;
    deck::openObject(out);
    deck::writeKey(out, "a");
    deck::openArray(out);
    for (std::int64_t i : {std::numeric_limits<std::int64_t>::min(), std::int64_t{-1}, std::int64_t{0}}) {
        deck::nextElement(out);
        deck::writeInteger(out, i);
    }
    deck::nextElement(out);
    deck::writeUnsigned(out, std::numeric_limits<std::uint64_t>::max());
    deck::nextElement(out);
    deck::openObject(out);
    deck::closeObject(out);
    deck::nextElement(out);
    deck::openArray(out);
    deck::closeArray(out);
    deck::closeArray(out);
    deck::writeKey(out, "b");
    deck::writeBool(out, false);
    deck::writeKey(out, "c");
    deck::writeNull(out);
    deck::closeObject(out);
    const deck::Json same = {{"a",
                              {std::numeric_limits<std::int64_t>::min(), -1, 0,
                               std::numeric_limits<std::uint64_t>::max(), deck::Json::object(), deck::Json::array()}},
                             {"b", false},
                             {"c", nullptr}};
    EXPECT_EQ(deck::finishText(out), deck::compactText(same));
}

TEST(JsonText, ANonFiniteNumberOrTextNotUtf8SpoilsTheWholeText) {
    const std::vector<std::function<void(deck::JsonText&)>> spoilers = {
        [](deck::JsonText& out) { deck::writeNumber(out, std::numeric_limits<double>::infinity()); },
        [](deck::JsonText& out) { deck::writeNumber(out, std::nan("")); },
        [](deck::JsonText& out) { deck::writeString(out, "\xff"); },
        [](deck::JsonText& out) { deck::writeString(out, "\xc0\xaf"); },      // overlong
        [](deck::JsonText& out) { deck::writeString(out, "\xed\xa0\x80"); },  // surrogate
        [](deck::JsonText& out) { deck::writeString(out, "cut \xe2\x82"); },
    };
    for (const auto& spoil : spoilers) {
        deck::JsonText out;
        deck::openArray(out);
        deck::nextElement(out);
        spoil(out);
        deck::nextElement(out);
        deck::writeString(out, "after");
        deck::closeArray(out);
        EXPECT_EQ(deck::finishText(out), std::nullopt) << out.text;
    }
}
