// platform/unicode.h over ICU.
#include "platform/unicode.h"

#include <cstdint>

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>

namespace sys {

// Gives the NFC form. "e" followed by U+0301, for example, comes back as the single U+00E9. The
// result is empty when ICU cannot supply its normalizer or reports an error.
std::optional<std::string> unicodeComposed(std::string_view utf8) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::nullopt;
    std::string out;
    // The size is only a capacity hint; `out` still grows if needed.
    icu::StringByteSink<std::string> sink(&out, static_cast<std::int32_t>(utf8.size()));
    nfc->normalizeUTF8(0, icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())), sink, nullptr, status);
    if (U_FAILURE(status)) return std::nullopt;
    return out;
}

// 0 for a base letter, 230 for U+0301.
int unicodeCombiningClass(char32_t c) { return u_getCombiningClass(static_cast<UChar32>(c)); }

bool unicodeIsWhiteSpace(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

// True for characters such as U+200D, which normally have no visible shape.
bool unicodeIsDefaultIgnorable(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

}  // namespace sys
