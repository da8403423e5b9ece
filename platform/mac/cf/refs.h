// The macOS backend's definitions of the seam's opaque references. Private
// to the backend: nothing above the seam sees inside them.
#pragma once

#include <ApplicationServices/ApplicationServices.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/accessibility.h"
#include "platform/mac/cf/cfref.h"
#include "platform/runloop.h"

namespace mac {

// One AXObserverAddNotification that may be in force: kept until its
// observer goes whatever it answered (a registration that timed out may
// still take effect), unless the platform refused it outright or its
// element was announced destroyed. The platform hands its key back to the
// trampoline as the refcon; a key whose record has gone finds nothing.
struct Registration {
    std::uintptr_t key = 0;
    sys::AXObserverRef* owner = nullptr;
    CFRef<AXUIElementRef> element;
    CFRef<CFStringRef> name;
    std::string notification;
    void* context = nullptr;
    float timeout = 0;  // the registration element's, for the elements delivered
};

// The records of an observer, oldest first (for tests and the reuse of a
// record by a registration made again).
std::vector<std::shared_ptr<Registration>> recordsOf(const sys::AXObserverRef& observer);

}  // namespace mac

namespace sys {

struct AXRef {
    mac::CFRef<AXUIElementRef> element;
    // The messaging time-out this backend set on the element (0: none, the
    // process-wide default applies). The platform keeps time-outs per object,
    // so the backend passes this on to every element read through this one.
    mutable float timeout = 0;
};

struct RunLoopSourceRef {
    mac::CFRef<CFRunLoopSourceRef> source;
};

struct AXObserverRef : std::enable_shared_from_this<AXObserverRef> {
    mac::CFRef<::AXObserverRef> observer;
    sys::AXObserverCallback callback = nullptr;
    RunLoopSource source;  // made on first request, the same one afterwards
    AXObserverRef() = default;
    AXObserverRef(const AXObserverRef&) = delete;
    AXObserverRef& operator=(const AXObserverRef&) = delete;
    // Invalidates the source, so that nothing more is delivered, and forgets
    // the records; the registrations end with the observer's release. None
    // is removed: each removal would message the application, and a busy
    // one would keep the caller waiting out every time-out in turn.
    ~AXObserverRef();
};

// A thread of threadCreate: its tasks, and while it runs, its run loop and
// the source whose callout runs them.
struct ThreadRef {
    std::mutex lock;
    std::condition_variable started;
    std::deque<std::function<void()>> tasks;  // guarded by lock
    CFRunLoopRef loop = nullptr;              // guarded by lock
    CFRunLoopSourceRef wake = nullptr;        // guarded by lock
};

struct TimerRef {
    double interval = 0;
    std::function<void(const Timer&)> action;
    mac::CFRef<CFRunLoopTimerRef> timer;  // made when scheduled
    Timer self;                           // holds the timer while scheduled, as the run loop holds an NSTimer
    bool valid = true;
    TimerRef() = default;
    TimerRef(const TimerRef&) = delete;
    TimerRef& operator=(const TimerRef&) = delete;
    ~TimerRef();
};

}  // namespace sys
