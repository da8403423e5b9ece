// JSON values and the one parse step that every program uses on outside input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/json_fwd.h"

namespace deck {

// Deepest nesting of arrays and objects that a parsed value may have. The
// platform's own parser takes 500 levels; deeper values are refused while
// parsing, because writing or copying a very deep value exhausts the stack.
inline constexpr int maxJsonDepth = 512;

// The most memory that a parsed value may take, as parseJson estimates it
// (a few dozen bytes per value, container and key, plus their texts): a text
// that would take more is refused while parsing. A line of real requests or
// commands takes about its own length; one of nothing but empty objects
// takes some thirty times its length, the most of any shape.
inline constexpr std::size_t maxParsedBytes = std::size_t{128} << 20;

// Parses one JSON text from its bytes. Refuses (nullopt) anything that is not
// one complete JSON text: invalid syntax or UTF-8, a NUL byte anywhere,
// nesting deeper than maxJsonDepth, numbers out of range, a value that would
// take more than maxParsedBytes. Never throws; time and memory are linear in
// the size. `memory`, when given, receives the estimate of what the value
// takes; `outOfMemory`, when given, tells a text refused because memory ran
// out while parsing it (which says nothing of whether it is JSON) from one
// refused for what it holds.
std::optional<Json> parseJson(const char* data, std::size_t size, std::size_t* memory = nullptr,
                              bool* outOfMemory = nullptr);

// The value of the last member named `key` of a JSON object as it is written
// in `text`, white space between its tokens left out, or nullopt when the
// object has no such member. `text` must be one that parseJson takes as an
// object. Numbers keep their own spelling, so an integer beyond 64 bits
// comes out as it went in.
std::optional<std::string> memberText(std::string_view text, std::string_view key);

// Compact JSON text written piece by piece, byte for byte as compactText
// writes the same value, for the lines sent many times a second: no value is
// built first. Each object's keys go in ascending byte order, as the
// library keeps them. A non-finite number or a text that is not UTF-8
// spoils the whole text, as compactText refuses a value that holds one.
struct JsonText {
    std::string text;
    bool ok = true;
    bool first = true;  // nothing written yet in the innermost container
};

void openObject(JsonText& out);
void closeObject(JsonText& out);
void openArray(JsonText& out);
void closeArray(JsonText& out);
// Before each member of an object: its key; before each element of an array.
void writeKey(JsonText& out, std::string_view key);
void nextElement(JsonText& out);
void writeNumber(JsonText& out, double value);
void writeInteger(JsonText& out, std::int64_t value);
void writeUnsigned(JsonText& out, std::uint64_t value);
void writeBool(JsonText& out, bool value);
void writeNull(JsonText& out);
void writeString(JsonText& out, std::string_view value);
// The text, or none once spoilt.
std::optional<std::string> finishText(JsonText& out);
// Text known to be JSON as it stands (a line's fixed run of keys and
// punctuation between its values), appended as it is.
void writeFixed(JsonText& out, std::string_view text);

// Whether keys are in the order a line gives them: ascending by their bytes,
// as every object's keys are written. For the tables that drive a line's
// writer, checked where the table is built (static_assert).
constexpr bool keysAscending(std::initializer_list<std::string_view> keys) {
    for (auto key = keys.begin(); key != keys.end(); ++key)
        if (key != keys.begin() && !(*(key - 1) < *key)) return false;
    return true;
}

}  // namespace deck
