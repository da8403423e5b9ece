// A dump read back as a world: what one process run left (DECKSIM_DUMP) is
// where the next one starts (DECKSIM_WORLD), so that a host's CI can carry
// the desktop from run to run. The dump's objects are a scenario's, and are
// read and checked as a scenario's are, with the place of each fault in the
// dump; what is not in a scenario's shape (the flat lists, pids naming the
// applications) is read here.
#include <algorithm>
#include <limits>
#include <map>
#include <set>

#include "platform/sim/macos/desktop.h"
#include "platform/sim/scenario/scenario.h"

namespace sim {

namespace {

using nlohmann::json;

constexpr std::int64_t maxPid = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t maxNumber = std::numeric_limits<std::uint32_t>::max();

// A copy of an object without keys the dump writes for its readers that
// the world takes from elsewhere; an id of null is no id.
json without(const json& object, std::initializer_list<const char*> keys) {
    json copy = object;
    if (!copy.is_object()) return copy;
    for (const char* key : keys) copy.erase(key);
    if (copy.contains("id") && copy["id"].is_null()) copy.erase("id");
    return copy;
}

bool named(const At& object) { return has(object, "id") && !member(object, "id").value.is_null(); }

// What a window given as its tree shows (title, frame, ...) comes from the
// tree: only the tree and where it stands are read.
const std::initializer_list<const char*> shownByTree = {"title", "frame", "main", "minimized", "sheet", "comments"};

struct Reading {
    Scenario sc;
    std::map<std::int32_t, std::size_t> appOfPid;  // the dump's pid: its application's place
    std::set<std::string> ids;                     // of documents and plain windows
};

void readApps(const At& top, Reading& r) {
    eachItem(top, "apps", [&](const At& a, std::size_t i) {
        objectWith(a, keys::dumpApp);
        const json plain = without(a.value, {"frontmost"});
        AppDecl app = readApp({plain, a.path}, i);
        if (!named(a)) app.id.clear();
        app.frontmost = flagOr(a, "frontmost", false);
        const auto pid = static_cast<std::int32_t>(whole(member(a, "pid"), 1, maxPid));
        if (!r.appOfPid.emplace(pid, i).second)
            refuse(member(a, "pid"), "two applications have the pid " + std::to_string(pid));
        for (const AppDecl& other : r.sc.apps)
            if (!app.id.empty() && other.id == app.id) refuse(a, "two applications have the id \"" + app.id + "\"");
        r.sc.apps.push_back(app);
    });
}

void readWindows(const At& top, Reading& r) {
    std::set<std::uint32_t> numbers;
    eachItem(top, "windows", [&](const At& w, std::size_t) {
        objectWith(w, keys::dumpWindow);
        const json plain = without(w.value, {"pid"});
        WindowDecl window = readWindow({plain, w.path}, "");
        window.spec.number = static_cast<std::uint32_t>(whole(member(w, "number"), 1, maxNumber));
        window.spec.pid = static_cast<std::int32_t>(whole(member(w, "pid"), 0, maxPid));
        if (!numbers.insert(window.spec.number).second)
            refuse(member(w, "number"), "two windows have the number " + std::to_string(window.spec.number));
        if (!r.appOfPid.count(window.spec.pid))
            refuse(member(w, "pid"), "names no application of \"apps\": " + std::to_string(window.spec.pid));
        r.sc.windowList.push_back(window);
    });
}

// Each document stands on the window its number names, which tells its
// application; the windows no document stands on are plain windows.
void readDocuments(const At& top, Reading& r) {
    std::map<std::uint32_t, const WindowDecl*> windows;
    for (const WindowDecl& w : r.sc.windowList) windows[w.spec.number] = &w;
    std::set<std::uint32_t> taken;
    eachItem(top, "documents", [&](const At& d, std::size_t) {
        if (!d.value.is_object()) refuse(d, "must be an object");
        const json plain = has(d, "tree") ? without(d.value, shownByTree) : without(d.value, {});
        DocDecl doc = readDoc({plain, d.path}, "");
        const At number = member(d, "number");
        auto window = windows.find(static_cast<std::uint32_t>(whole(number, 1, maxNumber)));
        if (window == windows.end()) refuse(number, "names no window of \"windows\"");
        if (!taken.insert(window->first).second) refuse(number, "another document stands on that window");
        if (!doc.id.empty() && !r.ids.insert(doc.id).second) refuse(d, "two windows have the id \"" + doc.id + "\"");
        r.sc.apps[r.appOfPid.at(window->second->spec.pid)].docs.push_back(std::move(doc));
    });
    // Built back to front, as the window server's list will have them.
    for (auto w = r.sc.windowList.rbegin(); w != r.sc.windowList.rend(); ++w) {
        if (taken.count(w->spec.number)) continue;
        if (!w->id.empty() && !r.ids.insert(w->id).second) refuse(top, "two windows have the id \"" + w->id + "\"");
        r.sc.apps[r.appOfPid.at(w->spec.pid)].windows.push_back(*w);
    }
}

// The time since the dump was taken has passed: each reply on its way has
// that much less to go (one whose time has come shows at once).
void letTimePass(std::vector<ThreadSpec>& threads, double seconds) {
    for (ThreadSpec& t : threads) {
        for (PostingSpec& p : t.posting) p.after = std::max(0.0, p.after - seconds);
        letTimePass(t.nested, seconds);
    }
}

}  // namespace

bool isDump(const json& world) { return world.is_object() && world.contains("documents"); }

Scenario readDump(const json& dump) {
    At top{dump, ""};
    objectWith(top, keys::dump);
    // The world's own keys, as a scenario has them.
    json world = json::object();
    for (const char* key : {"trusted", "screens", "pointer"})
        if (dump.contains(key)) world[key] = dump[key];
    Reading r{readScenario(world), {}, {}};
    // The application whose "frontmost" is true comes to the front; the
    // top-level "frontmost" is its id, for a person reading the dump.
    if (has(top, "frontmost") && !member(top, "frontmost").value.is_null()) text(member(top, "frontmost"));
    readApps(top, r);
    readWindows(top, r);
    readDocuments(top, r);
    if (has(top, "date")) {
        const double passed = std::max(0.0, now() - number(member(top, "date")) / 1000);
        for (AppDecl& app : r.sc.apps)
            for (DocDecl& doc : app.docs) letTimePass(doc.comments.threads, passed);
    }
    return r.sc;
}

}  // namespace sim
