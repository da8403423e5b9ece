// The values of accessibility (platform/accessibility.h): result codes,
// elements of other applications, attribute values and observers. Types
// only, and the two calls an element's equality needs, so that a header
// that holds or passes these values does not also depend on every call.
// Threads: plain values, owned by whoever holds them; an observer as
// platform/accessibility.h says.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/values.h"

namespace sys {

enum AXError : int {
    axSuccess = 0,
    axFailure = -25200,
    axIllegalArgument = -25201,
    axInvalidUIElement = -25202,
    axInvalidUIElementObserver = -25203,
    axCannotComplete = -25204,
    axAttributeUnsupported = -25205,
    axActionUnsupported = -25206,
    axNotificationUnsupported = -25207,
    axNotImplemented = -25208,
    axNotificationAlreadyRegistered = -25209,
    axNotificationNotRegistered = -25210,
    axAPIDisabled = -25211,
    axNoValue = -25212,
    axParameterizedAttributeUnsupported = -25213,
    axNotEnoughPrecision = -25214,
};

// One user-interface object of another process. Copies share one platform
// reference; equality and hash are the platform's (every reference to the
// same object is equal to the others and hashes alike).
struct AXRef;  // defined by the backend
struct AXElement {
    std::shared_ptr<const AXRef> ref;
    explicit operator bool() const { return ref != nullptr; }
};
bool axEqual(const AXElement& a, const AXElement& b);
std::size_t axHash(const AXElement& element);  // the platform hash of the element
inline bool operator==(const AXElement& a, const AXElement& b) { return axEqual(a, b); }

// An attribute value: none, text, number, boolean, list, element, or a wrapped
// geometry value (a point or a size).
struct AXValue;
using AXList = std::vector<AXValue>;
struct AXValue {
    std::variant<std::monostate, std::string, double, bool, AXList, AXElement, Point, Size> v;

    AXValue() = default;
    AXValue(const char* s) : v(std::string(s)) {}
    AXValue(std::string s) : v(std::move(s)) {}
    AXValue(double d) : v(d) {}
    AXValue(int i) : v(static_cast<double>(i)) {}
    AXValue(bool b) : v(b) {}
    AXValue(AXList l) : v(std::move(l)) {}
    AXValue(AXElement e) : v(std::move(e)) {}
    AXValue(Point p) : v(p) {}
    AXValue(Size s) : v(s) {}

    bool operator==(const AXValue&) const = default;  // elements compare as axEqual does

    bool isNone() const { return std::holds_alternative<std::monostate>(v); }
    const std::string* text() const { return std::get_if<std::string>(&v); }
    const double* number() const { return std::get_if<double>(&v); }
    const bool* boolean() const { return std::get_if<bool>(&v); }
    const AXList* list() const { return std::get_if<AXList>(&v); }
    const AXElement* element() const { return std::get_if<AXElement>(&v); }
    // AXValueGetValue with the point type; fails for anything else.
    const Point* point() const { return std::get_if<Point>(&v); }
    // AXValueGetValue with the size type; fails for anything else.
    const Size* size() const { return std::get_if<Size>(&v); }
    // CFGetTypeID(value) == AXValueGetTypeID(): a wrapped geometry value.
    bool isGeometry() const { return point() || size(); }
};

// Observers. Releasing the last reference to an observer ends all of its
// registrations.
struct AXObserverRef;  // defined by the backend
using AXObserver = std::shared_ptr<AXObserverRef>;

// A plain function without captured state, as AXObserverCreate takes.
using AXObserverCallback = void (*)(AXObserverRef* observer, const AXElement& element, const std::string& notification,
                                    void* context);

}  // namespace sys
