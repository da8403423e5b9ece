// Accessibility in the simulated desktop: element trees, their failures and
// delays, the seam's attribute calls, and observers.
#include "platform/accessibility.h"

#include <algorithm>
#include <limits>

#include "platform/sim/macos/internal.h"
#include "platform/sim/macos/world.h"

namespace sim {

namespace {

// `timeout` is the handle's own messaging time-out (0: none of its own).
sys::AXElement makeElement(const NodeRef& node, double timeout) {
    auto ref = std::make_shared<sys::AXRef>();
    ref->id = node->id;
    ref->node = node;
    ref->pid = node->pid;
    ref->timeout = timeout;
    return sys::AXElement{ref};
}

// A stored value as a read hands it out: every element in it is a fresh
// reference that carries the reader's own messaging time-out (or, like the
// reader, none).
sys::AXValue handOut(const sys::AXValue& value, double timeout) {
    if (auto e = value.element()) {
        if (!e->ref) return value;
        auto ref = std::make_shared<sys::AXRef>(*e->ref);
        ref->timeout = timeout;
        // A stored element that has been built anew is handed out as it is now.
        if (auto node = ref->node.lock()) ref->id = node->id;
        return sys::AXValue(sys::AXElement{ref});
    }
    if (auto list = value.list()) {
        sys::AXList out;
        out.reserve(list->size());
        for (auto& item : *list) out.push_back(handOut(item, timeout));
        return sys::AXValue(std::move(out));
    }
    return value;
}

std::string roleOf(const Node& node) {
    auto it = node.attributes.find("AXRole");
    if (it == node.attributes.end()) return {};
    auto text = it->second.text();
    return text ? *text : std::string();
}

void markDestroyed(const NodeRef& node) {
    node->destroyed = true;
    for (auto& c : node->children) markDestroyed(c);
}

void detach(const NodeRef& node) {
    if (auto parent = node->parent.lock()) {
        auto& siblings = parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), node), siblings.end());
    }
    node->parent.reset();
}

void insertChild(const NodeRef& parent, const NodeRef& child, int index) {
    auto& list = parent->children;
    if (index < 0 || index >= static_cast<int>(list.size()))
        list.push_back(child);
    else
        list.insert(list.begin() + index, child);
    child->parent = parent;
}

// The node behind a handle when it can still answer; the code otherwise.
NodeRef liveNode(const sys::AXElement& element, int& code) {
    code = sys::axSuccess;
    if (!element.ref) {
        code = sys::axIllegalArgument;
        return nullptr;
    }
    if (!world().trusted) {
        code = sys::axAPIDisabled;
        return nullptr;
    }
    auto node = element.ref->node.lock();
    // A handle from before the element was built anew refers to one that died.
    if (!isAlive(node) || node->id != element.ref->id) {
        code = sys::axInvalidUIElement;
        return nullptr;
    }
    return node;
}

// A busy application answers after its delay; a request whose delay exceeds
// the handle's time-out gives up after exactly the time-out. The element is
// looked at again afterwards, since the world may have moved on meanwhile.
// Reads, sets, actions and observer registrations all wait like this.
NodeRef awaitAnswer(const sys::AXElement& element, NodeRef node, int& code) {
    auto app = appOf(node->pid);
    double delay = !app ? 0 : app->launching ? std::numeric_limits<double>::infinity() : app->delay;
    if (delay <= 0) return node;
    double timeout = timeoutOf(*element.ref);
    if (delay > timeout) {
        spend(timeout);
        code = sys::axCannotComplete;
        return nullptr;
    }
    spend(delay);
    return liveNode(element, code);
}

// Built in place: g++ 12 misreads a temporary AXValue moved into the list.
void appendElement(sys::AXList& list, const NodeRef& node, double timeout) {
    list.emplace_back().v.emplace<sys::AXElement>(makeElement(node, timeout));
}

int readAttribute(const Node& node, const std::string& attribute, double timeout, sys::AXValue& value) {
    if (auto f = node.failures.find(attribute); f != node.failures.end()) return f->second;
    if (auto it = node.attributes.find(attribute); it != node.attributes.end()) {
        value = handOut(it->second, timeout);
        return sys::axSuccess;
    }
    if (attribute == "AXChildren") {
        sys::AXList list;
        list.reserve(node.children.size());
        for (auto& c : node.children) appendElement(list, c, timeout);
        value = sys::AXValue(std::move(list));
        return sys::axSuccess;
    }
    // Every window of the current Space, minimised ones too (with
    // "AXMinimized" true), as macOS lists them; a window on another Space
    // is left out.
    if (attribute == "AXWindows" && roleOf(node) == "AXApplication") {
        sys::AXList list;
        for (auto& c : node.children)
            if (roleOf(*c) == "AXWindow" && !onOtherSpace(c)) appendElement(list, c, timeout);
        value = sys::AXValue(std::move(list));
        return sys::axSuccess;
    }
    auto missing = node.missingCodes.find(attribute);
    return missing == node.missingCodes.end() ? sys::axAttributeUnsupported : missing->second;
}

}  // namespace

double timeoutOf(const sys::AXRef& ref) {
    if (ref.timeout > 0) return ref.timeout;
    return world().globalTimeout > 0 ? world().globalTimeout : defaultMessagingTimeout;
}

NodeRef newNode(std::int32_t pid, const std::string& role) {
    auto node = std::make_shared<Node>();
    node->id = world().nextNodeId++;
    node->pid = pid;
    node->attributes["AXRole"] = role;
    return node;
}

NodeRef appNode(std::int32_t pid) {
    auto app = appOf(pid);
    return app ? app->node : nullptr;
}

NodeRef add(const NodeRef& parent, const std::string& role,
            std::vector<std::pair<std::string, sys::AXValue>> attributes, int index) {
    auto node = newNode(parent->pid, role);
    for (auto& [name, value] : attributes) set(node, name, std::move(value));
    insertChild(parent, node, index);
    return node;
}

void set(const NodeRef& node, const std::string& attribute, sys::AXValue value) {
    if (value.isNone())
        node->attributes.erase(attribute);
    else
        node->attributes[attribute] = std::move(value);
}

void setFrame(const NodeRef& node, sys::Rect frame) {
    set(node, "AXPosition", frame.origin);
    set(node, "AXSize", frame.size);
}

void setMissingCode(const NodeRef& node, const std::string& attribute, int code) {
    node->missingCodes[attribute] = code;
}

void fail(const NodeRef& node, const std::string& attribute, int code) {
    if (code == 0)
        node->failures.erase(attribute);
    else
        node->failures[attribute] = code;
}

void destroy(const NodeRef& node) {
    detach(node);
    markDestroyed(node);
}

void reparent(const NodeRef& node, const NodeRef& parent, int index) {
    detach(node);
    insertChild(parent, node, index);
}

void setDelay(std::int32_t pid, double seconds) {
    if (auto app = appOf(pid)) app->delay = seconds;
}

void failWindowNumbers(bool missing) { world().windowNumbersMissing = missing; }

void setLaunching(std::int32_t pid, bool launching) {
    if (auto app = appOf(pid)) app->launching = launching;
}

void withholdFinishedLaunching(std::int32_t pid, bool withheld) {
    if (auto app = appOf(pid)) app->launchUnsaid = withheld;
}

double delayOf(std::int32_t pid) {
    auto app = appOf(pid);
    return app ? app->delay : 0;
}

sys::AXElement element(const NodeRef& node) {
    if (!node) return {};
    return makeElement(node, 0);
}

NodeRef nodeOf(const sys::AXElement& element) { return element.ref ? element.ref->node.lock() : nullptr; }

NodeRef parentOf(const NodeRef& node) { return node ? node->parent.lock() : nullptr; }

std::vector<NodeRef> childrenOf(const NodeRef& node) { return node ? node->children : std::vector<NodeRef>{}; }

sys::AXValue valueOf(const NodeRef& node, const std::string& attribute) {
    if (!node) return {};
    sys::AXValue value;
    readAttribute(*node, attribute, 0, value);
    return value;
}

std::string textOf(const NodeRef& node, const std::string& attribute) {
    sys::AXValue v = valueOf(node, attribute);
    return v.text() ? *v.text() : std::string();
}

bool flagOf(const NodeRef& node, const std::string& attribute) {
    sys::AXValue v = valueOf(node, attribute);
    return v.boolean() && *v.boolean();
}

void onSet(const NodeRef& node, const std::string& attribute, std::function<int(const sys::AXValue&)> handler) {
    node->setHandlers[attribute] = std::move(handler);
}

void onAction(const NodeRef& node, const std::string& action, std::function<int()> handler) {
    node->actionHandlers[action] = std::move(handler);
}

void settable(const NodeRef& node, const std::string& attribute) { node->settable.insert(attribute); }

bool alive(const NodeRef& node) { return isAlive(node); }

std::vector<std::string> attributeNames(const NodeRef& node) {
    std::vector<std::string> names;
    if (!node) return names;
    for (auto& [name, value] : node->attributes) names.push_back(name);
    if (!node->attributes.count("AXChildren")) names.push_back("AXChildren");
    return names;
}

bool canSet(const NodeRef& node, const std::string& attribute) {
    return node && (node->settable.count(attribute) || node->setHandlers.count(attribute));
}

std::vector<std::string> actionNames(const NodeRef& node) {
    std::vector<std::string> names;
    if (node)
        for (auto& [name, handler] : node->actionHandlers) names.push_back(name);
    return names;
}

std::vector<sys::Time> trustQueryTimes() { return world().trustQueries; }

long readCount(const std::string& attribute) {
    auto it = world().reads.find(attribute);
    return it == world().reads.end() ? 0 : it->second;
}

long totalReads() { return world().totalReads; }

long totalRequests() { return world().totalRequests; }

void resetReadCounts() {
    world().reads.clear();
    world().totalReads = 0;
    world().totalRequests = 0;
}

// ---------------------------------------------------------------- observers

void failObserverCreate(std::int32_t pid, int code) {
    if (code == 0)
        world().observerCreateFailures.erase(pid);
    else
        world().observerCreateFailures[pid] = code;
}

void failRegistration(std::int32_t pid, const std::string& notification, int code) {
    if (code == 0)
        world().registrationFailures.erase({pid, notification});
    else
        world().registrationFailures[{pid, notification}] = code;
}

// Whether a registration made on `on` hears a notification about
// `subject`: one on the application element hears it from every element of
// the application; one on any other element only from that element itself.
static bool hears(const sys::AXElement& on, const Node& subject) {
    auto node = on.ref ? on.ref->node.lock() : nullptr;
    if (node && roleOf(*node) == "AXApplication") return true;
    return on.ref && on.ref->id == subject.id;
}

void postFrom(const NodeRef& subject, const std::string& notification) {
    if (!subject || !isRunning(subject->pid)) return;
    auto pid = subject->pid;
    auto& list = world().observers;
    list.erase(std::remove_if(list.begin(), list.end(), [](auto& w) { return w.expired(); }), list.end());
    for (auto& weak : list) {
        auto observer = weak.lock();
        if (observer->pid != pid) continue;
        for (auto& reg : observer->registrations) {
            if (reg.notification != notification || !hears(reg.element, *subject)) continue;
            // The subject of an application-wide posting is the element the
            // observer registered on; any other takes that element's time-out.
            auto about = roleOf(*subject) == "AXApplication" ? reg.element
                                                             : makeElement(subject, reg.element.ref->timeout);
            std::weak_ptr<sys::AXObserverRef> target = observer;
            auto context = reg.context;
            internal::signalSource(observer->source, [target, about, notification, context] {
                // A released observer, or one of a process that has quit,
                // gets nothing more.
                auto o = target.lock();
                if (!o || !isRunning(o->pid)) return;
                o->callback(o.get(), about, notification, context);
            });
        }
    }
}

void post(std::int32_t pid, const std::string& notification) { postFrom(appNode(pid), notification); }

void post(const NodeRef& subject, const std::string& notification) { postFrom(subject, notification); }

int observers(std::int32_t pid) {
    int n = 0;
    for (auto& weak : world().observers)
        if (auto o = weak.lock(); o && o->pid == pid) ++n;
    return n;
}

// Observers' sources still in the run loop: a released observer whose source
// was never removed still counts.
int attachedSources() { return internal::attachedSources(); }

}  // namespace sim

namespace sys {

using namespace sim;

bool axEqual(const AXElement& a, const AXElement& b) {
    if (!a.ref || !b.ref) return !a.ref && !b.ref;
    if (a.ref->id != 0 || b.ref->id != 0) return a.ref->id == b.ref->id;
    return a.ref->pid == b.ref->pid;
}

std::size_t axHash(const AXElement& element) {
    if (!element.ref) return 0;
    // Spread the small ids over the word, as a pointer-derived hash would be.
    std::uint64_t key = element.ref->id ? element.ref->id : (0x8000000000000000ull | std::uint32_t(element.ref->pid));
    return static_cast<std::size_t>(key * 0x9E3779B97F4A7C15ull);
}

bool axIsProcessTrusted() {
    internal::enterAny();
    // Kept for in-process tests only: a process run would grow it forever.
    if (internal::isVirtual()) world().trustQueries.push_back(sim::now());
    disturbTrust();
    return world().staleTrustQuery.value_or(world().trusted);
}

AXElement axCreateApplication(std::int32_t pid) {
    internal::enterAny();
    if (internal::recording()) internal::record("axCreateApplication " + std::to_string(pid));
    if (auto node = appNode(pid)) return makeElement(node, 0);
    auto ref = std::make_shared<AXRef>();
    ref->pid = pid;
    return AXElement{ref};
}

int axSetMessagingTimeout(const AXElement& element, float seconds) {
    internal::enterAny();
    if (internal::recording()) internal::record("axSetMessagingTimeout " + formatNumber(seconds));
    if (!element.ref || seconds < 0) return axIllegalArgument;
    element.ref->timeout = static_cast<double>(seconds);  // 0: back to the process-wide one
    return axSuccess;
}

int axSetGlobalMessagingTimeout(float seconds) {
    internal::enterAny();
    if (internal::recording()) internal::record("axSetGlobalMessagingTimeout " + formatNumber(seconds));
    if (seconds < 0) return axIllegalArgument;
    world().globalTimeout = static_cast<double>(seconds);
    return axSuccess;
}

int axCopyAttributeValue(const AXElement& element, const std::string& attribute, AXValue& value) {
    internal::enterAny();
    value = AXValue();
    ++world().reads[attribute];
    ++world().totalReads;
    ++world().totalRequests;
    int code;
    auto node = liveNode(element, code);
    if (node) node = awaitAnswer(element, node, code);
    if (node) code = readAttribute(*node, attribute, element.ref->timeout, value);
    if (element.ref) disturbRead(node, timeoutOf(*element.ref), code, value);
    return code;
}

namespace {

// A failure of the whole request, as against one attribute's own.
bool failsTheRequest(int code) { return code != axSuccess && code != axAttributeUnsupported && code != axNoValue; }

}  // namespace

int axCopyMultipleAttributeValues(const AXElement& element, std::span<const char* const> attributes,
                                  std::vector<AXAttributeResult>& results) {
    internal::enterAny();
    results.clear();
    for (const char* attribute : attributes) ++world().reads[attribute];
    world().totalReads += static_cast<long>(attributes.size());
    ++world().totalRequests;  // one message, however many attributes it asks for
    int code;
    auto node = liveNode(element, code);
    if (node) node = awaitAnswer(element, node, code);
    if (!node) return code;
    results.resize(attributes.size());
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        AXAttributeResult& r = results[i];
        r.code = readAttribute(*node, attributes[i], element.ref->timeout, r.value);
        const int own = r.code;
        disturbRead(node, timeoutOf(*element.ref), r.code, r.value);
        // A fault that ends the request (the element rebuilt, the application
        // gone or not answering, access withdrawn) ends it for every
        // attribute; an attribute's own failure is its own.
        if (r.code != own && failsTheRequest(r.code)) {
            code = r.code;
            results.clear();
            return code;
        }
    }
    return axSuccess;
}

int axWindowNumber(const AXElement& element, std::uint32_t& number) {
    internal::enterAny();
    number = 0;
    ++world().totalRequests;
    if (world().windowNumbersMissing) return axNotImplemented;
    int code;
    auto node = liveNode(element, code);
    if (node) node = awaitAnswer(element, node, code);
    if (!node) return code;
    if (int fault = disturbCall(node, timeoutOf(*element.ref))) return fault;
    for (const sim::ServerWindow& w : world().windows)
        if (w.axWindow.lock() == node) {
            number = w.number;
            return axSuccess;
        }
    return axIllegalArgument;  // not a window, or one the window server does not list
}

int axSetAttributeValue(const AXElement& element, const std::string& attribute, const AXValue& value) {
    internal::enterAny();
    if (internal::recording()) internal::record("axSetAttributeValue " + attribute);
    ++world().totalRequests;
    if (value.isNone()) return axIllegalArgument;  // the platform takes no null value
    int code;
    auto node = liveNode(element, code);
    if (node) node = awaitAnswer(element, node, code);
    if (!node) return code;
    if (int fault = disturbCall(node, timeoutOf(*element.ref))) return fault;
    if (auto h = node->setHandlers.find(attribute); h != node->setHandlers.end()) {
        auto handler = h->second;  // the handler may replace itself
        return handler(value);
    }
    if (!node->settable.count(attribute)) return axAttributeUnsupported;
    set(node, attribute, value);
    return axSuccess;
}

int axPerformAction(const AXElement& element, const std::string& action) {
    internal::enterAny();
    if (internal::recording()) internal::record("axPerformAction " + action);
    ++world().totalRequests;
    int code;
    auto node = liveNode(element, code);
    if (node) node = awaitAnswer(element, node, code);
    if (!node) return code;
    if (int fault = disturbCall(node, timeoutOf(*element.ref))) return fault;
    auto h = node->actionHandlers.find(action);
    if (h == node->actionHandlers.end()) return axActionUnsupported;
    auto handler = h->second;
    return handler();
}

int axObserverCreate(std::int32_t pid, AXObserverCallback callback, AXObserver& observer) {
    internal::enterAny();
    if (internal::recording()) internal::record("axObserverCreate " + std::to_string(pid));
    observer = nullptr;
    if (!callback) return axIllegalArgument;
    if (auto f = world().observerCreateFailures.find(pid); f != world().observerCreateFailures.end()) return f->second;
    if (!isRunning(pid)) return axInvalidUIElement;
    if (int fault = disturbObserverCreate()) return fault;
    auto made = std::make_shared<AXObserverRef>();
    made->pid = pid;
    made->callback = callback;
    made->source = internal::makeSource();
    world().observers.push_back(made);
    observer = made;
    return axSuccess;
}

int axObserverAddNotification(const AXObserver& observer, const AXElement& element, const std::string& notification,
                              void* context) {
    internal::enterAny();
    if (internal::recording()) internal::record("axObserverAddNotification " + notification);
    if (!observer) return axInvalidUIElementObserver;
    int code;
    auto node = liveNode(element, code);
    auto taken = [&] {
        for (auto& reg : observer->registrations)
            if (reg.notification == notification && axEqual(reg.element, element)) return true;
        return false;
    };
    // Registering messages the application, which may be slow to answer.
    // The caller gives up after its time-out, yet the application carries
    // the request out when it gets to it.
    if (node && !awaitAnswer(element, node, code)) {
        if (code == axCannotComplete && isAlive(node) && !taken())
            observer->registrations.push_back({notification, element, context});
        return code;
    }
    if (!node) return code;
    auto f = world().registrationFailures.find({node->pid, notification});
    if (f != world().registrationFailures.end()) return f->second;
    if (int fault = disturbRegistration()) return fault;
    if (taken()) return axNotificationAlreadyRegistered;
    observer->registrations.push_back({notification, element, context});
    return axSuccess;
}

int axObserverRemoveNotification(const AXObserver& observer, const AXElement& element,
                                 const std::string& notification) {
    internal::enterAny();
    if (internal::recording()) internal::record("axObserverRemoveNotification " + notification);
    if (!observer) return axInvalidUIElementObserver;
    int code;
    auto node = liveNode(element, code);
    if (!node) return code;
    // A busy application carries the removal out too, after the caller
    // has stopped waiting.
    const bool answered = awaitAnswer(element, node, code) != nullptr;
    if (!answered && code != axCannotComplete) return code;
    auto& regs = observer->registrations;
    auto it = std::find_if(regs.begin(), regs.end(), [&](const auto& reg) {
        return reg.notification == notification && axEqual(reg.element, element);
    });
    if (it == regs.end()) return answered ? axNotificationNotRegistered : code;
    regs.erase(it);
    return answered ? axSuccess : code;
}

RunLoopSource axObserverGetRunLoopSource(const AXObserver& observer) {
    internal::enterAny();
    return observer ? observer->source : nullptr;
}

}  // namespace sys
