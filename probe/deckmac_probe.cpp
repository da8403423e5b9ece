// deckmac-probe: exercises each seam call against the real desktop (Finder,
// TextEdit, and PowerPoint when it runs) and prints what it saw as JSON
// lines, for the first bring-up of the macOS backend. It runs the event loop
// for a few seconds to see observers, workspace notifications, global
// monitors, timers and the main queue deliver. With --record FILE it saves
// a running PowerPoint as a scenario file for the simulated desktop.
//
//   deckmac-probe [--seconds N] [--automation] [--record FILE [--depth N]]
//
// --automation also runs a script that sends Finder an Apple Event, which
// asks the user for the Automation permission the first time.
#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/channel.h"
#include "common/json.h"
#include "platform/accessibility.h"
#include "platform/input.h"
#include "platform/process.h"
#include "platform/runloop.h"
#include "platform/script.h"
#include "platform/unicode.h"
#include "platform/windowserver.h"
#include "platform/workspace.h"
#include "probe/record.h"

namespace {

using deck::Json;

constexpr const char* powerPointId = "com.microsoft.Powerpoint";
const char* const observedApps[] = {"com.apple.finder", "com.apple.TextEdit", powerPointId};
const char* const observedNotifications[] = {"AXFocusedWindowChanged", "AXWindowCreated", "AXWindowMoved",
                                             "AXWindowResized",        "AXTitleChanged",  "AXUIElementDestroyed"};
const char* const workspaceNotifications[] = {sys::kDidLaunchApplication,   sys::kDidTerminateApplication,
                                              sys::kDidActivateApplication, sys::kDidDeactivateApplication,
                                              sys::kDidHideApplication,     sys::kDidUnhideApplication,
                                              sys::kActiveSpaceDidChange};
constexpr float messagingTimeout = 1.0f;

struct Options {
    double seconds = 10;
    bool automation = false;
    std::string recordFile;
    int depth = 12;
};

// What the run-time part saw, reported at the end.
std::vector<sys::AXObserver> observers;
sys::AXElement observedElement;  // what the first observer registered on
std::map<std::string, long> counts;
int timerFires = 0;

Json pointJson(const sys::Point& p) { return {{"x", p.x}, {"y", p.y}}; }
Json rectJson(const sys::Rect& r) {
    return {{"x", r.origin.x}, {"y", r.origin.y}, {"width", r.size.width}, {"height", r.size.height}};
}

// An attribute value as JSON, with its kind, so that a boolean answered as a
// number shows.
Json axJson(const sys::AXValue& value, int depth = 0) {
    if (value.isNone()) return {{"kind", "none"}};
    if (auto t = value.text()) return {{"kind", "text"}, {"value", *t}};
    if (auto n = value.number()) return {{"kind", "number"}, {"value", *n}};
    if (auto b = value.boolean()) return {{"kind", "boolean"}, {"value", *b}};
    if (auto p = value.point()) return {{"kind", "point"}, {"value", pointJson(*p)}};
    if (auto s = value.size()) return {{"kind", "size"}, {"value", {{"width", s->width}, {"height", s->height}}}};
    if (value.element()) return {{"kind", "element"}, {"hash", sys::axHash(*value.element())}};
    Json items = Json::array();
    if (auto list = value.list()) {
        for (std::size_t i = 0; i < list->size() && i < 5 && depth < 2; ++i)
            items.push_back(axJson((*list)[i], depth + 1));
        return {{"kind", "list"}, {"count", list->size()}, {"first", items}};
    }
    return {{"kind", "unknown"}};
}

// A property-list value's shape: the kind of each entry, not its content.
Json valueKinds(const sys::Value& value) {
    if (value.isNone()) return "none";
    if (value.boolean()) return "boolean";
    if (value.integer()) return "integer";
    if (value.real()) return "real";
    if (value.text()) return "text";
    if (auto a = value.array()) return {{"array", a->size()}};
    Json kinds = Json::object();
    for (const auto& [key, entry] : *value.dictionary()) kinds[key] = valueKinds(entry);
    return kinds;
}

Json read(const sys::AXElement& element, const std::string& attribute) {
    sys::AXValue value;
    int code = sys::axCopyAttributeValue(element, attribute, value);
    return {{"attribute", attribute}, {"code", code}, {"value", axJson(value)}};
}

void probeProcess() {
    // The parent watch of a living parent: a descriptor that is not yet
    // readable (or -1 where it cannot be made).
    const int watch = sys::watchParent(sys::parentProcessId());
    pollfd entry = {watch, POLLIN, 0};
    const bool readable = watch >= 0 && ::poll(&entry, 1, 0) > 0;
    if (watch >= 0) ::close(watch);
    // A sleep measured on the monotonic clock: about 0.05 s, never less.
    const sys::Time before = sys::now();
    sys::sleepFor(0.05);
    const sys::Time slept = sys::now() - before;
    // An activity held and let go, as the agent holds one for its life.
    const sys::Activity activity = sys::beginActivity("deckmac-probe");
    const bool activityBegun = activity != nullptr;
    sys::endActivity(activity);
    // Logout may now end the probe at once, as it may end the programs.
    sys::enableSuddenTermination();
    deck::emit({{"probe", "process"},
                {"platform", sys::platformName()},
                {"slept", slept},
                {"activityBegun", activityBegun},
                {"parent", sys::parentProcessId()},
                {"parentHasGone", sys::parentHasGone(sys::parentProcessId())},
                {"now", sys::now()},
                {"wallClock", sys::wallClock()},
                {"watchParent", watch >= 0},
                {"watchParentReadable", readable}});
}

// The character properties the programs match titles with, against what
// Unicode says of them.
void probeUnicode() {
    const auto composed = sys::unicodeComposed("e\xcc\x81");  // e and a combining acute
    deck::emit({{"probe", "unicode"},
                {"composed", composed ? Json(*composed == "\xc3\xa9") : Json()},        // expected true
                {"acuteClass", sys::unicodeCombiningClass(0x301)},                      // expected 230
                {"noBreakSpaceIsWhiteSpace", sys::unicodeIsWhiteSpace(0xA0)},           // expected true
                {"zeroWidthSpaceIgnorable", sys::unicodeIsDefaultIgnorable(0x200B)}});  // expected true
}

void probeInput() {
    Json screens = Json::array();
    for (const auto& frame : sys::screenFrames()) screens.push_back(rectJson(frame));
    deck::emit({{"probe", "input"},
                {"screens", screens},
                {"mouseLocation", pointJson(sys::mouseLocation())},
                {"pressedMouseButtons", sys::pressedMouseButtons()}});
}

void probeWindowServer() {
    auto list = sys::windowListCopyWindowInfo(
        sys::kWindowListOptionOnScreenOnly | sys::kWindowListExcludeDesktopElements, 0);
    Json seen = {{"probe", "windowList"}, {"ok", list.has_value()}};
    std::vector<std::uint32_t> ids;
    if (list && list->array()) {
        seen["count"] = list->array()->size();
        if (!list->array()->empty()) seen["firstKinds"] = valueKinds(list->array()->front());
        for (const auto& window : *list->array()) {
            auto d = window.dictionary();
            if (!d) continue;
            if (auto n = d->find(sys::kWindowNumber); n != d->end() && n->second.integer() && ids.size() < 3) {
                ids.push_back(static_cast<std::uint32_t>(*n->second.integer()));
            }
        }
    }
    deck::emit(seen);
    ids.push_back(0xFFFFFFF0u);  // no such window: left out of the answer
    auto described = sys::windowListCreateDescriptionFromArray(ids);
    deck::emit({{"probe", "windowDescriptions"},
                {"asked", ids.size()},
                {"ok", described.has_value()},
                {"count", described && described->array() ? described->array()->size() : 0}});
    deck::emit({{"probe", "eventCounter"}, {"leftMouseDown", sys::eventSourceCounterForEventType(0, 1)}});
}

void onObserved(sys::AXObserverRef*, const sys::AXElement& element, const std::string& notification, void* context) {
    ++counts["ax " + notification];
    deck::emit({{"event", "ax"},
                {"app", static_cast<const char*>(context)},
                {"notification", notification},
                {"role", axJson([&] {
                     sys::AXValue role;
                     sys::axCopyAttributeValue(element, "AXRole", role);
                     return role;
                 }())}});
}

void probeApplication(const char* bundleId) {
    auto apps = sys::runningApplicationsWithBundleIdentifier(bundleId);
    Json seen = {{"probe", "application"}, {"bundleIdentifier", bundleId}, {"running", apps.size()}};
    if (apps.empty()) {
        deck::emit(seen);
        return;
    }
    const auto& app = apps.front();
    std::int32_t pid = sys::processIdentifier(app);
    seen["pid"] = pid;
    seen["reportedBundleIdentifier"] = sys::bundleIdentifier(app) ? Json(*sys::bundleIdentifier(app)) : Json();
    seen["hidden"] = sys::isHidden(app);
    seen["terminated"] = sys::isTerminated(app);
    seen["finishedLaunching"] = sys::isFinishedLaunching(app);
    sys::AXElement element = sys::axCreateApplication(pid);
    seen["setTimeout"] = sys::axSetMessagingTimeout(element, messagingTimeout);
    Json reads = Json::array();
    for (const char* attribute :
         {"AXRole", "AXTitle", "AXFrontmost", "AXHidden", "AXWindows", "AXFocusedWindow", "AXNoSuchAttribute"}) {
        reads.push_back(read(element, attribute));
    }
    sys::AXValue focused;
    if (sys::axCopyAttributeValue(element, "AXFocusedWindow", focused) == sys::axSuccess && focused.element()) {
        // Read through the application element: it has its time-out.
        for (const char* attribute :
             {"AXRole", "AXSubrole", "AXTitle", "AXPosition", "AXSize", "AXMain", "AXMinimized"}) {
            reads.push_back(read(*focused.element(), attribute));
        }
        sys::AXValue again;
        sys::axCopyAttributeValue(element, "AXFocusedWindow", again);
        seen["sameWindowEqual"] = again.element() && sys::axEqual(*focused.element(), *again.element());
        // The same in one request: each value as the single reads gave it,
        // the missing attribute with its own code.
        static constexpr const char* several[] = {"AXTitle", "AXPosition", "AXSize", "AXNoSuchAttribute"};
        std::vector<sys::AXAttributeResult> results;
        Json multiple = {{"code", sys::axCopyMultipleAttributeValues(*focused.element(), several, results)}};
        Json entries = Json::array();
        for (const sys::AXAttributeResult& r : results)
            entries.push_back({{"code", r.code}, {"value", axJson(r.value)}});
        multiple["entries"] = entries;
        seen["multipleRead"] = multiple;
        // Its window-server number, to be found in the window list above.
        std::uint32_t number = 0;
        seen["windowNumber"] = {{"code", sys::axWindowNumber(*focused.element(), number)}, {"number", number}};
    }
    seen["reads"] = reads;
    seen["setUnsettable"] = sys::axSetAttributeValue(element, "AXRole", sys::AXValue("probe"));
    seen["unsupportedAction"] = sys::axPerformAction(element, "AXNoSuchAction");

    sys::AXObserver observer;
    seen["observerCreate"] = sys::axObserverCreate(pid, onObserved, observer);
    if (observer) {
        Json added = Json::object();
        for (const char* name : observedNotifications) {
            added[name] = sys::axObserverAddNotification(observer, element, name, const_cast<char*>(bundleId));
        }
        seen["observerAdd"] = added;
        auto source = sys::axObserverGetRunLoopSource(observer);
        seen["sourceStable"] = source && source == sys::axObserverGetRunLoopSource(observer);
        if (source) sys::runLoopAddSource(source, sys::RunLoopMode::defaultMode);
        if (observers.empty()) observedElement = element;
        observers.push_back(observer);
    }
    deck::emit(seen);
}

void probeWorkspace() {
    auto front = sys::frontmostApplication();
    deck::emit(
        {{"probe", "frontmost"},
         {"present", front != nullptr},
         {"pid", front ? sys::processIdentifier(front) : 0},
         {"bundleIdentifier", front && sys::bundleIdentifier(front) ? Json(*sys::bundleIdentifier(front)) : Json()}});
    for (const char* name : workspaceNotifications) {
        sys::workspaceAddObserver(name, [name] {
            ++counts[name];
            auto now = sys::frontmostApplication();
            deck::emit({{"event", "workspace"},
                        {"name", name},
                        {"frontmost", now && sys::bundleIdentifier(now) ? Json(*sys::bundleIdentifier(now)) : Json()}});
        });
    }
}

// `shown` stands for a source that is not UTF-8, which no JSON line can hold.
Json scriptJson(const std::string& source, const char* shown = nullptr) {
    Json seen = {{"probe", "script"}, {"source", shown ? shown : source}};
    sys::Script script = sys::scriptCreate(source);
    seen["created"] = script != nullptr;
    if (!script) return seen;
    seen["compiled"] = sys::scriptCompile(script);
    seen["compiledAgain"] = sys::scriptCompile(script);
    sys::ScriptOutcome outcome = sys::scriptExecute(script);
    seen["hasDescriptor"] = outcome.hasDescriptor;
    seen["stringValue"] = outcome.stringValue ? Json(*outcome.stringValue) : Json();
    if (outcome.error) seen["errorKinds"] = valueKinds(*outcome.error);
    if (outcome.error) {
        auto n = outcome.error->find(sys::kScriptErrorNumber);
        auto m = outcome.error->find(sys::kScriptErrorMessage);
        if (n != outcome.error->end() && n->second.integer()) seen["number"] = *n->second.integer();
        if (m != outcome.error->end() && m->second.text()) seen["message"] = *m->second.text();
    }
    return seen;
}

void probeScripts(bool automation) {
    for (const char* source : {"return \"probe\" & 42", "return", "set x to 1", "return {1, 2}", "return (",
                               "error \"probe\" number 42", "return 1 / 0"}) {
        deck::emit(scriptJson(source));
    }
    deck::emit(scriptJson("return \"\xff\"", "return \"<byte FF>\""));  // not UTF-8: no script at all
    // One compiled script run twice: whether its property keeps the first
    // run's value for the second (deckscript's cache relies on the answer,
    // "1" then "2"), and what its size is estimated at.
    sys::Script counter = sys::scriptCreate("property n : 0\nset n to n + 1\nreturn n");
    if (counter && sys::scriptCompile(counter)) {
        auto first = sys::scriptExecute(counter).stringValue, second = sys::scriptExecute(counter).stringValue;
        deck::emit({{"probe", "scriptState"},
                    {"first", first ? Json(*first) : Json()},
                    {"second", second ? Json(*second) : Json()},
                    {"size", sys::scriptSize(counter)}});
    }
    if (automation) deck::emit(scriptJson("tell application \"Finder\" to return name of startup disk"));
}

void probeRunLoop(double seconds) {
    static sys::Monitor monitor;  // removed at the end, as the agent removes its own
    monitor = sys::addGlobalMonitor(
        (1u << sys::eventLeftMouseDown) | (1u << sys::eventLeftMouseUp) | (1u << sys::eventMouseMoved) |
            (1u << sys::eventKeyDown) | (1u << sys::eventScrollWheel),
        [](const sys::Event& e) {
            if (counts["input " + std::to_string(e.type)]++ == 0) {
                deck::emit({{"event", "input"}, {"type", e.type}, {"location", pointJson(e.location)}});
            }
        });
    deck::emit({{"probe", "globalMonitor"}, {"installed", monitor != nullptr}});
    sys::Time started = sys::now();
    auto tick = sys::timerCreate(0.25, [](const sys::Timer&) { ++timerFires; });
    sys::runLoopAddTimer(tick, sys::RunLoopMode::commonModes);
    sys::mainQueueAsync([started] { deck::emit({{"event", "mainQueue"}, {"after", sys::now() - started}}); });
    // A task on a thread of its own, which hands its answer back to the
    // main queue: the accessibility thread's way.
    static sys::Thread worker = sys::threadCreate();
    sys::threadAsync(worker, [started] {
        const sys::Time ran = sys::now() - started;
        sys::mainQueueAsync([ran] { deck::emit({{"event", "thread"}, {"ranAfter", ran}}); });
    });
    auto end = sys::timerCreate(seconds, [started](const sys::Timer& self) {
        sys::timerInvalidate(self);
        Json seen = counts;
        // One registration ended before the observer goes: what the
        // removal answers, and what removing it again answers.
        Json removed;
        if (!observers.empty()) {
            const char* name = observedNotifications[0];
            removed = Json::array({sys::axObserverRemoveNotification(observers[0], observedElement, name),
                                   sys::axObserverRemoveNotification(observers[0], observedElement, name)});
        }
        deck::emit({{"probe", "summary"},
                    {"observerRemove", removed},
                    {"seconds", sys::now() - started},
                    {"timerFires", timerFires},
                    {"counts", seen},
                    {"trusted", sys::axIsProcessTrusted()}});
        if (monitor) sys::removeMonitor(monitor);
        for (const auto& observer : observers)
            sys::runLoopRemoveSource(sys::axObserverGetRunLoopSource(observer), sys::RunLoopMode::defaultMode);
        observers.clear();  // ends every registration before the process does
        sys::exitProcess(0);
    });
    sys::runLoopAddTimer(end, sys::RunLoopMode::defaultMode);
    // A quit event meanwhile (osascript -e 'quit app id "..."') shows here.
    sys::onWillTerminate([] {
        deck::emit({{"event", "willTerminate"}});
        sys::exitProcess(0);
    });
    deck::emit({{"probe", "runLoop"}, {"seconds", seconds}});
    sys::runEventLoop();
}

int record(const Options& options) {
    auto apps = sys::runningApplicationsWithBundleIdentifier(powerPointId);
    if (apps.empty()) {
        deck::emit({{"probe", "record"}, {"ok", false}, {"why", "PowerPoint is not running"}});
        return 1;
    }
    std::string scenario = probe::recordScenario(sys::processIdentifier(apps.front()), options.depth);
    std::ofstream out(options.recordFile, std::ios::binary);
    out << scenario;
    out.close();
    deck::emit({{"probe", "record"},
                {"ok", static_cast<bool>(out)},
                {"file", options.recordFile},
                {"bytes", scenario.size()}});
    return out ? 0 : 1;
}

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool hasValue = i + 1 < argc;
        if (arg == "--seconds" && hasValue)
            options.seconds = std::atof(argv[++i]);
        else if (arg == "--depth" && hasValue)
            options.depth = std::atoi(argv[++i]);
        else if (arg == "--record" && hasValue)
            options.recordFile = argv[++i];
        else if (arg == "--automation")
            options.automation = true;
        else
            return false;
    }
    return options.seconds > 0 && options.depth > 0;
}

}  // namespace

int main(int argc, char** argv) {
    deck::prepareStdout();
    Options options;
    if (!parse(argc, argv, options)) {
        deck::emit(
            {{"probe", "usage"}, {"usage", "deckmac-probe [--seconds N] [--automation] [--record FILE [--depth N]]"}});
        return 2;
    }
    sys::axSetGlobalMessagingTimeout(messagingTimeout);
    deck::emit({{"probe", "start"}, {"trusted", sys::axIsProcessTrusted()}});
    if (!options.recordFile.empty()) return record(options);
    sys::setActivationPolicy(2);
    probeProcess();
    probeUnicode();
    probeInput();
    probeWindowServer();
    probeWorkspace();
    for (const char* bundleId : observedApps) probeApplication(bundleId);
    probeScripts(options.automation);
    probeRunLoop(options.seconds);
    return 0;
}
