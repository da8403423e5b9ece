// Global input: monitors of other applications' events, the mouse buttons,
// the pointer and the screens.
// Threads: the main thread only; monitor handlers run on it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/values.h"

namespace sys {

// Event types.
enum EventType : int {
    eventLeftMouseDown = 1,
    eventLeftMouseUp = 2,
    eventRightMouseDown = 3,
    eventRightMouseUp = 4,
    eventMouseMoved = 5,
    eventLeftMouseDragged = 6,
    eventRightMouseDragged = 7,
    eventKeyDown = 10,
    eventScrollWheel = 22,
    eventMagnify = 30,
};

struct Event {
    int type = 0;
    Point location;  // as stored in the event: bottom-left origin
};

struct MonitorRef;  // defined by the backend
using Monitor = std::shared_ptr<MonitorRef>;

// NSEvent addGlobalMonitorForEventsMatchingMask:handler: (bit n selects event
// type n). The handler runs on the main thread. May return null.
Monitor addGlobalMonitor(std::uint64_t mask, std::function<void(const Event&)> handler);

// NSEvent removeMonitor:.
void removeMonitor(const Monitor& monitor);

// NSEvent pressedMouseButtons: bit 0 primary, bit 1 secondary, ...
std::uint64_t pressedMouseButtons();

// NSEvent mouseLocation: global coordinates, origin at the bottom left of the
// primary screen, y growing upward.
Point mouseLocation();

// NSScreen screens, each screen's frame: primary first; possibly none.
std::vector<Rect> screenFrames();

}  // namespace sys
