// The scenario JSON helpers (see jsonread.h).
#include "platform/sim/scenario/jsonread.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace sim {

using nlohmann::json;

namespace {

// The text with its control characters (a NUL, a line feed) as \uXXXX
// escapes, so that a refusal stays one whole line on standard error.
std::string printable(const std::string& text) {
    std::string out;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c != 0x7f) {
            out.push_back(ch);
            continue;
        }
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04x", c);
        out += escape;
    }
    return out;
}

}  // namespace

ScenarioError::ScenarioError(std::string where_, std::string fault_)
    : std::runtime_error(printable(where_) + ": " + printable(fault_)), where(std::move(where_)),
      fault(std::move(fault_)) {}

void refuse(const At& at, const std::string& fault) { throw ScenarioError(at.path, fault); }

At member(const At& object, const char* key) {
    if (!object.value.is_object() || !object.value.contains(key))
        refuse(object, std::string("\"") + key + "\" is missing");
    return {object.value[key], object.path.empty() ? key : object.path + "." + key};
}

At item(const At& list, std::size_t index) {
    return {list.value[index], list.path + "[" + std::to_string(index) + "]"};
}

bool has(const At& object, const char* key) { return object.value.is_object() && object.value.contains(key); }

void objectWith(const At& at, const std::vector<const char*>& keys) {
    if (!at.value.is_object()) refuse(at, "must be an object");
    for (const auto& [key, value] : at.value.items()) {
        bool known = false;
        for (const char* k : keys) known = known || key == k;
        if (!known) refuse({value, at.path.empty() ? key : at.path + "." + key}, "unknown key");
    }
}

void listOf(const At& at) {
    if (!at.value.is_array()) refuse(at, "must be a list");
}

double number(const At& at) {
    if (!at.value.is_number()) refuse(at, "must be a number");
    double d = at.value.get<double>();
    if (!std::isfinite(d)) refuse(at, "must be a finite number");
    return d;
}

std::int64_t whole(const At& at, std::int64_t low, std::int64_t high) {
    const json& v = at.value;
    auto range = [&] { return "must be a whole number from " + std::to_string(low) + " to " + std::to_string(high); };
    if (!v.is_number_integer()) refuse(at, range());
    // A value beyond the signed 64-bit range arrives unsigned; never wrap it.
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(high)) refuse(at, range());
    std::int64_t n = v.get<std::int64_t>();
    if (n < low || n > high) refuse(at, range());
    return n;
}

bool flag(const At& at) {
    if (!at.value.is_boolean()) refuse(at, "must be true or false");
    return at.value.get<bool>();
}

std::string text(const At& at) {
    if (!at.value.is_string()) refuse(at, "must be a text");
    return at.value.get<std::string>();
}

double seconds(const At& at) {
    if (!at.value.is_number() || !(at.value.get<double>() >= 0) || !std::isfinite(at.value.get<double>()))
        refuse(at, "must be a number of seconds, 0 or more");
    return at.value.get<double>();
}

sys::Rect rect(const At& at) {
    objectWith(at, {"x", "y", "width", "height"});
    return {{requiredNumber(at, "x"), requiredNumber(at, "y")},
            {requiredNumber(at, "width"), requiredNumber(at, "height")}};
}

sys::Point point(const At& at) {
    objectWith(at, {"x", "y"});
    return {requiredNumber(at, "x"), requiredNumber(at, "y")};
}

double numberOr(const At& object, const char* key, double fallback) {
    return has(object, key) ? number(member(object, key)) : fallback;
}

double requiredNumber(const At& object, const char* key) { return number(member(object, key)); }

std::int64_t wholeOr(const At& object, const char* key, std::int64_t fallback, std::int64_t low, std::int64_t high) {
    return has(object, key) ? whole(member(object, key), low, high) : fallback;
}

bool flagOr(const At& object, const char* key, bool fallback) {
    return has(object, key) ? flag(member(object, key)) : fallback;
}

bool requiredFlag(const At& object, const char* key) { return flag(member(object, key)); }

std::string textOr(const At& object, const char* key, const std::string& fallback) {
    return has(object, key) ? text(member(object, key)) : fallback;
}

std::string requiredText(const At& object, const char* key) { return text(member(object, key)); }

double secondsOr(const At& object, const char* key, double fallback) {
    return has(object, key) ? seconds(member(object, key)) : fallback;
}

sys::Rect rectOr(const At& object, const char* key, sys::Rect fallback) {
    return has(object, key) ? rect(member(object, key)) : fallback;
}

namespace {

// "line L, column C" of the byte at `offset` (both counted from 1, in bytes).
std::string placeOf(std::string_view bytes, std::size_t offset) {
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < std::min(offset, bytes.size()); ++i) {
        if (bytes[i] == '\n')
            ++line, column = 1;
        else
            ++column;
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// What the parser cannot be trusted with, found in one pass before it runs:
// a NUL byte (the parser takes it for the end of the text and ignores the
// rest) and values nested deeper than maxNesting (everything that reads a
// value recurses).
void checkShape(std::string_view bytes) {
    int depth = 0;
    bool inText = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\0') throw ScenarioError(placeOf(bytes, i), "not valid JSON: a NUL byte");
        if (inText) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inText = false;
        } else if (c == '"') {
            inText = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxNesting)
                throw ScenarioError(placeOf(bytes, i),
                                    "nested too deep (" + std::to_string(maxNesting) + " levels at most)");
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
}

// Only notes where the parser gave up: the library throws some of its
// refusals (a number too large for a double) without their position.
struct FaultFinder : json::json_sax_t {
    std::size_t position = 0;
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t at, const std::string& token, const nlohmann::detail::exception&) override {
        // The first byte of the token at fault, counted from 1.
        position = at - std::min(at, token.size()) + 1;
        return false;
    }
};

// The library's own words, without its prefix and position.
std::string libraryWords(const std::string& message) {
    if (auto p = message.find("column "); p != std::string::npos) {
        if (auto colon = message.find(": ", p); colon != std::string::npos) return message.substr(colon + 2);
    }
    if (auto bracket = message.find("] "); bracket != std::string::npos) return message.substr(bracket + 2);
    return message;
}

}  // namespace

json parseScenarioText(std::string_view bytes) {
    checkShape(bytes);
    try {
        return json::parse(bytes);
    } catch (const json::exception& e) {
        std::size_t byte = 0;
        if (auto* syntax = dynamic_cast<const json::parse_error*>(&e)) {
            byte = syntax->byte;
        } else {
            FaultFinder finder;
            json::sax_parse(bytes, &finder);
            byte = finder.position;
        }
        // The byte the parser stopped at.
        throw ScenarioError(placeOf(bytes, byte == 0 ? 0 : byte - 1), "not valid JSON: " + libraryWords(e.what()));
    }
}

}  // namespace sim
