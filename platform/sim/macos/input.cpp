// Global input in the simulated desktop: buttons, the pointer, screens, and
// the global monitors that every event reaches.
#include "platform/input.h"

#include <algorithm>

#include "platform/sim/macos/internal.h"
#include "platform/sim/macos/world.h"

namespace sim {

namespace {

double primaryHeight() {
    auto& screens = world().screens;
    return screens.empty() ? 0.0 : screens.front().size.height;
}

sys::Point bottomLeft(sys::Point topLeft) { return {topLeft.x, primaryHeight() - topLeft.y}; }

// Key events reach only a monitor installed while the process had access,
// and only while it still has: one installed before the grant stays deaf.
bool hearsKeys(const sys::MonitorRef& monitor) { return monitor.keys && world().trusted; }

// The event is made now, where the pointer is; it reaches the monitors that
// are installed when it is delivered.
void deliver(int type) {
    ++world().eventCounts[type];
    sys::Event event{type, bottomLeft(world().pointer)};
    internal::queueCallout([event] {
        auto monitors = world().monitors;  // a handler may add or remove monitors
        for (auto& m : monitors)
            if (m->installed && (m->mask >> event.type & 1) && (event.type != sys::eventKeyDown || hearsKeys(*m)))
                m->handler(event);
    });
}

}  // namespace

void setScreens(std::vector<sys::Rect> frames) { world().screens = std::move(frames); }

void movePointer(sys::Point topLeft) {
    world().pointer = topLeft;
    deliver(sys::eventMouseMoved);
}

sys::Point pointerTopLeft() { return world().pointer; }

void press(int button) {
    world().buttons |= std::uint64_t{1} << button;
    deliver(button == 0 ? sys::eventLeftMouseDown : sys::eventRightMouseDown);
}

void release(int button) {
    world().buttons &= ~(std::uint64_t{1} << button);
    deliver(button == 0 ? sys::eventLeftMouseUp : sys::eventRightMouseUp);
}

void click(int button) {
    press(button);
    release(button);
}

void drag(sys::Point topLeft, int button) {
    world().pointer = topLeft;
    deliver(button == 0 ? sys::eventLeftMouseDragged : sys::eventRightMouseDragged);
}

void scroll() { deliver(sys::eventScrollWheel); }
void magnify() { deliver(sys::eventMagnify); }
void key() { deliver(sys::eventKeyDown); }

int monitors() { return static_cast<int>(world().monitors.size()); }

int monitors(std::uint64_t mask) {
    return static_cast<int>(
        std::count_if(world().monitors.begin(), world().monitors.end(), [mask](auto& m) { return m->mask == mask; }));
}

}  // namespace sim

namespace sys {

using namespace sim;

Monitor addGlobalMonitor(std::uint64_t mask, std::function<void(const Event&)> handler) {
    internal::enter();
    if (internal::recording()) internal::record("addGlobalMonitor " + std::to_string(mask));
    auto monitor = std::make_shared<MonitorRef>();
    monitor->mask = mask;
    monitor->keys = world().trusted;
    monitor->handler = std::move(handler);
    // The system keeps the monitor until it is removed, whether or not the
    // caller keeps the handle.
    world().monitors.push_back(monitor);
    return monitor;
}

void removeMonitor(const Monitor& monitor) {
    internal::enter();
    if (!monitor) return;
    if (internal::recording()) internal::record("removeMonitor " + std::to_string(monitor->mask));
    monitor->installed = false;
    std::erase(world().monitors, monitor);
}

std::uint64_t pressedMouseButtons() {
    internal::enter();
    return world().buttons;
}

Point mouseLocation() {
    internal::enter();
    return bottomLeft(world().pointer);
}

std::vector<Rect> screenFrames() {
    internal::enter();
    return world().screens;
}

}  // namespace sys
