// Helpers of the observer, workspace, interest, input and pointer tests, on
// top of the agent's common test set-up.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/names.h"
#include "deckwatch/deckwatch.h"
#include "platform/sim/sim.h"
#include "tests/deckwatch/fixture.h"
#include "tests/support/capture.h"

namespace watch2 {

// A fresh world and agent on the virtual clock, output captured.
inline void freshAgent(bool trusted = true) { watchtest::freshAgent(trusted); }

struct PowerPoint {
    std::int32_t pid = 0;
    sim::DocWindow doc;
};

// PowerPoint with one document window, found by the agent (no observer yet,
// nothing brought to the front).
inline PowerPoint runPowerPoint() {
    PowerPoint p;
    p.pid = sim::launchPowerPoint();
    p.doc = sim::addDocWindow(p.pid, {});
    sim::runPending();
    deckwatch::findPowerPoint();
    return p;
}

// An application other than PowerPoint, not brought to the front.
inline std::int32_t launchOther(const std::string& bundle = "com.example.other") {
    return sim::launch({bundle, "Other", 0, false});
}

// Each captured line as a short label: "track", "ax", "hello", "input:key",
// "pointer:true".
inline std::vector<std::string> labels() {
    std::vector<std::string> out;
    for (const deck::Json& m : decktest::capturedMessages()) {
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
    return std::count_if(calls.begin(), calls.end(),
                         [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
}

// Window-server calls so far, of both kinds.
inline long windowServerCalls() { return sim::windowListCalls() + sim::descriptionCalls(); }

}  // namespace watch2
