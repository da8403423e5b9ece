// platform/windowserver.h over the CoreGraphics window list and event-source
// counters.
#include "platform/windowserver.h"

#include <ApplicationServices/ApplicationServices.h>

#include <cstdint>

#include "platform/mac/cf/cfref.h"
#include "platform/mac/cf/plist.h"

namespace sys {

std::optional<Value> windowListCopyWindowInfo(std::uint32_t options, std::uint32_t relativeToWindow) {
    auto list = mac::CFRef<CFArrayRef>::adopt(CGWindowListCopyWindowInfo(options, relativeToWindow));
    if (!list) return std::nullopt;  // no window server (outside a GUI session)
    return mac::plistValue(list.get());
}

std::optional<Value> windowListCreateDescriptionFromArray(const std::vector<std::uint32_t>& windowNumbers) {
    // The array's values are the window ids themselves, not CF objects, so it
    // has no callbacks.
    std::vector<const void*> ids;
    ids.reserve(windowNumbers.size());
    for (CGWindowID id : windowNumbers) ids.push_back(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(id)));
    auto array = mac::CFRef<CFArrayRef>::adopt(
        CFArrayCreate(nullptr, ids.data(), static_cast<CFIndex>(ids.size()), nullptr));
    if (!array) return std::nullopt;
    auto descriptions = mac::CFRef<CFArrayRef>::adopt(CGWindowListCreateDescriptionFromArray(array.get()));
    if (!descriptions) return std::nullopt;
    return mac::plistValue(descriptions.get());
}

std::uint32_t eventSourceCounterForEventType(int stateId, int eventType) {
    return CGEventSourceCounterForEventType(static_cast<CGEventSourceStateID>(stateId),
                                            static_cast<CGEventType>(eventType));
}

}  // namespace sys
