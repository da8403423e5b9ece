// The window server: the window list (on screen, or all), descriptions by window
// number, and the event-source counters.
// Threads: the main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/values.h"

namespace sys {

// Keys of a window description.
inline constexpr const char* kWindowOwnerPID = "kCGWindowOwnerPID";
inline constexpr const char* kWindowIsOnscreen = "kCGWindowIsOnscreen";
inline constexpr const char* kWindowNumber = "kCGWindowNumber";
inline constexpr const char* kWindowLayer = "kCGWindowLayer";
inline constexpr const char* kWindowBounds = "kCGWindowBounds";
// The window's title; given for other applications' windows only where the
// system lets this process record the screen.
inline constexpr const char* kWindowName = "kCGWindowName";

// Every window of the session, those on other Spaces and off screen too.
inline constexpr std::uint32_t kWindowListOptionAll = 0;
inline constexpr std::uint32_t kWindowListOptionOnScreenOnly = 1;
inline constexpr std::uint32_t kWindowListExcludeDesktopElements = 16;

// CGWindowListCopyWindowInfo: normally an array of dictionaries, front to
// back; nullopt when the call fails.
std::optional<Value> windowListCopyWindowInfo(std::uint32_t options, std::uint32_t relativeToWindow);

// CFArrayCreate of the numbers, then CGWindowListCreateDescriptionFromArray:
// descriptions of those windows that still exist; nullopt when a call fails.
std::optional<Value> windowListCreateDescriptionFromArray(const std::vector<std::uint32_t>& windowNumbers);

// CGEventSourceCounterForEventType (state 0 is the combined session state,
// event type 1 the left mouse down).
std::uint32_t eventSourceCounterForEventType(int stateId, int eventType);

}  // namespace sys
