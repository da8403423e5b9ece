// The pointer and the interest zones.
#include "deckwatch/deckwatch.h"

namespace deckwatch {

sys::Point pointer() { return {}; }
bool zoneContains(const sys::Rect&, sys::Point) { return false; }
void checkPointer(bool) {}

}  // namespace deckwatch
