// The state of the model of macOS, shared by the files that model it
// (accessibility, applications, window server, input) and by the layers
// built on it (PowerPoint, scenarios, faults). Not for the programs' tests:
// they use sim.h.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/accessibility.h"
#include "platform/input.h"
#include "platform/sim/macos/desktop.h"
#include "platform/values.h"
#include "platform/workspace.h"

namespace sim {

// One element of an application's accessibility tree.
struct Node {
    std::uint64_t id = 0;  // never reused, so stale handles never match a new node
    std::int32_t pid = 0;
    std::weak_ptr<Node> parent;
    std::vector<NodeRef> children;
    std::map<std::string, sys::AXValue> attributes;
    std::map<std::string, int> missingCodes;
    std::map<std::string, int> failures;
    std::set<std::string> settable;
    std::map<std::string, std::function<int(const sys::AXValue&)>> setHandlers;
    std::map<std::string, std::function<int()>> actionHandlers;
    std::function<void()> resized;  // the application lays the window out again (onResize)
    bool destroyed = false;
};

// A window of the window server.
struct ServerWindow {
    std::uint32_t number = 0;
    std::int32_t pid = 0;
    std::int64_t layer = 0;
    sys::Rect bounds;
    bool onscreen = true;
    bool otherSpace = false;  // on another Space: off screen, and not in its application's AXWindows
    std::map<std::string, std::optional<sys::Value>> overrides;
    std::weak_ptr<Node> axWindow;
};

}  // namespace sim

namespace sys {

struct AXRef {
    std::uint64_t id = 0;  // 0: the application element of a pid that never ran here
    std::weak_ptr<sim::Node> node;
    std::int32_t pid = 0;
    // The element's own messaging time-out, inherited by the elements read
    // through it; 0: none of its own, the process-wide one applies.
    mutable double timeout = 0;
};

struct AXObserverRef {
    struct Registration {
        std::string notification;
        AXElement element;
        void* context = nullptr;
    };
    std::int32_t pid = 0;
    AXObserverCallback callback = nullptr;
    RunLoopSource source;
    std::vector<Registration> registrations;
};

struct RunningAppRef {
    std::int32_t pid = 0;
    std::optional<std::string> bundleId;
    std::string name;
    bool hidden = false;
    bool terminated = false;
    sim::NodeRef node;          // the application element's node
    double delay = 0;           // each request to this application takes this long
    bool launching = false;     // still starting: requests to it get no answer in time
    bool launchUnsaid = false;  // never says it has finished launching (it answers all the same)
};

struct MonitorRef {
    std::uint64_t mask = 0;
    bool keys = false;  // installed while the process had access: key events can reach it
    std::function<void(const Event&)> handler;
    bool installed = true;
};

}  // namespace sys

namespace sim {

inline constexpr double defaultMessagingTimeout = 6.0;

// What a request through this handle waits at most: its own time-out, else
// the process-wide one, else the platform's default.
double timeoutOf(const sys::AXRef& ref);

// What a running fault schedule (platform/sim/faults/) does to the seam's
// calls: each hook is null while none runs, and the model goes on as it is.
struct Disturbances {
    // A read of `node` (null when it could not answer) that gave `code` and
    // `value`: either may be replaced.
    void (*read)(const NodeRef& node, double timeout, int& code, sys::AXValue& value) = nullptr;
    // A set or an action on a live node: 0, or the error code to answer instead.
    int (*call)(const NodeRef& node, double timeout) = nullptr;
    void (*trust)() = nullptr;
    int (*observerCreate)() = nullptr;
    int (*registration)() = nullptr;
    void (*windowList)(std::optional<sys::Value>& answer) = nullptr;
    bool (*frontmostVanishes)() = nullptr;
};

// Every global of the world, in one place; `resetWorld` starts it afresh.
struct World {
    bool trusted = true;                  // what requests find: without it they answer -25211
    std::optional<bool> staleTrustQuery;  // what AXIsProcessTrusted answers instead, while it lags

    // applications, in the platform's order
    std::vector<sys::RunningApp> apps;
    std::unordered_map<std::int32_t, sys::RunningApp> appByPid;  // the newest with each pid
    std::int32_t nextPid = 501;
    std::int32_t frontmost = 0;
    std::multimap<std::string, std::function<void()>> workspaceHandlers;

    // accessibility
    std::uint64_t nextNodeId = 1;
    std::map<std::string, long> reads;
    long totalReads = 0;
    long totalRequests = 0;
    std::vector<std::weak_ptr<sys::AXObserverRef>> observers;
    std::map<std::int32_t, int> observerCreateFailures;
    std::map<std::pair<std::int32_t, std::string>, int> registrationFailures;
    double globalTimeout = 0;           // set on the system-wide element; 0: the platform's default
    bool windowNumbersMissing = false;  // no _AXUIElementGetWindow on this system

    // window server, front to back
    std::deque<ServerWindow> windows;  // a new window goes in front at once
    std::uint32_t nextWindowNumber = 100;
    bool failList = false;
    bool failDescriptions = false;
    std::optional<sys::Value> malformedList;
    long listCalls = 0;
    long descriptionCalls = 0;

    // input
    std::vector<sys::Rect> screens{sys::Rect{{0, 0}, {1920, 1080}}};
    sys::Point pointer;  // top-left origin
    std::uint64_t buttons = 0;
    std::map<int, std::uint32_t> eventCounts;  // per event type, only grows
    std::vector<sys::Monitor> monitors;

    // injected faults: what a running schedule does to the calls (none
    // while none runs), and the trust probe
    Disturbances disturb;
    std::vector<sys::Time> trustQueries;
};

World& world();
void resetWorld();

// A node that belongs to no tree yet.
NodeRef newNode(std::int32_t pid, const std::string& role);

// Lookups shared by the areas.
sys::RunningApp appOf(std::int32_t pid);  // running or not; null when unknown
bool isRunning(std::int32_t pid);
bool isAlive(const NodeRef& node);  // not destroyed, its application running
ServerWindow* serverWindow(std::uint32_t number);

// A notification posted with a given element as its subject.
void postFrom(const NodeRef& subject, const std::string& notification);
void postWorkspace(const std::string& name);

// Moves every frame below `node` by (dx, dy), so that a window's content
// travels with it.
void shiftFrames(const NodeRef& node, double dx, double dy);
// Whether the accessibility window's server window is on another Space.
bool onOtherSpace(const NodeRef& window);

std::string formatNumber(double value);

// The fault schedule's hooks, called by the seam's functions; each returns
// at once while no schedule runs.
inline void disturbRead(const NodeRef& node, double timeout, int& code, sys::AXValue& value) {
    if (auto hook = world().disturb.read) hook(node, timeout, code, value);
}
inline int disturbCall(const NodeRef& node, double timeout) {
    auto hook = world().disturb.call;
    return hook ? hook(node, timeout) : 0;
}
inline void disturbTrust() {
    if (auto hook = world().disturb.trust) hook();
}
inline int disturbObserverCreate() {
    auto hook = world().disturb.observerCreate;
    return hook ? hook() : 0;
}
inline int disturbRegistration() {
    auto hook = world().disturb.registration;
    return hook ? hook() : 0;
}
inline void disturbWindowList(std::optional<sys::Value>& answer) {
    if (auto hook = world().disturb.windowList) hook(answer);
}
inline bool frontmostVanishes() {
    auto hook = world().disturb.frontmostVanishes;
    return hook && hook();
}

}  // namespace sim
