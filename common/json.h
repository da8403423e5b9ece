// JSON values and the one parse step that every program uses on outside input.
#pragma once

#include <cstddef>
#include <optional>

#include <nlohmann/json.hpp>

namespace deck {

using Json = nlohmann::json;

// Deepest nesting of arrays and objects that a parsed value may have. The
// platform's own parser takes 500 levels; deeper values are refused while
// parsing, because writing or copying a very deep value exhausts the stack.
inline constexpr int maxJsonDepth = 512;

// Parses one JSON text from its bytes. Refuses (nullopt) anything that is not
// one complete JSON text: invalid syntax or UTF-8, a NUL byte anywhere,
// nesting deeper than maxJsonDepth, numbers out of range. Never throws.
std::optional<Json> parseJson(const char* data, std::size_t size);

}  // namespace deck
