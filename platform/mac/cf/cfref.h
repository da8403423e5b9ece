// CoreFoundation ownership in one place: a reference that releases what it
// holds, made either by adopting a Create/Copy result (+1, ours already) or
// by retaining a Get result (lent, +0). Plus UTF-8 <-> CFString.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include <optional>
#include <string>
#include <utility>

namespace mac {

template <class T>
class CFRef {
public:
    CFRef() = default;
    // Create/Copy rule: the caller already owns `ref`.
    static CFRef adopt(T ref) { return CFRef(ref); }
    // Get rule: `ref` is lent; keep it by retaining it.
    static CFRef retain(T ref) {
        if (ref) CFRetain(ref);
        return CFRef(ref);
    }

    CFRef(const CFRef& other) : ref_(other.ref_) {
        if (ref_) CFRetain(ref_);
    }
    CFRef(CFRef&& other) noexcept : ref_(std::exchange(other.ref_, nullptr)) {}
    CFRef& operator=(CFRef other) noexcept {
        std::swap(ref_, other.ref_);
        return *this;
    }
    ~CFRef() {
        if (ref_) CFRelease(ref_);
    }

    T get() const { return ref_; }
    explicit operator bool() const { return ref_ != nullptr; }
    // Hands the +1 over to a call that takes ownership.
    T release() { return std::exchange(ref_, nullptr); }

private:
    explicit CFRef(T ref) : ref_(ref) {}
    T ref_ = nullptr;
};

// A new CFString from UTF-8 text; empty when the text is not valid UTF-8.
CFRef<CFStringRef> cfString(const std::string& text);

// The UTF-8 text of a CFString (characters that UTF-8 cannot hold, such as
// lone surrogates, become '?').
std::string utf8(CFStringRef string);

}  // namespace mac
