// deckscript's state: every global of the service, in one place, with the
// one way to put it back to its start.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>

#include "common/channel.h"
#include "platform/runloop.h"
#include "platform/script.h"

namespace deckscript {

// Defined in state.cpp and put back to their initial values by resetState().
// Each is listed under the file that writes it. All are touched on the main
// thread only, except `buffer`, which belongs to the line reader's thread
// once the reader has started.

// cache.cpp: the compiled scripts.
extern std::unordered_map<std::string, sys::Script> compiled;  // compiled scripts by source
extern std::deque<std::string> order;                          // their sources, oldest first
extern std::int64_t capacity;                                  // the most scripts kept
extern std::size_t cachedBytes;                                // what they take (entryBytes)

// service.cpp: the reader, the parent watch and the process.
extern deck::PendingInput buffer;   // the line reader's unfinished line (reader thread)
extern sys::Timer watchdog;         // the parent watch, or null before start-up sets it
extern bool application;            // the shared application object has been set up
extern std::int32_t parentAtStart;  // the host, as our parent when we started
// Memory held back for the moment an allocation fails (keepMemoryReserve);
// given back from any thread.
extern std::atomic<void*> memoryReserve;

// Every global at its initial value, and the parent captured now: start-up's
// first step, and how a test starts the service afresh.
void resetState();

}  // namespace deckscript
