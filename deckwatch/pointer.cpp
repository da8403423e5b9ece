// The pointer and the interest zones: tells the host when the pointer
// crosses the border of the union of the zones, and, when the interest asks,
// which region it is in.
#include <algorithm>
#include <cmath>
#include <optional>

#include "common/channel.h"
#include "common/json.h"
#include "deckwatch/deckwatch.h"
#include "deckwatch/state.h"
#include "platform/input.h"

namespace deckwatch {

sys::Point pointer() {
    // The platform gives the pointer with y growing upward from the bottom of
    // the primary screen; zones and window bounds have y growing downward
    // from its top.
    const sys::Point m = sys::mouseLocation();
    const std::vector<sys::Rect> screens = sys::screenFrames();
    const double h = screens.empty() ? 0.0 : std::fabs(screens.front().size.height);
    return {m.x, h - m.y};
}

bool zoneContains(const sys::Rect& zone, sys::Point p) {
    // A negative size covers the same area as its positive counterpart; left
    // and top edges are inside, right and bottom edges are not, so a zone of
    // zero width or height holds nothing.
    double x = zone.origin.x, w = zone.size.width;
    double y = zone.origin.y, h = zone.size.height;
    if (w < 0) x += w, w = -w;
    if (h < 0) y += h, h = -h;
    return p.x >= x && p.x < x + w && p.y >= y && p.y < y + h;
}

// The first zone that holds the pointer decides its region, so where
// regions overlap the one the host listed first wins; whether a line goes
// out is a matter of the union's border, and with byRegion of the region
// too.
void checkPointer(bool force) {
    if (!zonesActive) return;
    const sys::Point p = pointer();
    const auto hit = std::find_if(zones.begin(), zones.end(),
                                  [&](const sys::Rect& zone) { return zoneContains(zone, p); });
    const bool inside = hit != zones.end();
    std::optional<std::size_t> region;
    if (byRegion && inside) region = zoneRegions[static_cast<std::size_t>(hit - zones.begin())];
    const bool changed = inside != pointerInside || (byRegion && region != pointerRegion);
    pointerInside = inside;
    pointerRegion = region;
    if (!force && !changed) return;
    Json line{{"t", "pointer"}, {"inside", inside}, {"x", p.x}, {"y", p.y}};
    if (byRegion) line["region"] = region ? Json(*region) : Json(nullptr);
    send(std::move(line));
}

}  // namespace deckwatch
