// Text rules: equality and begins-with under canonical equivalence, white
// space collapsed, UTF-8 checked and repaired, and the strict decimal integer
// reading. The Unicode data they need comes from the platform
// (platform/unicode.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace deck {

// Exact equality of Unicode text under canonical equivalence (composed and
// decomposed forms are equal); letter case counts.
bool textEqual(std::string_view a, std::string_view b);

// Whether `text` begins with `prefix`, compared as textEqual compares.
bool textBeginsWith(std::string_view text, std::string_view prefix);

// Runs of Unicode white space collapsed to one space, leading and trailing
// ones dropped; ill-formed bytes read as U+FFFD.
std::string squashWhitespace(std::string_view text);

// Whether the text shows anything: a character that is not white space, not
// a default-ignorable code point (zero-width spaces and joiners, direction
// marks, fillers), not a control character and not a blank pattern (U+2800).
bool hasVisibleCharacter(std::string_view text);

// The text with each ill-formed UTF-8 sequence replaced by U+FFFD.
std::string repairUtf8(std::string_view text);

// Whether the bytes are well-formed UTF-8.
bool isValidUtf8(std::string_view text);

// An optional "+" or "-" followed by one or more ASCII digits and nothing
// else, within the signed 64-bit range; nullopt otherwise.
std::optional<std::int64_t> parseDecimalInt64(std::string_view text);

}  // namespace deck
