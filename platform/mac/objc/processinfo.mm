// The NSProcessInfo half of platform/process.h: activities and sudden
// termination (the rest is plain C in cf/process.cpp).
#import <Foundation/Foundation.h>

#include "platform/process.h"

namespace sys {

struct ActivityRef {
    id<NSObject> token;  // the activity lasts while the token does, or until endActivity:
};

Activity beginActivity(const std::string& reason, ActivityKind kind) {
    @autoreleasepool {
        NSString* why = [[NSString alloc] initWithBytes:reason.data()
                                                 length:reason.size()
                                               encoding:NSUTF8StringEncoding];
        if (!why) return nullptr;
        // User-initiated includes keeping the system awake and refusing
        // sudden termination; the programs want neither.
        std::uint64_t wanted = NSActivityUserInitiatedAllowingIdleSystemSleep;
        if (kind == ActivityKind::latencyCritical) wanted |= NSActivityLatencyCritical;
        const auto options = static_cast<NSActivityOptions>(
            wanted & ~static_cast<std::uint64_t>(NSActivitySuddenTerminationDisabled));
        id<NSObject> token = [NSProcessInfo.processInfo beginActivityWithOptions:options reason:why];
        if (!token) return nullptr;
        return std::make_shared<ActivityRef>(ActivityRef{token});
    }
}

void endActivity(const Activity& activity) {
    @autoreleasepool {
        if (!activity || !activity->token) return;
        [NSProcessInfo.processInfo endActivity:activity->token];
        activity->token = nil;  // ended once only
    }
}

void enableSuddenTermination() {
    @autoreleasepool {
        [NSProcessInfo.processInfo enableSuddenTermination];
    }
}

}  // namespace sys
