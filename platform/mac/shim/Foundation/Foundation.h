// Compile-only declarations of the Foundation classes, methods and constants
// that platform/mac/objc/ uses, written from Apple's public documentation for
// the syntax pass on machines without the SDK. Never on the include path of
// a macOS build, where the SDK's own framework headers stand here. Nullability
// is left out; the types are those of the 64-bit platforms.
#pragma once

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
#define NS_OPTIONS(type, name) NS_ENUM(type, name)

@protocol NSObject
@end

__attribute__((objc_root_class))
@interface NSObject <NSObject>
+ (instancetype)alloc;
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
@end

@interface NSArray<__covariant ObjectType> : NSObject <NSFastEnumeration>
@end

@interface NSDictionary<__covariant KeyType, __covariant ObjectType> : NSObject <NSFastEnumeration>
- (ObjectType)objectForKey:(KeyType)key;
@end

// The class of the error number (reached here through id only).
@interface NSNumber : NSObject
@end

typedef NSString* NSNotificationName;

@interface NSNotification : NSObject
@end

@interface NSOperationQueue : NSObject
@property(class, readonly, strong) NSOperationQueue* mainQueue;
@end

@interface NSNotificationCenter : NSObject
// The centre keeps the registration; the token removes it.
- (id<NSObject>)addObserverForName:(NSNotificationName)name
                            object:(id)obj
                             queue:(NSOperationQueue*)queue
                        usingBlock:(void (^)(NSNotification* notification))block;
@end

// AppleScript, run in-process.
@interface NSAppleEventDescriptor : NSObject
// The descriptor's text form; nil when it has none.
@property(readonly, copy) NSString* stringValue;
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
