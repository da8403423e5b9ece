#include "platform/mac/cf/cfref.h"

namespace mac {

CFRef<CFStringRef> cfString(const std::string& text) {
    return CFRef<CFStringRef>::adopt(CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(text.data()),
                                                             static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8,
                                                             false));
}

std::string utf8(CFStringRef string) {
    if (!string) return {};
    CFRange all{0, CFStringGetLength(string)};
    CFIndex bytes = 0;
    CFStringGetBytes(string, all, kCFStringEncodingUTF8, '?', false, nullptr, 0, &bytes);
    std::string out(static_cast<std::size_t>(bytes), '\0');
    if (bytes > 0)
        CFStringGetBytes(string, all, kCFStringEncodingUTF8, '?', false, reinterpret_cast<UInt8*>(out.data()), bytes,
                         &bytes);
    out.resize(static_cast<std::size_t>(bytes));
    return out;
}

}  // namespace mac
