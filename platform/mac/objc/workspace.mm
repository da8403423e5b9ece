// platform/workspace.h over NSRunningApplication and NSWorkspace.
#import <AppKit/AppKit.h>

#include <string_view>

#include "platform/mac/cf/cfref.h"
#include "platform/mac/cf/standin.h"
#include "platform/workspace.h"

namespace sys {

// A handle stays valid after its process ends and then says so.
struct RunningAppRef {
    NSRunningApplication* app;
};

}  // namespace sys

namespace {

sys::RunningApp handle(NSRunningApplication* app) {
    if (!app) return nullptr;
    return std::make_shared<sys::RunningAppRef>(sys::RunningAppRef{app});
}

// The seam names the notifications by their documented names; the
// framework's constants are what the centre matches, whatever their values.
NSNotificationName frameworkName(std::string_view name) {
    if (name == sys::kDidLaunchApplication) return NSWorkspaceDidLaunchApplicationNotification;
    if (name == sys::kDidTerminateApplication) return NSWorkspaceDidTerminateApplicationNotification;
    if (name == sys::kDidActivateApplication) return NSWorkspaceDidActivateApplicationNotification;
    if (name == sys::kDidDeactivateApplication) return NSWorkspaceDidDeactivateApplicationNotification;
    if (name == sys::kDidHideApplication) return NSWorkspaceDidHideApplicationNotification;
    if (name == sys::kDidUnhideApplication) return NSWorkspaceDidUnhideApplicationNotification;
    if (name == sys::kActiveSpaceDidChange) return NSWorkspaceActiveSpaceDidChangeNotification;
    // Any other workspace notification by its own name.
    return [[NSString alloc] initWithBytes:name.data() length:name.size() encoding:NSUTF8StringEncoding];
}

}  // namespace

namespace sys {

std::vector<RunningApp> runningApplicationsWithBundleIdentifier(const std::string& bundleId) {
    @autoreleasepool {
        std::vector<RunningApp> apps;
        const std::string lookup = mac::lookupIdentifier(bundleId);
        NSString* identifier = [[NSString alloc] initWithBytes:lookup.data()
                                                        length:lookup.size()
                                                      encoding:NSUTF8StringEncoding];
        if (!identifier) return apps;
        for (NSRunningApplication* app in [NSRunningApplication runningApplicationsWithBundleIdentifier:identifier]) {
            apps.push_back(handle(app));
        }
        return apps;
    }
}

RunningApp frontmostApplication() {
    @autoreleasepool {
        return handle(NSWorkspace.sharedWorkspace.frontmostApplication);
    }
}

std::int32_t processIdentifier(const RunningApp& app) {
    @autoreleasepool {
        return app ? app->app.processIdentifier : 0;  // as a message to nil answers
    }
}

std::optional<std::string> bundleIdentifier(const RunningApp& app) {
    @autoreleasepool {
        NSString* bundleId = app ? app->app.bundleIdentifier : nil;
        if (!bundleId) return std::nullopt;
        // The same UTF-8 conversion as every other string from the platform.
        return mac::reportedIdentifier(mac::utf8((__bridge CFStringRef)bundleId));
    }
}

bool isTerminated(const RunningApp& app) {
    @autoreleasepool {
        return !app || app->app.terminated;
    }
}

bool isHidden(const RunningApp& app) {
    @autoreleasepool {
        return app && app->app.hidden;
    }
}

bool isFinishedLaunching(const RunningApp& app) {
    @autoreleasepool {
        return app && app->app.finishedLaunching;
    }
}

void workspaceAddObserver(const std::string& name, std::function<void()> handler) {
    @autoreleasepool {
        NSNotificationName notification = frameworkName(name);
        if (!notification) return;
        // The centre keeps the registration for the life of the process.
        [NSWorkspace.sharedWorkspace.notificationCenter addObserverForName:notification
                                                                    object:nil
                                                                     queue:NSOperationQueue.mainQueue
                                                                usingBlock:^(NSNotification*) {
                                                                  handler();
                                                                }];
    }
}

}  // namespace sys
