// The world's state as a JSON object, for DECKSIM_DUMP at the end of a
// process run: what a host's CI checks afterwards (a reply posted, a draft
// kept, the zoom or the pane as left).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "common/names.h"
#include "platform/sim/comments.h"
#include "platform/sim/internal.h"
#include "platform/sim/scenario.h"
#include "platform/sim/world.h"

namespace sim {

namespace {

using nlohmann::json;

// Empty while no dump is wanted: startDump fills it from the environment, and dumpWanted and
// writeDump both go by whether it is empty. An unset variable and one set to nothing therefore
// mean the same.
std::string dumpPath;
// Set by startDump to whichever thread calls it, so that call has to come from the thread
// onMainThread should recognise.
std::thread::id mainThread;

json rectJson(const sys::Rect& r) {
    return {{"x", r.origin.x}, {"y", r.origin.y}, {"width", r.size.width}, {"height", r.size.height}};
}

// Recurses into nested cards. The "draft" key exists only for a card with a reply box, so a reader
// can tell an empty draft from a card that cannot hold one; "nested" is likewise left out when
// there is nothing in it.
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
    // Depth first: a child is tested before its own subtree and the first match ends the search.
    // The node passed in is not tested itself.
    for (const NodeRef& c : childrenOf(node)) {
        if (textOf(c, "AXRole") == ppt::roleGroup && textOf(c, "AXTitle") == ppt::commentsTitle) return c;
        if (NodeRef found = shownPane(c)) return found;
    }
    return nullptr;
}

// `live` may be null, when no scenario is live; the document then simply has no "id" key.
json documentJson(const NodeRef& window, const Live* live) {
    json d;
    if (live)
        for (auto& [id, doc] : live->docs)
            if (doc.window == window) d["id"] = id;
    d["title"] = textOf(window, "AXTitle");
    sys::AXValue p = valueOf(window, "AXPosition"), z = valueOf(window, "AXSize");
    // Both values must have the expected type, or the key is left out rather than filled with a
    // made-up frame.
    if (p.point() && z.size()) d["frame"] = rectJson({*p.point(), *z.size()});
    d["main"] = flagOf(window, "AXMain");
    d["minimized"] = flagOf(window, "AXMinimized");
    bool sheet = false;
    for (const NodeRef& c : childrenOf(window)) sheet = sheet || textOf(c, "AXRole") == ppt::roleSheet;
    d["sheet"] = sheet;
    // A window with a DocState reports its pane from that state, so "comments" can appear with
    // "open" false. A window without one is searched for a pane node instead, and has the key only
    // while such a pane is shown.
    if (DocState* doc = docState(window)) {
        if (doc->parts.zoomButton) d["zoom"] = doc->zoom;
        if (doc->parts.layout) d["scroll"] = {{"x", doc->scroll.x}, {"y", doc->scroll.y}};
        if (auto comments = commentsNow(doc->parts))
            d["comments"] = {{"open", comments->open}, {"threads", threadsJson(comments->threads)}};
    } else if (NodeRef pane = shownPane(window)) {
        d["comments"] = {{"open", true}, {"threads", threadsJson(threadsShown(pane))}};
    }
    return d;
}

}  // namespace

json dumpWorld() {
    std::shared_ptr<Live> live = liveScenario();
    // Turns a pid into its scenario id. The result is null without a live scenario, for a pid the
    // scenario does not list, and for a listed process that no longer runs.
    auto idOf = [&](std::int32_t pid) -> json {
        if (live)
            for (auto& [id, p] : live->pids)
                if (p == pid && isRunning(pid)) return id;
        return nullptr;
    };
    json out{{"trusted", world().trusted}, {"apps", json::array()}, {"windows", json::array()},
             {"documents", json::array()}};
    // A frontmost pid of 0 stands for no frontmost application and is written as null.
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
                out["documents"].push_back(documentJson(c, live.get()));
    }
    for (const ServerWindow& w : world().windows) {
        json j{{"number", w.number}, {"pid", w.pid}, {"layer", w.layer}, {"bounds", rectJson(w.bounds)},
               {"onscreen", w.onscreen}};
        if (live) {
            // Plain windows and documents keep their numbers in separate maps, so both are
            // searched; if both hold the number, the document's id is the one kept.
            for (auto& [id, number] : live->windows)
                if (number == w.number) j["id"] = id;
            for (auto& [id, doc] : live->docs)
                if (doc.number == w.number) j["id"] = id;
        }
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

void internal::writeDump() {
    if (dumpPath.empty()) return;
    std::ofstream out(dumpPath, std::ios::binary | std::ios::trunc);
    // With the replace handler, invalid UTF-8 in a title or comment becomes U+FFFD; the library's
    // default handler would throw here and leave no dump.
    out << dumpWorld().dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    // One test covers a path that could not be opened as well as a write that failed, since
    // writing to an unopened stream leaves it in the failed state.
    if (!out) {
        std::fprintf(stderr, "decksim: cannot write the dump file %s\n", dumpPath.c_str());
        std::fflush(stderr);
    }
}

}  // namespace sim
