#include "common/text.h"

#include <limits>
#include <string>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

namespace deck {

namespace {

bool isAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// The text in NFC, or none when it is not valid UTF-8 (then only the same
// bytes are equal to it).
std::optional<icu::UnicodeString> composed(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    const auto size = static_cast<int32_t>(text.size());
    // A substitution character of U_SENTINEL makes ill-formed input an error.
    u_strFromUTF8WithSub(nullptr, 0, &length, text.data(), size, U_SENTINEL, nullptr, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
    icu::UnicodeString wide;
    status = U_ZERO_ERROR;
    UChar* buffer = wide.getBuffer(length + 1);
    u_strFromUTF8WithSub(buffer, length + 1, &length, text.data(), size, U_SENTINEL, nullptr, &status);
    wide.releaseBuffer(U_SUCCESS(status) ? length : 0);
    if (U_FAILURE(status)) return std::nullopt;

    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::nullopt;
    icu::UnicodeString out = nfc->normalize(wide, status);
    if (U_FAILURE(status)) return std::nullopt;
    return out;
}

}  // namespace

bool textEqual(std::string_view a, std::string_view b) {
    if (a == b) return true;
    if (isAscii(a) && isAscii(b)) return false;
    auto na = composed(a);
    auto nb = composed(b);
    return na && nb && *na == *nb;
}

bool textBeginsWith(std::string_view text, std::string_view prefix) {
    if (isAscii(text) && isAscii(prefix)) return text.substr(0, prefix.size()) == prefix;
    auto nt = composed(text);
    auto np = composed(prefix);
    if (!nt || !np) return text.substr(0, prefix.size()) == prefix;
    if (!nt->startsWith(*np)) return false;
    // "x" does not begin "x" followed by a combining mark: the match must end
    // where a new character starts, not inside a combining sequence. The
    // empty prefix ends at the start, which is one even before a mark.
    const int32_t end = np->length();
    return end == 0 || end == nt->length() || u_getCombiningClass(nt->char32At(end)) == 0;
}

std::optional<std::int64_t> parseDecimalInt64(std::string_view text) {
    bool negative = false;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return std::nullopt;
    // Accumulate the magnitude unsigned, so that the most negative value,
    // one more than the largest positive one, fits.
    const std::uint64_t limit = negative ? std::uint64_t{1} << 63
                                         : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    std::uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (magnitude > (limit - digit) / 10) return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    if (negative) return static_cast<std::int64_t>(0 - magnitude);
    return static_cast<std::int64_t>(magnitude);
}

std::string squashWhitespace(std::string_view text) {
    icu::UnicodeString input = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::UnicodeString out;
    bool gap = false;
    for (int32_t i = 0; i < input.length();) {
        UChar32 c = input.char32At(i);
        i += U16_LENGTH(c);
        if (u_isUWhiteSpace(c)) {
            gap = !out.isEmpty();
            continue;
        }
        if (gap) out.append(UChar(u' '));
        gap = false;
        out.append(c);
    }
    std::string result;
    out.toUTF8String(result);
    return result;
}

bool hasVisibleCharacter(std::string_view text) {
    icu::UnicodeString input = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    for (int32_t i = 0; i < input.length();) {
        const UChar32 c = input.char32At(i);
        i += U16_LENGTH(c);
        const bool blank = u_isUWhiteSpace(c) || u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) ||
                           u_charType(c) == U_CONTROL_CHAR || c == 0x2800;
        if (!blank) return true;
    }
    return false;
}

std::string repairUtf8(std::string_view text) {
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))).toUTF8String(out);
    return out;
}

bool isValidUtf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

}  // namespace deck
