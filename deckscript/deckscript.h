// deckscript: the service that compiles and runs AppleScript source for the
// host, one JSON request line in, one JSON reply line out, keeping the
// compiled form of the sources it saw last. A flat set of functions over the
// state in deckscript/state.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_fwd.h"
#include "platform/script.h"

namespace deckscript {

using deck::Json;

// ---------------------------------------------------------------- service (service.cpp)

// The whole program on its arguments (--version, --help; anything else is a
// usage error, answered with one "usage" line): start-up, then the event
// loop. Returns the exit status.
int deckscriptMain(const std::vector<std::string>& arguments);
void startReader();       // the line reader on standard input
void startWatchdog();     // the 2-second parent watch in the common modes
void startApplication();  // activation policy prohibited

// How long after the end of input requests already received are still
// answered; then the process ends, whatever is still queued or running.
inline constexpr int answerAfterEndMs = 300;

// The line reader's end of input (reader thread): the requests already
// received are answered, in order, for answerAfterEndMs at most, and the
// process exits with status 0 as soon as they are all answered or that time
// is up. Those not answered by then get no reply.
void endOfInput();

// The line reader's per-line step (reader thread): a line that parses as a
// JSON object is queued for `run` on the main queue, with the text of its
// "id" as the host wrote it; any other is dropped, except one that memory
// ran out on while it was parsed: its id, when the text has one, gets the
// out of memory answer in its turn (queueOutOfMemory).
void queueRequestLine(std::string line);
void queueOutOfMemory(const std::string& line);

// Handles one request: no reply without "id", with a "request" other than
// "script" and "version", or for a script request without a text "script";
// otherwise exactly one reply, whatever the script does, memory running out
// while the script runs or its reply is made included (the out of memory
// answer, -108), and a result too long for a line included (the
// "result-too-long" answer). A "version" request is answered with the
// build's keys (deck::buildInfo). The reply gives the id back as `idText`
// when given (the id as the host wrote it), else in compact form.
void run(const Json& request, const std::optional<std::string>& idText = std::nullopt);

// The out of memory answer to the id whose text this is: written without
// making anything, so that it can be written when memory has run out.
void answerOutOfMemory(std::string_view idText);

// Memory held back while requests run (memoryReserve, state.h): when an
// allocation fails, onMemoryShort (the new handler) gives it back and the
// allocation fails, so that what the failure unwinds (the JSON library
// allocates to free a value) and the answer find memory; the next request
// takes it again. Main thread; onMemoryShort on any thread.
inline constexpr std::size_t memoryReserveBytes = std::size_t{1} << 20;
void keepMemoryReserve();
void onMemoryShort();

// ---------------------------------------------------------------- cache (cache.cpp)

inline constexpr std::int64_t cacheCapacity = 48;
// The most memory that the cached entries take, all together. A script that
// takes more on its own is compiled each time it comes and never cached.
inline constexpr std::size_t cacheBytes = std::size_t{64} << 20;

// What one entry takes: its compiled script (sys::scriptSize) and its source,
// kept as the key of `compiled` and in `order`.
std::size_t entryBytes(const std::string& source, const sys::Script& script);

// The compiled script for a source, compiling and caching it on first use;
// null when it cannot be loaded or compiled (nothing is cached then). A hit
// does not make its entry younger: eviction is in order of compilation, the
// oldest going first when the count or the memory of the entries would pass
// its bound. `kept`, when given, tells whether the script is in the cache
// (a script too large for it is compiled and run, but not kept).
sys::Script scriptFor(const std::string& source, bool* kept = nullptr);

// After a run of a cached script that took `before` bytes (entryBytes) and
// takes `after` now (its properties change from run to run): the oldest
// entries go while the cache holds more than cacheBytes.
void afterRun(std::size_t before, std::size_t after);

}  // namespace deckscript
