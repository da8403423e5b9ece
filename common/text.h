// Text rules: equality and begins-with under canonical equivalence, and the
// strict decimal integer reading.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace deck {

// Exact equality of Unicode text under canonical equivalence (composed and
// decomposed forms are equal); letter case counts.
bool textEqual(std::string_view a, std::string_view b);

// Whether `text` begins with `prefix`, compared as textEqual compares.
bool textBeginsWith(std::string_view text, std::string_view prefix);

// An optional "+" or "-" followed by one or more ASCII digits and nothing
// else, within the signed 64-bit range; nullopt otherwise.
std::optional<std::int64_t> parseDecimalInt64(std::string_view text);

}  // namespace deck
