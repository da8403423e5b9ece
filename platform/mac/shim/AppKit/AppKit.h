// Compile-only declarations of the AppKit classes, methods and constants that
// platform/mac/objc/ uses, written from Apple's public documentation for the
// syntax pass on machines without the SDK. Never on the include path of a
// macOS build. Nullability is left out; the types are those of the 64-bit
// platforms.
#pragma once

#include <ApplicationServices/ApplicationServices.h>
#include <Foundation/Foundation.h>

#include <sys/types.h>

// The application object.
typedef NS_ENUM(NSInteger, NSApplicationActivationPolicy) {
    NSApplicationActivationPolicyRegular = 0,
    NSApplicationActivationPolicyAccessory = 1,
    NSApplicationActivationPolicyProhibited = 2,
};

@interface NSResponder : NSObject
@end

@class NSWindow, NSScreen;

// The accessibility protocol's members that the fixture application
// implements or calls on its windows and elements (NSAccessibilityProtocols).
typedef NSString* NSAccessibilityRole;
typedef NSString* NSAccessibilitySubrole;
typedef NSString* NSAccessibilityNotificationName;
typedef NS_ENUM(NSInteger, NSAccessibilityOrientation) {
    NSAccessibilityOrientationUnknown = 0,
    NSAccessibilityOrientationVertical = 1,
    NSAccessibilityOrientationHorizontal = 2,
};
extern NSAccessibilityRole const NSAccessibilityUnknownRole;
extern NSString* const NSAccessibilityVerticalOrientationValue;
extern NSString* const NSAccessibilityHorizontalOrientationValue;
// A C function, as the SDK declares it (APPKIT_EXTERN).
extern "C" void NSAccessibilityPostNotification(id element, NSAccessibilityNotificationName notification);

@protocol NSAccessibility <NSObject>
@property(getter=isAccessibilityElement) BOOL accessibilityElement;
@property(copy) NSAccessibilityRole accessibilityRole;
@property(copy) NSAccessibilitySubrole accessibilitySubrole;
@property(copy) NSString* accessibilityTitle;
@property(copy) NSString* accessibilityLabel;
@property(copy) NSString* accessibilityHelp;
@property(copy) NSString* accessibilityIdentifier;
@property(strong) id accessibilityValue;
@property(getter=isAccessibilityEnabled) BOOL accessibilityEnabled;
@property(getter=isAccessibilityFocused) BOOL accessibilityFocused;
@property(getter=isAccessibilityMain) BOOL accessibilityMain;
@property(copy) NSString* accessibilitySelectedText;
@property NSAccessibilityOrientation accessibilityOrientation;
// Screen coordinates (bottom left of the primary screen, y up).
@property NSRect accessibilityFrame;
@property(weak) id accessibilityParent;
@property(copy) NSArray* accessibilityChildren;
@property(weak) id accessibilityWindow;
@property(weak) id accessibilityTopLevelUIElement;
@property(strong) id accessibilityHorizontalScrollBar;
@property(strong) id accessibilityVerticalScrollBar;
- (BOOL)isAccessibilitySelectorAllowed:(SEL)selector;
- (BOOL)accessibilityPerformPress;
- (BOOL)accessibilityPerformIncrement;
- (BOOL)accessibilityPerformDecrement;
- (BOOL)accessibilityPerformConfirm;
- (BOOL)accessibilityPerformCancel;
- (BOOL)accessibilityPerformShowMenu;
- (BOOL)accessibilityPerformPick;
@end

@interface NSAccessibilityElement : NSObject <NSAccessibility>
@end

@class NSNotification, NSApplication;
@protocol NSApplicationDelegate <NSObject>
@optional
- (void)applicationDidFinishLaunching:(NSNotification*)notification;
- (BOOL)applicationShouldTerminateAfterLastWindowClosed:(NSApplication*)sender;
@end

@interface NSApplication : NSResponder <NSAccessibility>
@property(class, readonly, strong) NSApplication* sharedApplication;
@property(weak) id<NSApplicationDelegate> delegate;
@property(readonly, getter=isHidden) BOOL hidden;
@property(readonly, getter=isActive) BOOL active;
- (BOOL)setActivationPolicy:(NSApplicationActivationPolicy)activationPolicy;
- (void)run;
- (void)terminate:(id)sender;
- (void)hide:(id)sender;
- (void)unhide:(id)sender;
- (void)activateIgnoringOtherApps:(BOOL)flag;
- (void)deactivate;
@end

// The shared application object.
extern NSApplication* NSApp;

// Running applications and the workspace.
typedef NS_OPTIONS(NSUInteger, NSApplicationActivationOptions) {
    NSApplicationActivateAllWindows = 1 << 0,
    NSApplicationActivateIgnoringOtherApps = 1 << 1,
};

@interface NSRunningApplication : NSObject
+ (NSArray<NSRunningApplication*>*)runningApplicationsWithBundleIdentifier:(NSString*)bundleIdentifier;
@property(readonly) pid_t processIdentifier;
@property(readonly, copy) NSString* bundleIdentifier;
@property(readonly, getter=isTerminated) BOOL terminated;
@property(readonly, getter=isHidden) BOOL hidden;
@property(readonly, getter=isFinishedLaunching) BOOL finishedLaunching;
- (BOOL)activateWithOptions:(NSApplicationActivationOptions)options;
@end

// Windows.
typedef NS_OPTIONS(NSUInteger, NSWindowStyleMask) {
    NSWindowStyleMaskBorderless = 0,
    NSWindowStyleMaskTitled = 1 << 0,
    NSWindowStyleMaskClosable = 1 << 1,
    NSWindowStyleMaskMiniaturizable = 1 << 2,
    NSWindowStyleMaskResizable = 1 << 3,
};
typedef NS_ENUM(NSUInteger, NSBackingStoreType) {
    NSBackingStoreBuffered = 2,
};
typedef NSInteger NSWindowLevel;

@interface NSWindow : NSResponder <NSAccessibility>
- (instancetype)initWithContentRect:(NSRect)contentRect
                          styleMask:(NSWindowStyleMask)style
                            backing:(NSBackingStoreType)backingStoreType
                              defer:(BOOL)flag;
@property(getter=isReleasedWhenClosed) BOOL releasedWhenClosed;
@property(readonly) NSRect frame;
- (void)setFrame:(NSRect)frameRect display:(BOOL)flag;
- (NSRect)constrainFrameRect:(NSRect)frameRect toScreen:(NSScreen*)screen;
@property(copy) NSString* title;
@property NSWindowLevel level;
// The window server's number; 0 or less while it has no window there.
@property(readonly) NSInteger windowNumber;
@property(readonly, getter=isMiniaturized) BOOL miniaturized;
@property(readonly, getter=isVisible) BOOL visible;
@property(readonly, getter=isMainWindow) BOOL mainWindow;
- (void)miniaturize:(id)sender;
- (void)deminiaturize:(id)sender;
- (void)orderFront:(id)sender;
- (void)orderOut:(id)sender;
- (void)makeMainWindow;
- (void)makeKeyWindow;
- (void)close;
@end

@interface NSWorkspace : NSObject
@property(class, readonly, strong) NSWorkspace* sharedWorkspace;
@property(readonly, strong) NSNotificationCenter* notificationCenter;
@property(readonly, strong) NSRunningApplication* frontmostApplication;
@end

// Posted by terminate: on the main thread before it calls exit(); not
// posted when the system ends the process by sudden termination.
extern NSNotificationName const NSApplicationWillTerminateNotification;
extern NSNotificationName const NSWorkspaceDidLaunchApplicationNotification;
extern NSNotificationName const NSWorkspaceDidTerminateApplicationNotification;
extern NSNotificationName const NSWorkspaceDidActivateApplicationNotification;
extern NSNotificationName const NSWorkspaceDidDeactivateApplicationNotification;
extern NSNotificationName const NSWorkspaceDidHideApplicationNotification;
extern NSNotificationName const NSWorkspaceDidUnhideApplicationNotification;
extern NSNotificationName const NSWorkspaceActiveSpaceDidChangeNotification;

// Events.
typedef NS_ENUM(NSUInteger, NSEventType) {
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
typedef NS_OPTIONS(unsigned long long, NSEventMask) {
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
