// The JSON value type, declared only: for headers that name Json in their
// declarations. Files that build, read or write values include common/json.h.
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace deck {

using Json = nlohmann::json;
struct JsonText;

}  // namespace deck
