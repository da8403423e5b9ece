// The Unicode answers the fake gives for CFStringNormalize and the system
// ICU's character properties: Debian's ICU, in a file of its own, since its
// headers and the shim's unicode/uchar.h cannot meet in one file.
#pragma once

#include <cstdint>
#include <string>

namespace fakeicu {

std::string composed(const std::string& utf8);    // NFC of well-formed UTF-8
std::string decomposed(const std::string& utf8);  // NFD
int combiningClass(std::int32_t c);
bool isWhiteSpace(std::int32_t c);
bool isDefaultIgnorable(std::int32_t c);

}  // namespace fakeicu
