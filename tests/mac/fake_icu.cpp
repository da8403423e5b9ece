/*
 * Answers normalisation and character-property questions through ICU, with only standard types in
 * its interface; composed() and decomposed() share normalized(), which picks the NFC or NFD form
 * and converts from UTF-8 to UTF-16 and back.
 */
#include "tests/mac/fake_icu.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace fakeicu {
namespace {

std::string normalized(const std::string& utf8, bool compose) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* form = compose ? icu::Normalizer2::getNFCInstance(status)
                                           : icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString out = form->normalize(icu::UnicodeString::fromUTF8(utf8), status);
    std::string result;
    // On failure the result stays empty, so the caller gets an empty string and no error code.
    if (U_SUCCESS(status)) out.toUTF8String(result);
    return result;
}

}  // namespace

std::string composed(const std::string& utf8) { return normalized(utf8, true); }
std::string decomposed(const std::string& utf8) { return normalized(utf8, false); }
int combiningClass(std::int32_t c) { return u_getCombiningClass(c); }
bool isWhiteSpace(std::int32_t c) { return u_isUWhiteSpace(c); }
bool isDefaultIgnorable(std::int32_t c) { return u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT); }

}  // namespace fakeicu
