// platform/unicode.h over what every Mac has: CoreFoundation's normalisation
// and the public character-property calls of the system's ICU (libicucore).
#include "platform/unicode.h"

#include <CoreFoundation/CoreFoundation.h>
#include <unicode/uchar.h>

#include "platform/mac/cf/cfref.h"

namespace sys {

std::optional<std::string> unicodeComposed(std::string_view utf8) {
    auto text = mac::CFRef<CFStringRef>::adopt(
        CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(utf8.data()),
                                static_cast<CFIndex>(utf8.size()), kCFStringEncodingUTF8, false));
    if (!text) return std::nullopt;
    auto composed = mac::CFRef<CFMutableStringRef>::adopt(
        CFStringCreateMutableCopy(kCFAllocatorDefault, 0, text.get()));
    if (!composed) return std::nullopt;
    CFStringNormalize(composed.get(), kCFStringNormalizationFormC);
    return mac::utf8(composed.get());
}

int unicodeCombiningClass(char32_t c) { return u_getCombiningClass(static_cast<UChar32>(c)); }

bool unicodeIsWhiteSpace(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; }

bool unicodeIsDefaultIgnorable(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT) != 0;
}

}  // namespace sys
