// Worlds for the simulated desktop: the built-in default world, scenario
// files (a world plus a timeline of events), and the world of a process run.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>

#include "common/names.h"
#include "platform/process.h"
#include "platform/runloop.h"
#include "platform/sim/comments.h"
#include "platform/sim/internal.h"
#include "platform/sim/world.h"

namespace sim {

namespace {

using nlohmann::json;

// Throws the one error form used here, "place: problem", as in "apps[0]: unknown key "nam"". Being
// noreturn, it lets callers go on as if the check had passed, and lets value-returning functions
// end in it.
[[noreturn]] void invalid(const std::string& where, const std::string& what) {
    throw std::runtime_error(where + ": " + what);
}

// Refuses a misspelt key instead of silently taking the default for the right one. The callers
// make sure first that the value is an object; on a list, items() would yield the indexes as keys.
void allowKeys(const json& object, std::initializer_list<const char*> keys, const std::string& where) {
    for (auto& [key, value] : object.items()) {
        bool known = false;
        for (auto k : keys) known = known || key == k;
        if (!known) invalid(where, "unknown key \"" + key + "\"");
    }
}

// at() throws the JSON library's own error, without a place, when the key is absent, so callers
// test contains() first.
const json& objectAt(const json& parent, const char* key, const std::string& where) {
    auto& v = parent.at(key);
    if (!v.is_object()) invalid(where, std::string("\"") + key + "\" must be an object");
    return v;
}

// The fallback covers an absent key only. A key that is present with null or another type is an
// error. The contains() test must come before the lookup, because [] on a const object needs the
// key to exist.
double numberOr(const json& object, const char* key, double fallback, const std::string& where) {
    if (!object.contains(key)) return fallback;
    auto& v = object[key];
    if (!v.is_number()) invalid(where, std::string("\"") + key + "\" must be a number");
    return v.get<double>();
}

double requiredNumber(const json& object, const char* key, const std::string& where) {
    if (!object.contains(key)) invalid(where, std::string("\"") + key + "\" is missing");
    // The 0 is never returned: the key is known to be present here, so numberOr either yields its
    // value or throws.
    return numberOr(object, key, 0, where);
}

int intOr(const json& object, const char* key, int fallback, const std::string& where) {
    if (!object.contains(key)) return fallback;
    auto& v = object[key];
    // A whole number must be written as one: 3 passes, but 3.0 is parsed as a floating-point value
    // and refused.
    if (!v.is_number_integer()) invalid(where, std::string("\"") + key + "\" must be a whole number");
    return v.get<int>();
}

bool flagOr(const json& object, const char* key, bool fallback, const std::string& where) {
    if (!object.contains(key)) return fallback;
    auto& v = object[key];
    if (!v.is_boolean()) invalid(where, std::string("\"") + key + "\" must be true or false");
    return v.get<bool>();
}

std::string textOr(const json& object, const char* key, const std::string& fallback, const std::string& where) {
    if (!object.contains(key)) return fallback;
    auto& v = object[key];
    if (!v.is_string()) invalid(where, std::string("\"") + key + "\" must be a text");
    return v.get<std::string>();
}

// Only absence and a wrong type are errors; an empty text passes.
std::string requiredText(const json& object, const char* key, const std::string& where) {
    if (!object.contains(key)) invalid(where, std::string("\"") + key + "\" is missing");
    return textOr(object, key, "", where);
}

// The rectangle is taken whole or not at all: once the key is present all four numbers are
// required, and none is filled in from the fallback. Errors name the nested place, such as
// "apps[0].documents[1].frame".
sys::Rect rectAt(const json& object, const char* key, sys::Rect fallback, const std::string& where) {
    if (!object.contains(key)) return fallback;
    auto here = where + "." + key;
    auto& r = objectAt(object, key, where);
    allowKeys(r, {"x", "y", "width", "height"}, here);
    return {{requiredNumber(r, "x", here), requiredNumber(r, "y", here)},
            {requiredNumber(r, "width", here), requiredNumber(r, "height", here)}};
}

// ---------------------------------------------------------------- declarations

struct DocDecl {
    // The name by which timeline events refer to this document. Documents and plain windows share
    // one set of names, which checkReferences keeps free of duplicates.
    std::string id;
    DocWindowSpec spec;
    CommentsSpec comments;  // the pane behind the toggle
};

struct WindowDecl {
    std::string id;
    WindowSpec spec;  // pid filled in at launch
};

// An application as declared, kept apart from its running process so that the same declaration can
// be launched again later.
struct AppDecl {
    std::string id;
    AppSpec spec;
    // At launch the pid is replaced by that of this program's parent process.
    bool host = false;
    // When false, build() leaves the application out, but its id stays known and a "launch" event
    // can start it.
    bool running = true;
    // Handed to setDelay straight after each launch; a "busy" event changes the same delay later.
    double busy = 0;
    std::vector<DocDecl> docs;
    std::vector<WindowDecl> windows;
};

struct EventDecl {
    // Seconds from the moment the world was built, or from the arrival of a control line.
    double at = 0;
    std::string kind;
    // The whole event object, "at" and "do" included; runEvent reads its arguments from here.
    json args;
    // The place in the file, such as "timeline[4]", kept so that checks made after reading can
    // still name it.
    std::string where;
};

// The checked form of a scenario. An empty optional means the file said nothing, and build() then
// leaves that part of the world as it finds it.
struct Scenario {
    bool trusted = true;
    std::optional<std::vector<sys::Rect>> screens;
    std::optional<sys::Point> pointer;
    std::vector<AppDecl> apps;
    std::optional<std::string> frontmost;
    std::vector<EventDecl> timeline;
    std::optional<std::string> control;
};

// What the timeline's events refer to while the world runs.
struct Live {
    // Every declared application, running or not, because "launch" and "relaunch" start from the
    // declaration.
    std::vector<AppDecl> apps;
    // The pid of the latest launch by application id. An application that was never launched has
    // no entry, and quitting does not remove one.
    std::map<std::string, std::int32_t> pids;
    // Filled at launch and overwritten at relaunch, so an id in the timeline leads to the window
    // of the newest process.
    std::map<std::string, DocWindow> docs;
    std::map<std::string, std::uint32_t> windows;
};

CommentsSpec commentsOf(const json& c, const std::string& where) {
    // Errors from the comments reader are thrown again with the place in front, so they look like
    // all others from a scenario.
    try {
        return commentsFromJson(c);
    } catch (const std::exception& e) {
        invalid(where, e.what());
    }
}

DocDecl readDoc(const json& d, const std::string& fallbackId, const std::string& where) {
    if (!d.is_object()) invalid(where, "a document must be an object");
    allowKeys(d,
              {"id", "title", "frame", "main", "zoom", "slidePane", "scrollBars", "ribbonDecoy", "ribbonButtons",
               "sheet", "comments"},
              where);
    DocDecl doc;
    doc.id = textOr(d, "id", fallbackId, where);
    // The spec's own defaults serve as fallbacks below, so a key left out keeps whatever
    // DocWindowSpec starts with.
    auto& s = doc.spec;
    s.title = textOr(d, "title", s.title, where);
    s.frame = rectAt(d, "frame", s.frame, where);
    s.main = flagOr(d, "main", s.main, where);
    // Absent and null differ: without the key the spec's default zoom stays, while null clears it
    // so that the document has no zoom value.
    if (d.contains("zoom")) {
        if (d["zoom"].is_null())
            s.zoom.reset();
        else
            s.zoom = intOr(d, "zoom", 100, where);
    }
    s.slidePane = flagOr(d, "slidePane", s.slidePane, where);
    s.scrollBars = flagOr(d, "scrollBars", s.scrollBars, where);
    s.ribbonDecoy = flagOr(d, "ribbonDecoy", s.ribbonDecoy, where);
    s.ribbonButtons = intOr(d, "ribbonButtons", s.ribbonButtons, where);
    if (s.ribbonButtons < 0 || s.ribbonButtons > 10000) invalid(where, "\"ribbonButtons\" must be 0 to 10000");
    s.sheet = flagOr(d, "sheet", s.sheet, where);
    // A boolean sets whether launchDecl adds a comments pane at all. An object describes what the
    // pane holds and leaves that flag at its default.
    if (d.contains("comments")) {
        auto& c = d["comments"];
        if (c.is_boolean())
            s.comments = c.get<bool>();
        else if (c.is_object())
            doc.comments = commentsOf(c, where);
        else
            invalid(where, "\"comments\" must be an object or false");
    }
    return doc;
}

// Leaves the owner's pid unset, since it is known only once the application has been launched.
WindowDecl readWindow(const json& w, const std::string& fallbackId, const std::string& where) {
    if (!w.is_object()) invalid(where, "a window must be an object");
    allowKeys(w, {"id", "bounds", "layer", "onscreen"}, where);
    WindowDecl win;
    win.id = textOr(w, "id", fallbackId, where);
    win.spec.bounds = rectAt(w, "bounds", {{0, 0}, {800, 600}}, where);
    win.spec.layer = intOr(w, "layer", 0, where);
    win.spec.onscreen = flagOr(w, "onscreen", true, where);
    return win;
}

AppDecl readApp(const json& a, std::size_t index, const std::string& where) {
    if (!a.is_object()) invalid(where, "an application must be an object");
    allowKeys(a,
              {"id", "name", "bundleId", "powerpoint", "host", "pid", "hidden", "running", "busy", "documents",
               "windows"},
              where);
    AppDecl app;
    // Read before the other keys because it decides the defaults for the name and the bundle id.
    bool powerpoint = flagOr(a, "powerpoint", false, where);
    app.spec.name = textOr(a, "name", powerpoint ? "Microsoft PowerPoint" : "", where);
    if (powerpoint) app.spec.bundleId = ppt::bundleId;
    // An explicit bundle id wins over the one set by "powerpoint", and null takes it away, which
    // gives an application without a bundle id.
    if (a.contains("bundleId")) {
        if (a["bundleId"].is_null())
            app.spec.bundleId.reset();
        else
            app.spec.bundleId = textOr(a, "bundleId", "", where);
    }
    // The id falls back to the name, then to the position: a third application with neither is
    // "app2". Two applications of the same name therefore need explicit ids, or checkReferences
    // refuses them as duplicates.
    app.id = textOr(a, "id", app.spec.name.empty() ? "app" + std::to_string(index) : app.spec.name, where);
    app.host = flagOr(a, "host", false, where);
    app.spec.pid = intOr(a, "pid", 0, where);
    if (app.spec.pid < 0) invalid(where, "\"pid\" must not be negative");
    app.spec.hidden = flagOr(a, "hidden", false, where);
    app.running = flagOr(a, "running", true, where);
    app.busy = numberOr(a, "busy", 0, where);
    if (a.contains("documents")) {
        if (!a["documents"].is_array()) invalid(where, "\"documents\" must be a list");
        // Documents without an id become "<app>/0", "<app>/1" and so on; plain windows get
        // "<app>/w0". The "w" keeps the two series apart, as they share one set of names.
        for (std::size_t i = 0; i < a["documents"].size(); ++i)
            app.docs.push_back(readDoc(a["documents"][i], app.id + "/" + std::to_string(i),
                                       where + ".documents[" + std::to_string(i) + "]"));
    }
    if (a.contains("windows")) {
        if (!a["windows"].is_array()) invalid(where, "\"windows\" must be a list");
        for (std::size_t i = 0; i < a["windows"].size(); ++i)
            app.windows.push_back(readWindow(a["windows"][i], app.id + "/w" + std::to_string(i),
                                             where + ".windows[" + std::to_string(i) + "]"));
    }
    return app;
}

// The keys each kind of event takes besides "at" and "do".
const std::map<std::string, std::vector<const char*>>& eventKinds() {
    // Lists which keys are allowed, not which are required: checkReferences demands the names and
    // checkEventArgs the other arguments. A new kind needs an entry here, its checks there and a
    // branch in runEvent.
    static const std::map<std::string, std::vector<const char*>> kinds{
        {"move", {"window", "x", "y"}},
        {"resize", {"window", "width", "height"}},
        {"pointer", {"x", "y"}},
        {"click", {"x", "y", "button"}},
        {"press", {"x", "y", "button"}},
        {"release", {"x", "y", "button"}},
        {"drag", {"path", "button", "step", "window"}},
        {"key", {}},
        {"scroll", {"x", "y"}},
        {"magnify", {"x", "y"}},
        {"launch", {"app"}},
        {"quit", {"app"}},
        {"relaunch", {"app"}},
        {"frontmost", {"app"}},
        {"hide", {"app"}},
        {"unhide", {"app"}},
        {"space", {}},
        {"trust", {"value"}},
        {"zoom", {"window", "percent"}},
        {"title", {"window", "title"}},
        {"openSheet", {"window"}},
        {"closeSheet", {"window"}},
        {"close", {"window"}},
        {"onscreen", {"window", "value"}},
        {"front", {"window"}},
        {"post", {"app", "notification"}},
        {"busy", {"app", "seconds"}},
        {"keys", {"window", "value"}},
    };
    return kinds;
}

// Checks the shape of an event only: its time, its kind and its key names. Whether the names exist
// and the values fit is checked once all applications have been read.
EventDecl readEvent(const json& e, const std::string& where) {
    if (!e.is_object()) invalid(where, "an event must be an object");
    EventDecl ev;
    ev.where = where;
    ev.at = requiredNumber(e, "at", where);
    // Written as a negated comparison so that a NaN is refused as well.
    if (!(ev.at >= 0)) invalid(where, "\"at\" must not be negative");
    ev.kind = requiredText(e, "do", where);
    auto kind = eventKinds().find(ev.kind);
    if (kind == eventKinds().end()) invalid(where, "unknown event \"" + ev.kind + "\"");
    // Does the work of allowKeys with a list that depends on the kind, and names the kind in the
    // error.
    for (auto& [key, value] : e.items()) {
        if (key == "at" || key == "do") continue;
        bool known = false;
        for (auto k : kind->second) known = known || key == k;
        if (!known) invalid(where, "unknown key \"" + key + "\" for \"" + ev.kind + "\"");
    }
    ev.args = e;
    return ev;
}

// Turns the JSON into declarations without touching the world, so any error thrown here leaves the
// world as it was.
Scenario readScenario(const json& s) {
    const std::string where = "scenario";
    if (!s.is_object()) invalid(where, "must be a JSON object");
    allowKeys(s, {"trusted", "screens", "pointer", "apps", "frontmost", "timeline", "control"}, where);
    Scenario sc;
    sc.trusted = flagOr(s, "trusted", true, where);
    if (s.contains("screens")) {
        if (!s["screens"].is_array()) invalid(where, "\"screens\" must be a list");
        std::vector<sys::Rect> screens;
        for (std::size_t i = 0; i < s["screens"].size(); ++i) {
            // rectAt looks a rectangle up by key in an object, so each list element is wrapped in
            // one. An error in the second screen then reads "scenario.screens[1].screen: ...".
            json holder{{"screen", s["screens"][i]}};
            screens.push_back(rectAt(holder, "screen", {}, where + ".screens[" + std::to_string(i) + "]"));
        }
        sc.screens = screens;
    }
    if (s.contains("pointer")) {
        auto& p = objectAt(s, "pointer", where);
        allowKeys(p, {"x", "y"}, where + ".pointer");
        sc.pointer = sys::Point{requiredNumber(p, "x", where + ".pointer"), requiredNumber(p, "y", where + ".pointer")};
    }
    if (s.contains("apps")) {
        if (!s["apps"].is_array()) invalid(where, "\"apps\" must be a list");
        for (std::size_t i = 0; i < s["apps"].size(); ++i)
            sc.apps.push_back(readApp(s["apps"][i], i, "apps[" + std::to_string(i) + "]"));
    }
    // Null counts as absent here: build() does not set the frontmost application. In the timeline,
    // null means that nothing is in front.
    if (s.contains("frontmost") && !s["frontmost"].is_null()) sc.frontmost = requiredText(s, "frontmost", where);
    if (s.contains("timeline")) {
        if (!s["timeline"].is_array()) invalid(where, "\"timeline\" must be a list");
        for (std::size_t i = 0; i < s["timeline"].size(); ++i)
            sc.timeline.push_back(readEvent(s["timeline"][i], "timeline[" + std::to_string(i) + "]"));
    }
    if (s.contains("control")) {
        // Events that arrive while a process runs; in-process tests drive
        // the world directly instead.
        if (internal::isVirtual()) invalid(where, "\"control\" is for process runs only");
        sc.control = requiredText(s, "control", where);
        // Checked at load because the reader thread would simply find no lines in a file it cannot
        // open. access() does not open the file, so a FIFO without a writer does not block here.
        if (access(sc.control->c_str(), R_OK) != 0) invalid(where, "cannot read the control file " + *sc.control);
    }
    return sc;
}

// Every name the timeline uses must name something the world declares.
void checkReferences(const Scenario& sc) {
    std::set<std::string> apps, docs, windows;
    for (auto& a : sc.apps) {
        if (!apps.insert(a.id).second) invalid("apps", "two applications have the id \"" + a.id + "\"");
        // Documents and windows are checked against each other as well as among themselves, since
        // an event's "window" may name either kind.
        for (auto& d : a.docs)
            if (!docs.insert(d.id).second || windows.count(d.id))
                invalid("apps", "two windows have the id \"" + d.id + "\"");
        for (auto& w : a.windows)
            if (docs.count(w.id) || !windows.insert(w.id).second)
                invalid("apps", "two windows have the id \"" + w.id + "\"");
    }
    // The application needs to be declared, not running; build() handles one that was not
    // launched.
    if (sc.frontmost && !apps.count(*sc.frontmost))
        invalid("scenario", "\"frontmost\" names no application: \"" + *sc.frontmost + "\"");
    // Events that act on a document's own parts. runEvent looks their window up among the
    // documents only, so a plain window is refused for them.
    static const std::set<std::string> docOnly{"zoom", "title", "openSheet", "closeSheet", "keys"};
    static const std::set<std::string> appEvents{"launch", "quit", "relaunch", "frontmost", "hide",
                                                 "unhide", "post", "busy"};
    for (auto& e : sc.timeline) {
        auto& a = e.args;
        bool needsApp = appEvents.count(e.kind) > 0;
        // Must come before the null test below, which looks "app" up in a const object and so
        // needs the key to exist.
        if (needsApp && !a.contains("app")) invalid(e.where, "\"app\" is missing");
        // "frontmost" with null: nothing in front.
        if (needsApp && !(e.kind == "frontmost" && a["app"].is_null())) {
            auto id = requiredText(a, "app", e.where);
            if (!apps.count(id)) invalid(e.where, "unknown app \"" + id + "\"");
        }
        bool needsWindow = docOnly.count(e.kind) || e.kind == "move" || e.kind == "resize" || e.kind == "close" ||
                           e.kind == "onscreen" || e.kind == "front";
        // Also covers "drag", where a window is optional but must exist if named.
        if (needsWindow || a.contains("window")) {
            auto id = requiredText(a, "window", e.where);
            bool isDoc = docs.count(id) > 0;
            if (!isDoc && !windows.count(id)) invalid(e.where, "unknown window \"" + id + "\"");
            if (docOnly.count(e.kind) && !isDoc) invalid(e.where, "\"" + id + "\" is not a PowerPoint document");
        }
    }
}

// Checks the arguments of one event so that a bad file fails at load time,
// not halfway through a run.
void checkEventArgs(const EventDecl& e) {
    auto& a = e.args;
    auto& k = e.kind;
    // The comma joins both checks under one if. The returned numbers are dropped; only the throw
    // matters, here and in the checks below.
    if (k == "move") requiredNumber(a, "x", e.where), requiredNumber(a, "y", e.where);
    if (k == "resize") requiredNumber(a, "width", e.where), requiredNumber(a, "height", e.where);
    if (k == "pointer") requiredNumber(a, "x", e.where), requiredNumber(a, "y", e.where);
    if (k == "click" || k == "press" || k == "release" || k == "drag") {
        int b = intOr(a, "button", 0, e.where);
        if (b != 0 && b != 1) invalid(e.where, "\"button\" must be 0 or 1");
    }
    // movePointerIfGiven tests for "x" alone and then reads "y", so one without the other must not
    // get past this point.
    if (a.contains("x") != a.contains("y")) invalid(e.where, "\"x\" and \"y\" go together");
    if (a.contains("x")) requiredNumber(a, "x", e.where), requiredNumber(a, "y", e.where);
    if (k == "drag") {
        // A drag needs a starting point for the press and at least one more to move to.
        // scheduleDrag reads both coordinates of each point without checking.
        if (!a.contains("path") || !a["path"].is_array() || a["path"].size() < 2)
            invalid(e.where, "\"path\" must be a list of at least two [x, y] points");
        for (auto& p : a["path"])
            if (!p.is_array() || p.size() != 2 || !p[0].is_number() || !p[1].is_number())
                invalid(e.where, "\"path\" must be a list of at least two [x, y] points");
        if (!(numberOr(a, "step", 0.016, e.where) > 0)) invalid(e.where, "\"step\" must be positive");
    }
    // After this check runEvent can read "value" as a boolean directly.
    if (k == "trust" || k == "onscreen" || k == "keys") {
        if (!a.contains("value")) invalid(e.where, "\"value\" is missing");
        flagOr(a, "value", false, e.where);
    }
    if (k == "zoom") {
        if (!a.contains("percent")) invalid(e.where, "\"percent\" is missing");
        intOr(a, "percent", 100, e.where);
    }
    if (k == "title") requiredText(a, "title", e.where);
    if (k == "post") requiredText(a, "notification", e.where);
    if (k == "busy") requiredNumber(a, "seconds", e.where);
}

// Launches an application and opens what it declares, recording the results in live. The launch
// comes first because the delay, the windows and the documents all need the pid it returns.
void launchDecl(Live& live, const AppDecl& decl) {
    AppSpec spec = decl.spec;
    // Makes the simulated host the process that parentProcessId() reports, overriding any "pid" in
    // the file.
    if (decl.host) spec.pid = sys::parentProcessId();
    auto pid = launch(spec);
    live.pids[decl.id] = pid;
    setDelay(pid, decl.busy);
    for (auto& w : decl.windows) {
        auto spec2 = w.spec;
        spec2.pid = pid;
        live.windows[w.id] = addWindow(spec2);
    }
    for (auto& d : decl.docs) {
        auto dw = addDocWindow(pid, d.spec);
        // The declared comments are used only when the flag is on; "comments": false leaves the
        // document without a pane.
        if (d.spec.comments) addComments(dw, d.comments);
        live.docs[d.id] = dw;
        world().loadedDocs.push_back(dw);
    }
}

const AppDecl& declOf(const Live& live, const std::string& id) {
    for (auto& a : live.apps)
        if (a.id == id) return a;
    // Not reached for checked events: checkReferences has found the id among the same
    // applications, for the timeline and for control lines alike.
    throw std::logic_error("checked at load");
}

std::int32_t pidOf(const Live& live, const json& args) {
    auto it = live.pids.find(args.at("app").get<std::string>());
    // 0 stands for an application that has not been launched yet.
    return it == live.pids.end() ? 0 : it->second;
}

// The window-server number behind a window name.
std::uint32_t numberOf(const Live& live, const std::string& id) {
    // The order of the two lookups does not matter, because an id is never both a document and a
    // window. An id whose application has not been launched gives 0.
    if (auto d = live.docs.find(id); d != live.docs.end()) return d->second.number;
    auto w = live.windows.find(id);
    return w == live.windows.end() ? 0 : w->second;
}

void movePointerIfGiven(const json& a) {
    if (a.contains("x")) movePointer({a["x"].get<double>(), a["y"].get<double>()});
}

// Spreads a drag over several events: the press at the first point, a move per further point one
// step apart, and the release one step after the last. Three points at 0.016 give a press at 0,
// moves at 0.016 and 0.032, and the release at 0.048 seconds.
void scheduleDrag(const std::shared_ptr<Live>& live, const json& a, sys::Time start) {
    int button = a.value("button", 0);
    double step = a.value("step", 0.016);
    auto& path = a["path"];
    std::string window = a.value("window", "");
    // Reads the path by reference, so it may only be called while scheduling. The events below run
    // later, when the JSON may be gone, and therefore capture finished points by value.
    auto point = [&](std::size_t i) { return sys::Point{path[i][0].get<double>(), path[i][1].get<double>()}; };
    auto first = point(0);
    at(start, [first, button] {
        movePointer(first);
        press(button);
    });
    for (std::size_t i = 1; i < path.size(); ++i) {
        auto from = point(i - 1), to = point(i);
        // The window is kept by id and looked up when the step runs, so a window reopened by a
        // relaunch is still found. It moves by the pointer's offset from its current place: from
        // (10, 10) to (15, 12) shifts it by 5 and 2.
        at(start + step * static_cast<double>(i), [live, window, from, to, button] {
            // A window dragged by its title bar follows the pointer.
            if (!window.empty())
                if (auto win = serverWindow(numberOf(*live, window)))
                    moveWindow(win->number, {win->bounds.origin.x + to.x - from.x, win->bounds.origin.y + to.y - from.y});
            drag(to, button);
        });
    }
    at(start + step * static_cast<double>(path.size()), [button] { release(button); });
}

// Carries out one event at its time. Arguments are read without checks, which relies on
// checkReferences and checkEventArgs having passed the event before it was scheduled.
void runEvent(Live& live, const EventDecl& e) {
    auto& a = e.args;
    auto& k = e.kind;
    // Both lookups are lambdas because many kinds have no "window"; they run only in the branches
    // that need one, and see the ids as they stand at that moment.
    auto doc = [&]() -> const DocWindow& { return live.docs.at(a.at("window").get<std::string>()); };
    auto number = [&] { return numberOf(live, a.at("window").get<std::string>()); };
    int button = a.value("button", 0);
    if (k == "move") moveWindow(number(), {a["x"].get<double>(), a["y"].get<double>()});
    else if (k == "resize") resizeWindow(number(), {a["width"].get<double>(), a["height"].get<double>()});
    else if (k == "pointer") movePointer({a["x"].get<double>(), a["y"].get<double>()});
    else if (k == "click") movePointerIfGiven(a), click(button);
    else if (k == "press") movePointerIfGiven(a), press(button);
    else if (k == "release") movePointerIfGiven(a), release(button);
    else if (k == "key") key();
    else if (k == "scroll") movePointerIfGiven(a), scroll();
    else if (k == "magnify") movePointerIfGiven(a), magnify();
    else if (k == "launch") launchDecl(live, declOf(live, a["app"].get<std::string>()));
    else if (k == "quit") quit(pidOf(live, a));
    else if (k == "relaunch") {
        auto& decl = declOf(live, a["app"].get<std::string>());
        // Quit comes before the launch because launchDecl overwrites the recorded pid, after which
        // the old process could no longer be found by its id.
        quit(pidOf(live, a));
        // PowerPoint reopens its documents in the new process.
        auto copy = decl;
        // Clears a fixed pid, and the host flag below, as either would give the new process the
        // same pid as the old one again.
        copy.spec.pid = 0;
        copy.host = false;
        launchDecl(live, copy);
    } else if (k == "frontmost") setFrontmost(a["app"].is_null() ? 0 : pidOf(live, a));
    else if (k == "hide") setHidden(pidOf(live, a), true);
    else if (k == "unhide") setHidden(pidOf(live, a), false);
    else if (k == "space") changeSpace();
    else if (k == "trust") setTrusted(a["value"].get<bool>());
    else if (k == "zoom") setZoom(doc(), a["percent"].get<int>());
    else if (k == "title") setTitle(doc(), a["title"].get<std::string>());
    else if (k == "openSheet") openSheet(doc());
    else if (k == "closeSheet") closeSheet(doc());
    else if (k == "close") {
        // An id may name a document or a plain window, and each is closed by its own function.
        auto id = a["window"].get<std::string>();
        if (live.docs.count(id)) closeDocWindow(doc());
        else closeWindow(number());
    } else if (k == "onscreen") setOnscreen(number(), a["value"].get<bool>());
    else if (k == "front") orderFront(number());
    else if (k == "post") post(pidOf(live, a), a["notification"].get<std::string>());
    else if (k == "busy") setDelay(pidOf(live, a), a["seconds"].get<double>());
    else if (k == "keys") setKeyWindow(doc(), a["value"].get<bool>());
}

void schedule(const std::shared_ptr<Live>& live, const EventDecl& e, sys::Time start) {
    // A drag becomes several events, so it is laid out now rather than run as one.
    if (e.kind == "drag") return scheduleDrag(live, e.args, start + e.at);
    // The event is copied and the shared pointer held, since both must outlast the scenario that
    // is being loaded. Events with equal times run in the order they were scheduled, so file order
    // decides between them.
    at(start + e.at, [live, e] { runEvent(*live, e); });
}

// One line of the control file: an event as in the timeline, whose "at"
// (default 0) counts from its arrival. A line that is not a valid event is
// reported and skipped.
void runControlLine(const std::shared_ptr<Live>& live, const std::string& line) {
    try {
        // With exceptions switched off the parser returns a discarded value, which lets the error
        // quote the whole line.
        json e = json::parse(line, nullptr, false);
        if (e.is_discarded()) invalid("control", "not valid JSON: " + line);
        // Only an object can take the default; anything else goes on to readEvent, which reports
        // it properly.
        if (e.is_object() && !e.contains("at")) e["at"] = 0;
        EventDecl event = readEvent(e, "control");
        // A scenario of all declared applications and this one event, so that control lines pass
        // the same reference check as the timeline.
        Scenario refs;
        refs.apps = live->apps;
        refs.timeline = {event};
        checkReferences(refs);
        checkEventArgs(event);
        // This runs on the main thread, so the arrival time is when the line is taken from the
        // main queue, not when it was read.
        schedule(live, event, now());
    } catch (const std::exception& x) {
        std::fprintf(stderr, "decksim: %s\n", x.what());
        std::fflush(stderr);
    }
}

// Reads the control file (typically a FIFO, whose opening waits for a
// writer) on a thread of its own; each line is handed to the main thread in
// arrival order, through the main queue, which also wakes a sleeping loop.
void listenForControl(const std::shared_ptr<Live>& live, const std::string& path) {
    // Detached because opening or reading may block for as long as the process lives. The thread
    // never touches the world: it only passes on copies of the line and the shared pointer. It
    // ends at end of file, which on a FIFO comes when the last writer closes it.
    std::thread([live, path] {
        std::ifstream in(path, std::ios::binary);
        std::string line;
        while (std::getline(in, line))
            if (!line.empty()) sys::mainQueueAsync([live, line] { runControlLine(live, line); });
    }).detach();
}

void build(const Scenario& sc) {
    // Shared by all scheduled events and the control reader, and so lives as long as any of them.
    auto live = std::make_shared<Live>();
    live->apps = sc.apps;
    // Cleared before the launches below, which add their documents to the list.
    world().loadedDocs.clear();
    setTrusted(sc.trusted);
    if (sc.screens) setScreens(*sc.screens);
    if (sc.pointer) world().pointer = *sc.pointer;
    for (auto& a : sc.apps)
        if (a.running) launchDecl(*live, a);
    // A declared application that was not started gives 0, the same value a "frontmost" event with
    // null uses for nothing in front.
    if (sc.frontmost) setFrontmost(live->pids.count(*sc.frontmost) ? live->pids[*sc.frontmost] : 0);
    // Taken once, so that all timeline events count from the same moment; on the real clock a
    // fresh reading for each would shift them apart.
    auto start = now();
    for (auto& e : sc.timeline) schedule(live, e, start);
    if (sc.control) listenForControl(live, *sc.control);
}

}  // namespace

// Reads and checks everything before build() changes the world, so a scenario refused by these
// checks has no partial effect. It does not reset the world itself.
void loadScenario(const nlohmann::json& scenario) {
    auto sc = readScenario(scenario);
    checkReferences(sc);
    for (auto& e : sc.timeline) checkEventArgs(e);
    build(sc);
}

void loadScenarioFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read the scenario file " + path);
    std::stringstream bytes;
    bytes << in.rdbuf();
    json scenario = json::parse(bytes.str(), nullptr, false);
    if (scenario.is_discarded()) throw std::runtime_error(path + ": not valid JSON");
    // Puts the path before errors of the form made by invalid(), giving for example "world.json:
    // apps[0]: "pid" must not be negative".
    try {
        loadScenario(scenario);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(path + ": " + e.what());
    }
}

// Builds its world by direct calls, without going through the scenario reader: Finder with one
// window, and PowerPoint in front with one document that has two comment threads.
void loadDefaultWorld() {
    auto& w = world();
    w.loadedDocs.clear();
    setTrusted(true);
    auto finder = launch(AppSpec{"com.apple.finder", "Finder", 0, false});
    addWindow(WindowSpec{finder, 0, {{40, 60}, {900, 560}}, true});
    auto pid = launchPowerPoint();
    DocWindowSpec spec;
    spec.title = "Quarterly Review.pptx";
    auto doc = addDocWindow(pid, spec);
    CommentsSpec comments;
    ThreadSpec first, second;
    first.author = "Dana Whitfield";
    first.text = "Can we move the revenue chart to slide 3?";
    // Spread over several lines with runs of spaces, as people type them.
    second.author = "Priya Natarajan";
    second.text = "  The Q3 numbers\n   look   low here;\n\n  please  check   them\tagainst the forecast.  ";
    comments.threads = {first, second};
    addComments(doc, comments);
    setFrontmost(pid);
    w.loadedDocs.push_back(doc);
}

// Called by internal::enter() on the first use of the platform in a process run, which marks the
// world as loaded beforehand so that this happens once.
void internal::loadProcessWorld() {
    // Both branches below add to the world they find, so it is emptied first.
    resetWorld();
    const char* path = std::getenv("DECKSIM_WORLD");
    if (!path) {
        loadDefaultWorld();
        return;
    }
    try {
        loadScenarioFile(path);
    } catch (const std::exception& e) {
        // The simulated platform failing, not the program: one line, status 0.
        std::fprintf(stderr, "decksim: %s\n", e.what());
        std::fflush(stderr);
        // Does not return: a process run has no virtual clock, so this ends the process, after the
        // dump if one is wanted.
        sys::exitProcess(0);
    }
}

}  // namespace sim
