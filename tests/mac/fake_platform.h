// A counting fake of the Apple C functions declared in platform/mac/shim, so
// that the backend's cf/ layer runs on Linux. CF objects carry reference
// counts and stay allocated until fake::finish(), so that a release too many
// is counted rather than undefined; an accessibility world answers reads from
// recipes (every read makes fresh objects, as the platform does), with
// injected errors, per-object messaging time-outs and a busy application;
// observers post through run-loop sources that a test runs; timers fire on a
// fake clock; the main queue is drained by the test; the window server
// records the ids it was given.
#pragma once

#include <ApplicationServices/ApplicationServices.h>

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace fake {

// ---------------------------------------------------------------- lifecycle

// What a test left behind. Objects still referenced, releases of objects
// already at zero (or never made here), registrations an observer still had
// when it went, main-queue tasks never run.
struct Report {
    long live = 0;
    long badReleases = 0;
    long danglingRegistrations = 0;
    long queuedTasks = 0;
    std::vector<std::string> liveKinds;
};

// Drops what the platform itself holds (run-loop entries, undelivered
// callbacks, queued tasks), reports what is left, frees every object and
// starts an empty world (trusted, clock and date at 800000000, no global
// time-out).
Report finish();

long liveObjects();

// ---------------------------------------------------------------- values

struct Element {
    int node;
};
struct NoValue {};  // a read that succeeds without a value
struct Opaque {};   // a CF type the backend does not know (a date, a URL)
struct Val;
using Vals = std::vector<Val>;
struct Val {
    std::variant<std::monostate, std::string, double, std::int32_t, bool, Vals, Element, CGPoint, CGSize, CGRect,
                 CFRange, NoValue, Opaque>
        v;
};

// A fresh CF object for a recipe (+1); NULL for none and NoValue.
CFTypeRef make(const Val& value);
// A dictionary with string keys (+1).
CFDictionaryRef makeDictionary(const std::vector<std::pair<std::string, CFTypeRef>>& entries);

// ---------------------------------------------------------------- accessibility

void setTrusted(bool trusted);
// Access withdrawn or granted while AXIsProcessTrusted answers as before
// (stale after a toggle, a re-sign, an update of the host).
void setAccess(bool granted);

// An application and its element (node); children of a node appear in its
// "AXChildren", and windows of the application in "AXWindows", unless set.
int addApp(pid_t pid);
int addNode(int parent, const std::string& role, std::map<std::string, Val> attributes = {});
void set(int node, const std::string& attribute, Val value);
void settable(int node, const std::string& attribute);
void addAction(int node, const std::string& action);
void destroy(int node);  // reads answer -25202
// Reads of the attribute answer `code`; with `withValue` a value comes back
// all the same, which the caller must release.
void fail(int node, const std::string& attribute, int code, bool withValue = false);
// Each request to the application takes this long; one whose element's
// time-out (its own, else the process-wide one, else 6 s) is shorter fails
// with -25204. An observer registration that fails so is carried out all
// the same, with its refcon, as the platform does once the application
// gets to it.
void setDelay(pid_t pid, double seconds);

int nodeOf(AXUIElementRef element);  // -1 for the system-wide element, 0 for none
// The time-out set on this very object (0: none).
float timeoutOf(AXUIElementRef element);
float globalTimeout();
// Every AXUIElementSetMessagingTimeout, as (node, seconds); node -1 is the
// system-wide element.
std::vector<std::pair<int, float>> timeoutCalls();
// The last value set, as the CF kind it arrived as ("boolean", "number",
// "string", "array", "axvalue", "element") and as a recipe.
std::string lastSetKind();
Val valueOf(int node, const std::string& attribute);
long setCalls();
// Messages to an application: each read (one for several attributes), set,
// action and window-number query.
long requests();
std::vector<std::string> actions();  // "node action" for each performed action

// ---------------------------------------------------------------- observers

void failObserverCreate(pid_t pid, int code);
void failRegistration(pid_t pid, const std::string& notification, int code);
// The application posts a notification about a node: each registration for
// it (on that node, or on the application element) gets a callback through
// its source, delivered when the main run loop runs. "AXUIElementDestroyed"
// may be posted about a destroyed node (the platform announces an element's
// destruction about it); anything else about one is not posted.
void post(int node, const std::string& notification);
long registrations();  // live registrations of every observer
long removals();       // AXObserverRemoveNotification calls
long attachedSources();
long invalidatedSources();

// ---------------------------------------------------------------- run loop

// The monotonic clock that timers follow (mach_continuous_time, counted from
// 5000 s before it), in the date's terms: the date (CFAbsoluteTimeGetCurrent)
// is the same until shiftDate sets it `seconds` on or back, which moves
// neither this clock nor any timer.
CFAbsoluteTime clock();
void shiftDate(double seconds);
// Runs the main run loop in the default mode for `seconds` of fake time:
// undelivered callbacks, main-queue tasks and due timers, in time order.
void runLoop(double seconds);
// Time passes inside a callout.
void spend(double seconds);
long scheduledTimers();
void drainMainQueue();
long queuedTasks();
// Waits until the run loops of other threads have nothing left to do, then
// runs the main queue, until neither has more.
void settle();

// ---------------------------------------------------------------- window server

struct Window {
    pid_t pid = 0;
    std::int32_t layer = 0;
    CGRect bounds{};
    bool onscreen = true;
};
std::uint32_t addWindow(const Window& window);  // numbers from 100 on, front to back in order added
// The window's accessibility window: _AXUIElementGetWindow of that node's
// elements answers the window's number.
void linkWindow(std::uint32_t number, int node);
void failWindowList(bool fail);
// The ids the last description call was given, and whether the array held
// CF objects (retaining callbacks) instead of bare ids.
std::vector<std::uint32_t> idsGiven();
bool idsGivenAsObjects();
void setCounter(int state, int type, std::uint32_t count);

}  // namespace fake
