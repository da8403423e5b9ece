#include "platform/mac/cf/axvalue.h"

#include <type_traits>
#include <vector>

#include "platform/mac/cf/refs.h"

namespace mac {
namespace {

constexpr int maxDepth = 32;

sys::AXValue number(CFNumberRef n) {
    double d = 0;
    CFNumberGetValue(n, kCFNumberDoubleType, &d);
    return sys::AXValue(d);
}

sys::AXValue geometry(AXValueRef value) {
    switch (AXValueGetType(value)) {
    case kAXValueTypeCGPoint: {
        CGPoint p{};
        if (AXValueGetValue(value, kAXValueTypeCGPoint, &p)) return sys::AXValue(sys::Point{p.x, p.y});
        return {};
    }
    case kAXValueTypeCGSize: {
        CGSize s{};
        if (AXValueGetValue(value, kAXValueTypeCGSize, &s)) return sys::AXValue(sys::Size{s.width, s.height});
        return {};
    }
    default:  // rectangles, ranges and error values have no place in the seam's value
        return {};
    }
}

sys::AXValue convert(CFTypeRef value, float timeout, int depth) {
    if (!value || depth > maxDepth) return {};
    CFTypeID type = CFGetTypeID(value);
    if (type == CFStringGetTypeID()) return sys::AXValue(utf8(static_cast<CFStringRef>(value)));
    if (type == CFBooleanGetTypeID()) return sys::AXValue(CFBooleanGetValue(static_cast<CFBooleanRef>(value)) != 0);
    if (type == CFNumberGetTypeID()) return number(static_cast<CFNumberRef>(value));
    if (type == AXUIElementGetTypeID())
        return sys::AXValue(element(CFRef<AXUIElementRef>::retain(static_cast<AXUIElementRef>(value)), timeout));
    if (type == AXValueGetTypeID()) return geometry(static_cast<AXValueRef>(value));
    if (type == CFArrayGetTypeID()) {
        auto array = static_cast<CFArrayRef>(value);
        sys::AXList out;
        CFIndex n = CFArrayGetCount(array);
        out.reserve(static_cast<std::size_t>(n));
        for (CFIndex i = 0; i < n; ++i) out.push_back(convert(CFArrayGetValueAtIndex(array, i), timeout, depth + 1));
        return sys::AXValue(std::move(out));
    }
    return {};
}

template <class T>
CFRef<CFTypeRef> typeRef(CFRef<T> ref) {
    return CFRef<CFTypeRef>::adopt(ref.release());
}

}  // namespace

sys::AXElement element(CFRef<AXUIElementRef> ref, float timeout) {
    if (!ref) return {};
    if (timeout > 0) AXUIElementSetMessagingTimeout(ref.get(), timeout);
    auto out = std::make_shared<sys::AXRef>();
    out->element = std::move(ref);
    out->timeout = timeout;
    return sys::AXElement{std::move(out)};
}

sys::AXAttributeResult attributeResult(CFTypeRef entry, float timeout) {
    if (!entry || entry == static_cast<CFTypeRef>(kCFNull)) return {sys::axNoValue, {}};
    if (CFGetTypeID(entry) == AXValueGetTypeID()) {
        auto value = static_cast<AXValueRef>(entry);
        ::AXError error = kAXErrorSuccess;
        if (AXValueGetType(value) == kAXValueTypeAXError && AXValueGetValue(value, kAXValueTypeAXError, &error))
            return {error, {}};
    }
    return {sys::axSuccess, convert(entry, timeout, 0)};
}

sys::AXValue axValue(CFTypeRef value, float timeout) { return convert(value, timeout, 0); }

CFRef<CFTypeRef> cfValue(const sys::AXValue& value) {
    return std::visit(
        [](const auto& v) -> CFRef<CFTypeRef> {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::string>) {
                return typeRef(cfString(v));
            } else if constexpr (std::is_same_v<V, double>) {
                return typeRef(CFRef<CFNumberRef>::adopt(CFNumberCreate(nullptr, kCFNumberDoubleType, &v)));
            } else if constexpr (std::is_same_v<V, bool>) {
                return CFRef<CFTypeRef>::retain(v ? kCFBooleanTrue : kCFBooleanFalse);
            } else if constexpr (std::is_same_v<V, sys::AXElement>) {
                return v.ref ? CFRef<CFTypeRef>::retain(v.ref->element.get()) : CFRef<CFTypeRef>();
            } else if constexpr (std::is_same_v<V, sys::Point>) {
                CGPoint p{v.x, v.y};
                return typeRef(CFRef<AXValueRef>::adopt(AXValueCreate(kAXValueTypeCGPoint, &p)));
            } else if constexpr (std::is_same_v<V, sys::Size>) {
                CGSize s{v.width, v.height};
                return typeRef(CFRef<AXValueRef>::adopt(AXValueCreate(kAXValueTypeCGSize, &s)));
            } else if constexpr (std::is_same_v<V, sys::AXList>) {
                std::vector<CFRef<CFTypeRef>> items;
                std::vector<const void*> raw;
                for (auto& item : v) {
                    items.push_back(cfValue(item));
                    if (!items.back()) return {};  // a list with a hole cannot be set
                    raw.push_back(items.back().get());
                }
                return typeRef(CFRef<CFArrayRef>::adopt(
                    CFArrayCreate(nullptr, raw.data(), static_cast<CFIndex>(raw.size()), &kCFTypeArrayCallBacks)));
            } else {
                return {};
            }
        },
        value.v);
}

}  // namespace mac
