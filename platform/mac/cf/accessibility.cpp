// platform/accessibility.h over the accessibility C API. The platform keeps
// messaging time-outs per object, so every element handed out here gets the
// time-out of the element it was read through (or, from an observer, of the
// element the registration was made on).
#include "platform/accessibility.h"

#include <ApplicationServices/ApplicationServices.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "common/names.h"
#include "platform/mac/cf/axvalue.h"
#include "platform/mac/cf/refs.h"

// The seam's codes are the platform's, passed on unchanged.
namespace {
constexpr bool same(sys::AXError seam, ::AXError platform) {
    return static_cast<int>(seam) == static_cast<int>(platform);
}
}  // namespace
static_assert(same(sys::axFailure, kAXErrorFailure) && same(sys::axIllegalArgument, kAXErrorIllegalArgument) &&
              same(sys::axInvalidUIElement, kAXErrorInvalidUIElement) &&
              same(sys::axInvalidUIElementObserver, kAXErrorInvalidUIElementObserver) &&
              same(sys::axCannotComplete, kAXErrorCannotComplete) &&
              same(sys::axAttributeUnsupported, kAXErrorAttributeUnsupported) &&
              same(sys::axActionUnsupported, kAXErrorActionUnsupported) &&
              same(sys::axNotificationUnsupported, kAXErrorNotificationUnsupported) &&
              same(sys::axNotImplemented, kAXErrorNotImplemented) &&
              same(sys::axNotificationAlreadyRegistered, kAXErrorNotificationAlreadyRegistered) &&
              same(sys::axNotificationNotRegistered, kAXErrorNotificationNotRegistered) &&
              same(sys::axAPIDisabled, kAXErrorAPIDisabled) && same(sys::axNoValue, kAXErrorNoValue) &&
              same(sys::axParameterizedAttributeUnsupported, kAXErrorParameterizedAttributeUnsupported) &&
              same(sys::axNotEnoughPrecision, kAXErrorNotEnoughPrecision));

namespace mac {
namespace {

AXUIElementRef raw(const sys::AXElement& element) { return element.ref ? element.ref->element.get() : nullptr; }

// Every observer's registration records, by key. The accessibility thread
// adds them; the run loop's thread delivers through them and prunes them;
// an observer's release forgets its own.
std::mutex recordsLock;
std::map<std::uintptr_t, std::shared_ptr<Registration>> records;  // guarded by recordsLock
std::uintptr_t lastKey = 0;                                       // guarded by recordsLock

void* refconOf(const Registration& r) { return reinterpret_cast<void*>(r.key); }

}  // namespace

std::vector<std::shared_ptr<Registration>> recordsOf(const sys::AXObserverRef& observer) {
    std::lock_guard<std::mutex> g(recordsLock);
    std::vector<std::shared_ptr<Registration>> out;
    for (const auto& [key, record] : records)
        if (record->owner == &observer) out.push_back(record);
    return out;
}

namespace {

// A new record, kept from before the registration is asked for: the first
// callback may come before the request returns.
std::shared_ptr<Registration> keepRecord(Registration r) {
    std::lock_guard<std::mutex> g(recordsLock);
    r.key = ++lastKey;
    auto kept = std::make_shared<Registration>(std::move(r));
    records.emplace(kept->key, kept);
    return kept;
}

void forgetRecord(std::uintptr_t key) {
    std::lock_guard<std::mutex> g(recordsLock);
    records.erase(key);
}

// The record a callback's refcon names, with its observer held for the
// callback (which may drop the last reference to it), or nothing once
// either has gone.
std::pair<std::shared_ptr<Registration>, std::shared_ptr<sys::AXObserverRef>> delivery(void* refcon) {
    std::lock_guard<std::mutex> g(recordsLock);
    auto it = records.find(reinterpret_cast<std::uintptr_t>(refcon));
    if (it == records.end()) return {};
    return {it->second, it->second->owner->weak_from_this().lock()};
}

// An element announced destroyed delivers nothing more: the records of the
// registrations made on it go (a window's own, for every window seen).
void forgetRecordsOn(const sys::AXObserverRef* owner, AXUIElementRef element) {
    std::lock_guard<std::mutex> g(recordsLock);
    std::erase_if(records, [&](const auto& entry) {
        return entry.second->owner == owner && CFEqual(entry.second->element.get(), element);
    });
}

// Whether the platform may have carried out a registration that answered
// `code`: it did, or it gave up waiting, or it cannot say. The rest are
// definite refusals (or, for "already registered", another record in force).
bool mayBeInForce(::AXError code) {
    switch (code) {
    case kAXErrorNotificationAlreadyRegistered:
    case kAXErrorInvalidUIElement:
    case kAXErrorIllegalArgument:
    case kAXErrorNotificationUnsupported:
    case kAXErrorNotImplemented:
    case kAXErrorAPIDisabled:
    case kAXErrorInvalidUIElementObserver: return false;
    default: return true;
    }
}

// The one callback of every observer.
void trampoline(::AXObserverRef, AXUIElementRef element, CFStringRef, void* refcon) {
    auto [registration, owner] = delivery(refcon);
    if (!registration || !owner || !owner->callback) return;
    // The element is lent to the callback (Get rule).
    auto about = mac::element(CFRef<AXUIElementRef>::retain(element), registration->timeout);
    owner->callback(owner.get(), about, registration->notification, registration->context);
    if (registration->notification == ppt::elementDestroyed) forgetRecordsOn(owner.get(), element);
}

// _AXUIElementGetWindow: private, exported by the accessibility framework
// and unchanged for many releases; looked up once, so that a system without
// it falls back instead of failing to load.
using GetWindow = ::AXError (*)(AXUIElementRef element, CGWindowID* number);
GetWindow getWindow() {
    static const auto call = reinterpret_cast<GetWindow>(dlsym(RTLD_DEFAULT, "_AXUIElementGetWindow"));
    return call;
}

}  // namespace
}  // namespace mac

namespace sys {

AXObserverRef::~AXObserverRef() {
    if (source) CFRunLoopSourceInvalidate(source->source.get());
    std::lock_guard<std::mutex> g(mac::recordsLock);
    std::erase_if(mac::records, [this](const auto& entry) { return entry.second->owner == this; });
}

bool axEqual(const AXElement& a, const AXElement& b) {
    auto x = mac::raw(a), y = mac::raw(b);
    if (!x || !y) return !x && !y;
    return CFEqual(x, y) != 0;
}

std::size_t axHash(const AXElement& element) {
    auto ref = mac::raw(element);
    return ref ? static_cast<std::size_t>(CFHash(ref)) : 0;
}

bool axIsProcessTrusted() { return AXIsProcessTrusted() != 0; }

AXElement axCreateApplication(std::int32_t pid) {
    return mac::element(mac::CFRef<AXUIElementRef>::adopt(AXUIElementCreateApplication(pid)), 0);
}

int axSetMessagingTimeout(const AXElement& element, float seconds) {
    auto ref = mac::raw(element);
    if (!ref) return axIllegalArgument;
    ::AXError code = AXUIElementSetMessagingTimeout(ref, seconds);
    if (code == kAXErrorSuccess) element.ref->timeout = seconds > 0 ? seconds : 0;
    return code;
}

int axSetGlobalMessagingTimeout(float seconds) {
    auto systemWide = mac::CFRef<AXUIElementRef>::adopt(AXUIElementCreateSystemWide());
    if (!systemWide) return axFailure;
    return AXUIElementSetMessagingTimeout(systemWide.get(), seconds);
}

int axCopyAttributeValue(const AXElement& element, const std::string& attribute, AXValue& value) {
    value = AXValue();
    auto ref = mac::raw(element);
    auto name = mac::cfString(attribute);
    if (!ref || !name) return axIllegalArgument;
    CFTypeRef out = nullptr;
    ::AXError code = AXUIElementCopyAttributeValue(ref, name.get(), &out);
    auto held = mac::CFRef<CFTypeRef>::adopt(out);  // released on every path, failures included
    if (code == kAXErrorSuccess) value = mac::axValue(held.get(), element.ref->timeout);
    return code;
}

int axCopyMultipleAttributeValues(const AXElement& element, std::span<const char* const> attributes,
                                  std::vector<AXAttributeResult>& results) {
    results.clear();
    auto ref = mac::raw(element);
    if (!ref) return axIllegalArgument;
    std::vector<mac::CFRef<CFStringRef>> names;
    std::vector<const void*> raw;
    names.reserve(attributes.size());
    raw.reserve(attributes.size());
    for (const char* attribute : attributes) {
        names.push_back(mac::cfString(attribute));
        if (!names.back()) return axIllegalArgument;
        raw.push_back(names.back().get());
    }
    auto list = mac::CFRef<CFArrayRef>::adopt(
        CFArrayCreate(nullptr, raw.data(), static_cast<CFIndex>(raw.size()), &kCFTypeArrayCallBacks));
    if (!list) return axFailure;
    CFArrayRef out = nullptr;
    ::AXError code = AXUIElementCopyMultipleAttributeValues(ref, list.get(),
                                                            static_cast<AXCopyMultipleAttributeOptions>(0), &out);
    auto held = mac::CFRef<CFArrayRef>::adopt(out);  // released on every path, failures included
    if (code != kAXErrorSuccess) return code;
    if (!held || CFArrayGetCount(held.get()) != static_cast<CFIndex>(attributes.size())) return axFailure;
    results.reserve(attributes.size());
    for (CFIndex i = 0; i < CFArrayGetCount(held.get()); ++i)
        results.push_back(mac::attributeResult(CFArrayGetValueAtIndex(held.get(), i), element.ref->timeout));
    return axSuccess;
}

int axWindowNumber(const AXElement& element, std::uint32_t& number) {
    number = 0;
    auto ref = mac::raw(element);
    if (!ref) return axIllegalArgument;
    auto call = mac::getWindow();
    if (!call) return axNotImplemented;
    CGWindowID id = 0;
    ::AXError code = call(ref, &id);
    if (code == kAXErrorSuccess) number = id;
    return code;
}

int axSetAttributeValue(const AXElement& element, const std::string& attribute, const AXValue& value) {
    auto ref = mac::raw(element);
    auto name = mac::cfString(attribute);
    if (!ref || !name) return axIllegalArgument;
    auto cf = mac::cfValue(value);
    if (!cf) return axIllegalArgument;
    return AXUIElementSetAttributeValue(ref, name.get(), cf.get());
}

int axPerformAction(const AXElement& element, const std::string& action) {
    auto ref = mac::raw(element);
    auto name = mac::cfString(action);
    if (!ref || !name) return axIllegalArgument;
    return AXUIElementPerformAction(ref, name.get());
}

int axObserverCreate(std::int32_t pid, AXObserverCallback callback, AXObserver& observer) {
    observer = nullptr;
    if (!callback) return axIllegalArgument;
    ::AXObserverRef made = nullptr;
    ::AXError code = AXObserverCreate(pid, mac::trampoline, &made);
    auto held = mac::CFRef<::AXObserverRef>::adopt(made);
    if (code != kAXErrorSuccess) return code;
    if (!held) return axFailure;
    auto out = std::make_shared<AXObserverRef>();
    out->observer = std::move(held);
    out->callback = callback;
    observer = std::move(out);
    return axSuccess;
}

int axObserverAddNotification(const AXObserver& observer, const AXElement& element, const std::string& notification,
                              void* context) {
    if (!observer || !observer->observer) return axInvalidUIElementObserver;
    auto ref = mac::raw(element);
    auto name = mac::cfString(notification);
    if (!ref || !name) return axIllegalArgument;
    // A registration made again after its removal (or a retry) takes the
    // record of the earlier one: a late callback of either finds the same
    // record, and records do not pile up with each removal and return.
    for (auto& r : mac::recordsOf(*observer))
        if (r->notification == notification && r->context == context && r->timeout == element.ref->timeout &&
            CFEqual(r->element.get(), ref))
            return AXObserverAddNotification(observer->observer.get(), ref, name.get(), mac::refconOf(*r));
    mac::Registration made;
    made.owner = observer.get();
    made.element = mac::CFRef<AXUIElementRef>::retain(ref);
    made.name = name;
    made.notification = notification;
    made.context = context;
    made.timeout = element.ref->timeout;
    auto kept = mac::keepRecord(std::move(made));
    ::AXError code = AXObserverAddNotification(observer->observer.get(), ref, name.get(), mac::refconOf(*kept));
    // A request that gave up waiting may still be carried out by the target
    // later, with this record's key as its refcon: the record stays until
    // the observer goes or its element is announced destroyed. (So the
    // records of a window that closed unannounced stay with the observer: a
    // few dozen bytes and one retained element each.)
    if (!mac::mayBeInForce(code)) mac::forgetRecord(kept->key);
    return code;
}

// The record stays: the removal may answer after a callback of the
// registration was already sent, and that callback still needs it.
int axObserverRemoveNotification(const AXObserver& observer, const AXElement& element,
                                 const std::string& notification) {
    if (!observer || !observer->observer) return axInvalidUIElementObserver;
    auto ref = mac::raw(element);
    auto name = mac::cfString(notification);
    if (!ref || !name) return axIllegalArgument;
    return AXObserverRemoveNotification(observer->observer.get(), ref, name.get());
}

RunLoopSource axObserverGetRunLoopSource(const AXObserver& observer) {
    if (!observer || !observer->observer) return nullptr;
    if (!observer->source) {
        auto source = mac::CFRef<CFRunLoopSourceRef>::retain(AXObserverGetRunLoopSource(observer->observer.get()));
        if (!source) return nullptr;
        observer->source = std::make_shared<RunLoopSourceRef>();
        observer->source->source = std::move(source);
    }
    return observer->source;
}

}  // namespace sys
