// The shared application object: its activation policy and its event loop
// (the AppKit half of platform/runloop.h; the rest is plain C in cf/).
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

// Workspace notifications and global monitors are delivered through it.
void runEventLoop() {
    @autoreleasepool {
        [NSApplication.sharedApplication run];
    }
}

}  // namespace sys
