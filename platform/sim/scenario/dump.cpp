// The world's state as a JSON object, for DECKSIM_DUMP at the end of a
// process run: what a host's CI checks afterwards (a reply posted, a draft
// kept, the zoom or the pane as left).
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>

#include "common/names.h"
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
    json j{{"author", t.author}, {"text", t.text}, {"replies", json::array()}};
    for (const ReplySpec& r : t.replies) j["replies"].push_back(r.text);
    if (t.replyBox) j["draft"] = t.draft;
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

json documentJson(const NodeRef& window, const Ids& ids) {
    json d;
    if (auto id = ids.documents.find(window.get()); id != ids.documents.end()) d["id"] = id->second;
    if (DocState* doc = docState(window)) {
        // A built document as it stands, as a relaunch would build it again.
        const DocWindowSpec now = docNow(*doc);
        d["title"] = now.title;
        d["frame"] = rectJson(now.frame);
        d["main"] = now.main;
        d["minimized"] = flagOf(window, "AXMinimized");
        d["sheet"] = now.sheet;
        if (now.zoom) d["zoom"] = *now.zoom;
        if (doc->parts.layout) d["scroll"] = {{"x", now.scroll.x}, {"y", now.scroll.y}};
        if (auto comments = commentsNow(doc->parts))
            d["comments"] = {{"open", comments->open}, {"threads", threadsJson(comments->threads)}};
        return d;
    }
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
    json out{{"trusted", world().trusted},
             {"apps", json::array()},
             {"windows", json::array()},
             {"documents", json::array()}};
    out["frontmost"] = world().frontmost ? idOf(world().frontmost) : json(nullptr);
    for (const sys::RunningApp& app : world().apps) {
        if (app->terminated) continue;
        out["apps"].push_back({{"id", idOf(app->pid)},
                               {"pid", app->pid},
                               {"name", app->name},
                               {"bundleId", app->bundleId ? json(*app->bundleId) : json(nullptr)},
                               {"hidden", app->hidden},
                               {"frontmost", world().frontmost == app->pid}});
        for (const NodeRef& c : childrenOf(app->node))
            if (!c->destroyed && textOf(c, "AXRole") == ppt::roleWindow)
                out["documents"].push_back(documentJson(c, ids));
    }
    for (const ServerWindow& w : world().windows) {
        json j{{"number", w.number},
               {"pid", w.pid},
               {"layer", w.layer},
               {"bounds", rectJson(w.bounds)},
               {"onscreen", w.onscreen}};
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
