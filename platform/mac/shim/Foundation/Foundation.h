// Compile-only declarations of the Foundation classes, methods and constants
// that platform/mac/objc/ uses, written from Apple's public documentation for
// the syntax pass on machines without the SDK. Never on the include path of
// a macOS build, where the SDK's own framework headers stand here. Nullability
// is left out; the types are those of the 64-bit platforms.
#pragma once

#include <ApplicationServices/ApplicationServices.h>
#include <CoreFoundation/CoreFoundation.h>

#include <stdint.h>

typedef long NSInteger;
typedef unsigned long NSUInteger;
typedef bool BOOL;
#define YES ((BOOL)1)
#define NO ((BOOL)0)
#ifndef nil
#define nil nullptr
#endif

#define NS_ENUM(type, name) \
    enum name : type name;  \
    enum name : type
// In C++ an options type is its plain integer type, so that or-ed values
// and 0 are of that type, as the SDK has it.
#define NS_OPTIONS(type, name) \
    type name;                 \
    enum : type

@protocol NSObject
@end

typedef struct objc_class* Class;

__attribute__((objc_root_class))
@interface NSObject<NSObject>
+ (instancetype)alloc;
+ (instancetype)new;
+ (Class)class;
- (instancetype)init;
- (BOOL)isKindOfClass:(Class)aClass;
@end

typedef struct {
    unsigned long state;
    __unsafe_unretained id* itemsPtr;
    unsigned long* mutationsPtr;
    unsigned long extra[5];
} NSFastEnumerationState;

@protocol NSFastEnumeration
- (NSUInteger)countByEnumeratingWithState:(NSFastEnumerationState*)state
                                  objects:(__unsafe_unretained id[])buffer
                                    count:(NSUInteger)len;
@end

typedef NSUInteger NSStringEncoding;
enum : NSStringEncoding { NSUTF8StringEncoding = 4 };

// All three are toll-free bridged to their CF counterparts.
@interface NSString : NSObject
// nil when the bytes cannot be read in the encoding.
- (instancetype)initWithBytes:(const void*)bytes length:(NSUInteger)len encoding:(NSStringEncoding)encoding;
// Lives as long as the string (or the autorelease pool); may be NULL.
@property(readonly) const char* UTF8String;
- (BOOL)isEqualToString:(NSString*)aString;
@end

@interface NSArray<__covariant ObjectType> : NSObject <NSFastEnumeration>
+ (instancetype)array;
@property(readonly) NSUInteger count;
- (ObjectType)objectAtIndexedSubscript:(NSUInteger)idx;
@end

@interface NSMutableArray<ObjectType> : NSArray <ObjectType>
- (void)addObject:(ObjectType)anObject;
@end

@interface NSDictionary<__covariant KeyType, __covariant ObjectType> : NSObject <NSFastEnumeration>
- (ObjectType)objectForKey:(KeyType)key;
@end

// Geometry (the 64-bit platforms': CoreGraphics' types).
typedef CGPoint NSPoint;
typedef CGSize NSSize;
typedef CGRect NSRect;
// A C function, as the SDK declares it (FOUNDATION_EXPORT).
extern "C" BOOL NSEqualRects(NSRect aRect, NSRect bRect);

@interface NSValue : NSObject
+ (NSValue*)valueWithPoint:(NSPoint)point;
+ (NSValue*)valueWithSize:(NSSize)size;
@end

// Also the class of the script error number. A boolean one is the
// CFBoolean singleton.
@interface NSNumber : NSValue
+ (NSNumber*)numberWithBool:(BOOL)value;
+ (NSNumber*)numberWithDouble:(double)value;
@property(readonly) double doubleValue;
@end

typedef double NSTimeInterval;
typedef NSString* NSRunLoopMode;
extern NSRunLoopMode const NSDefaultRunLoopMode;
extern NSRunLoopMode const NSRunLoopCommonModes;

@interface NSTimer : NSObject
// Not yet scheduled: add it to a run loop.
+ (NSTimer*)timerWithTimeInterval:(NSTimeInterval)interval repeats:(BOOL)repeats block:(void (^)(NSTimer* timer))block;
@end

@interface NSRunLoop : NSObject
@property(class, readonly, strong) NSRunLoop* mainRunLoop;
- (void)addTimer:(NSTimer*)timer forMode:(NSRunLoopMode)mode;
@end

// Activities: what the process is doing, so that the system does not nap it.
typedef NS_OPTIONS(uint64_t, NSActivityOptions) {
    NSActivitySuddenTerminationDisabled = (1ULL << 14),
    NSActivityAutomaticTerminationDisabled = (1ULL << 15),
    NSActivityIdleSystemSleepDisabled = (1ULL << 20),
    NSActivityIdleDisplaySleepDisabled = (1ULL << 40),
    NSActivityUserInitiated = (0x00FFFFFFULL | NSActivityIdleSystemSleepDisabled),
    NSActivityUserInitiatedAllowingIdleSystemSleep = (NSActivityUserInitiated & ~NSActivityIdleSystemSleepDisabled),
    NSActivityBackground = 0x000000FFULL,
    NSActivityLatencyCritical = 0xFF00000000ULL,
};

@interface NSProcessInfo : NSObject
@property(class, readonly, strong) NSProcessInfo* processInfo;
// The token stands for the activity until endActivity: or its release.
- (id<NSObject>)beginActivityWithOptions:(NSActivityOptions)options reason:(NSString*)reason;
- (void)endActivity:(id<NSObject>)activity;
// Decrements the sudden termination counter (1 at start without the
// NSSupportsSuddenTermination key); at 0 the system may kill the process.
- (void)enableSuddenTermination;
@end

typedef NSString* NSNotificationName;

@interface NSNotification : NSObject
@end

@interface NSOperationQueue : NSObject
@property(class, readonly, strong) NSOperationQueue* mainQueue;
@end

@interface NSNotificationCenter : NSObject
@property(class, readonly, strong) NSNotificationCenter* defaultCenter;
// The centre keeps the registration; the token removes it. With a nil
// queue the block runs synchronously on the posting thread.
- (id<NSObject>)addObserverForName:(NSNotificationName)name
                            object:(id)obj
                             queue:(NSOperationQueue*)queue
                        usingBlock:(void (^)(NSNotification* notification))block;
@end

// AppleScript, run in-process.
// A descriptor's type: four characters in one number ('utxt', 'list').
typedef unsigned int FourCharCode;
typedef FourCharCode DescType;

@interface NSAppleEventDescriptor : NSObject
// The descriptor's text form; nil when it has none.
@property(readonly, copy) NSString* stringValue;
@property(readonly) DescType descriptorType;
// For a list: how many items it has, and each, counted from 1.
@property(readonly) NSInteger numberOfItems;
- (NSAppleEventDescriptor*)descriptorAtIndex:(NSInteger)index;
@end

// Keys of the error dictionary that compileAndReturnError: and
// executeAndReturnError: hand back.
// (NSString for the message, NSNumber for the number.)
extern NSString* const NSAppleScriptErrorMessage;
extern NSString* const NSAppleScriptErrorNumber;

@interface NSAppleScript : NSObject
- (instancetype)initWithSource:(NSString*)source;
// YES when compiled, also when it already was.
- (BOOL)compileAndReturnError:(NSDictionary<NSString*, id>**)errorInfo;
// The result, or nil when execution failed; the error dictionary may then be
// left out or empty.
- (NSAppleEventDescriptor*)executeAndReturnError:(NSDictionary<NSString*, id>**)errorInfo;
@end
