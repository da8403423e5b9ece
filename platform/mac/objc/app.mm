// The shared application object: its activation policy, its event loop and
// its will-terminate notification (the AppKit half of platform/runloop.h; the rest is plain C in cf/).
#import <AppKit/AppKit.h>

#include "platform/runloop.h"

// The programs pass 2 for "prohibited": no Dock icon, no menu bar.
static_assert(static_cast<int>(NSApplicationActivationPolicyProhibited) == 2);

namespace sys {

void setActivationPolicy(int policy) {
    @autoreleasepool {
        [NSApplication.sharedApplication setActivationPolicy:static_cast<NSApplicationActivationPolicy>(policy)];
    }
}

void onWillTerminate(std::function<void()> handler) {
    @autoreleasepool {
        // No queue: the block runs inside terminate:'s post, before its
        // exit(); on the main queue it could come too late. The centre keeps
        // the registration for the life of the process.
        [NSNotificationCenter.defaultCenter addObserverForName:NSApplicationWillTerminateNotification
                                                        object:nil
                                                         queue:nil
                                                    usingBlock:^(NSNotification*) {
                                                      handler();
                                                    }];
    }
}

// Workspace notifications and global monitors are delivered through it.
void runEventLoop() {
    @autoreleasepool {
        [NSApplication.sharedApplication run];
    }
}

}  // namespace sys
