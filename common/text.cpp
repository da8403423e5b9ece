#include "common/text.h"

#include <limits>
#include <string>

#include "platform/unicode.h"

namespace deck {

namespace {

bool isAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// One step through UTF-8: the code point at `i` and its length, or, where
// the bytes are ill-formed, U+FFFD standing for the longest start of a
// well-formed sequence found there (at least one byte), as Unicode
// recommends for replacement.
struct Decoded {
    char32_t c;
    std::size_t length;
    bool valid;
};

Decoded decode(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) return {lead, 1, true};
    // The first continuation byte's range is narrower after some leads:
    // no overlong forms, no surrogates, nothing past U+10FFFF.
    std::size_t trail = 0;
    unsigned char low = 0x80, high = 0xbf;
    char32_t c = 0;
    if (lead >= 0xc2 && lead <= 0xdf) {
        trail = 1;
        c = lead & 0x1fu;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        trail = 2;
        c = lead & 0x0fu;
        if (lead == 0xe0) low = 0xa0;
        if (lead == 0xed) high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        trail = 3;
        c = lead & 0x07u;
        if (lead == 0xf0) low = 0x90;
        if (lead == 0xf4) high = 0x8f;
    } else {
        return {0xfffd, 1, false};
    }
    for (std::size_t k = 1; k <= trail; ++k) {
        if (i + k >= text.size() || byte(i + k) < low || byte(i + k) > high) return {0xfffd, k, false};
        c = (c << 6) | (byte(i + k) & 0x3fu);
        low = 0x80;
        high = 0xbf;
    }
    return {c, trail + 1, true};
}

void append(std::string& out, char32_t c) {
    const auto put = [&](char32_t bits) { out.push_back(static_cast<char>(bits)); };
    if (c < 0x80) {
        put(c);
    } else if (c < 0x800) {
        put(0xc0 | (c >> 6));
        put(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        put(0xe0 | (c >> 12));
        put(0x80 | ((c >> 6) & 0x3f));
        put(0x80 | (c & 0x3f));
    } else {
        put(0xf0 | (c >> 18));
        put(0x80 | ((c >> 12) & 0x3f));
        put(0x80 | ((c >> 6) & 0x3f));
        put(0x80 | (c & 0x3f));
    }
}

// The text in NFC, or none when it is not valid UTF-8 (then only the same
// bytes are equal to it).
std::optional<std::string> composed(std::string_view text) {
    if (!isValidUtf8(text)) return std::nullopt;
    return sys::unicodeComposed(text);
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
    if (!nt->starts_with(*np)) return false;
    // "x" does not begin "x" followed by a combining mark: the match must end
    // where a new character starts, not inside a combining sequence. The
    // empty prefix ends at the start, which is one even before a mark.
    const std::size_t end = np->size();
    return end == 0 || end == nt->size() || sys::unicodeCombiningClass(decode(*nt, end).c) == 0;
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
    std::string out;
    bool gap = false;
    for (std::size_t i = 0; i < text.size();) {
        const Decoded d = decode(text, i);
        i += d.length;
        if (sys::unicodeIsWhiteSpace(d.c)) {
            gap = !out.empty();
            continue;
        }
        if (gap) out.push_back(' ');
        gap = false;
        append(out, d.c);
    }
    return out;
}

bool hasVisibleCharacter(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const Decoded d = decode(text, i);
        i += d.length;
        // Control characters (Cc) are a closed set: U+0000-001F, U+007F-009F.
        const bool control = d.c < 0x20 || (d.c >= 0x7f && d.c <= 0x9f);
        const bool blank = control || sys::unicodeIsWhiteSpace(d.c) || sys::unicodeIsDefaultIgnorable(d.c) ||
                           d.c == 0x2800;
        if (!blank) return true;
    }
    return false;
}

std::string repairUtf8(std::string_view text) {
    if (isValidUtf8(text)) return std::string(text);
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const Decoded d = decode(text, i);
        append(out, d.c);
        i += d.length;
    }
    return out;
}

bool isValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const Decoded d = decode(text, i);
        if (!d.valid) return false;
        i += d.length;
    }
    return true;
}

}  // namespace deck
