// The cache of compiled scripts: up to `capacity` sources, evicted first in,
// first out by the order in which they were compiled.
#include "deckscript/deckscript.h"

namespace deckscript {

sys::Script scriptFor(const std::string& source) {
    if (auto hit = compiled.find(source); hit != compiled.end()) return hit->second;
    sys::Script script = sys::scriptCreate(source);
    if (!script || !sys::scriptCompile(script)) return nullptr;
    bool full = static_cast<std::int64_t>(order.size()) >= capacity;
    compiled.emplace(source, script);
    order.push_back(source);
    if (full) {
        compiled.erase(order.front());
        order.pop_front();
    }
    return script;
}

}  // namespace deckscript
