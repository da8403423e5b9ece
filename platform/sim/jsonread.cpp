// The scenario JSON helpers (see jsonread.h).
#include "platform/sim/jsonread.h"

#include <cmath>
#include <limits>

namespace sim {

using nlohmann::json;

// The base is built first, from copies of both strings, and only then are they moved into the
// members. what() thus carries the joined text, while where and fault keep the two parts
// separately.
ScenarioError::ScenarioError(std::string where_, std::string fault_)
    : std::runtime_error(where_ + ": " + fault_), where(std::move(where_)), fault(std::move(fault_)) {}

// Callers rely on this throwing: they use the value right after their check with no return in
// between.
void refuse(const At& at, const std::string& fault) { throw ScenarioError(at.path, fault); }

// Extends the path for later messages: key "x" in "windows[0]" becomes "windows[0].x", and at the
// root, where the path is empty, just "x". A missing key is reported at the object that lacks it.
// The test comes first because the library's operator[] does not refuse a missing key by itself.
At member(const At& object, const char* key) {
    if (!object.value.is_object() || !object.value.contains(key)) refuse(object, std::string("\"") + key + "\" is missing");
    return {object.value[key], object.path.empty() ? key : object.path + "." + key};
}

// Does no checking: the caller must have passed the list through listOf and keep the index below
// its size. Index 2 of "windows" gets the path "windows[2]".
At item(const At& list, std::size_t index) { return {list.value[index], list.path + "[" + std::to_string(index) + "]"}; }

// A key holding null counts as present, so the readers with a fallback refuse it instead of using
// the fallback.
bool has(const At& object, const char* key) { return object.value.is_object() && object.value.contains(key); }

// Turns a misspelt key into an error at its own path instead of silently ignoring it. Keys that
// are absent are not noticed here; member does that when they are read.
void objectWith(const At& at, std::initializer_list<const char*> keys) {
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

// Both bounds are inclusive. The test is on how the number is stored, so 3.0 and 1e3 are refused
// as floating-point even though their values are whole.
std::int64_t whole(const At& at, std::int64_t low, std::int64_t high) {
    const json& v = at.value;
    // A lambda, so the message is put together only when a value is refused.
    auto range = [&] {
        return "must be a whole number from " + std::to_string(low) + " to " + std::to_string(high);
    };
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
    // The type is tested first, because get<double> on a text would throw the library's own error,
    // without the path. Writing the comparison as !(x >= 0) also catches NaN, which x < 0 would
    // let through.
    if (!at.value.is_number() || !(at.value.get<double>() >= 0) || !std::isfinite(at.value.get<double>()))
        refuse(at, "must be a number of seconds, 0 or more");
    return at.value.get<double>();
}

// All four sides are required and any other key is refused. Signs are not checked, so a negative
// width passes.
sys::Rect rect(const At& at) {
    objectWith(at, {"x", "y", "width", "height"});
    return {{requiredNumber(at, "x"), requiredNumber(at, "y")},
            {requiredNumber(at, "width"), requiredNumber(at, "height")}};
}

sys::Point point(const At& at) {
    objectWith(at, {"x", "y"});
    return {requiredNumber(at, "x"), requiredNumber(at, "y")};
}

// The fallback stands in only for an absent key; a key that is present with the wrong type is
// still refused. The other readers ending in Or work the same way.
double numberOr(const At& object, const char* key, double fallback) {
    return has(object, key) ? number(member(object, key)) : fallback;
}

double requiredNumber(const At& object, const char* key) { return number(member(object, key)); }

// The range applies only to a value that was given. The fallback is returned unchecked, so a
// caller may pass one outside it, such as -1 with a range of 0 to 10, to recognise an absent key.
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

// Reports a syntax fault as a ScenarioError like any other, but with a line and column as its
// place, since no path exists before the text is parsed.
json parseScenarioText(const std::string& bytes) {
    try {
        return json::parse(bytes);
    } catch (const json::parse_error& e) {
        // The byte offset of the fault, as a line and a column (counted in
        // bytes, from 1).
        std::size_t end = std::min<std::size_t>(e.byte == 0 ? 0 : e.byte - 1, bytes.size());
        std::size_t line = 1, column = 1;
        for (std::size_t i = 0; i < end; ++i) {
            if (bytes[i] == '\n') ++line, column = 1;
            else ++column;
        }
        // The library's own words, without its prefix and position.
        std::string message = e.what();
        // When the message gives a position, everything up to the ": " after it goes; otherwise
        // only the bracketed prefix does. A message with neither form is kept whole.
        if (auto p = message.find("column "); p != std::string::npos) {
            if (auto colon = message.find(": ", p); colon != std::string::npos) message = message.substr(colon + 2);
        } else if (auto bracket = message.find("] "); bracket != std::string::npos) {
            message = message.substr(bracket + 2);
        }
        throw ScenarioError("line " + std::to_string(line) + ", column " + std::to_string(column),
                            "not valid JSON: " + message);
    }
}

}  // namespace sim
