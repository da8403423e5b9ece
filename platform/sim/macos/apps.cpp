// Applications and the workspace in the simulated desktop: launch, quit,
// frontmost and hidden, and the workspace notifications they post.
#include "platform/workspace.h"

#include <algorithm>

#include "platform/sim/macos/internal.h"
#include "platform/sim/macos/world.h"

namespace sim {

// Handlers are queued through queueCallout, not called here, so a handler sees the world as it
// stands when the callout runs, which may be later than the change that posted it.
void postWorkspace(const std::string& name) {
    auto range = world().workspaceHandlers.equal_range(name);
    for (auto it = range.first; it != range.second; ++it) internal::queueCallout(it->second);
}

std::int32_t launch(const AppSpec& spec) {
    auto& w = world();
    auto app = std::make_shared<sys::RunningAppRef>();
    app->pid = spec.pid ? spec.pid : w.nextPid;
    // An explicit pid moves the counter only upwards: with nextPid at 501, launching pid 700
    // leaves 701, while launching pid 300 leaves 501.
    w.nextPid = std::max(w.nextPid, app->pid + 1);
    app->bundleId = spec.bundleId;
    app->name = spec.name;
    app->hidden = spec.hidden;
    app->node = newNode(app->pid, "AXApplication");
    if (!spec.name.empty()) app->node->attributes["AXTitle"] = spec.name;
    w.apps.push_back(app);
    w.appByPid[app->pid] = app;
    postWorkspace(sys::kDidLaunchApplication);
    return app->pid;
}

void quit(std::int32_t pid) {
    auto app = appOf(pid);
    // A second quit of the same pid stops here, so the terminate notification is posted once per
    // process.
    if (!app || app->terminated) return;
    auto& w = world();
    // The record is only flagged and stays in the world's list, so handles already given out still
    // answer; code that walks w.apps must skip terminated entries.
    app->terminated = true;
    std::erase_if(w.windows, [pid](const ServerWindow& win) { return win.pid == pid; });
    if (w.frontmost == pid) {
        w.frontmost = 0;
        postWorkspace(sys::kDidDeactivateApplication);
    }
    postWorkspace(sys::kDidTerminateApplication);
}

// An application that has already quit can be relaunched too, since quit then does nothing. The 0
// asks launch for the next free pid, and the new process starts unhidden. Answers 0 for an unknown
// pid.
std::int32_t relaunch(std::int32_t pid) {
    auto app = appOf(pid);
    if (!app) return 0;
    quit(pid);
    return launch(AppSpec{app->bundleId, app->name, 0, false});
}

// Going from 501 to a hidden 502 queues deactivate, unhide, activate, in that order. Passing 0
// queues only the deactivate.
void setFrontmost(std::int32_t pid) {
    auto& w = world();
    if (pid != 0 && !isRunning(pid)) return;
    if (pid == w.frontmost) return;
    if (w.frontmost != 0) postWorkspace(sys::kDidDeactivateApplication);
    w.frontmost = pid;
    // Must come before the lookup below, which dereferences the application of pid.
    if (pid == 0) return;
    // Activating a hidden application shows it again.
    if (appOf(pid)->hidden) setHidden(pid, false);
    postWorkspace(sys::kDidActivateApplication);
}

void setHidden(std::int32_t pid, bool hidden) {
    auto app = appOf(pid);
    if (!app || app->terminated || app->hidden == hidden) return;
    app->hidden = hidden;
    postWorkspace(hidden ? sys::kDidHideApplication : sys::kDidUnhideApplication);
    // A hidden application cannot stay in front.
    if (hidden && world().frontmost == pid) {
        // Nothing else is brought forward in its place; the hide notification is already queued
        // ahead of the deactivate.
        world().frontmost = 0;
        postWorkspace(sys::kDidDeactivateApplication);
    }
}

void changeSpace() { postWorkspace(sys::kActiveSpaceDidChange); }

std::int32_t frontmost() { return world().frontmost; }

std::vector<std::int32_t> runningPids() {
    std::vector<std::int32_t> out;
    for (auto& app : world().apps)
        if (!app->terminated) out.push_back(app->pid);
    return out;
}

sys::RunningApp runningApp(std::int32_t pid) { return appOf(pid); }

}  // namespace sim

namespace sys {

using namespace sim;

std::vector<RunningApp> runningApplicationsWithBundleIdentifier(const std::string& bundleId) {
    internal::enter();
    std::vector<RunningApp> out;
    for (auto& app : world().apps)
        if (!app->terminated && app->bundleId == bundleId) out.push_back(app);
    return out;
}

RunningApp frontmostApplication() {
    internal::enter();
    auto pid = world().frontmost;
    if (pid && frontmostVanishes()) return nullptr;
    return pid && isRunning(pid) ? appOf(pid) : nullptr;
}

std::int32_t processIdentifier(const RunningApp& app) {
    internal::enter();
    return app ? app->pid : 0;
}

std::optional<std::string> bundleIdentifier(const RunningApp& app) {
    internal::enter();
    return app ? app->bundleId : std::nullopt;
}

bool isTerminated(const RunningApp& app) {
    internal::enter();
    // A null handle counts as terminated.
    return !app || app->terminated;
}

bool isHidden(const RunningApp& app) {
    internal::enter();
    return app && app->hidden;
}

bool isFinishedLaunching(const RunningApp& app) {
    internal::enter();
    // Either flag alone keeps the answer false, as does a null handle.
    return app && !app->launching && !app->launchUnsaid;
}

void workspaceAddObserver(const std::string& name, std::function<void()> handler) {
    internal::enter();
    if (internal::recording()) internal::record("workspaceAddObserver " + name);
    world().workspaceHandlers.emplace(name, std::move(handler));
}

}  // namespace sys
