// Accessibility: elements of other applications, their attributes, actions
// and observers. Result codes keep the platform's numbers.
// Threads: any thread that runs a run loop (the main thread, or one of
// sys::threadCreate), one request at a time per thread; a request that waits
// for a busy application holds only the thread that made it. Observer
// callbacks arrive on the thread whose run loop the observer's source was
// added to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "platform/runloop.h"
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

// AXIsProcessTrusted: the plain query, which never prompts the user.
bool axIsProcessTrusted();

// AXUIElementCreateApplication.
AXElement axCreateApplication(std::int32_t pid);

// AXUIElementSetMessagingTimeout: requests through this element (and the
// elements read through it) give up after `seconds`.
int axSetMessagingTimeout(const AXElement& element, float seconds);

// AXUIElementSetMessagingTimeout on the system-wide element: the time-out of
// every element that has none of its own, including the elements an
// observer is registered on and those its callbacks deliver (0 restores the
// platform's default). A program sets it first, before any other request.
int axSetGlobalMessagingTimeout(float seconds);

// AXUIElementCopyAttributeValue. On success `value` holds the value, which
// may still be none.
int axCopyAttributeValue(const AXElement& element, const std::string& attribute, AXValue& value);

// One attribute's share of a read of several: the code that attribute alone
// would have answered, and on success its value (which may still be none).
struct AXAttributeResult {
    int code = axSuccess;
    AXValue value;
};

// AXUIElementCopyMultipleAttributeValues, without the stop-on-error option:
// several attributes of one element in one request, so that an application
// that answers one message at a time answers them all for the price of one.
// On success `results` holds one entry per attribute, in order, each failing
// on its own (an attribute the element lacks gives its error, the others
// their values, as single reads would). When the request itself fails (the
// element has gone, no answer within the time-out, no access), that code is
// the result and `results` is empty.
int axCopyMultipleAttributeValues(const AXElement& element, std::span<const char* const> attributes,
                                  std::vector<AXAttributeResult>& results);

// _AXUIElementGetWindow, looked up when first asked for: the window server's
// number of the window a window element stands for. It answers
// axNotImplemented where the platform has no such call (the caller then pairs
// windows by other means), and an error for an element that is not a window
// or has gone.
int axWindowNumber(const AXElement& element, std::uint32_t& number);

// AXUIElementSetAttributeValue.
int axSetAttributeValue(const AXElement& element, const std::string& attribute, const AXValue& value);

// AXUIElementPerformAction.
int axPerformAction(const AXElement& element, const std::string& action);

// Observers. Releasing the last reference to an observer ends all of its
// registrations.
struct AXObserverRef;  // defined by the backend
using AXObserver = std::shared_ptr<AXObserverRef>;

// A plain function without captured state, as AXObserverCreate takes.
using AXObserverCallback = void (*)(AXObserverRef* observer, const AXElement& element, const std::string& notification,
                                    void* context);

// AXObserverCreate.
int axObserverCreate(std::int32_t pid, AXObserverCallback callback, AXObserver& observer);

// AXObserverAddNotification.
int axObserverAddNotification(const AXObserver& observer, const AXElement& element, const std::string& notification,
                              void* context);

// AXObserverRemoveNotification: ends the registration of `notification` on
// `element` (axNotificationNotRegistered when there is none). It messages the
// application like a registration, so it can time out and yet be carried
// out; a callback already on its way may still arrive after it.
int axObserverRemoveNotification(const AXObserver& observer, const AXElement& element, const std::string& notification);

// AXObserverGetRunLoopSource: callbacks are delivered through this source
// while it is in a run loop (runLoopAddSource, from the thread that runs it)
// and the loop runs in one of its modes.
RunLoopSource axObserverGetRunLoopSource(const AXObserver& observer);

}  // namespace sys
