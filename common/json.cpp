#include "common/json.h"

#include <cstring>

namespace deck {

namespace {

// Thrown from the parser callback to stop a parse that nests too deep, before
// the partial value grows any deeper.
struct TooDeep {};

// The library's callback parser reports, for each array or object that
// starts, the number of containers already open around it.
bool limitDepth(int depth, Json::parse_event_t event, Json&) {
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth >= maxJsonDepth)
        throw TooDeep{};
    return true;
}

}  // namespace

std::optional<Json> parseJson(const char* data, std::size_t size) {
    // A raw NUL can never stand in JSON text, yet the library takes it for the
    // end of input even when given the length, so "{}\0junk" would parse.
    if (size > 0 && std::memchr(data, '\0', size) != nullptr) return std::nullopt;
    try {
        Json value = Json::parse(data, data + size, limitDepth, /*allow_exceptions=*/false);
        if (value.is_discarded()) return std::nullopt;
        return value;
    } catch (...) {
        // TooDeep, and anything the library throws besides its parse errors
        // (a number such as 1e400 comes as out_of_range).
        return std::nullopt;
    }
}

}  // namespace deck
