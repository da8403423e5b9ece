// Reading a scenario file into declarations: every key, type, range and
// reference is checked here, so that a bad file fails at load time with the
// path of the key at fault, never halfway through a run.
#include <limits>
#include <set>
#include <unistd.h>

#include "common/names.h"
#include "platform/sim/macos/internal.h"
#include "platform/sim/scenario/scenario.h"

namespace sim {

using nlohmann::json;

namespace {

// The bounds handed to wholeOr below, so that the narrowing casts on its results lose nothing: a
// window number of 4294967296 is refused instead of wrapping to 0, the mark of an absent number.
constexpr std::int64_t maxPid = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t minLayer = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t maxLayer = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t maxNumber = std::numeric_limits<std::uint32_t>::max();

// Where a built document window stands at the start: its window number,
// minimised or on another Space, its slide scrolled (as a dump keeps it).
void readPlace(const At& d, DocDecl& doc) {
    // wholeOr checks its range only on a key that is present, so the fallback 0 may lie outside
    // it: 0 means "no number given", and a written 0 is refused.
    doc.number = static_cast<std::uint32_t>(wholeOr(d, "number", 0, 1, maxNumber));
    doc.minimized = flagOr(d, "minimized", false);
    doc.otherSpace = flagOr(d, "otherSpace", false);
    if (has(d, "scroll")) doc.spec.scroll = point(member(d, "scroll"));
}

}  // namespace

// The "tree" key picks one of two forms, each with its own list of keys, so a "zoom" beside a
// "tree" is refused as unknown. The caller's fallbackId serves when the document has no "id".
DocDecl readDoc(const At& d, const std::string& fallbackId) {
    DocDecl doc;
    // Kept because checkDeclarations and checkSize run on the finished declarations and still have
    // to name the document's path.
    doc.where = d.path;
    if (has(d, "tree")) {
        // A window given as its accessibility tree: nothing is built for it.
        objectWith(d, keys::treeDocument);
        doc.id = textOr(d, "id", fallbackId);
        doc.tree = readElement(member(d, "tree"));
        if (doc.tree->role != ppt::roleWindow) refuse(member(member(d, "tree"), "role"), "must be \"AXWindow\"");
        doc.window = textOr(d, "window", "");
        // Only the presence of a place is checked here. Whether the named window exists is left to
        // checkDeclarations, since the application's windows are read after its documents.
        if (doc.window.empty() && !doc.tree->frame)
            refuse(member(d, "tree"), "needs a \"frame\", or a \"window\" to take its place on screen from");
        doc.number = static_cast<std::uint32_t>(wholeOr(d, "number", 0, 1, maxNumber));
        if (doc.number && !doc.window.empty()) refuse(member(d, "number"), "a tree on a \"window\" has that window's");
        return doc;
    }
    objectWith(d, keys::document);
    doc.id = textOr(d, "id", fallbackId);
    auto& s = doc.spec;
    // Each fallback is the value the fresh spec already holds, so an absent key keeps the spec's
    // own default.
    s.title = textOr(d, "title", s.title);
    s.frame = rectOr(d, "frame", s.frame);
    s.main = flagOr(d, "main", s.main);
    // Three cases: an absent key keeps the default zoom, null clears it, and a whole number from 1
    // to 10000 replaces it.
    if (has(d, "zoom")) {
        if (member(d, "zoom").value.is_null())
            s.zoom.reset();
        else
            s.zoom = static_cast<int>(whole(member(d, "zoom"), 1, 10000));
    }
    s.slidePane = flagOr(d, "slidePane", s.slidePane);
    s.scrollBars = flagOr(d, "scrollBars", s.scrollBars);
    s.ribbonDecoy = flagOr(d, "ribbonDecoy", s.ribbonDecoy);
    s.ribbonButtons = static_cast<int>(wholeOr(d, "ribbonButtons", s.ribbonButtons, 0, 10000));
    s.sheet = flagOr(d, "sheet", s.sheet);
    if (has(d, "comments")) {
        At c = member(d, "comments");
        if (c.value.is_boolean())
            s.comments = c.value.get<bool>();
        else if (c.value.is_object())
            doc.comments = commentsFrom(c);
        else
            refuse(c, "must be an object or false");
    }
    readPlace(d, doc);
    return doc;
}

// The bounds default to 800 by 600 at the origin, and a number of 0 again means that none was
// given.
WindowDecl readWindow(const At& w, const std::string& fallbackId) {
    objectWith(w, keys::window);
    WindowDecl win;
    win.id = textOr(w, "id", fallbackId);
    win.spec.number = static_cast<std::uint32_t>(wholeOr(w, "number", 0, 1, maxNumber));
    win.spec.bounds = rectOr(w, "bounds", {{0, 0}, {800, 600}});
    win.spec.layer = wholeOr(w, "layer", 0, minLayer, maxLayer);
    win.spec.onscreen = flagOr(w, "onscreen", true);
    win.otherSpace = flagOr(w, "otherSpace", false);
    return win;
}

// The order matters: the name comes before the id, which may fall back to it, and the id before
// the documents and windows, whose fallback ids begin with it.
AppDecl readApp(const At& a, std::size_t index) {
    objectWith(a, keys::app);
    AppDecl app;
    bool powerpoint = flagOr(a, "powerpoint", false);
    app.spec.name = textOr(a, "name", powerpoint ? "Microsoft PowerPoint" : "");
    if (powerpoint) app.spec.bundleId = ppt::bundleId;
    // null takes away even the bundle id that "powerpoint" has just set, while an absent key
    // leaves it alone.
    if (has(a, "bundleId")) {
        if (member(a, "bundleId").value.is_null())
            app.spec.bundleId.reset();
        else
            app.spec.bundleId = requiredText(a, "bundleId");
    }
    // An application named "Notes" without an "id" gets the id "Notes"; one with neither, at index
    // 2, gets "app2".
    app.id = textOr(a, "id", app.spec.name.empty() ? "app" + std::to_string(index) : app.spec.name);
    app.host = flagOr(a, "host", false);
    // Unlike a window number, 0 is inside the range here, so a written 0 reads the same as an
    // absent "pid".
    app.spec.pid = static_cast<std::int32_t>(wholeOr(a, "pid", 0, 0, maxPid));
    app.spec.hidden = flagOr(a, "hidden", false);
    app.running = flagOr(a, "running", true);
    app.busy = secondsOr(a, "busy", 0);
    // In the application "Notes" the third document falls back to "Notes/2" and the third window
    // to "Notes/w2". The "w" keeps the two apart, as documents and windows share one set of ids in
    // checkDeclarations.
    eachItem(a, "documents",
             [&](const At& d, std::size_t i) { app.docs.push_back(readDoc(d, app.id + "/" + std::to_string(i))); });
    eachItem(a, "windows", [&](const At& w, std::size_t i) {
        app.windows.push_back(readWindow(w, app.id + "/w" + std::to_string(i)));
    });
    return app;
}

namespace {

// Ids are unique; a tree's "window" names a plain window of its own
// application, used by no other tree; given window numbers are unique.
void checkDeclarations(const At& s, const std::vector<AppDecl>& apps) {
    // These sets span all applications, because an event names a window by its id alone; "plain"
    // and "taken" below start afresh for each application.
    std::set<std::string> appIds, windowIds;
    std::set<std::uint32_t> numbers;
    // member refuses a missing key, so the caller must make sure "apps" is there. Item i of the
    // list is the source of apps[i], as readScenario appends them in order.
    At list = member(s, "apps");
    for (std::size_t i = 0; i < apps.size(); ++i) {
        const AppDecl& a = apps[i];
        At at = item(list, i);
        if (!appIds.insert(a.id).second) refuse(at, "two applications have the id \"" + a.id + "\"");
        std::set<std::string> plain, taken;
        // Windows go first, so that "plain" is complete when the documents' references are looked
        // up in it.
        for (const WindowDecl& w : a.windows) {
            if (!windowIds.insert(w.id).second) refuse(at, "two windows have the id \"" + w.id + "\"");
            if (w.spec.number && !numbers.insert(w.spec.number).second)
                refuse(at, "two windows have the number " + std::to_string(w.spec.number));
            plain.insert(w.id);
        }
        for (const DocDecl& d : a.docs) {
            // refuse uses only the path, so the whole scenario's value stands in for the
            // document's.
            if (!windowIds.insert(d.id).second) refuse({s.value, d.where}, "two windows have the id \"" + d.id + "\"");
            if (d.number && !numbers.insert(d.number).second)
                refuse({s.value, d.where}, "two windows have the number " + std::to_string(d.number));
            if (d.window.empty()) continue;
            At ref{s.value, d.where + ".window"};
            if (!plain.count(d.window)) refuse(ref, "names no window of this application: \"" + d.window + "\"");
            if (!taken.insert(d.window).second) refuse(ref, "another tree already stands on \"" + d.window + "\"");
        }
    }
}

// What a scenario builds, counted as maxScenarioSize counts it: an upper
// bound of what the models make of each declaration.
constexpr std::size_t builtDocumentElements = 48;  // a document window without ribbon buttons and threads

// Nested threads count in full: a thread with two replies and one nested thread without replies
// makes 6 + 2 + 6 = 14.
std::size_t elementsOf(const ThreadSpec& thread) {
    // The card, its header of three, the reply box and the Post button.
    std::size_t count = 6 + thread.replies.size();
    for (const ThreadSpec& n : thread.nested) count += elementsOf(n);
    return count;
}

std::size_t elementsOf(const ElementSpec& element) {
    std::size_t count = 1;
    for (const ElementSpec& c : element.children) count += elementsOf(c);
    return count;
}

// A built document with 5 ribbon buttons and one thread without replies counts 48 + 5 + 6 = 59.
std::size_t elementsOf(const DocDecl& doc) {
    if (doc.tree) return elementsOf(*doc.tree) + 1;  // and its window, when it has one of its own
    std::size_t count = builtDocumentElements + static_cast<std::size_t>(doc.spec.ribbonButtons);
    for (const ThreadSpec& t : doc.comments.threads) count += elementsOf(t);
    return count;
}

// A thread as an event gives it: what it adds to a pane.
std::size_t elementsOfThread(const json& thread) {
    // The same count as elementsOf makes for a ThreadSpec, taken from the raw JSON because an
    // event keeps its arguments in that form.
    std::size_t count = 6;
    if (auto replies = thread.find("replies"); replies != thread.end()) count += replies->size();
    if (auto nested = thread.find("nested"); nested != thread.end())
        for (const json& n : *nested) count += elementsOfThread(n);
    return count;
}

// What one event of the timeline schedules and builds.
std::size_t stepsOf(const EventDecl& event) {
    const std::string kind = event.kind->name;
    // A drag whose path has 4 entries counts 5: the event and each entry.
    if (kind == "drag") return 1 + event.args["path"].size();
    if (kind == "addThread") return 1 + elementsOfThread(event.args);
    if (kind == "addReply") return 2;
    return 1;
}

// Refuses the scenario at the first declaration or event where what it
// builds and schedules passes maxScenarioSize.
void checkSize(const json& s, const Scenario& scenario) {
    std::size_t size = 0;
    // Adds first and compares after, so a total of exactly maxScenarioSize still passes.
    auto count = [&](std::size_t more, const std::string& where) {
        size += more;
        if (size > maxScenarioSize)
            refuse({s, where}, "the scenario is too large: it would build and schedule more than " +
                                   std::to_string(maxScenarioSize) +
                                   " things (accessibility elements, windows and the timeline's steps) in all");
    };
    for (std::size_t i = 0; i < scenario.apps.size(); ++i) {
        const AppDecl& app = scenario.apps[i];
        count(1, "apps[" + std::to_string(i) + "]");
        for (std::size_t k = 0; k < app.windows.size(); ++k)
            count(1, "apps[" + std::to_string(i) + "].windows[" + std::to_string(k) + "]");
        for (const DocDecl& d : app.docs) count(elementsOf(d), d.where);
    }
    for (const EventDecl& e : scenario.timeline) count(stepsOf(e), e.where);
}

}  // namespace

// Needs the complete, checked list of applications, since the ids an event names are looked up in
// it.
EventDecl readEvent(const At& e, const std::vector<AppDecl>& apps) {
    if (!e.value.is_object()) refuse(e, "an event must be an object");
    EventDecl ev;
    ev.where = e.path;
    ev.at = seconds(member(e, "at"));
    std::string name = requiredText(e, "do");
    ev.kind = eventKind(name);
    if (!ev.kind) refuse(member(e, "do"), "unknown event \"" + name + "\"");
    for (const auto& [key, value] : e.value.items()) {
        if (key == "at" || key == "do") continue;
        bool known = false;
        for (const char* k : ev.kind->keys) known = known || key == k;
        if (!known) refuse({value, e.path + "." + key}, "unknown key for \"" + name + "\"");
    }
    // Copied only once its keys are known.
    ev.args = e.value;

    // What it names must be declared, and of the kind it needs.
    const Target t = ev.kind->target;
    // With appOrNull the key must still be present; only its value may be null.
    if (t == Target::app || t == Target::appOrNull) {
        At app = member(e, "app");
        if (!(t == Target::appOrNull && app.value.is_null())) {
            std::string id = text(app);
            bool known = false;
            for (const AppDecl& a : apps) known = known || a.id == id;
            if (!known) refuse(app, "names no application: \"" + id + "\"");
        }
    }
    if (t == Target::window || t == Target::document || t == Target::builtDocument ||
        (t == Target::optionalWindow && has(e, "window"))) {
        At window = member(e, "window");
        std::string id = text(window);
        const DocDecl* doc = nullptr;
        bool plain = false;
        // Searches every application. checkDeclarations has made ids unique across documents and
        // windows, so at most one of "doc" and "plain" gets set.
        for (const AppDecl& a : apps) {
            for (const DocDecl& d : a.docs)
                if (d.id == id) doc = &d;
            for (const WindowDecl& w : a.windows) plain = plain || w.id == id;
        }
        if (!doc && !plain) refuse(window, "names no window: \"" + id + "\"");
        if ((t == Target::document || t == Target::builtDocument) && !doc)
            refuse(window, "\"" + id + "\" is not a PowerPoint document window");
        // "doc" cannot be null here: the check above has already refused a plain window for this
        // target.
        if (t == Target::builtDocument && doc->tree)
            refuse(window, "\"" + id + "\" is given as a tree; \"" + name + "\" needs a window built from parameters");
    }
    // A kind's own check is optional and runs last, when the keys and the target are known to be
    // good.
    if (ev.kind->check) ev.kind->check(e);
    return ev;
}

// Applications are read and checked before "frontmost" and the timeline, which both refer to their
// ids. The first fault throws, so a caller never gets a half-read scenario.
Scenario readScenario(const json& s) {
    // The empty path makes member name a top key as "apps", without a leading dot.
    At top{s, ""};
    objectWith(top, keys::world);
    Scenario sc;
    sc.trusted = flagOr(top, "trusted", true);
    // Collected in a local list and then assigned, so an empty "screens" list is still set, unlike
    // an absent key.
    if (has(top, "screens")) {
        At screens = member(top, "screens");
        listOf(screens);
        std::vector<sys::Rect> frames;
        for (std::size_t i = 0; i < screens.value.size(); ++i) frames.push_back(rect(item(screens, i)));
        sc.screens = frames;
    }
    if (has(top, "pointer")) sc.pointer = point(member(top, "pointer"));
    eachItem(top, "apps", [&](const At& a, std::size_t i) { sc.apps.push_back(readApp(a, i)); });
    if (has(top, "apps")) checkDeclarations(top, sc.apps);
    // null reads the same as an absent key: no application is named as frontmost.
    if (has(top, "frontmost") && !member(top, "frontmost").value.is_null()) {
        sc.frontmost = requiredText(top, "frontmost");
        bool known = false;
        for (const AppDecl& a : sc.apps) known = known || a.id == *sc.frontmost;
        if (!known) refuse(member(top, "frontmost"), "names no application: \"" + *sc.frontmost + "\"");
    }
    eachItem(top, "timeline", [&](const At& e, std::size_t) { sc.timeline.push_back(readEvent(e, sc.apps)); });
    checkSize(s, sc);
    if (has(top, "control")) {
        // Events that arrive while a process runs; in-process tests drive
        // the world directly instead.
        At control = member(top, "control");
        if (internal::isVirtual()) refuse(control, "is for process runs only");
        sc.control = text(control);
        // Tests readability at load time only; the file's contents are not read here.
        if (access(sc.control->c_str(), R_OK) != 0) refuse(control, "cannot read the control file " + *sc.control);
    }
    return sc;
}

}  // namespace sim
