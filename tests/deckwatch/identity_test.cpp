// Which window is which, and when: each "ax" window carries the
// window-server number of its "track" window, both lists go front to back,
// "track" names PowerPoint's own process, and every line of the stream has
// its time.
#include <set>

#include "tests/deckwatch/fixture.h"

namespace {

using namespace watchtest;

// The ids of a line's windows, in its order (0 for a window without one).
std::vector<std::uint32_t> ids(const Json& line) {
    std::vector<std::uint32_t> out;
    for (const Json& w : line["windows"]) out.push_back(w.value("id", 0u));
    return out;
}

std::vector<std::string> titles(const Json& ax) {
    std::vector<std::string> out;
    for (const Json& w : ax["windows"]) out.push_back(w["title"]);
    return out;
}

TEST(WindowIdentity, AxWindowsGoFrontToBackWithTheirTrackWindowsNumbers) {
    freshAgent();
    // Two overlapping windows; the one added last is in front, while
    // PowerPoint lists them in the order they were made.
    PowerPoint p = launchPowerPoint(2);
    startAgent();
    const std::uint32_t first = p.windows[0].number, second = p.windows[1].number;
    EXPECT_EQ(ids(sent("track").back()), (std::vector<std::uint32_t>{second, first}));
    EXPECT_EQ(ids(sent("ax").back()), (std::vector<std::uint32_t>{second, first}));
    EXPECT_EQ(titles(sent("ax").back()), (std::vector<std::string>{"Deck 2.pptx", "Deck 1.pptx"}));

    // The first comes to the front: both lists follow.
    sim::makeMain(p.windows[0]);
    step(0.5);
    EXPECT_EQ(ids(sent("track").back()), (std::vector<std::uint32_t>{first, second}));
    EXPECT_EQ(ids(sent("ax").back()), (std::vector<std::uint32_t>{first, second}));
    EXPECT_EQ(titles(sent("ax").back()), (std::vector<std::string>{"Deck 1.pptx", "Deck 2.pptx"}));

    // Hidden, PowerPoint has nothing on screen: its windows stay in "ax",
    // in its own order, without numbers.
    sim::setHidden(p.pid, true);
    step(0.5);
    EXPECT_TRUE(sent("track").back()["windows"].empty());
    EXPECT_EQ(ids(sent("ax").back()), (std::vector<std::uint32_t>{0, 0}));
    EXPECT_EQ(titles(sent("ax").back()), (std::vector<std::string>{"Deck 1.pptx", "Deck 2.pptx"}));
}

// A window PowerPoint lists that is not on screen goes after those that
// are, without a number, whatever PowerPoint's own order.
TEST(WindowIdentity, WindowsNotOnScreenFollowThoseOnScreen) {
    freshAgent();
    PowerPoint p = launchPowerPoint(2);
    sim::setOnscreen(p.windows[0].number, false);
    startAgent();
    EXPECT_EQ(ids(sent("track").back()), (std::vector<std::uint32_t>{p.windows[1].number}));
    EXPECT_EQ(ids(sent("ax").back()), (std::vector<std::uint32_t>{p.windows[1].number, 0}));
    EXPECT_EQ(titles(sent("ax").back()), (std::vector<std::string>{"Deck 2.pptx", "Deck 1.pptx"}));
}

TEST(WindowIdentity, AWindowKeepsItsNumberWhileItsFramesDisagree) {
    freshAgent();
    PowerPoint p = launchPowerPoint(2);
    startAgent();
    // PowerPoint's own frame moves ahead of the window server's, as it can
    // between the two samples of a drag.
    sim::setFrame(p.windows[1].window, {{900, 700}, {1280, 800}});
    sim::post(p.pid, "AXWindowMoved");
    step(0.5);
    const Json ax = sent("ax").back();
    ASSERT_EQ(ax["windows"].size(), 2u);
    EXPECT_EQ(ax["windows"][0]["window"]["x"], 900.0);
    EXPECT_EQ(ax["windows"][0]["id"], p.windows[1].number);
    EXPECT_EQ(ax["windows"][1]["id"], p.windows[0].number);
}

// Two windows with the same frame cannot be told apart by it: each still
// gets a number of its own, and both lists keep one order.
TEST(WindowIdentity, WindowsWithOneFrameEachGetANumberOfTheirOwn) {
    freshAgent();
    PowerPoint p = launchPowerPoint(2);
    sim::moveWindow(p.windows[1].number, {100, 80});  // onto the first, and PowerPoint's frame with it
    startAgent();
    const Json ax = sent("ax").back();
    ASSERT_EQ(ax["windows"].size(), 2u);
    EXPECT_EQ(ids(ax), ids(sent("track").back()));
    EXPECT_NE(ax["windows"][0]["id"], ax["windows"][1]["id"]);
}

// Two documents opened at one frame keep each its own number, also once one
// of them moves away: the platform tells each window element's number.
// Where it cannot, the windows are paired by frame, and a pairing whose
// frames no longer agree is made again at once.
TEST(WindowIdentity, DocumentsOpenedAtOneFrameKeepTheirOwnNumbers) {
    for (bool numbersKnown : {true, false}) {
        SCOPED_TRACE(numbersKnown ? "numbers from the platform" : "paired by frame");
        freshAgent();
        sim::failWindowNumbers(!numbersKnown);
        PowerPoint p = launchPowerPoint(2);
        sim::moveWindow(p.windows[1].number, {100, 80});  // onto the first
        startAgent();
        for (const sim::DocWindow& moving : p.windows) {
            sim::moveWindow(moving.number, {600, 300});  // away, then back
            step(0.5);
            const Json windows = sent("ax").back()["windows"];
            for (const Json& w : windows) {
                const std::size_t n = w["title"] == "Deck 1.pptx" ? 0 : 1;
                EXPECT_EQ(w["id"], p.windows[n].number) << w.dump();
                EXPECT_EQ(w["window"]["x"], &moving == &p.windows[n] ? 600.0 : 100.0) << w.dump();
            }
            sim::moveWindow(moving.number, {100, 80});
            step(0.5);
        }
    }
}

TEST(WindowIdentity, TrackNamesPowerPointsOwnProcessAndARelaunchChangesIt) {
    freshAgent();
    PowerPoint p = launchPowerPoint(1);
    std::int32_t other = launchOther("com.example.Other", true);
    startAgent();
    Json track = sent("track").back();
    EXPECT_EQ(track["pid"], other);
    EXPECT_EQ(track["powerPointPid"], p.pid);

    std::int32_t again = sim::relaunch(p.pid);
    step(1.5);
    EXPECT_NE(again, p.pid);
    EXPECT_EQ(sent("track").back()["powerPointPid"], again);
    sim::quit(again);
    step(1.5);
    EXPECT_TRUE(sent("track").back()["powerPointPid"].is_null());
    EXPECT_EQ(sent("track").back()["running"], false);
}

// When the main window closes, PowerPoint may name no other: every "ax"
// window then says "main" false (the simulated PowerPoint names none), the
// lists still go front to back, and the front-most window with an "id" is
// the document a host takes until a window is named main again.
TEST(WindowIdentity, NoWindowIsMainAfterTheMainWindowCloses) {
    freshAgent();
    PowerPoint p = launchPowerPoint(3);
    startAgent();
    sim::makeMain(p.windows[1]);
    step(1.0);
    decktest::clearCaptured();

    sim::closeDocWindow(p.windows[1]);
    step(1.0);
    EXPECT_EQ(labels(), (std::vector<std::string>{"track", "ax", "input:focus"}));
    const Json ax = sent("ax").back();
    for (const Json& w : ax["windows"]) EXPECT_EQ(w["main"], false) << w["title"];
    const std::vector<std::uint32_t> front = {p.windows[2].number, p.windows[0].number};
    EXPECT_EQ(ids(sent("track").back()), front);
    EXPECT_EQ(ids(ax), front);

    sim::makeMain(p.windows[0]);
    step(1.0);
    EXPECT_EQ(ids(sent("ax").back()), (std::vector<std::uint32_t>{p.windows[0].number, p.windows[2].number}));
    EXPECT_EQ(sent("ax").back()["windows"][0]["main"], true);
}

// Every line has its "at", the virtual clock's time when it was written,
// and a sample that finds nothing new sends nothing however much later it
// is taken.
TEST(LineTimes, EveryLineHasTheTimeItWasWritten) {
    freshAgent();
    PowerPoint p = launchPowerPoint(1);
    startAgent();
    step(0.25);
    sim::movePointer({10, 10});
    deckwatch::handleCommand(
        R"({"interest":{"bounds":{"x":0,"y":0},"regions":[{"x":0,"y":0,"width":50,"height":50}]}})");
    sim::click();
    sim::setTitle(p.windows[0], "Renamed.pptx");
    step(0.5);
    std::set<std::string> seen;
    for (const Json& m : decktest::capturedMessages()) {
        seen.insert(m["t"].get<std::string>());
        ASSERT_TRUE(m.contains("at") && m["at"].is_number()) << m.dump();
    }
    EXPECT_EQ(seen, (std::set<std::string>{"hello", "track", "ax", "input", "pointer"}));
    EXPECT_DOUBLE_EQ(sent("hello")[0]["at"].get<double>(), sim::startTime * 1000.0);
    EXPECT_DOUBLE_EQ(sent("pointer")[0]["at"].get<double>(), (sim::startTime + 0.25) * 1000.0);

    decktest::clearCaptured();
    step(5.0);
    deckwatch::sampleTrack(true);
    EXPECT_TRUE(sent("track").empty());
    sim::moveWindow(p.windows[0].number, {300, 200});
    const double moved = deckwatch::nowMs();
    deckwatch::sampleTrack(true);
    EXPECT_DOUBLE_EQ(only("track")["at"].get<double>(), moved);
}

}  // namespace
