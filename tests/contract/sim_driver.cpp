// The contract suite's world on the simulated desktop.
#include <map>

#include "platform/sim/applescript/applescript.h"
#include "platform/sim/sim.h"
#include "tests/contract/driver.h"

namespace contract {
namespace {
// Each launched window is kept twice: by its number for moves and screen state, by its node for
// attributes and notifications. launchApp fills both maps, and at() throws for a pid missing from
// them.
std::map<std::int32_t, std::uint32_t> windowOf;
std::map<std::int32_t, sim::NodeRef> windowNodeOf;
}  // namespace

void reset() {
    sim::reset();
    sim::resetScripts();
    windowOf.clear();
    windowNodeOf.clear();
}

void finish() {}

std::int32_t launchApp() {
    auto pid = sim::launch({bundleId(), "Deck"});
    // The node gets no position or size here; the frame goes only to the window-server entry
    // below, which sim::link ties to the node.
    auto window = sim::add(sim::appNode(pid), "AXWindow",
                           {{"AXTitle", "Deck.pptx"}, {"AXMain", true}, {"AXMinimized", false}});
    sim::settable(window, "AXFocused");
    sim::add(window, "AXButton", {{"AXTitle", "150%"}, {"AXEnabled", false}});
    auto number = sim::addWindow({pid, 0, {{100, 80}, {1280, 800}}, true});
    sim::link(number, window);
    windowOf[pid] = number;
    windowNodeOf[pid] = window;
    return pid;
}

void setDelay(std::int32_t pid, double seconds) { sim::setDelay(pid, seconds); }

void refuseAccess() { sim::setAccess(false); }

void post(std::int32_t pid, const std::string& notification) { sim::post(pid, notification); }

void moveWindow(std::int32_t pid) { sim::moveWindow(windowOf.at(pid), {140, 90}); }

// Both changes come before the post, so an observer of the notification finds the window already
// minimised and off the screen.
void minimize(std::int32_t pid) {
    sim::set(windowNodeOf.at(pid), "AXMinimized", true);
    sim::setOnscreen(windowOf.at(pid), false);
    sim::post(windowNodeOf.at(pid), "AXWindowMiniaturized");
}

void run(double seconds) { sim::advance(seconds); }

void spend(double seconds) { sim::spend(seconds); }

bool shiftDate(double seconds) {
    sim::shiftDate(seconds);
    return true;
}

void settle() { sim::runPending(); }

// The new number is not entered in windowOf, so moveWindow and minimize go on acting on the window
// from launchApp.
std::uint32_t addWindow(std::int32_t pid, sys::Rect bounds, std::int64_t layer, bool onscreen) {
    return sim::addWindow({pid, layer, bounds, onscreen});
}

// launchApp launches under this same identifier, so the two cannot drift apart.
std::string bundleId() { return "com.example.deck"; }

void setHidden(std::int32_t pid, bool hidden) { sim::setHidden(pid, hidden); }

void quit(std::int32_t pid) { sim::quit(pid); }

}  // namespace contract
