// The Unicode data the text rules need: canonical composition, canonical
// combining classes, and the White_Space and Default_Ignorable_Code_Point
// properties.
// Threads: any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sys {

// Well-formed UTF-8 text in Normalization Form C; nullopt when the platform
// cannot compose it.
std::optional<std::string> unicodeComposed(std::string_view utf8);

// The canonical combining class of a code point (0 for a starter).
int unicodeCombiningClass(char32_t c);

// Whether the code point has the White_Space property.
bool unicodeIsWhiteSpace(char32_t c);

// Whether the code point has the Default_Ignorable_Code_Point property
// (shown as nothing where it is not supported: U+200B, U+2060, U+FEFF...).
bool unicodeIsDefaultIgnorable(char32_t c);

}  // namespace sys
