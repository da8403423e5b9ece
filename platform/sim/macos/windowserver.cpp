// The window server in the simulated desktop: every application's windows
// front to back, their descriptions, injected failures, and the linked
// accessibility windows that move with them.
#include "platform/windowserver.h"

#include <algorithm>

#include "platform/sim/macos/internal.h"
#include "platform/sim/macos/world.h"

namespace sim {

namespace {

// Hidden applications keep their windows, but off screen.
bool showsOnScreen(const ServerWindow& w) {
    // A pid that no application is known for gives null, and its window then counts as not hidden.
    auto app = appOf(w.pid);
    return w.onscreen && !w.otherSpace && !(app && app->hidden);
}

// Built afresh on each call from the window's present state, so moves, hiding and overrides show
// in the next answer. Both query functions below go through here.
sys::Value describe(const ServerWindow& w) {
    auto app = appOf(w.pid);
    sys::Dictionary d{
        {sys::kWindowNumber, sys::Value(std::int64_t{w.number})},
        {sys::kWindowOwnerPID, sys::Value(std::int64_t{w.pid})},
        {sys::kWindowLayer, sys::Value(w.layer)},
        {sys::kWindowIsOnscreen, sys::Value(showsOnScreen(w))},
        {sys::kWindowBounds, sys::Value(sys::Dictionary{{"X", w.bounds.origin.x},
                                                        {"Y", w.bounds.origin.y},
                                                        {"Width", w.bounds.size.width},
                                                        {"Height", w.bounds.size.height}})},
        {"kCGWindowOwnerName", sys::Value(app ? app->name : std::string())},
        {"kCGWindowAlpha", sys::Value(1.0)},
    };
    // The linked accessibility window's title, as a process allowed to
    // record the screen gets it.
    if (auto window = w.axWindow.lock())
        if (auto title = window->attributes.find("AXTitle"); title != window->attributes.end() && title->second.text())
            d[sys::kWindowName] = sys::Value(*title->second.text());
    // Applied last, so that an override wins over any key set above, the title included. An entry
    // without a value removes its key.
    for (auto& [key, value] : w.overrides) {
        if (value)
            d[key] = *value;
        else
            d.erase(key);
    }
    return sys::Value(std::move(d));
}

}  // namespace

// A spec number of 0 asks for an automatic number. The number returned is the one in use, which
// can differ from the one requested.
std::uint32_t addWindow(const WindowSpec& spec) {
    auto& w = world();
    ServerWindow win;
    // A number that another window holds now falls back to the next free one.
    win.number = spec.number && !serverWindow(spec.number) ? spec.number : w.nextWindowNumber++;
    // Keeps automatic numbers above the explicit ones: asking for 250 while the next is 100 makes
    // the next 251. UINT32_MAX is left out because adding 1 would wrap to 0.
    if (spec.number >= w.nextWindowNumber && spec.number < UINT32_MAX) w.nextWindowNumber = spec.number + 1;
    win.pid = spec.pid;
    win.layer = spec.layer;
    win.bounds = spec.bounds;
    win.onscreen = spec.onscreen;
    w.windows.push_front(win);
    return win.number;
}

// The server window moves even when no live accessibility window is linked; only the tree update
// and the notification depend on one.
void moveWindow(std::uint32_t number, sys::Point origin) {
    auto win = serverWindow(number);
    if (!win) return;
    // Taken before the origin is overwritten, since the content shifts by the difference: from x
    // 100 to x 150, every positioned descendant moves by 50.
    double dx = origin.x - win->bounds.origin.x, dy = origin.y - win->bounds.origin.y;
    win->bounds.origin = origin;
    auto node = win->axWindow.lock();
    if (!node || node->destroyed) return;
    // Everything in the window travels with it, the Comments pane included.
    set(node, "AXPosition", origin);
    // Touches only the nodes below `node`, which is why the window's own position is set
    // separately.
    shiftFrames(node, dx, dy);
    postFrom(node, "AXWindowMoved");
}

void resizeWindow(std::uint32_t number, sys::Size size) {
    auto win = serverWindow(number);
    if (!win) return;
    win->bounds.size = size;
    auto node = win->axWindow.lock();
    if (!node || node->destroyed) return;
    set(node, "AXSize", size);
    // The layout handler runs before the notification is posted, so the content already fits the
    // new size by then.
    if (node->resized) node->resized();
    postFrom(node, "AXWindowResized");
}

// One handler per window: a later call replaces the earlier one, and an empty function removes it.
void onResize(const NodeRef& window, std::function<void()> handler) {
    if (window) window->resized = std::move(handler);
}

// Changes only the window's own flag and posts nothing. A window of a hidden application stays off
// screen in the answers even when this is true.
void setOnscreen(std::uint32_t number, bool onscreen) {
    if (auto win = serverWindow(number)) win->onscreen = onscreen;
}

void setOtherSpace(std::uint32_t number, bool elsewhere) {
    if (auto win = serverWindow(number)) win->otherSpace = elsewhere;
}

// Matches by node identity through the weak link.
bool onOtherSpace(const NodeRef& window) {
    for (const ServerWindow& w : world().windows)
        if (w.otherSpace && w.axWindow.lock() == window) return true;
    return false;
}

// Brings one window forward and keeps the order of the rest: A, B, C with C brought forward
// becomes C, A, B. An unknown number changes nothing.
void orderFront(std::uint32_t number) {
    auto& list = world().windows;
    auto it = std::find_if(list.begin(), list.end(), [number](auto& w) { return w.number == number; });
    if (it != list.end()) std::rotate(list.begin(), it, it + 1);
}

// Removes the server's entry only; the linked node is neither destroyed nor notified here.
// Pointers got from serverWindow must not be used after this, as erasing from the deque can
// invalidate them.
void closeWindow(std::uint32_t number) {
    std::erase_if(world().windows, [number](auto& w) { return w.number == number; });
}

// The server's bounds win: the accessibility window takes its frame from them. The link is weak,
// so it does not keep the node alive.
void link(std::uint32_t number, const NodeRef& window) {
    if (auto win = serverWindow(number)) {
        win->axWindow = window;
        setFrame(window, win->bounds);
    }
}

// Reads the model directly, so injected failures and call counts play no part. The on-screen flag
// is the raw one, without the hidden or other-Space checks.
std::vector<ListedWindow> listedWindows() {
    std::vector<ListedWindow> list;
    for (auto& w : world().windows)
        list.push_back({w.number, {w.pid, w.layer, w.bounds, w.onscreen, w.number}, w.axWindow.lock()});
    return list;
}

void failWindowList(bool fail) { world().failList = fail; }
void failDescriptions(bool fail) { world().failDescriptions = fail; }
// An empty value brings back the normal list. While failWindowList is on, it takes precedence over
// this.
void malformWindowList(std::optional<sys::Value> value) { world().malformedList = std::move(value); }

// Passing no value is itself an override: it makes the key disappear from the description. It does
// not restore the original value.
void overrideDescription(std::uint32_t number, const std::string& key, std::optional<sys::Value> value) {
    if (auto win = serverWindow(number)) win->overrides[key] = std::move(value);
}

long windowListCalls() { return world().listCalls; }
long descriptionCalls() { return world().descriptionCalls; }

// A child without a position is left as it is, but its own descendants are still shifted.
void shiftFrames(const NodeRef& node, double dx, double dy) {
    for (auto& c : node->children) {
        auto it = c->attributes.find("AXPosition");
        if (it != c->attributes.end())
            if (auto p = it->second.point()) it->second = sys::Point{p->x + dx, p->y + dy};
        shiftFrames(c, dx, dy);
    }
}

}  // namespace sim

namespace sys {

using namespace sim;

// Lists windows front to back, in the order of the deque. Without the on-screen option, windows
// that are off screen are listed too.
std::optional<Value> windowListCopyWindowInfo(std::uint32_t options, std::uint32_t relativeToWindow) {
    internal::enter();
    (void)relativeToWindow;  // only meaningful with the above/below options, which nobody asks for
    if (internal::recording()) internal::record("windowListCopyWindowInfo " + std::to_string(options));
    auto& w = world();
    // Counted before the failure checks, so failed and malformed answers count as calls as well.
    ++w.listCalls;
    if (w.failList) return std::nullopt;
    if (w.malformedList) return w.malformedList;
    Array list;
    for (auto& win : w.windows)
        if (!(options & kWindowListOptionOnScreenOnly) || showsOnScreen(win)) list.push_back(describe(win));
    std::optional<Value> answer = Value(std::move(list));
    // The hook gets the answer by reference and may alter or drop it. The injected failures above
    // return before reaching it.
    disturbWindowList(answer);
    return answer;
}

// Answers in the order of the numbers given, on screen or not. Unknown numbers are skipped, so the
// list can be shorter than the request and entries cannot be paired with it by position.
std::optional<Value> windowListCreateDescriptionFromArray(const std::vector<std::uint32_t>& windowNumbers) {
    internal::enter();
    if (internal::recording()) internal::record("windowListCreateDescriptionFromArray");
    auto& w = world();
    ++w.descriptionCalls;
    if (w.failDescriptions) return std::nullopt;
    Array list;
    for (auto number : windowNumbers)
        if (auto win = serverWindow(number)) list.push_back(describe(*win));
    std::optional<Value> answer = Value(std::move(list));
    disturbWindowList(answer);
    return answer;
}

std::uint32_t eventSourceCounterForEventType(int stateId, int eventType) {
    internal::enter();
    (void)stateId;  // one user session: every state sees the same events
    auto& counts = world().eventCounts;
    // A lookup with find adds no entry for a type that has not occurred; such a type reads as 0.
    auto it = counts.find(eventType);
    return it == counts.end() ? 0 : it->second;
}

}  // namespace sys
