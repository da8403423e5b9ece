#include "platform/mac/cf/plist.h"

#include <vector>

#include "platform/mac/cf/cfref.h"

namespace mac {
namespace {

constexpr int maxDepth = 32;

sys::Value number(CFNumberRef n) {
    if (CFNumberIsFloatType(n)) {
        double d = 0;
        CFNumberGetValue(n, kCFNumberDoubleType, &d);
        return sys::Value(d);
    }
    std::int64_t i = 0;
    CFNumberGetValue(n, kCFNumberSInt64Type, &i);
    return sys::Value(i);
}

sys::Value convert(CFTypeRef value, int depth) {
    if (!value || depth > maxDepth) return {};
    CFTypeID type = CFGetTypeID(value);
    if (type == CFBooleanGetTypeID()) return sys::Value(CFBooleanGetValue(static_cast<CFBooleanRef>(value)) != 0);
    if (type == CFNumberGetTypeID()) return number(static_cast<CFNumberRef>(value));
    if (type == CFStringGetTypeID()) return sys::Value(utf8(static_cast<CFStringRef>(value)));
    if (type == CFArrayGetTypeID()) {
        auto array = static_cast<CFArrayRef>(value);
        sys::Array out;
        CFIndex n = CFArrayGetCount(array);
        out.reserve(static_cast<std::size_t>(n));
        for (CFIndex i = 0; i < n; ++i) out.push_back(convert(CFArrayGetValueAtIndex(array, i), depth + 1));
        return sys::Value(std::move(out));
    }
    if (type == CFDictionaryGetTypeID()) {
        auto dict = static_cast<CFDictionaryRef>(value);
        auto n = static_cast<std::size_t>(CFDictionaryGetCount(dict));
        std::vector<const void*> keys(n), values(n);
        if (n) CFDictionaryGetKeysAndValues(dict, keys.data(), values.data());
        sys::Dictionary out;
        for (std::size_t i = 0; i < n; ++i)
            if (keys[i] && CFGetTypeID(keys[i]) == CFStringGetTypeID())
                out[utf8(static_cast<CFStringRef>(keys[i]))] = convert(values[i], depth + 1);
        return sys::Value(std::move(out));
    }
    return {};
}

}  // namespace

sys::Value plistValue(CFTypeRef value) { return convert(value, 0); }

}  // namespace mac
