// The text rules on arbitrary bytes, valid UTF-8 or not: deckthreads' `bare`
// and `squash`, equality and begins-with under canonical equivalence, and
// the strict decimal integer reading. The input is two texts separated by
// the first NUL byte (the second empty without one).
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "common/text.h"
#include "deckthreads/deckthreads.h"
#include "fuzz/check.h"

namespace {

bool isUtf8(std::string_view bytes) {
    std::int32_t i = 0;
    const auto n = static_cast<std::int32_t>(bytes.size());
    while (i < n) {
        UChar32 c;
        U8_NEXT(reinterpret_cast<const std::uint8_t*>(bytes.data()), i, n, c);
        if (c < 0) return false;
    }
    return true;
}

// The text in the given normal form (valid UTF-8 only).
std::string normalized(std::string_view text, bool decompose) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* form = decompose ? icu::Normalizer2::getNFDInstance(status)
                                             : icu::Normalizer2::getNFCInstance(status);
    FUZZ_CHECK(U_SUCCESS(status));
    icu::UnicodeString out = form->normalize(icu::UnicodeString::fromUTF8(text), status);
    FUZZ_CHECK(U_SUCCESS(status));
    std::string utf8;
    out.toUTF8String(utf8);
    return utf8;
}

void checkEquivalence(const std::string& a, const std::string& b) {
    FUZZ_CHECK(deck::textEqual(a, a));
    FUZZ_CHECK(deck::textEqual(a, b) == deck::textEqual(b, a));
    FUZZ_CHECK(deck::textBeginsWith(a, a));
    FUZZ_CHECK(deck::textBeginsWith(a, ""));
    if (deck::textEqual(a, b)) FUZZ_CHECK(deck::textBeginsWith(a, b) && deck::textBeginsWith(b, a));
    // Bytes begin with their own first bytes, as long as both are plain
    // ASCII (elsewhere a cut may fall inside a character or before a mark).
    const std::string head = a.substr(0, a.size() / 2);
    bool ascii = true;
    for (char c : a) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) FUZZ_CHECK(deck::textBeginsWith(a, head));

    if (!isUtf8(a)) return;
    // Composed and decomposed forms are equal to the text and to each other.
    const std::string nfd = normalized(a, true), nfc = normalized(a, false);
    FUZZ_CHECK(deck::textEqual(a, nfd) && deck::textEqual(a, nfc) && deck::textEqual(nfd, nfc));
    FUZZ_CHECK(deck::textBeginsWith(a, nfd) && deck::textBeginsWith(nfc, a));
    if (isUtf8(b)) FUZZ_CHECK(deck::textEqual(a, b) == (normalized(b, false) == nfc));
}

// The reading as a plain rule: an optional sign, digits only, in range.
std::optional<std::int64_t> referenceInt64(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    // from_chars takes a "-" but no "+".
    std::string_view number = text[0] == '+' ? text.substr(1) : text;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return value;
}

bool isWhiteSpace(UChar32 c) { return u_isUWhiteSpace(c); }

void checkSquash(const std::string& text) {
    const std::string once = deckthreads::squash(text);
    FUZZ_CHECK(deckthreads::squash(once) == once);
    FUZZ_CHECK(isUtf8(once));
    // No white space but single spaces between words; none at either end.
    icu::UnicodeString wide = icu::UnicodeString::fromUTF8(once);
    for (std::int32_t i = 0; i < wide.length(); i = wide.moveIndex32(i, 1)) {
        const UChar32 c = wide.char32At(i);
        if (!isWhiteSpace(c)) continue;
        FUZZ_CHECK(c == u' ');
        FUZZ_CHECK(i > 0 && i + 1 < wide.length());
        FUZZ_CHECK(!isWhiteSpace(wide.char32At(i + 1)));
    }
    if (!isUtf8(text)) return;
    // Only white space goes: what is left of the text is all still there.
    auto withoutSpace = [](const std::string& s) {
        icu::UnicodeString in = icu::UnicodeString::fromUTF8(s), out;
        for (std::int32_t i = 0; i < in.length(); i = in.moveIndex32(i, 1))
            if (!isWhiteSpace(in.char32At(i))) out.append(in.char32At(i));
        std::string utf8;
        out.toUTF8String(utf8);
        return utf8;
    };
    FUZZ_CHECK(withoutSpace(once) == withoutSpace(text));
}

// Whether the text, with its letter case folded as the expression matches
// it, is one of the extensions.
bool isExtension(std::string_view text) {
    static const char* const extensions[] = {".ppt", ".pptx", ".pot", ".potx", ".pps", ".ppsx"};
    std::string folded;
    icu::UnicodeString::fromUTF8(text).foldCase().toUTF8String(folded);
    for (std::string_view ext : extensions)
        if (folded == ext) return true;
    return false;
}

// What the end anchor of the expression may stand before: the end of the
// text, or one line terminator that ends it (as the platform's regular
// expressions read "$").
const char* const lineEnds[] = {"", "\n", "\r", "\r\n", "\v", "\f", "\u0085", "\u2028", "\u2029"};

void checkBare(const std::string& title) {
    const std::string result = deckthreads::bare(title);
    FUZZ_CHECK(isUtf8(result));
    if (!isUtf8(title)) return;
    if (result == title) {
        for (std::size_t n : {std::size_t{4}, std::size_t{5}})
            FUZZ_CHECK(title.size() < n || !isExtension(std::string_view(title).substr(title.size() - n)));
        return;
    }
    // Exactly one extension went, from the end.
    for (std::string_view end : lineEnds) {
        if (!title.ends_with(end) || !result.ends_with(end)) continue;
        const std::string_view kept = std::string_view(result).substr(0, result.size() - end.size());
        if (!title.starts_with(kept) || title.size() <= kept.size() + end.size()) continue;
        const std::string_view taken = std::string_view(title).substr(kept.size(),
                                                                      title.size() - kept.size() - end.size());
        if (isExtension(taken)) return;
    }
    FUZZ_CHECK(false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = bytes.find('\0');
    const std::string a(bytes.substr(0, nul));
    const std::string b(nul == std::string_view::npos ? std::string_view() : bytes.substr(nul + 1));

    checkEquivalence(a, b);
    checkEquivalence(b, a);
    checkSquash(a);
    checkBare(a);
    FUZZ_CHECK(deck::parseDecimalInt64(a) == referenceInt64(a));
    FUZZ_CHECK(deck::parseDecimalInt64(b) == referenceInt64(b));
    return 0;
}
