// The two long-running programs as a misbehaving host runs them: what the
// host tests share.
#pragma once

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/json.h"
#include "tests/support/process.h"

namespace hosttest {

using deck::Json;

// Whether the programs run under AddressSanitizer, which reserves far more
// address space than a small limit leaves and keeps freed memory for a
// while: tests of address-space limits or of memory given back skip then.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool underAddressSanitizer = true;
#elif defined(__has_feature)
inline constexpr bool underAddressSanitizer = __has_feature(address_sanitizer);
#else
inline constexpr bool underAddressSanitizer = false;
#endif

// deckwatch on a quiet world (nothing changes by itself; the pointer rests
// at 500, 400), its start-up lines (hello, track, ax) already read.
decktest::Process startWatch();
decktest::Process startWatchUnderHost();

// deckscript, idle.
decktest::Process startScript();
decktest::Process startScriptUnderHost();

// A scenario file holding `world`, removed when the test binary ends.
std::string worldFile(const Json& world);

// The line as one JSON object, or nullopt when it is anything else.
std::optional<Json> object(const std::string& line);

// A deckscript request line (with its line feed).
std::string request(const Json& id, const std::string& source = "return 1");

// deckwatch command lines. `aroundPointer` is an interest whose region holds
// the pointer, `awayFromPointer` one whose region does not: going from the
// second to the first makes the agent send {"t":"pointer","inside":true}.
// `extra` adds keys to the command (beside "interest").
std::string aroundPointer(const std::string& extra = "");
std::string awayFromPointer();

// Arrays nested `depth` deep around nothing: [[...[]...]].
std::string nested(std::size_t depth);

// Reads deckwatch's lines up to and including the next "pointer" line whose
// "inside" is `inside`; returns the "inside" of every "pointer" line read.
// Every line read must be one JSON object.
std::vector<bool> pointersUntil(decktest::Process& p, bool inside);

// Closes stdin and expects status 0 with nothing at all on stderr; every
// line still on stdout must be one whole JSON object. Returns those lines.
std::vector<std::string> finish(decktest::Process& p);

// Joins a thread writing to the program's stdin; after a failure the
// program may have stopped reading, and is killed so that the write ends.
void joinWriter(std::thread& writer, decktest::Process& p);

}  // namespace hosttest
