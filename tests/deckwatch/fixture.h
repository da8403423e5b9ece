// The agent's in-process test set-up: a fresh simulated desktop on the
// virtual clock, captured output, fresh globals, small builders for
// PowerPoint worlds, and readers of what was sent and called.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "common/cli.h"
#include "common/names.h"
#include "deckwatch/deckwatch.h"
#include "deckwatch/state.h"
#include "platform/sim/sim.h"
#include "tests/support/capture.h"

namespace watchtest {

using deck::Json;

// A fresh world (trusted unless asked otherwise) and a fresh agent whose
// output is captured. Nothing of the agent runs yet.
inline void freshAgent(bool trusted = true) {
    sim::reset();
    sim::setTrusted(trusted);
    decktest::captureOutput();
    deckwatch::resetState();
}

// Agent-mode start-up without the line reader (which would read the test's
// own stdin) and without the event loop: the heartbeat is scheduled, the
// accessibility thread has done its start-up work (the observer, the first
// snapshot), and the clock moves only when a test calls sim::advance.
inline void startAgent() {
    deckwatch::prepareAgent();
    deckwatch::startHeartbeat();
    sim::runPending();
}

struct PowerPoint {
    std::int32_t pid = 0;
    std::vector<sim::DocWindow> windows;
    const sim::DocWindow& doc() const { return windows.front(); }  // the first window
};

// Document window n of a test world: its own title and place.
inline sim::DocWindowSpec docSpec(int n) {
    sim::DocWindowSpec spec;
    spec.title = "Deck " + std::to_string(n + 1) + ".pptx";
    spec.frame = {{100.0 + 40 * n, 80.0 + 30 * n}, {1280, 800}};
    spec.main = n == 0;
    return spec;
}

// PowerPoint running with `windows` document windows, frontmost if asked.
inline PowerPoint launchPowerPoint(int windows = 1, bool frontmost = true) {
    PowerPoint p;
    p.pid = sim::launchPowerPoint();
    for (int n = 0; n < windows; ++n) p.windows.push_back(sim::addDocWindow(p.pid, docSpec(n)));
    if (frontmost) sim::setFrontmost(p.pid);
    return p;
}

// PowerPoint with one document window, found by the agent (no observer yet,
// nothing brought to the front).
inline PowerPoint runPowerPoint() {
    PowerPoint p = launchPowerPoint(1, false);
    sim::runPending();
    deckwatch::findPowerPoint();
    return p;
}

// Another application, frontmost if asked.
inline std::int32_t launchOther(const std::string& bundle = "com.example.Other", bool frontmost = true) {
    std::int32_t pid = sim::launch({bundle, "Other"});
    if (frontmost) sim::setFrontmost(pid);
    return pid;
}

// Lets virtual time pass: timers, queued tasks and world events run.
inline void step(double seconds) { sim::advance(seconds); }

// The body of an "ax" line ("t" and "at" aside), null for none.
inline Json axBody(const std::optional<std::string>& line) {
    if (!line) return Json();
    Json body = deck::parseJson(line->data(), line->size()).value();
    body.erase("t");
    body.erase("at");
    return body;
}
// What one-shot mode reports of PowerPoint now, and the last snapshot sent.
inline Json axSnapshot() { return axBody(deckwatch::axSnapshotLine()); }
inline Json lastSent() {
    deck::Lock<deck::Mutex> g(deckwatch::axLineLock);
    return deckwatch::lastAx ? axBody(deckwatch::snapshotLine(*deckwatch::lastAx, std::nullopt)) : Json();
}

// The hello the agent sends with this access: the build, then the access.
inline Json helloWith(bool trusted) {
    Json hello = deck::buildInfo();
    hello.update({{"t", "hello"}, {"trusted", trusted}, {"keys", trusted}});
    return hello;
}

inline std::vector<Json> sent(const std::string& type) { return decktest::messagesOfType(type); }

inline std::vector<std::string> sentTypes() {
    std::vector<std::string> out;
    for (const Json& m : decktest::capturedMessages()) out.push_back(m.value("t", ""));
    return out;
}

// Each captured line as a short label: "track", "ax", "hello", "input:key",
// "pointer:true".
inline std::vector<std::string> labels() {
    std::vector<std::string> out;
    for (const Json& m : decktest::capturedMessages()) {
        std::string label = m.value("t", "?");
        if (label == "input") label += ":" + m.value("kind", "?");
        if (label == "pointer") label += m.value("inside", false) ? ":true" : ":false";
        out.push_back(label);
    }
    return out;
}

// The labels without "track" and "ax", whose presence depends on what the
// samples found.
inline std::vector<std::string> eventLabels() {
    std::vector<std::string> out = labels();
    std::erase_if(out, [](const std::string& l) { return l == "track" || l == "ax"; });
    return out;
}

// Index of the first recorded call that begins with `prefix`, or -1.
inline long firstCall(const std::vector<std::string>& calls, const std::string& prefix) {
    for (std::size_t i = 0; i < calls.size(); ++i)
        if (calls[i].rfind(prefix, 0) == 0) return static_cast<long>(i);
    return -1;
}

inline long countCalls(const std::vector<std::string>& calls, const std::string& prefix) {
    return std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
}

// Window-server calls so far, of both kinds.
inline long windowServerCalls() { return sim::windowListCalls() + sim::descriptionCalls(); }

// The one message of its kind sent since the last clear; fails otherwise.
inline Json only(const std::string& type) {
    auto all = sent(type);
    EXPECT_EQ(all.size(), 1u) << "messages of type " << type;
    return all.empty() ? Json() : all.back();
}

// The snapshot's per-window records seen one part at a time: the windows
// with a cached slide pane, with a cached zoom control, with a search that
// found no pane.
inline std::unordered_map<std::int64_t, sys::AXElement> cachedPanes() {
    std::unordered_map<std::int64_t, sys::AXElement> out;
    for (const auto& [key, w] : deckwatch::watched)
        if (w.pane) out.emplace(key, w.pane);
    return out;
}

inline std::unordered_map<std::int64_t, sys::AXElement> cachedZooms() {
    std::unordered_map<std::int64_t, sys::AXElement> out;
    for (const auto& [key, w] : deckwatch::watched)
        if (w.zoomButton) out.emplace(key, w.zoomButton);
    return out;
}

inline std::size_t paneMisses() {
    return static_cast<std::size_t>(std::count_if(deckwatch::watched.begin(), deckwatch::watched.end(),
                                                  [](const auto& entry) { return entry.second.paneMiss.has_value(); }));
}

// gtest fixture: every test starts from a fresh world and agent.
struct WatchTest : ::testing::Test {
    void SetUp() override { freshAgent(); }
};

}  // namespace watchtest
