// deckscript's state (listed in state.h), and the one way to start it
// afresh.
#include "deckscript/state.h"

#include "deckscript/deckscript.h"
#include "platform/process.h"

namespace deckscript {

std::unordered_map<std::string, sys::Script> compiled;
std::deque<std::string> order;
std::int64_t capacity = cacheCapacity;
std::size_t cachedBytes = 0;
deck::PendingInput buffer;
sys::Timer watchdog;
bool application = false;
std::int32_t parentAtStart = 0;
std::atomic<void*> memoryReserve = nullptr;

void resetState() {
    // Captured before anything else can take time: the watchdog compares the
    // parent of later ticks with this one.
    parentAtStart = sys::parentProcessId();
    compiled.clear();
    order.clear();
    capacity = cacheCapacity;
    cachedBytes = 0;
    buffer.clear();
    if (watchdog) sys::timerInvalidate(watchdog);
    watchdog = nullptr;
    application = false;
    keepMemoryReserve();
}

}  // namespace deckscript
