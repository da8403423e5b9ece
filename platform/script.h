// The script runner: AppleScript source compiled and executed in-process.
// Threads: the main thread only.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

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

// What executeAndReturnError: yields.
struct ScriptOutcome {
    bool hasDescriptor = false;              // a result descriptor came back
    std::optional<std::string> stringValue;  // its text form, if it has one
    std::optional<Dictionary> error;         // the error dictionary, on failure
};

ScriptOutcome scriptExecute(const Script& script);

}  // namespace sys
