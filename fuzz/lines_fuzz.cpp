// The line cutter and the one parse step for outside input, with the compact
// and canonical texts of what parses. The bytes are cut whole, one byte at a
// time and in pieces whose sizes the input itself chooses; every way must
// give the same lines, none holding a line feed, and leave the same bytes
// pending; and so again under a bound on a line's length that the input
// chooses, small enough for the fuzzer to pass. Every line then goes through the parse step: what parses and is
// an object or an array writes back as one line that parses to the same
// value and writes the same text again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/channel.h"
#include "common/json.h"
#include "fuzz/check.h"

namespace {

using deck::Json;

struct Cut {
    std::vector<std::string> lines;
    std::string pending;
    bool overlong = false;
    bool operator==(const Cut&) const = default;
};

Cut cutInPieces(std::string_view bytes, const std::vector<std::size_t>& sizes, std::size_t maxLine) {
    deck::PendingInput pending;
    Cut cut;
    std::size_t at = 0, k = 0;
    while (at < bytes.size()) {
        std::size_t n = sizes.empty() ? bytes.size() : sizes[k++ % sizes.size()];
        if (n > bytes.size() - at) n = bytes.size() - at;
        for (auto& line : deck::cutLines(pending, bytes.substr(at, n), maxLine)) cut.lines.push_back(std::move(line));
        FUZZ_CHECK(pending.bytes.size() <= maxLine);
        at += n;
    }
    cut.pending = pending.bytes;
    cut.overlong = pending.overlong;
    return cut;
}

// What cutting must give under a line bound: the lines no longer than it,
// and the unfinished tail unless it is longer.
Cut expectedCut(std::string_view bytes, std::size_t maxLine) {
    Cut cut;
    std::size_t start = 0;
    for (std::size_t lf = bytes.find('\n'); lf != std::string_view::npos; lf = bytes.find('\n', start)) {
        if (lf - start <= maxLine) cut.lines.emplace_back(bytes.substr(start, lf - start));
        start = lf + 1;
    }
    std::string_view tail = bytes.substr(start);
    if (tail.size() > maxLine)
        cut.overlong = true;
    else
        cut.pending = tail;
    return cut;
}

// Piece sizes from 1 to 16, one per input byte, so that the fuzzer steers
// where the cuts fall.
std::vector<std::size_t> sizesFrom(std::string_view bytes) {
    std::vector<std::size_t> sizes;
    for (char c : bytes.substr(0, 64)) sizes.push_back(1 + (static_cast<unsigned char>(c) & 0x0Fu));
    return sizes;
}

int depthOf(const Json& value) {
    int deepest = 0;
    if (value.is_array() || value.is_object())
        for (const auto& item : value) deepest = std::max(deepest, depthOf(item));
    return value.is_array() || value.is_object() ? deepest + 1 : 0;
}

// No control character at all (the writer escapes them inside texts, line
// feeds included) and no white space between tokens.
bool isOneCompactLine(std::string_view text) {
    bool inText = false, escaped = false;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20) return false;
        if (inText) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inText = false;
        } else if (c == '"') {
            inText = true;
        } else if (c == ' ') {
            return false;
        }
    }
    return !inText;
}

void checkLine(const std::string& line) {
    FUZZ_CHECK(line.find('\n') == std::string::npos);
    std::optional<Json> value = deck::parseJson(line.data(), line.size());
    if (!value) return;
    FUZZ_CHECK(!value->is_discarded());
    FUZZ_CHECK(depthOf(*value) <= deck::maxJsonDepth);
    FUZZ_CHECK(line.find('\0') == std::string::npos);

    std::optional<std::string> compact = deck::compactText(*value);
    std::optional<std::string> canonical = deck::canonicalText(*value);
    // Only objects and arrays are messages; any other parsed value is
    // refused by both writers alike.
    const bool message = value->is_object() || value->is_array();
    FUZZ_CHECK(compact.has_value() == message);
    FUZZ_CHECK(canonical.has_value() == message);
    if (!message) return;

    FUZZ_CHECK(isOneCompactLine(*compact));
    FUZZ_CHECK(isOneCompactLine(*canonical));
    std::optional<Json> again = deck::parseJson(compact->data(), compact->size());
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == *value);
    FUZZ_CHECK(deck::compactText(*again) == compact);
    FUZZ_CHECK(deck::canonicalText(*again) == canonical);
    std::optional<Json> fromCanonical = deck::parseJson(canonical->data(), canonical->size());
    FUZZ_CHECK(fromCanonical.has_value() && *fromCanonical == *value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const std::size_t unbounded = bytes.size() + 1;
    const Cut whole = cutInPieces(bytes, {}, unbounded);
    const Cut single = cutInPieces(bytes, {1}, unbounded);
    const Cut steered = cutInPieces(bytes, sizesFrom(bytes), unbounded);
    FUZZ_CHECK(single == whole);
    FUZZ_CHECK(steered == whole);

    // Under a bound on a line's length that the input chooses (so that the
    // fuzzer reaches it), every way of cutting drops the same long lines.
    if (!bytes.empty()) {
        const std::size_t maxLine = static_cast<unsigned char>(bytes[0]) % 80;
        const Cut expected = expectedCut(bytes, maxLine);
        FUZZ_CHECK(cutInPieces(bytes, {}, maxLine) == expected);
        FUZZ_CHECK(cutInPieces(bytes, {1}, maxLine) == expected);
        FUZZ_CHECK(cutInPieces(bytes, sizesFrom(bytes), maxLine) == expected);
    }

    // The lines and what stays pending are the input again, line feeds aside.
    std::string joined;
    for (const std::string& line : whole.lines) joined += line + '\n';
    joined += whole.pending;
    FUZZ_CHECK(joined == bytes);
    FUZZ_CHECK(whole.pending.find('\n') == std::string::npos);

    for (const std::string& line : whole.lines) checkLine(line);
    // The unfinished last line too: the parse step meets all kinds of bytes.
    checkLine(whole.pending);
    return 0;
}
