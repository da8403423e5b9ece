// The cache of compiled scripts: up to `capacity` entries and cacheBytes of
// memory in all (each entry its compiled script and its source, kept twice),
// evicted first in, first out by the order in which they were compiled.
#include "deckscript/deckscript.h"
#include "deckscript/state.h"

namespace deckscript {

namespace {

void evictOldest() {
    compiled.erase(order.front());
    order.pop_front();
}

}  // namespace

std::size_t entryBytes(const std::string& source, const sys::Script& script) {
    return sys::scriptSize(script) + 2 * source.size();
}

sys::Script scriptFor(const std::string& source, bool* kept) {
    if (kept) *kept = false;
    if (auto hit = compiled.find(source); hit != compiled.end()) {
        if (kept) *kept = true;
        return hit->second;
    }
    sys::Script script = sys::scriptCreate(source);
    if (!script || !sys::scriptCompile(script)) return nullptr;
    const std::size_t bytes = entryBytes(source, script);
    if (bytes > cacheBytes) return script;  // run, but not kept
    while (!order.empty() &&
           (static_cast<std::int64_t>(order.size()) >= capacity || cachedBytes + bytes > cacheBytes)) {
        cachedBytes -= entryBytes(order.front(), compiled.at(order.front()));
        evictOldest();
    }
    compiled.emplace(source, script);
    order.push_back(source);
    cachedBytes += bytes;
    if (kept) *kept = true;
    return script;
}

void afterRun(std::size_t before, std::size_t after) {
    cachedBytes = cachedBytes - before + after;
    while (!order.empty() && cachedBytes > cacheBytes) {
        cachedBytes -= entryBytes(order.front(), compiled.at(order.front()));
        evictOldest();
    }
}

}  // namespace deckscript
