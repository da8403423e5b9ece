// The host's interest regions, the input filter and the global input
// monitors.
#include <initializer_list>

#include "common/channel.h"
#include "common/diag.h"
#include "common/json.h"
#include "common/text.h"
#include "deckwatch/deckwatch.h"
#include "deckwatch/state.h"
#include "platform/input.h"

namespace deckwatch {

namespace {

constexpr std::uint64_t maskOf(std::initializer_list<int> types) {
    std::uint64_t mask = 0;
    for (int type : types) mask |= std::uint64_t{1} << type;
    return mask;
}

constexpr std::uint64_t mouseMask = maskOf({sys::eventLeftMouseDown, sys::eventLeftMouseUp, sys::eventRightMouseDown,
                                            sys::eventRightMouseUp, sys::eventLeftMouseDragged,
                                            sys::eventRightMouseDragged, sys::eventScrollWheel, sys::eventMagnify});
constexpr std::uint64_t keyMask = maskOf({sys::eventKeyDown});
constexpr std::uint64_t moveMask = maskOf({sys::eventMouseMoved});
static_assert(mouseMask == 1077936350 && keyMask == 1024 && moveMask == 32);

// Drag events come far faster than windows can move; one quick window
// sample per this many seconds is plenty.
constexpr double dragSampleSpacing = 0.004;

// An object whose every value is a number (integer or fraction; booleans,
// null and numeric texts are not numbers).
bool allNumbers(const Json& value) {
    if (!value.is_object()) return false;
    for (const auto& item : value.items())
        if (!item.value().is_number()) return false;
    return true;
}

bool hasAll(const Json& object, std::initializer_list<const char*> keys) {
    for (const char* key : keys)
        if (!object.contains(key)) return false;
    return true;
}

void clearInterest() DECK_REQUIRES(mainRole) {
    zonesActive = false;
    zones.clear();
    pointerInside = false;
    byRegion = false;
    zoneRegions.clear();
    pointerRegion.reset();
}

// The regions as zones at the bounds' origin, each with its place in the
// host's array. The array is taken whole or not at all; a region missing one
// of its four keys is skipped. `note` gets what the diagnostics say of them.
void takeZones(const Json& interest, double bx, double by, Json& note) DECK_REQUIRES(mainRole) {
    zones.clear();
    zoneRegions.clear();
    const auto regions = interest.find("regions");
    if (regions == interest.end()) return;
    if (!regions->is_array()) {
        note["why"] = "regions-not-array";
        return;
    }
    for (const Json& region : *regions)
        if (!allNumbers(region)) {
            note["why"] = "region-not-numbers";
            return;
        }
    for (std::size_t i = 0; i < regions->size(); ++i) {
        const Json& r = (*regions)[i];
        if (!hasAll(r, {"x", "y", "width", "height"})) {
            note["why"] = "region-incomplete";
            continue;
        }
        zones.push_back({{bx + r.at("x").get<double>(), by + r.at("y").get<double>()},
                         {r.at("width").get<double>(), r.at("height").get<double>()}});
        zoneRegions.push_back(i);
    }
}

void sendInput(const char* kind, sys::Point p) { send(Json{{"t", "input"}, {"kind", kind}, {"x", p.x}, {"y", p.y}}); }
bool isDrag(int type) { return type == sys::eventLeftMouseDragged || type == sys::eventRightMouseDragged; }

}  // namespace

void setInterest(const std::optional<Json>& interest) {
    if (!interest || !interest->is_object() || interest->empty()) {
        deck::diag("interest-cleared");
        return clearInterest();
    }
    const auto bounds = interest->find("bounds");
    if (bounds == interest->end() || !allNumbers(*bounds) || !hasAll(*bounds, {"x", "y"})) {
        deck::diag("interest-refused", {{"why", bounds == interest->end() ? "no-bounds" : "bounds-unusable"}});
        return clearInterest();
    }

    Json note = Json::object();
    takeZones(*interest, bounds->at("x").get<double>(), bounds->at("y").get<double>(), note);
    note["regions"] = zones.size();
    deck::diag("interest-taken", std::move(note));
    zonesActive = true;
    // Only true asks: any other value is ignored, as keys the agent does not
    // know are, so that a host that never asks sees the lines unchanged.
    const auto asked = interest->find("byRegion");
    byRegion = asked != interest->end() && asked->is_boolean() && asked->get<bool>();
    if (zones.empty() && moveMonitor) {
        sys::removeMonitor(moveMonitor);
        moveMonitor = nullptr;
    }
    if (!zones.empty() && !moveMonitor)
        moveMonitor = sys::addGlobalMonitor(moveMask, [](const sys::Event&) {
            mainRole.enter();
            WakeUp wakeUp;
            checkPointer(false);
        });
    checkPointer(false);
}

bool inputMatters() {
    const sys::RunningApp front = sys::frontmostApplication();
    if (!front) return false;
    const std::optional<std::string> id = sys::bundleIdentifier(front);
    if (id && deck::textEqual(*id, bundleId)) return true;
    return sys::processIdentifier(front) == parentPid;  // the host itself
}

void monitorInput() {
    sys::addGlobalMonitor(mouseMask, mouseEvent);
    installKeyMonitor();
}

// Key events reach a global monitor only while the process is trusted, and
// one installed before the grant stays deaf after it: installed anew at
// every change of access.
void installKeyMonitor() {
    if (keyMonitor) sys::removeMonitor(keyMonitor);
    keyMonitor = sys::addGlobalMonitor(keyMask, keyEvent);
}

void mouseEvent(const sys::Event& event) {
    mainRole.enter();
    WakeUp wakeUp;
    // The messages carry the pointer as it is now, in our coordinate space,
    // not the location stored in the event.
    const sys::Point p = pointer();
    // Dragging across a zone border matters to the host whoever is in front.
    if (isDrag(event.type)) checkPointer(false);
    if (!inputMatters()) return;

    switch (event.type) {
    case sys::eventLeftMouseDown:
    case sys::eventRightMouseDown:
        wake(0.5, true);
        sendInput("down", p);
        break;
    case sys::eventLeftMouseUp:
    case sys::eventRightMouseUp:
        wake(0.5, true);
        sendInput("up", p);
        break;
    case sys::eventScrollWheel:
        wake(0.5, true, false);  // the slide moves, not the window
        sendInput("scroll", p);
        break;
    case sys::eventMagnify:
        wake(0.5, true, false);
        sendInput("magnify", p);
        break;
    case sys::eventLeftMouseDragged:
    case sys::eventRightMouseDragged:
        wake(0.3, true);
        if (const sys::Time t = sys::now(); t - lastQuickSample >= dragSampleSpacing) {
            lastQuickSample = t;
            sampleTrack(false);
            // The move notification that follows needs no sample of its own;
            // while the button is held, none need come at all.
            dragSampleAt = t;
            dragSampleUnclaimed = true;
            if (mouseHeld()) parkGeometryNotifications(true);
        }
        break;
    default: break;
    }
}

void keyEvent(const sys::Event&) {
    mainRole.enter();
    WakeUp wakeUp;
    if (!inputMatters()) return;
    // A key moves no window of itself; one that does (a shortcut that moves
    // or opens one) is announced by PowerPoint, and its notification's wake
    // samples the windows fast.
    wake(0.4, true, false);
    send(Json{{"t", "input"}, {"kind", "key"}});
}

}  // namespace deckwatch
