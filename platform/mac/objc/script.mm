// platform/script.h over NSAppleScript, on the main thread only.
#import <Foundation/Foundation.h>

#include "platform/mac/cf/cfref.h"
#include "platform/mac/cf/plist.h"
#include "platform/script.h"

namespace sys {

struct ScriptRef {
    NSAppleScript* script;
    std::size_t sourceBytes;  // the UTF-8 source it was made from
};

}  // namespace sys

namespace {

// The error dictionary through the property-list converter, with the
// message and number under the seam's keys read through the framework's own
// constants. Missing or empty, it is an empty dictionary: still a failure.
sys::Dictionary errorDictionary(NSDictionary<NSString*, id>* errorInfo) {
    sys::Value converted = mac::plistValue((__bridge CFTypeRef)errorInfo);
    sys::Dictionary error;
    if (const sys::Dictionary* entries = converted.dictionary()) error = *entries;
    if (!errorInfo) return error;
    error.erase(sys::kScriptErrorNumber);
    error.erase(sys::kScriptErrorMessage);
    if (id number = [errorInfo objectForKey:NSAppleScriptErrorNumber]) {
        error[sys::kScriptErrorNumber] = mac::plistValue((__bridge CFTypeRef)number);
    }
    if (id message = [errorInfo objectForKey:NSAppleScriptErrorMessage]) {
        error[sys::kScriptErrorMessage] = mac::plistValue((__bridge CFTypeRef)message);
    }
    return error;
}

}  // namespace

namespace sys {

// Null when the text is not UTF-8 (no string object can hold it) or the
// platform refuses it.
Script scriptCreate(const std::string& source) {
    @autoreleasepool {
        NSString* text = [[NSString alloc] initWithBytes:source.data()
                                                  length:source.size()
                                                encoding:NSUTF8StringEncoding];
        if (!text) return nullptr;
        NSAppleScript* script = [[NSAppleScript alloc] initWithSource:text];
        if (!script) return nullptr;
        return std::make_shared<ScriptRef>(ScriptRef{script, source.size()});
    }
}

bool scriptCompile(const Script& script) {
    @autoreleasepool {
        if (!script) return false;
        NSDictionary<NSString*, id>* errorInfo = nil;  // not handed out
        return [script->script compileAndReturnError:&errorInfo];
    }
}

// The platform tells no figure: the source is kept as UTF-16 text (twice
// its UTF-8 bytes for the ASCII of most scripts) and the compiled form is
// of about the same size again.
std::size_t scriptSize(const Script& script) { return script ? sizeof(ScriptRef) + 4 * script->sourceBytes : 0; }

// A nil result is a failure whether or not an error dictionary came with it.
// The SDK marks the result non-null, but it is nil when execution fails, so
// the test for nil stays.
ScriptOutcome scriptExecute(const Script& script) {
    @autoreleasepool {
        ScriptOutcome outcome;
        if (!script) {
            outcome.error = Dictionary{};
            return outcome;
        }
        NSDictionary<NSString*, id>* errorInfo = nil;
        NSAppleEventDescriptor* result = [script->script executeAndReturnError:&errorInfo];
        if (!result || errorInfo) outcome.error = errorDictionary(errorInfo);
        if (result) {
            outcome.hasDescriptor = true;
            outcome.descriptorType = result.descriptorType;
            if (NSString* text = result.stringValue) outcome.stringValue = mac::utf8((__bridge CFStringRef)text);
            if (result.descriptorType == typeCode("list")) {
                for (NSInteger i = 1; i <= result.numberOfItems; ++i) {
                    NSString* text = [result descriptorAtIndex:i].stringValue;
                    outcome.items.push_back(text ? std::optional<std::string>(mac::utf8((__bridge CFStringRef)text))
                                                 : std::nullopt);
                }
            }
        }
        return outcome;
    }
}

}  // namespace sys
