// The world's state as a JSON object, for DECKSIM_DUMP at the end of a
// process run: what a host's CI checks afterwards (a reply posted, a draft
// kept, the zoom or the pane as left). Its objects are written as a
// scenario writes them, every key given, so that the dump read back
// (reload.cpp) builds the same world.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "common/names.h"
#include "platform/process.h"
#include "platform/sim/macos/internal.h"
#include "platform/sim/macos/world.h"
#include "platform/sim/powerpoint/comments.h"
#include "platform/sim/powerpoint/documents.h"
#include "platform/sim/scenario/scenario.h"

namespace sim {

namespace {

using nlohmann::json;

std::string dumpPath;
std::thread::id mainThread;
std::atomic<bool> dumpStarted = false;

json rectJson(const sys::Rect& r) {
    return {{"x", r.origin.x}, {"y", r.origin.y}, {"width", r.size.width}, {"height", r.size.height}};
}

json threadJson(const ThreadSpec& t) {
    json j{{"author", t.author},         {"text", t.text},
           {"header", t.header},         {"replyBox", t.replyBox},
           {"postButton", t.postButton}, {"draftSelected", t.draftSelected},
           {"replies", json::array()}};
    for (const ReplySpec& r : t.replies) j["replies"].push_back(r.text);
    if (t.replyBox) j["draft"] = t.draft;
    if (!t.posting.empty()) {
        j["posting"] = json::array();
        for (const PostingSpec& p : t.posting) j["posting"].push_back({{"text", p.text}, {"after", p.after}});
    }
    if (!t.nested.empty()) {
        j["nested"] = json::array();
        for (const ThreadSpec& n : t.nested) j["nested"].push_back(threadJson(n));
    }
    return j;
}

json threadsJson(const std::vector<ThreadSpec>& threads) {
    json list = json::array();
    for (const ThreadSpec& t : threads) list.push_back(threadJson(t));
    return list;
}

// A pane as it stands, with how it answers.
json commentsJson(const CommentsSpec& c) {
    return {{"open", c.open},
            {"opensAfter", c.opensAfter ? json(*c.opensAfter) : json(nullptr)},
            {"pressRefused", c.pressRefused},
            {"focusRefused", c.focusRefused},
            {"typingRefused", c.typingRefused},
            {"takesKeys", c.takesKeys},
            {"typingDelay", c.typingDelay},
            {"postDelay", c.postDelay},
            {"postOutcome", c.postOutcome},
            {"threads", threadsJson(c.threads)}};
}

// ---------------------------------------------------------------- trees

// Elements that an attribute of the tree refers to get an id, in the order
// of a walk of the tree, so that two dumps of the same tree are the same.
void nameReferences(const NodeRef& root, std::map<const Node*, std::string>& ids) {
    std::set<const Node*> inTree;
    std::vector<const Node*> referred;
    std::function<void(const sys::AXValue&)> refs = [&](const sys::AXValue& v) {
        if (const sys::AXElement* e = v.element())
            if (NodeRef n = nodeOf(*e)) referred.push_back(n.get());
        if (const sys::AXList* l = v.list())
            for (const sys::AXValue& item : *l) refs(item);
    };
    std::function<void(const NodeRef&)> walk = [&](const NodeRef& node) {
        inTree.insert(node.get());
        for (const auto& [name, value] : node->attributes) refs(value);
        for (const NodeRef& c : node->children)
            if (!c->destroyed) walk(c);
    };
    walk(root);
    for (const Node* n : referred)
        if (inTree.count(n) && !ids.count(n)) ids[n] = "e" + std::to_string(ids.size() + 1);
}

// An attribute's value as a tree writes it; none for what a tree cannot
// hold (an element outside it).
std::optional<json> valueJson(const sys::AXValue& v, const std::map<const Node*, std::string>& ids) {
    if (const std::string* t = v.text()) return json(*t);
    if (const double* d = v.number()) return json(*d);
    if (const bool* b = v.boolean()) return json(*b);
    if (const sys::Point* p = v.point()) return json{{"x", p->x}, {"y", p->y}};
    if (const sys::Size* z = v.size()) return json{{"width", z->width}, {"height", z->height}};
    if (const sys::AXElement* e = v.element()) {
        NodeRef n = nodeOf(*e);
        auto id = n ? ids.find(n.get()) : ids.end();
        if (id == ids.end()) return std::nullopt;
        return json{{"element", id->second}};
    }
    if (const sys::AXList* l = v.list()) {
        json list = json::array();
        for (const sys::AXValue& item : *l)
            if (auto j = valueJson(item, ids)) list.push_back(*j);
        return list;
    }
    return std::nullopt;
}

// One element as a scenario's tree gives it, with everything below it.
json elementJson(const NodeRef& node, const std::map<const Node*, std::string>& ids) {
    static const std::map<std::string, const char*> named = {
        {"AXSubrole", "subrole"}, {"AXTitle", "title"}, {"AXDescription", "description"}, {"AXValue", "value"}};
    json e{{"role", textOf(node, "AXRole")}};
    if (auto id = ids.find(node.get()); id != ids.end()) e["id"] = id->second;
    sys::AXValue p = valueOf(node, "AXPosition"), z = valueOf(node, "AXSize");
    if (p.point() && z.size()) e["frame"] = rectJson({*p.point(), *z.size()});
    json others = json::object();
    for (const auto& [name, value] : node->attributes) {
        if (name == "AXRole" || name == "AXChildren" || name == "AXPosition" || name == "AXSize") continue;
        std::optional<json> j = valueJson(value, ids);
        if (!j) continue;
        if (auto key = named.find(name); key != named.end())
            e[key->second] = *j;
        else
            others[name] = *j;
    }
    if (!others.empty()) e["attributes"] = others;
    if (!node->actionHandlers.empty()) e["actions"] = actionNames(node);
    if (!node->settable.empty()) e["settable"] = std::vector<std::string>(node->settable.begin(), node->settable.end());
    json children = json::array();
    for (const NodeRef& c : node->children)
        if (!c->destroyed) children.push_back(elementJson(c, ids));
    if (!children.empty()) e["children"] = children;
    return e;
}

json treeJson(const NodeRef& window) {
    std::map<const Node*, std::string> ids;
    nameReferences(window, ids);
    return elementJson(window, ids);
}

// A pane group shown below a window given as a tree.
NodeRef shownPane(const NodeRef& node) {
    for (const NodeRef& c : childrenOf(node)) {
        if (textOf(c, "AXRole") == ppt::roleGroup && textOf(c, "AXTitle") == ppt::commentsTitle) return c;
        if (NodeRef found = shownPane(c)) return found;
    }
    return nullptr;
}

// The scenario's ids of what the world holds, looked up once per dump.
struct Ids {
    std::map<std::int32_t, std::string> apps;      // running ones, by pid
    std::map<std::uint32_t, std::string> windows;  // by window number
    std::map<const Node*, std::string> documents;  // by window element
};

Ids idsOf(const Live* live) {
    Ids ids;
    if (!live) return ids;
    for (auto& [id, pid] : live->pids)
        if (isRunning(pid)) ids.apps.emplace(pid, id);
    for (auto& [id, number] : live->windows) ids.windows[number] = id;
    for (auto& [id, doc] : live->docs) {
        ids.windows[doc.number] = id;
        ids.documents[doc.window.get()] = id;
    }
    return ids;
}

// The window-server window an accessibility window stands on (0: none).
std::uint32_t numberOf(const NodeRef& window) {
    for (const ServerWindow& w : world().windows)
        if (w.axWindow.lock() == window) return w.number;
    return 0;
}

json documentJson(const NodeRef& window, const Ids& ids) {
    json d;
    if (auto id = ids.documents.find(window.get()); id != ids.documents.end()) d["id"] = id->second;
    if (std::uint32_t number = numberOf(window)) d["number"] = number;
    if (DocState* doc = docState(window)) {
        // A built document as it stands, as a relaunch would build it again.
        const DocWindowSpec now = docNow(*doc);
        d["title"] = now.title;
        d["frame"] = rectJson(now.frame);
        d["main"] = now.main;
        d["minimized"] = flagOf(window, "AXMinimized");
        d["sheet"] = now.sheet;
        d["zoom"] = now.zoom ? json(*now.zoom) : json(nullptr);
        if (doc->parts.layout) d["scroll"] = {{"x", now.scroll.x}, {"y", now.scroll.y}};
        d["slidePane"] = now.slidePane;
        d["scrollBars"] = now.scrollBars;
        d["ribbonDecoy"] = now.ribbonDecoy;
        d["ribbonButtons"] = now.ribbonButtons;
        const std::optional<CommentsSpec> comments = commentsNow(doc->parts);
        d["comments"] = comments ? commentsJson(*comments) : json(false);
        return d;
    }
    // A window given as its tree: the tree as it stands, and what it shows.
    d["tree"] = treeJson(window);
    d["title"] = textOf(window, "AXTitle");
    sys::AXValue p = valueOf(window, "AXPosition"), z = valueOf(window, "AXSize");
    if (p.point() && z.size()) d["frame"] = rectJson({*p.point(), *z.size()});
    d["main"] = flagOf(window, "AXMain");
    d["minimized"] = flagOf(window, "AXMinimized");
    bool sheet = false;
    for (const NodeRef& c : childrenOf(window)) sheet = sheet || textOf(c, "AXRole") == ppt::roleSheet;
    d["sheet"] = sheet;
    if (NodeRef pane = shownPane(window))
        d["comments"] = {{"open", true}, {"threads", threadsJson(threadsShown(pane))}};
    return d;
}

}  // namespace

json dumpWorld() {
    std::shared_ptr<Live> live = liveScenario();
    const Ids ids = idsOf(live.get());
    auto idOf = [&](std::int32_t pid) -> json {
        auto id = ids.apps.find(pid);
        return id == ids.apps.end() ? json(nullptr) : json(id->second);
    };
    // When the state was taken, on the desktop's clock (the date, before any
    // setting of it), so that a dump read back lets the time since pass.
    json out{{"date", now() * 1000},      {"trusted", world().trusted},
             {"screens", json::array()},  {"pointer", {{"x", world().pointer.x}, {"y", world().pointer.y}}},
             {"apps", json::array()},     {"windows", json::array()},
             {"documents", json::array()}};
    for (const sys::Rect& screen : world().screens) out["screens"].push_back(rectJson(screen));
    out["frontmost"] = world().frontmost ? idOf(world().frontmost) : json(nullptr);
    for (const sys::RunningApp& app : world().apps) {
        if (app->terminated) continue;
        out["apps"].push_back({{"id", idOf(app->pid)},
                               {"pid", app->pid},
                               {"name", app->name},
                               {"bundleId", app->bundleId ? json(*app->bundleId) : json(nullptr)},
                               {"hidden", app->hidden},
                               {"host", app->pid == sys::parentProcessId()},
                               {"busy", app->delay},
                               {"frontmost", world().frontmost == app->pid}});
        for (const NodeRef& c : childrenOf(app->node))
            if (!c->destroyed && textOf(c, "AXRole") == ppt::roleWindow)
                out["documents"].push_back(documentJson(c, ids));
    }
    for (const ServerWindow& w : world().windows) {
        json j{{"number", w.number},           {"pid", w.pid},           {"layer", w.layer},
               {"bounds", rectJson(w.bounds)}, {"onscreen", w.onscreen}, {"otherSpace", w.otherSpace}};
        if (auto id = ids.windows.find(w.number); id != ids.windows.end()) j["id"] = id->second;
        out["windows"].push_back(j);
    }
    return out;
}

void internal::startDump() {
    const char* path = std::getenv("DECKSIM_DUMP");
    dumpPath = path ? path : "";
    mainThread = std::this_thread::get_id();
}

bool internal::dumpWanted() { return !dumpPath.empty(); }

bool internal::onMainThread() { return std::this_thread::get_id() == mainThread; }

bool internal::writeDump() {
    if (dumpPath.empty()) return true;
    dumpStarted = true;
    const std::string text = dumpWorld().dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    // Every failure counts, the last write's and the close's (a full disk)
    // included: a host's CI relies on the file.
    std::FILE* out = std::fopen(dumpPath.c_str(), "wb");
    bool written = out && std::fwrite(text.data(), 1, text.size(), out) == text.size();
    if (out && std::fclose(out) != 0) written = false;
    if (!written) {
        std::fprintf(stderr, "decksim: cannot write the dump file %s\n", dumpPath.c_str());
        std::fflush(stderr);
    }
    return written;
}

bool internal::dumpUnderWay() { return dumpStarted; }

}  // namespace sim
