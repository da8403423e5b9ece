// The cache of compiled scripts: up to `capacity` sources and
// cacheSourceBytes of them, evicted first in, first out by the order in which
// they were compiled.
#include "deckscript/deckscript.h"

namespace deckscript {

sys::Script scriptFor(const std::string& source) {
    if (auto hit = compiled.find(source); hit != compiled.end()) return hit->second;
    sys::Script script = sys::scriptCreate(source);
    if (!script || !sys::scriptCompile(script)) return nullptr;
    if (source.size() > cacheSourceBytes) return script;  // run, but not kept
    while (!order.empty() && (static_cast<std::int64_t>(order.size()) >= capacity ||
                              cachedBytes + source.size() > cacheSourceBytes)) {
        cachedBytes -= order.front().size();
        compiled.erase(order.front());
        order.pop_front();
    }
    compiled.emplace(source, script);
    order.push_back(source);
    cachedBytes += source.size();
    return script;
}

}  // namespace deckscript
