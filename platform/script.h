// The script runner: AppleScript source compiled and executed in-process.
// Threads: the main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/values.h"

namespace sys {

struct ScriptRef;  // defined by the backend
using Script = std::shared_ptr<ScriptRef>;

// NSAppleScript initWithSource:; null when the source cannot be loaded.
Script scriptCreate(const std::string& source);

// compileAndReturnError:; false when compilation fails (the error is not
// handed out).
bool scriptCompile(const Script& script);

// What the script takes in memory, its source and compiled form included:
// counted as it compiled where the platform can tell, else an estimate from
// its source. A run may change it: a compiled script keeps the values of its
// properties from one run to the next, until it is compiled again.
std::size_t scriptSize(const Script& script);

inline constexpr const char* kScriptErrorNumber = "NSAppleScriptErrorNumber";
inline constexpr const char* kScriptErrorMessage = "NSAppleScriptErrorMessage";

// A descriptor's type code: four characters in one number, as the
// platform writes them ('utxt' is text). `c` has four characters.
constexpr std::uint32_t typeCode(std::string_view c) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(c[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(c[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(c[2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(c[3]));
}

// What executeAndReturnError: yields.
struct ScriptOutcome {
    bool hasDescriptor = false;              // a result descriptor came back
    std::optional<std::string> stringValue;  // its text form, if it has one
    std::optional<Dictionary> error;         // the error dictionary, on failure
    std::uint32_t descriptorType = 0;        // its descriptorType, 0 without one
    // For a list ('list'): each item's text form, in order (none for an item
    // without one).
    std::vector<std::optional<std::string>> items;
};

ScriptOutcome scriptExecute(const Script& script);

}  // namespace sys
