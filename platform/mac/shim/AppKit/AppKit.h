// Compile-only declarations of the AppKit classes, methods and constants that
// platform/mac/objc/ uses, written from Apple's public documentation for the
// syntax pass on machines without the SDK. Never on the include path of a
// macOS build. Nullability is left out; the types are those of the 64-bit
// platforms.
#pragma once

#include <ApplicationServices/ApplicationServices.h>
#include <Foundation/Foundation.h>

#include <sys/types.h>

// Foundation's geometry types are CoreGraphics' (CGFloat is double).
typedef CGPoint NSPoint;
typedef CGRect NSRect;

// The application object.
typedef NS_ENUM(NSInteger, NSApplicationActivationPolicy){
    NSApplicationActivationPolicyRegular = 0,
    NSApplicationActivationPolicyAccessory = 1,
    NSApplicationActivationPolicyProhibited = 2,
};

@interface NSApplication : NSObject
@property(class, readonly, strong) NSApplication* sharedApplication;
- (BOOL)setActivationPolicy:(NSApplicationActivationPolicy)activationPolicy;
- (void)run;
@end

// Running applications and the workspace.
@interface NSRunningApplication : NSObject
+ (NSArray<NSRunningApplication*>*)runningApplicationsWithBundleIdentifier:(NSString*)bundleIdentifier;
@property(readonly) pid_t processIdentifier;
@property(readonly, copy) NSString* bundleIdentifier;
@property(readonly, getter=isTerminated) BOOL terminated;
@property(readonly, getter=isHidden) BOOL hidden;
@end

@interface NSWorkspace : NSObject
@property(class, readonly, strong) NSWorkspace* sharedWorkspace;
@property(readonly, strong) NSNotificationCenter* notificationCenter;
@property(readonly, strong) NSRunningApplication* frontmostApplication;
@end

extern NSNotificationName const NSWorkspaceDidLaunchApplicationNotification;
extern NSNotificationName const NSWorkspaceDidTerminateApplicationNotification;
extern NSNotificationName const NSWorkspaceDidActivateApplicationNotification;
extern NSNotificationName const NSWorkspaceDidDeactivateApplicationNotification;
extern NSNotificationName const NSWorkspaceDidHideApplicationNotification;
extern NSNotificationName const NSWorkspaceDidUnhideApplicationNotification;
extern NSNotificationName const NSWorkspaceActiveSpaceDidChangeNotification;

// Events.
typedef NS_ENUM(NSUInteger, NSEventType){
    NSEventTypeLeftMouseDown = 1,
    NSEventTypeLeftMouseUp = 2,
    NSEventTypeRightMouseDown = 3,
    NSEventTypeRightMouseUp = 4,
    NSEventTypeMouseMoved = 5,
    NSEventTypeLeftMouseDragged = 6,
    NSEventTypeRightMouseDragged = 7,
    NSEventTypeKeyDown = 10,
    NSEventTypeScrollWheel = 22,
    NSEventTypeMagnify = 30,
};

// Bit n selects event type n (NSEventMaskFromType).
typedef NS_OPTIONS(unsigned long long, NSEventMask){
    NSEventMaskLeftMouseDown = 1ULL << NSEventTypeLeftMouseDown,
};

@interface NSEvent : NSObject
@property(readonly) NSEventType type;
// In the window's base coordinates; for an event without a window, in
// screen coordinates (origin bottom left, y up).
@property(readonly) NSPoint locationInWindow;
@property(class, readonly) NSUInteger pressedMouseButtons;
@property(class, readonly) NSPoint mouseLocation;
// Sees only events sent to other applications. Returns the monitor, or nil.
+ (id)addGlobalMonitorForEventsMatchingMask:(NSEventMask)mask handler:(void (^)(NSEvent* event))block;
+ (void)removeMonitor:(id)eventMonitor;
@end

// Screens: screens[0] is the one with the menu bar, its frame's origin (0, 0).
@interface NSScreen : NSObject
@property(class, readonly, copy) NSArray<NSScreen*>* screens;
@property(readonly) NSRect frame;
@end
