// Plain C++ values that cross the platform seam.
// Threads: plain values, owned by whoever holds them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace sys {

// Seconds: on the monotonic clock of sys::now() for durations and deadlines,
// or since 1970-01-01 00:00:00 UTC for a date read with sys::wallClock().
using Time = double;

// Earlier than any real clock reading, so that time elapsed since it is huge.
inline constexpr Time distantPast = -63113904000.0;

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    Point origin;
    Size size;
    bool operator==(const Rect&) const = default;
};

// A property-list value as the window server and the script runner hand them
// out: a missing or wrongly typed entry can be modelled exactly.
struct Value;
using Array = std::vector<Value>;
// Ordered by key; looked up by a C string without building a string.
using Dictionary = std::map<std::string, Value, std::less<>>;

struct Value {
    std::variant<std::monostate, bool, std::int64_t, double, std::string, Array, Dictionary> v;

    Value() = default;
    Value(bool b) : v(b) {}
    Value(int i) : v(std::int64_t{i}) {}
    Value(std::int64_t i) : v(i) {}
    Value(double d) : v(d) {}
    Value(const char* s) : v(std::string(s)) {}
    Value(std::string s) : v(std::move(s)) {}
    Value(Array a) : v(std::move(a)) {}
    Value(Dictionary d) : v(std::move(d)) {}

    bool isNone() const { return std::holds_alternative<std::monostate>(v); }
    const bool* boolean() const { return std::get_if<bool>(&v); }
    const std::int64_t* integer() const { return std::get_if<std::int64_t>(&v); }
    const double* real() const { return std::get_if<double>(&v); }
    const std::string* text() const { return std::get_if<std::string>(&v); }
    const Array* array() const { return std::get_if<Array>(&v); }
    const Dictionary* dictionary() const { return std::get_if<Dictionary>(&v); }
    // An integer or a real, as a double.
    std::optional<double> number() const {
        if (auto i = integer()) return static_cast<double>(*i);
        if (auto d = real()) return *d;
        return std::nullopt;
    }
};

}  // namespace sys
