// platform/input.h over NSEvent and NSScreen. Every value is returned in its
// documented space (Cocoa's: origin bottom left of the primary screen, y up);
// the programs do the flip.
#import <AppKit/AppKit.h>

#include "platform/input.h"

// The seam's event types are the platform's, so types and masks pass through.
static_assert(static_cast<int>(sys::eventLeftMouseDown) == static_cast<int>(NSEventTypeLeftMouseDown));
static_assert(static_cast<int>(sys::eventLeftMouseUp) == static_cast<int>(NSEventTypeLeftMouseUp));
static_assert(static_cast<int>(sys::eventRightMouseDown) == static_cast<int>(NSEventTypeRightMouseDown));
static_assert(static_cast<int>(sys::eventRightMouseUp) == static_cast<int>(NSEventTypeRightMouseUp));
static_assert(static_cast<int>(sys::eventMouseMoved) == static_cast<int>(NSEventTypeMouseMoved));
static_assert(static_cast<int>(sys::eventLeftMouseDragged) == static_cast<int>(NSEventTypeLeftMouseDragged));
static_assert(static_cast<int>(sys::eventRightMouseDragged) == static_cast<int>(NSEventTypeRightMouseDragged));
static_assert(static_cast<int>(sys::eventKeyDown) == static_cast<int>(NSEventTypeKeyDown));
static_assert(static_cast<int>(sys::eventScrollWheel) == static_cast<int>(NSEventTypeScrollWheel));
static_assert(static_cast<int>(sys::eventMagnify) == static_cast<int>(NSEventTypeMagnify));
// Bit n of a mask selects type n, as NSEventMaskFromType makes them.
static_assert(NSEventMaskLeftMouseDown == std::uint64_t{1} << sys::eventLeftMouseDown);

namespace sys {

struct MonitorRef {
    id monitor;  // what addGlobalMonitorForEventsMatchingMask:handler: returned
};

Monitor addGlobalMonitor(std::uint64_t mask, std::function<void(const Event&)> handler) {
    @autoreleasepool {
        id monitor = [NSEvent
            addGlobalMonitorForEventsMatchingMask:static_cast<NSEventMask>(mask)
                                          handler:^(NSEvent* event) {
                                            // locationInWindow is defined for mouse
                                            // events only; a key event gets the
                                            // pointer's place, in the same space.
                                            NSPoint at = event.type == NSEventTypeKeyDown ? NSEvent.mouseLocation
                                                                                          : event.locationInWindow;
                                            handler(Event{static_cast<int>(event.type), Point{at.x, at.y}});
                                          }];
        if (!monitor) return nullptr;
        return std::make_shared<MonitorRef>(MonitorRef{monitor});
    }
}

void removeMonitor(const Monitor& monitor) {
    @autoreleasepool {
        if (!monitor || !monitor->monitor) return;
        [NSEvent removeMonitor:monitor->monitor];
        monitor->monitor = nil;  // removed once only
    }
}

std::uint64_t pressedMouseButtons() {
    @autoreleasepool {
        return NSEvent.pressedMouseButtons;
    }
}

Point mouseLocation() {
    @autoreleasepool {
        NSPoint at = NSEvent.mouseLocation;
        return Point{at.x, at.y};
    }
}

// Not mainScreen, which is the screen of the key window.
std::vector<Rect> screenFrames() {
    @autoreleasepool {
        std::vector<Rect> frames;
        for (NSScreen* screen in NSScreen.screens) {
            NSRect frame = screen.frame;
            frames.push_back(Rect{Point{frame.origin.x, frame.origin.y}, Size{frame.size.width, frame.size.height}});
        }
        return frames;
    }
}

}  // namespace sys
