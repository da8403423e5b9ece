// The script stand-in's test API: how tests and benchmarks watch and steer
// the AppleScript subset that serves platform/script.h here.
#pragma once

#include <cstddef>

#include "platform/values.h"

namespace sim {

// Bounds on one execution: the longest single `delay` (longer ones are cut
// to it) and the most bytes of text and list it may make, every copy counted
// (a list item as the size of a value plus its text); beyond that it fails
// with "Out of memory.", -108. So one run never holds more than maxBytes of
// values, and spends time in proportion. The defaults are far above any real
// script.
struct ScriptLimits {
    double maxDelay = 1e9;
    std::size_t maxBytes = std::size_t{64} << 20;
};
void setScriptLimits(const ScriptLimits& limits);
ScriptLimits scriptLimits();

// Compilations made through sys::scriptCompile (successful or not).
long scriptCompiles();

// The next sys::scriptExecute does not run its script and answers with this
// error dictionary instead (for one without a message, or with a number
// that is not an integer).
void failNextExecution(sys::Dictionary error);

// The next sys::scriptExecute does not run its script and yields neither a
// descriptor nor an error dictionary: a failed execution whose error
// dictionary was never filled in.
void loseNextResult();

// Back to the start: no compilations counted, no failure pending, default
// limits.
void resetScripts();

}  // namespace sim
