// Shared by the fault tests: what every line of the programs must be, a
// small seeded generator for desktop stories, and the worlds they run in.
#pragma once

#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/cli.h"
#include "deckthreads/deckthreads.h"
#include "platform/sim/random.h"
#include "platform/sim/sim.h"

namespace faulttest {

using deck::Json;

// Stories draw their events from their own generator, so that changing the
// fault schedule does not change the story.
using Story = sim::Random;

// Whether a line carries the keys that name the build, as they are.
inline bool namesTheBuild(const Json& m) {
    const Json build = deck::buildInfo();
    for (auto it = build.begin(); it != build.end(); ++it)
        if (!m.contains(it.key()) || m[it.key()] != it.value()) return false;
    return true;
}

inline Json withoutBuild(Json m) {
    for (const char* key : {"platform", "protocol", "version"}) m.erase(key);
    return m;
}

inline bool finiteNumber(const Json& v) { return v.is_number() && std::isfinite(v.get<double>()); }

inline bool keysAre(const Json& o, const std::set<std::string>& keys) {
    if (!o.is_object() || o.size() != keys.size()) return false;
    for (const auto& [k, v] : o.items())
        if (!keys.count(k)) return false;
    return true;
}

inline bool isFrame(const Json& f) {
    return keysAre(f, {"x", "y", "w", "h"}) && finiteNumber(f["x"]) && finiteNumber(f["y"]) && finiteNumber(f["w"]) &&
           finiteNumber(f["h"]);
}

// What is wrong with one "track" window record, or nothing.
inline std::string trackWindowProblem(const Json& w) {
    if (!keysAre(w, {"id", "layer", "onscreen", "x", "y", "width", "height"})) return "window keys";
    if (!w["id"].is_number_integer() || !w["layer"].is_number_integer()) return "window id or layer";
    if (!w["onscreen"].is_boolean()) return "window onscreen";
    for (const char* k : {"x", "y", "width", "height"})
        if (!finiteNumber(w[k])) return std::string("window ") + k;
    return "";
}

inline std::string trackProblem(const Json& m) {
    if (!keysAre(m, {"t", "at", "bundleId", "pid", "powerPointPid", "windows", "buttons", "downs", "running", "hidden"}))
        return "track keys";
    if (!finiteNumber(m["at"])) return "track at";
    if (!m["powerPointPid"].is_number_integer() && !m["powerPointPid"].is_null()) return "track powerPointPid";
    if (m["running"] != !m["powerPointPid"].is_null()) return "track powerPointPid without PowerPoint";
    if (!m["bundleId"].is_string() && !m["bundleId"].is_null()) return "track bundleId";
    if (!m["pid"].is_number_integer() && !m["pid"].is_null()) return "track pid";
    if (m["bundleId"].is_string() && m["pid"].is_null()) return "track bundleId without pid";
    if (!m["buttons"].is_number_unsigned() || !m["downs"].is_number_unsigned()) return "track buttons or downs";
    if (!m["running"].is_boolean() || !m["hidden"].is_boolean()) return "track running or hidden";
    if (!m["windows"].is_array()) return "track windows";
    if (!m["running"].get<bool>() && (!m["windows"].empty() || m["hidden"].get<bool>()))
        return "track windows or hidden without PowerPoint";
    for (const Json& w : m["windows"])
        if (auto p = trackWindowProblem(w); !p.empty()) return "track " + p;
    return "";
}

inline std::string axWindowProblem(const Json& w) {
    if (!w.is_object()) return "window record";
    static const std::set<std::string> known{"id", "title", "window", "main", "sheet", "zoom", "pane", "canvas", "h", "v"};
    for (const auto& [k, v] : w.items())
        if (!known.count(k)) return "window key " + k;
    if (!w.contains("title") || !w["title"].is_string()) return "title";
    if (!w.contains("window") || !isFrame(w["window"])) return "window frame";
    if (!w.contains("main") || !w["main"].is_boolean()) return "main";
    if (w.contains("sheet") && w["sheet"] != true) return "sheet";
    if (w.contains("zoom") && !w["zoom"].is_number_integer()) return "zoom";
    if (w.contains("id") && !w["id"].is_number_unsigned()) return "id";
    if (w.contains("pane") != w.contains("canvas")) return "pane without canvas";
    if ((w.contains("h") || w.contains("v")) && !w.contains("pane")) return "scroll bar without pane";
    for (const char* k : {"pane", "canvas", "h", "v"})
        if (w.contains(k) && !isFrame(w[k])) return std::string("frame ") + k;
    return "";
}

inline std::string axProblem(const Json& m) {
    if (!m.contains("trusted") || !m["trusted"].is_boolean()) return "ax trusted";
    if (!m.contains("at") || !finiteNumber(m["at"])) return "ax at";
    if (!m["trusted"].get<bool>()) return keysAre(m, {"t", "trusted", "at"}) ? "" : "untrusted ax keys";
    if (!keysAre(m, {"t", "trusted", "windows", "at"}) || !m["windows"].is_array()) return "ax keys";
    for (const Json& w : m["windows"])
        if (auto p = axWindowProblem(w); !p.empty()) return "ax " + p;
    return "";
}

// What is wrong with one line of the agent, or nothing: one JSON object
// with a known "t" and the body its kind has.
inline std::string agentLineProblem(const std::string& line) {
    std::optional<Json> parsed = deck::parseJson(line.data(), line.size());
    if (!parsed || !parsed->is_object()) return "not a JSON object";
    const Json& m = *parsed;
    std::string t = m.contains("t") && m["t"].is_string() ? m["t"].get<std::string>() : "";
    if (t != "ax" && (!m.contains("at") || !finiteNumber(m["at"]))) return "at";
    if (t == "hello")
        return namesTheBuild(m) && keysAre(withoutBuild(m), {"t", "at", "trusted", "keys"}) && m["trusted"].is_boolean() &&
                       m["keys"] == m["trusted"]
                   ? ""
                   : "hello";
    if (t == "track") return trackProblem(m);
    if (t == "ax") return axProblem(m);
    if (t == "input") {
        std::string kind = m.value("kind", "");
        if (kind == "key" || kind == "focus") return keysAre(m, {"t", "at", "kind"}) ? "" : "input keys";
        if (kind == "down" || kind == "up" || kind == "scroll" || kind == "magnify")
            return keysAre(m, {"t", "at", "kind", "x", "y"}) && finiteNumber(m["x"]) && finiteNumber(m["y"]) ? "" : "input";
        return "input kind";
    }
    if (t == "pointer")
        return keysAre(m, {"t", "at", "inside", "x", "y"}) && m["inside"].is_boolean() && finiteNumber(m["x"]) &&
                       finiteNumber(m["y"])
                   ? ""
                   : "pointer";
    return "unknown t";
}

// deckthreads' failure texts, each with its code.
inline const std::set<std::pair<std::string, std::string>>& threadsReasons() {
    using namespace deckthreads::reasons;
    static const std::set<std::pair<std::string, std::string>> reasons = [] {
        std::set<std::pair<std::string, std::string>> out;
        for (const deckthreads::Reason& r : {generalUsage, deckthreads::notTrusted(), notRunning, notResponding, paneClosed,
                                             postUsage, moved, noReplyBox, emptyReply, replyNotText, notTaken, focusRefused,
                                             typingRefused, notPressed, draftKept})
            out.insert({r.code, r.text});
        return out;
    }();
    return reasons;
}

// The reasons of a run that pressed Post without seeing the reply: the
// reply may have landed.
inline const std::set<std::pair<std::string, std::string>>& threadsPressedReasons() {
    using namespace deckthreads::reasons;
    static const std::set<std::pair<std::string, std::string>> reasons{
        {notShown.code, notShown.text},
        {unconfirmed.code, unconfirmed.text},
        {stillInBox.code, stillInBox.text},
        {notResponding.code, notResponding.text},
        {deckthreads::notTrusted().code, deckthreads::notTrusted().text}};
    return reasons;
}


// What is wrong with a deckthreads result line, or nothing: one of its four
// shapes, with a known reason.
inline std::string threadsResultProblem(const std::string& line) {
    std::optional<Json> parsed = deck::parseJson(line.data(), line.size());
    if (!parsed || !parsed->is_object()) return "not a JSON object";
    if (!namesTheBuild(*parsed)) return "build keys";
    const Json r = withoutBuild(*parsed);
    auto codeAndText = [&r] {
        return std::pair<std::string, std::string>(r["code"].is_string() ? r["code"].get<std::string>() : "",
                                                   r["reason"].get<std::string>());
    };
    if (keysAre(r, {"threads"})) {
        if (!r["threads"].is_array()) return "threads";
        for (std::size_t i = 0; i < r["threads"].size(); ++i) {
            const Json& t = r["threads"][i];
            if (!keysAre(t, {"index", "author", "text"}) || t["index"] != i || !t["author"].is_string() ||
                !t["text"].is_string())
                return "thread record";
        }
        return "";
    }
    if (r == Json{{"posted", true}}) return "";
    if (keysAre(r, {"posted", "code", "reason"}) && r["posted"] == false && r["reason"].is_string())
        return threadsPressedReasons().count(codeAndText()) ? "" : "reason after the press";
    if (keysAre(r, {"posted", "code", "reason", "threads"}) && r["posted"] == false && r["threads"] == Json::array() &&
        r["reason"].is_string()) {
        std::string reason = r["reason"];
        const bool windowText = reason.rfind("the window \"", 0) == 0 &&
                                ((r["code"] == "window-not-open" && reason.ends_with("\" is not open")) ||
                                 (r["code"] == "window-on-another-space" && reason.ends_with("\" is open on another Space")));
        if (threadsReasons().count(codeAndText()) || windowText)
            return "";
        return "reason " + reason;
    }
    return "result shape";
}

}  // namespace faulttest
