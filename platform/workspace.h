// The workspace: running applications, the frontmost one, and workspace
// notifications.
// Threads: the main thread only; notification handlers run on it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sys {

// NSRunningApplication: a handle stays valid after its process ends and then
// reports itself terminated.
struct RunningAppRef;  // defined by the backend
using RunningApp = std::shared_ptr<RunningAppRef>;

std::vector<RunningApp> runningApplicationsWithBundleIdentifier(const std::string& bundleId);
RunningApp frontmostApplication();  // null when there is none
std::int32_t processIdentifier(const RunningApp& app);
std::optional<std::string> bundleIdentifier(const RunningApp& app);
bool isTerminated(const RunningApp& app);
bool isHidden(const RunningApp& app);
// finishedLaunching: false while the application is still starting, when it
// answers accessibility requests late or not at all.
bool isFinishedLaunching(const RunningApp& app);

inline constexpr const char* kDidLaunchApplication = "NSWorkspaceDidLaunchApplicationNotification";
inline constexpr const char* kDidTerminateApplication = "NSWorkspaceDidTerminateApplicationNotification";
inline constexpr const char* kDidActivateApplication = "NSWorkspaceDidActivateApplicationNotification";
inline constexpr const char* kDidDeactivateApplication = "NSWorkspaceDidDeactivateApplicationNotification";
inline constexpr const char* kDidHideApplication = "NSWorkspaceDidHideApplicationNotification";
inline constexpr const char* kDidUnhideApplication = "NSWorkspaceDidUnhideApplicationNotification";
inline constexpr const char* kActiveSpaceDidChange = "NSWorkspaceActiveSpaceDidChangeNotification";

// addObserverForName:object:nil queue:mainQueue usingBlock: on the shared
// workspace's notification center. The registration lasts for the life of
// the process; the handler runs on the main thread for every posting.
void workspaceAddObserver(const std::string& name, std::function<void()> handler);

}  // namespace sys
