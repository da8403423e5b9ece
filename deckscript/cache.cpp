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

// What the entries take now: a run may have changed what its script holds.
void recount() {
    cachedBytes = 0;
    for (const std::string& source : order) cachedBytes += entryBytes(source, compiled.at(source));
}

}  // namespace

std::size_t entryBytes(const std::string& source, const sys::Script& script) {
    return sys::scriptSize(script) + 2 * source.size();
}

sys::Script scriptFor(const std::string& source) {
    if (auto hit = compiled.find(source); hit != compiled.end()) return hit->second;
    sys::Script script = sys::scriptCreate(source);
    if (!script || !sys::scriptCompile(script)) return nullptr;
    const std::size_t bytes = entryBytes(source, script);
    if (bytes > cacheBytes) return script;  // run, but not kept
    recount();
    while (!order.empty() &&
           (static_cast<std::int64_t>(order.size()) >= capacity || cachedBytes + bytes > cacheBytes)) {
        cachedBytes -= entryBytes(order.front(), compiled.at(order.front()));
        evictOldest();
    }
    compiled.emplace(source, script);
    order.push_back(source);
    cachedBytes += bytes;
    return script;
}

void afterRun() {
    recount();
    while (!order.empty() && cachedBytes > cacheBytes) {
        cachedBytes -= entryBytes(order.front(), compiled.at(order.front()));
        evictOldest();
    }
}

}  // namespace deckscript
