// The scenario recorder (see record.h): reads through the seam only, and
// writes the explicit-tree form of the simulated desktop's scenario files.
#include "probe/record.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "common/ax.h"
#include "common/json.h"
#include "common/names.h"
#include "platform/accessibility.h"
#include "platform/windowserver.h"
#include "platform/workspace.h"

namespace probe {

namespace {

using deck::Json;

// Long enough for a busy PowerPoint, short enough that a hung one does not
// stall the recording for long on every element.
constexpr float messagingTimeout = 2.0f;

// A window of the window server, as its description gives it.
struct ServerWindow {
    std::int64_t number = 0;
    std::int64_t layer = 0;
    bool onscreen = true;
    deck::Frame bounds;
    bool taken = false;  // a tree stands on it
};

// An element-valued attribute, resolved once the whole tree is recorded.
struct Reference {
    sys::AXElement target;
    Json* into;  // the "attributes" object that gets it
    std::string name;
};

struct Recording {
    std::vector<std::pair<sys::AXElement, Json*>> elements;  // every element recorded, and its JSON
    std::vector<Reference> references;
    int maxDepth = 0;
};

Json rectJson(const deck::Frame& f) { return {{"x", f.x}, {"y", f.y}, {"width", f.w}, {"height", f.h}}; }

std::optional<std::string> textAttr(const sys::AXElement& e, const char* name) {
    sys::AXValue v = deck::attr(e, name);
    if (auto t = v.text()) return *t;
    return std::nullopt;
}

std::optional<Json> plainValue(const sys::AXValue& v) {
    if (auto t = v.text()) return Json(*t);
    if (auto b = v.boolean()) return Json(*b);
    if (auto n = v.number(); n && std::isfinite(*n)) {
        if (*n == std::floor(*n) && std::fabs(*n) < 1e15) return Json(static_cast<std::int64_t>(*n));
        return Json(*n);
    }
    return std::nullopt;
}

// One element and, within the depth, its children. `out` must not move
// while the recording holds pointers into it: children are appended only
// after the list is complete.
void recordElement(Recording& r, const sys::AXElement& e, int depth, Json& out) {
    std::string role = deck::role(e);
    out = Json::object();
    out["role"] = role;
    for (auto [key, name] : {std::pair{"subrole", "AXSubrole"}, std::pair{"title", ppt::attrTitle},
                             std::pair{"description", ppt::attrDescription}})
        if (auto t = textAttr(e, name)) out[key] = *t;
    if (auto v = plainValue(deck::attr(e, ppt::attrValue))) out["value"] = *v;
    if (auto f = deck::frame(e)) out["frame"] = rectJson(*f);

    Json attributes = Json::object();
    auto flag = [&](const char* name) {
        sys::AXValue v = deck::attr(e, name);
        if (auto b = v.boolean()) attributes[name] = *b;
    };
    if (role == ppt::roleWindow) flag(ppt::attrMain), flag("AXMinimized");
    if (role == ppt::roleButton) flag(ppt::attrEnabled);
    if (!attributes.empty()) out["attributes"] = attributes;
    r.elements.emplace_back(e, &out);

    if (role == ppt::roleScrollArea)
        for (const char* name : {ppt::attrHorizontalScrollBar, ppt::attrVerticalScrollBar}) {
            sys::AXValue bar = deck::attr(e, name);
            if (auto target = bar.element()) r.references.push_back({*target, &out, name});
        }
    if (depth >= r.maxDepth) return;
    std::vector<sys::AXElement> kids = deck::children(e);
    if (kids.empty()) return;
    out["children"] = Json::array();
    for (std::size_t i = 0; i < kids.size(); ++i) out["children"].push_back(Json::object());
    for (std::size_t i = 0; i < kids.size(); ++i) recordElement(r, kids[i], depth + 1, out["children"][i]);
}

// Element-valued attributes name their targets by id; a target outside the
// recorded tree leaves the attribute out.
void resolveReferences(Recording& r) {
    int next = 0;
    for (Reference& ref : r.references) {
        auto found = std::find_if(r.elements.begin(), r.elements.end(),
                                  [&](auto& recorded) { return sys::axEqual(recorded.first, ref.target); });
        if (found == r.elements.end()) continue;
        Json& target = *found->second;
        if (!target.contains("id")) target["id"] = "e" + std::to_string(next++);
        (*ref.into)["attributes"][ref.name] = {{"element", target["id"]}};
    }
}

std::vector<ServerWindow> serverWindows(std::int32_t pid) {
    std::vector<ServerWindow> out;
    auto list = sys::windowListCopyWindowInfo(0, 0);
    if (!list || !list->array()) return out;
    for (const sys::Value& item : *list->array()) {
        auto d = item.dictionary();
        if (!d) continue;
        auto owner = d->find(sys::kWindowOwnerPID);
        if (owner == d->end() || !owner->second.integer() || *owner->second.integer() != pid) continue;
        ServerWindow w;
        if (auto n = d->find(sys::kWindowNumber); n != d->end() && n->second.integer()) w.number = *n->second.integer();
        if (auto l = d->find(sys::kWindowLayer); l != d->end() && l->second.integer()) w.layer = *l->second.integer();
        if (auto o = d->find(sys::kWindowIsOnscreen); o != d->end() && o->second.boolean())
            w.onscreen = *o->second.boolean();
        auto b = d->find(sys::kWindowBounds);
        if (b == d->end() || !b->second.dictionary()) continue;
        auto part = [&](const char* key) {
            auto it = b->second.dictionary()->find(key);
            auto n = it == b->second.dictionary()->end() ? std::nullopt : it->second.number();
            return n && std::isfinite(*n) ? *n : 0.0;
        };
        w.bounds = {part("X"), part("Y"), part("Width"), part("Height")};
        // A number the scenario cannot give is left to the simulated window server.
        if (w.number <= 0 || w.number > 0xFFFFFFFFll) w.number = 0;
        out.push_back(w);
    }
    return out;
}

}  // namespace

std::string recordScenario(std::int32_t pid, int maxDepth) {
    Json app{{"id", "ppt"}, {"pid", pid}};
    bool isPowerPoint = false, hidden = false;
    for (const sys::RunningApp& a : sys::runningApplicationsWithBundleIdentifier(ppt::bundleId))
        if (sys::processIdentifier(a) == pid && !sys::isTerminated(a)) isPowerPoint = true, hidden = sys::isHidden(a);
    sys::RunningApp front = sys::frontmostApplication();
    bool frontmost = front && sys::processIdentifier(front) == pid;
    if (isPowerPoint) {
        app["powerpoint"] = true;
    } else {
        app["name"] = "";
        auto bundle = frontmost ? sys::bundleIdentifier(front) : std::nullopt;
        app["bundleId"] = bundle ? Json(*bundle) : Json(nullptr);
        if (frontmost) hidden = sys::isHidden(front);
    }
    if (hidden) app["hidden"] = true;

    // The window list front to back; a scenario builds the last one in front.
    std::vector<ServerWindow> windows = serverWindows(pid);
    std::reverse(windows.begin(), windows.end());
    auto windowId = [](std::size_t i) { return "w" + std::to_string(i); };

    // Each accessibility window, as a tree standing on its window-server
    // window: the one whose number the platform gives, else the front-most
    // unclaimed one with its frame.
    sys::AXElement axApp = sys::axCreateApplication(pid);
    sys::axSetMessagingTimeout(axApp, messagingTimeout);
    std::vector<sys::AXElement> axWindows = deck::elements(axApp, ppt::attrWindows);
    Json documents = Json::array();
    for (std::size_t i = 0; i < axWindows.size(); ++i) documents.push_back(Json::object());
    Recording r;
    r.maxDepth = std::max(0, maxDepth);
    std::vector<std::optional<std::size_t>> standsOn(axWindows.size());
    for (std::size_t i = 0; i < axWindows.size(); ++i) {
        Json& doc = documents[i];
        doc["id"] = "doc" + std::to_string(i);
        recordElement(r, axWindows[i], 0, doc["tree"]);
        std::uint32_t number = 0;
        if (sys::axWindowNumber(axWindows[i], number) == sys::axSuccess)
            for (std::size_t k = 0; k < windows.size() && !standsOn[i]; ++k)
                if (!windows[k].taken && windows[k].number == number) {
                    windows[k].taken = true;
                    standsOn[i] = k;
                }
        if (standsOn[i]) continue;
        if (auto f = deck::frame(axWindows[i])) {
            // The front-most unclaimed window with this frame: the list is
            // reversed, so search from its end.
            for (std::size_t k = windows.size(); k-- > 0;)
                if (!windows[k].taken && windows[k].bounds == *f) {
                    windows[k].taken = true;
                    standsOn[i] = k;
                    break;
                }
        }
    }
    resolveReferences(r);

    Json serverList = Json::array();
    for (std::size_t k = 0; k < windows.size(); ++k) {
        Json w{{"id", windowId(k)}, {"bounds", rectJson(windows[k].bounds)}};
        if (windows[k].number) w["number"] = windows[k].number;
        if (windows[k].layer) w["layer"] = windows[k].layer;
        if (!windows[k].onscreen) w["onscreen"] = false;
        serverList.push_back(w);
    }
    Json kept = Json::array();
    for (std::size_t i = 0; i < documents.size(); ++i) {
        if (standsOn[i]) documents[i]["window"] = windowId(*standsOn[i]);
        // A tree needs a place on screen: its own frame, or a window's.
        else if (!documents[i]["tree"].contains("frame"))
            continue;
        kept.push_back(std::move(documents[i]));
    }
    app["windows"] = serverList;
    app["documents"] = kept;

    Json scenario{{"trusted", sys::axIsProcessTrusted()}, {"apps", Json::array({app})}};
    if (frontmost) scenario["frontmost"] = "ppt";
    return scenario.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace probe
