// Accessibility: the calls on elements of other applications, their
// attributes, actions and observers. The values they take and give
// (elements, attribute values, result codes, observers) are in
// platform/axtypes.h, for the headers that only name them.
// Threads: any thread that runs a run loop (the main thread, or one of
// sys::threadCreate), one request at a time per thread; a request that waits
// for a busy application holds only the thread that made it. Observer
// callbacks arrive on the thread whose run loop the observer's source was
// added to.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/axtypes.h"
#include "platform/runloop.h"

namespace sys {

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
