#include "common/json.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "common/text.h"

namespace deck {

namespace {

// Builds the parsed value from the parser's events, as the library's own
// builder does, and refuses a container that would open deeper than
// maxJsonDepth at once, before the partial value grows any deeper. (The
// library's callback parser checks depth too, but looks through the whole
// enclosing container each time an inner one closes, which is quadratic in
// the number of containers side by side.)
struct Builder {
    Json& root;
    std::vector<Json*> open;  // the containers being filled, innermost last
    Json* member = nullptr;   // the innermost object's slot for the value after its key
    std::size_t memory = 0;   // what the value takes so far, estimated

    // Counts `bytes` more; false once the value would take too much.
    bool take(std::size_t bytes) {
        memory += bytes;
        return memory <= maxParsedBytes;
    }

    template <class Value>
    Json* put(Value&& value) {
        if (open.empty()) {
            root = Json(std::forward<Value>(value));
            return &root;
        }
        Json& parent = *open.back();
        if (parent.is_array()) {
            auto& items = parent.get_ref<Json::array_t&>();
            items.emplace_back(std::forward<Value>(value));
            return &items.back();
        }
        // A key given twice: the last value counts.
        *member = Json(std::forward<Value>(value));
        return member;
    }
    bool opening(Json container) {
        if (open.size() >= static_cast<std::size_t>(maxJsonDepth) || !take(valueBytes + containerBytes)) return false;
        open.push_back(put(std::move(container)));
        return true;
    }
    template <class Value>
    bool scalar(Value&& value) {
        if (!take(valueBytes)) return false;
        put(std::forward<Value>(value));
        return true;
    }

    // The estimate: a value's own place, a container's or a text's block,
    // a key's place in its object.
    static constexpr std::size_t valueBytes = sizeof(Json);
    static constexpr std::size_t containerBytes = 64;
    static constexpr std::size_t textBytes = 32;
    static constexpr std::size_t memberBytes = 96;

    bool null() { return scalar(nullptr); }
    bool boolean(bool value) { return scalar(value); }
    bool number_integer(Json::number_integer_t value) { return scalar(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return scalar(value); }
    bool number_float(Json::number_float_t value, const Json::string_t&) { return scalar(value); }
    bool string(Json::string_t& value) { return take(textBytes + value.size()) && scalar(std::move(value)); }
    bool binary(Json::binary_t&) { return false; }
    bool start_object(std::size_t) { return opening(Json::object()); }
    bool key(Json::string_t& name) {
        if (!take(memberBytes + name.size())) return false;
        member = &open.back()->get_ref<Json::object_t&>()[std::move(name)];
        return true;
    }
    bool end_object() { return open.pop_back(), true; }
    bool start_array(std::size_t) { return opening(Json::array()); }
    bool end_array() { return open.pop_back(), true; }
    // Invalid syntax or UTF-8, a number out of range (1e400), input after
    // the value.
    bool parse_error(std::size_t, const std::string&, const Json::exception&) { return false; }
};

// Past the string that starts at `at` (its opening quote).
std::size_t skipString(std::string_view text, std::size_t at) {
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        if (text[i] == '\\')
            ++i;
        else if (text[i] == '"')
            return i + 1;
    }
    return text.size();
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::size_t skipSpace(std::string_view text, std::size_t at) {
    while (at < text.size() && isSpace(text[at])) ++at;
    return at;
}

// Past the value that starts at `at`, in text already known to be JSON.
std::size_t skipValue(std::string_view text, std::size_t at) {
    if (at >= text.size()) return at;
    if (text[at] == '"') return skipString(text, at);
    if (text[at] == '{' || text[at] == '[') {
        std::size_t depth = 0;
        for (std::size_t i = at; i < text.size();) {
            char c = text[i];
            if (c == '"') {
                i = skipString(text, i);
                continue;
            }
            if (c == '{' || c == '[') ++depth;
            if ((c == '}' || c == ']') && --depth == 0) return i + 1;
            ++i;
        }
        return text.size();
    }
    while (at < text.size() && !isSpace(text[at]) && text[at] != ',' && text[at] != '}' && text[at] != ']') ++at;
    return at;
}

// The text without white space outside its strings.
std::string withoutSpace(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '"') {
            std::size_t end = skipString(text, i);
            out.append(text.substr(i, end - i));
            i = end;
        } else {
            if (!isSpace(text[i])) out.push_back(text[i]);
            ++i;
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> memberText(std::string_view text, std::string_view key) {
    // The parser takes a UTF-8 byte-order mark before the value.
    if (text.substr(0, 3) == "\xef\xbb\xbf") text.remove_prefix(3);
    std::size_t at = skipSpace(text, 0);
    if (at >= text.size() || text[at] != '{') return std::nullopt;
    std::optional<std::string_view> found;
    at = skipSpace(text, at + 1);
    while (at < text.size() && text[at] == '"') {
        const std::size_t keyEnd = skipString(text, at);
        const std::string_view written = text.substr(at, keyEnd - at);
        // A key with escapes ("\u0069d") is compared by what it spells.
        bool same = written.size() == key.size() + 2 && written.substr(1, key.size()) == key;
        if (!same && written.find('\\') != std::string_view::npos) {
            auto spelled = parseJson(written.data(), written.size());
            same = spelled && spelled->is_string() && spelled->get_ref<const std::string&>() == key;
        }
        at = skipSpace(text, skipSpace(text, keyEnd) + 1);  // past the colon
        const std::size_t valueEnd = skipValue(text, at);
        if (same) found = text.substr(at, valueEnd - at);
        at = skipSpace(text, valueEnd);
        if (at < text.size() && text[at] == ',') at = skipSpace(text, at + 1);
    }
    if (!found) return std::nullopt;
    return withoutSpace(*found);
}

std::optional<Json> parseJson(const char* data, std::size_t size, std::size_t* memory, bool* outOfMemory) {
    if (outOfMemory) *outOfMemory = false;
    // A raw NUL can never stand in JSON text, yet the library takes it for the
    // end of input even when given the length, so "{}\0junk" would parse.
    if (size > 0 && std::memchr(data, '\0', size) != nullptr) return std::nullopt;
    try {
        Json value;
        Builder builder{value, {}, nullptr, 0};
        if (!Json::sax_parse(data, data + size, &builder, Json::input_format_t::json, /*strict=*/true))
            return std::nullopt;
        if (memory) *memory = builder.memory;
        return value;
    } catch (const std::bad_alloc&) {
        if (outOfMemory) *outOfMemory = true;
        return std::nullopt;
    } catch (...) {
        // Whatever else the library throws besides its parse errors: the
        // line is refused.
        return std::nullopt;
    }
}

void openObject(JsonText& out) {
    out.text += '{';
    out.first = true;
}

void closeObject(JsonText& out) {
    out.text += '}';
    out.first = false;
}

void openArray(JsonText& out) {
    out.text += '[';
    out.first = true;
}

void closeArray(JsonText& out) {
    out.text += ']';
    out.first = false;
}

void nextElement(JsonText& out) {
    if (!out.first) out.text += ',';
    out.first = false;
}

void writeKey(JsonText& out, std::string_view key) {
    nextElement(out);
    writeString(out, key);
    out.text += ':';
}

// The library's own shortest form of a double (its dump does the same).
void writeNumber(JsonText& out, double value) {
    if (!std::isfinite(value)) {
        out.ok = false;
        return;
    }
    char digits[64];
    const char* end = nlohmann::detail::to_chars(digits, digits + sizeof digits, value);
    out.text.append(digits, static_cast<std::size_t>(end - digits));
}

void writeInteger(JsonText& out, std::int64_t value) {
    char digits[24];
    out.text.append(digits,
                    static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits));
}

void writeUnsigned(JsonText& out, std::uint64_t value) {
    char digits[24];
    out.text.append(digits,
                    static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits));
}

void writeBool(JsonText& out, bool value) { out.text += value ? "true" : "false"; }

void writeNull(JsonText& out) { out.text += "null"; }

// UTF-8 as is; the quote, the backslash and the control characters escaped
// as the library escapes them (short forms where JSON has them).
void writeString(JsonText& out, std::string_view value) {
    if (!isValidUtf8(value)) {
        out.ok = false;
        return;
    }
    std::string& text = out.text;
    text += '"';
    for (const char c : value) {
        switch (c) {
        case '"': text += "\\\""; break;
        case '\\': text += "\\\\"; break;
        case '\b': text += "\\b"; break;
        case '\f': text += "\\f"; break;
        case '\n': text += "\\n"; break;
        case '\r': text += "\\r"; break;
        case '\t': text += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                constexpr char hex[] = "0123456789abcdef";
                text += "\\u00";
                text += hex[(c >> 4) & 0xf];
                text += hex[c & 0xf];
            } else {
                text += c;
            }
        }
    }
    text += '"';
}

void writeFixed(JsonText& out, std::string_view text) {
    out.text.append(text);
    out.first = false;
}

std::optional<std::string> finishText(JsonText& out) {
    if (!out.ok) return std::nullopt;
    return std::move(out.text);
}

}  // namespace deck
