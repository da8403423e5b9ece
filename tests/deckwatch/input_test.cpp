// Input monitors: which presses, releases, scrolls, gestures and keys are
// reported, the wake they cause, and drags.
#include <functional>
#include <string>
#include <vector>

#include "tests/deckwatch/fixture.h"

namespace {

using namespace deckwatch;

enum class Front { powerPoint, host, hostWithoutBundle, other, nothing };

// A world with PowerPoint, the host (our parent) and another application,
// `front` in front, the input monitors installed and the pointer at
// (300, 200).
void setUpInput(Front front) {
    watchtest::freshAgent();
    auto ppt = watchtest::runPowerPoint();
    std::int32_t host = sim::launch({"org.example.host", "Host", parentPid, false});
    std::int32_t bare = sim::launch({std::nullopt, "Bare host", parentPid + 1, false});
    std::int32_t other = watchtest::launchOther("com.example.Other", false);
    switch (front) {
    case Front::powerPoint: sim::setFrontmost(ppt.pid); break;
    case Front::host: sim::setFrontmost(host); break;
    case Front::hostWithoutBundle:
        parentPid = bare;  // a host without a bundle identifier is still the host
        sim::setFrontmost(bare);
        break;
    case Front::other: sim::setFrontmost(other); break;
    case Front::nothing: sim::setFrontmost(0); break;
    }
    sim::movePointer({300, 200});
    monitorInput();
    sim::runPending();
    decktest::clearCaptured();
}

TEST(Input, MattersOnlyWithPowerPointOrTheHostInFront) {
    struct Act {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> labels;
        double wakeFor;
    };
    const Act acts[] = {
        {"left click", [] { sim::click(0); }, {"input:down", "input:up"}, 0.5},
        {"right click", [] { sim::click(1); }, {"input:down", "input:up"}, 0.5},
        {"scroll", [] { sim::scroll(); }, {"input:scroll"}, 0.5},
        {"magnify", [] { sim::magnify(); }, {"input:magnify"}, 0.5},
        {"key", [] { sim::key(); }, {"input:key"}, 0.4},
    };
    struct Place {
        const char* what;
        Front front;
        bool matters;
    };
    const Place places[] = {
        {"PowerPoint in front", Front::powerPoint, true},
        {"the host in front", Front::host, true},
        {"the host without bundle identifier in front", Front::hostWithoutBundle, true},
        {"another application in front", Front::other, false},
        {"nothing in front", Front::nothing, false},
    };
    for (const Place& place : places) {
        for (const Act& act : acts) {
            SCOPED_TRACE(std::string(place.what) + ", " + act.what);
            setUpInput(place.front);
            act.act();
            sim::runPending();
            if (!place.matters) {
                EXPECT_TRUE(decktest::capturedLines().empty());
                EXPECT_FALSE(windowSampling);  // no wake
                EXPECT_EQ(activeUntil, sys::distantPast);
                continue;
            }
            EXPECT_EQ(watchtest::eventLabels(), act.labels);
            EXPECT_DOUBLE_EQ(activeUntil, sim::now() + act.wakeFor);
            // wake's own samples, if they sent anything, come first.
            auto labels = watchtest::labels();
            ASSERT_FALSE(labels.empty());
            EXPECT_EQ(labels.back(), act.labels.back());
            for (const auto& m : decktest::messagesOfType("input")) {
                if (m["kind"] == "key") {
                    EXPECT_EQ(decktest::untimed(m), (deck::Json{{"t", "input"}, {"kind", "key"}}));
                } else {
                    EXPECT_EQ(decktest::untimed(m).size(), 4u);
                    EXPECT_EQ(m["x"], 300);
                    EXPECT_EQ(m["y"], 200);
                }
            }
        }
    }
}

TEST(Input, CoordinatesAreThePointerWhenTheHandlerBegan) {
    setUpInput(Front::powerPoint);
    // Reads are slow, so the samples of wake take time, during which the
    // pointer moves on.
    sim::setDelay(sys::processIdentifier(pptApp), 0.01);
    sim::after(0.001, [] { sim::movePointer({700, 600}); });
    decktest::clearCaptured();
    mouseEvent({sys::eventRightMouseDown, {5, 5}});  // the event's own location is ignored
    auto inputs = decktest::messagesOfType("input");
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0]["kind"], "down");
    EXPECT_EQ(inputs[0]["x"], 300);
    EXPECT_EQ(inputs[0]["y"], 200);
    EXPECT_EQ(pointer().x, 700);  // it did move meanwhile
}

TEST(Input, DragsCheckThePointerWhoeverIsInFront) {
    for (Front front : {Front::powerPoint, Front::other}) {
        SCOPED_TRACE(front == Front::powerPoint ? "PowerPoint in front" : "another application in front");
        setUpInput(front);
        // Zones without the pointer-move monitor: only the drag can check.
        zones = {{{400, 400}, {100, 100}}};
        zonesActive = true;
        long server = watchtest::windowServerCalls();
        sim::drag({450, 450});
        sim::runPending();
        EXPECT_EQ(watchtest::eventLabels(), std::vector<std::string>{"pointer:true"});
        if (front == Front::other) {
            EXPECT_FALSE(windowSampling);
            EXPECT_EQ(watchtest::windowServerCalls(), server);  // no sample
        } else {
            EXPECT_DOUBLE_EQ(activeUntil, sim::now() + 0.3);
        }
    }
}

TEST(Input, DragSamplesAreSpacedBy4Milliseconds) {
    setUpInput(Front::powerPoint);
    // The gap before each drag, and the window-server calls it causes: the
    // first wakes from idle (a full sample) and takes its quick sample.
    struct Step {
        double gap;
        long calls;
    };
    const Step steps[] = {{0, 2}, {0.003, 0}, {0.0015, 1}, {0.002, 0}, {0.005, 1}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.gap);
        sim::advance(s.gap);  // all within the first 0.012 s: no timer tick
        long before = watchtest::windowServerCalls();
        sim::drag({310, 210});
        sim::runPending();
        EXPECT_EQ(watchtest::windowServerCalls() - before, s.calls);
        EXPECT_DOUBLE_EQ(activeUntil, sim::now() + 0.3);  // every drag extends the period
    }
    EXPECT_TRUE(decktest::messagesOfType("input").empty());
}

// The spacing is measured on a clock that setting the date does not move:
// the date set back an hour in the middle of a drag stops no sample.
TEST(Input, DragSamplesGoOnWhenTheDateIsSetBack) {
    setUpInput(Front::powerPoint);
    sim::drag({310, 210});
    sim::runPending();
    sim::shiftDate(-3600);
    sim::advance(0.005);
    long before = watchtest::windowServerCalls();
    sim::drag({320, 220});
    sim::runPending();
    EXPECT_EQ(watchtest::windowServerCalls() - before, 1);
}

// ---------------------------------------------------------------- a whole scenario

using Json = deck::Json;

std::string label(const Json& m) {
    std::string t = m.value("t", "?");
    if (t == "input") return t + ":" + m.value("kind", "?");
    if (t == "hello") return t + (m.value("trusted", false) ? ":true" : ":false");
    return t;
}

// Index of the first message at or after `from` that `match` accepts, or -1.
long find(const std::vector<Json>& lines, const std::function<bool(const Json&)>& match, long from = 0) {
    for (long i = from; i < static_cast<long>(lines.size()); ++i)
        if (match(lines[static_cast<std::size_t>(i)])) return i;
    return -1;
}

std::function<bool(const Json&)> inputAt(const std::string& kind, double x, double y) {
    return [=](const Json& m) {
        return label(m) == "input:" + kind && m.value("x", -1.0) == x && m.value("y", -1.0) == y;
    };
}

std::function<bool(const Json&)> frontmostIs(const std::string& bundle) {
    return [=](const Json& m) { return m.value("t", "") == "track" && m["bundleId"] == bundle; };
}

// Drag, click, key, scroll, magnify, a title change, the host and then
// another application in front, and access withdrawn
// (worlds/watch-input-focus-trust.json), on the virtual clock: every line,
// place and order as the scenario's times fix them.
TEST(InputFlow, AScenarioOfInputFocusAndTrust) {
    watchtest::freshAgent();
    sim::loadScenarioFile(std::string(DECK_SOURCE_DIR) + "/worlds/watch-input-focus-trust.json");
    watchtest::startAgent();
    watchtest::step(3.5);
    std::vector<Json> lines = decktest::capturedMessages();
    long untrusted = find(lines, [](const Json& m) { return label(m) == "hello:false"; });
    ASSERT_GE(untrusted, 0);
    // The untrusted snapshot follows the new hello.
    long after = find(
        lines, [](const Json& m) { return m.value("t", "") == "ax"; }, untrusted);
    ASSERT_GE(after, 0);
    EXPECT_EQ(lines[static_cast<std::size_t>(after)],
              (Json{{"t", "ax"}, {"trusted", false}, {"at", lines[static_cast<std::size_t>(after)]["at"]}}));
    lines.resize(static_cast<std::size_t>(untrusted) + 1);

    std::vector<std::string> events;
    for (const Json& m : lines)
        if (m["t"] != "track" && m["t"] != "ax") events.push_back(label(m));
    const std::vector<std::string> expected = {
        "hello:true",  "input:down",   "input:up",  // the drag by the title bar
        "input:down",  "input:up",                  // the click into the slide
        "input:key",   "input:scroll", "input:magnify",
        "input:focus",  // the title change
        "input:key",    // typed while the host is in front
        "hello:false",  // nothing from the click and key while Finder is in front
    };
    ASSERT_EQ(events, expected);

    // The drag: pressed at its start, the window's new place reported while
    // the button is held, released at its end.
    long down = find(lines, inputAt("down", 400, 90));
    long moved = find(lines, [](const Json& m) {
        return m.value("t", "") == "track" && m["buttons"] == 1 && m["windows"].size() == 1 &&
               m["windows"][0]["x"] == 160 && m["windows"][0]["y"] == 110;
    });
    long up = find(lines, inputAt("up", 460, 120));
    ASSERT_GE(down, 0);
    EXPECT_LT(down, moved);
    EXPECT_LT(moved, up);

    // The click's release follows its press; a sample that the press asked
    // for may come between them, and nothing else.
    long click = find(lines, inputAt("down", 600, 400), up);
    long release = find(lines, inputAt("up", 600, 400), click);
    ASSERT_GT(release, click);
    for (std::size_t i = static_cast<std::size_t>(click) + 1; i < static_cast<std::size_t>(release); ++i)
        EXPECT_TRUE(lines[i]["t"] == "track" || lines[i]["t"] == "ax") << lines[i].dump();
    EXPECT_GE(find(lines, inputAt("scroll", 610, 410)), 0);
    EXPECT_GE(find(lines, inputAt("magnify", 620, 420)), 0);

    // The new title reaches the snapshot; the host and Finder in front show
    // in "track".
    long focus = find(lines, [](const Json& m) { return label(m) == "input:focus"; });
    long titled = find(lines, [](const Json& m) {
        return m.value("t", "") == "ax" && m.contains("windows") && !m["windows"].empty() &&
               m["windows"][0].value("title", "") == "Deck (edited).pptx";
    });
    EXPECT_GE(titled, 0);
    long host = find(lines, frontmostIs("org.example.host"), focus);
    long hostKey = find(
        lines, [](const Json& m) { return label(m) == "input:key"; }, host);
    long finder = find(lines, frontmostIs("com.apple.finder"), hostKey);
    EXPECT_LT(focus, host);
    EXPECT_LT(host, hostKey);
    EXPECT_LT(hostKey, finder);
    // Finder's click still counts as a press in "downs".
    std::size_t lastTrack = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i]["t"] == "track") lastTrack = i;
    ASSERT_LT(lastTrack, lines.size());
    EXPECT_EQ(lines[lastTrack]["downs"], 3);
}

}  // namespace
