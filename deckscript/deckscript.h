// deckscript: the service that compiles and runs AppleScript source for the
// host, one JSON request line in, one JSON reply line out, keeping the
// compiled form of the sources it saw last. A flat set of functions over the
// globals below, all touched on the main thread only (except `buffer`, which
// belongs to the line reader's thread once it runs).
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>

#include "common/json.h"
#include "platform/runloop.h"
#include "platform/script.h"

namespace deckscript {

using deck::Json;

// ---------------------------------------------------------------- globals
// In the order in which start-up creates them (deckscript.cpp).

extern std::unordered_map<std::string, sys::Script> compiled;  // compiled scripts by source
extern std::deque<std::string> order;                          // their sources, oldest first
extern std::int64_t capacity;                                  // the most scripts kept
extern std::string buffer;        // the line reader's pending input
extern sys::Timer watchdog;       // the parent watch, or null before start-up sets it
extern bool application;          // the shared application object has been set up
extern std::int32_t parentAtStart;  // the host, as our parent when we started

// Shared with the line reader's thread, which watches them once input has
// ended: whether `run` is handling a request, and how many it has begun.
extern std::atomic<bool> requestRunning;
extern std::atomic<long> requestsBegun;

// Every global at its initial value, and the parent captured now. Start-up
// calls it once; tests call it to start the service afresh.
void createGlobals();

// ---------------------------------------------------------------- service (service.cpp)

// The whole program: start-up, then the event loop. Returns the exit status.
int deckscriptMain();
void startReader();       // the line reader on standard input
void startWatchdog();     // the 2-second parent watch in the common modes
void startApplication();  // activation policy prohibited

// The line reader's end of input (reader thread): the requests already
// received are still answered, in order, and then the process exits with
// status 0; but one that is still running a while after input ended is
// abandoned without a reply, and the process exits at once.
void endOfInput();

// The line reader's per-line step (reader thread): a line that parses as a
// JSON object is queued for `run` on the main queue; any other is dropped.
void queueRequestLine(std::string line);

// Handles one request: no reply without "id" or a text "script", otherwise
// exactly one reply.
void run(const Json& request);

// The message writer: one line in compact form, nothing when it cannot be
// serialised.
void reply(const Json& message);

// ---------------------------------------------------------------- cache (cache.cpp)

inline constexpr std::int64_t cacheCapacity = 48;

// The compiled script for a source, compiling and caching it on first use;
// null when it cannot be loaded or compiled (nothing is cached then). A hit
// does not make its entry younger: eviction is in order of compilation.
sys::Script scriptFor(const std::string& source);

}  // namespace deckscript
