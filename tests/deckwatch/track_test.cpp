// Window samples: the track body, change detection, and quick scans against
// full scans.
#include <cmath>
#include <limits>

#include "platform/windowserver.h"
#include "tests/deckwatch/fixture.h"

namespace {

using namespace watchtest;
using deckwatch::sampleTrack;

// With no PowerPoint process, the sample still reports the frontmost application, while the
// PowerPoint fields fall back to null, false or an empty list.
TEST_F(WatchTest, TrackWithoutPowerPoint) {
    std::int32_t other = launchOther();
    // The list starts with a stale id, so finding it empty at the end proves that the sample
    // cleared it, not that it was never filled.
    deckwatch::knownWindowIds = {7};
    sampleTrack(true);
    Json m = only("track");
    // The whole object is compared, so an extra or missing field in the track message fails here
    // as well as a wrong value.
    EXPECT_EQ(decktest::untimed(m), (Json{{"t", "track"},
                                          {"bundleId", "com.example.Other"},
                                          {"pid", other},
                                          {"powerPointPid", nullptr},
                                          {"windows", Json::array()},
                                          {"buttons", 0},
                                          {"downs", 0},
                                          {"running", false},
                                          {"hidden", false}}));
    EXPECT_TRUE(deckwatch::knownWindowIds.empty());
}

TEST_F(WatchTest, TrackWindowRecord) {
    PowerPoint p = launchPowerPoint(1);
    deckwatch::findPowerPoint();
    sampleTrack(true);
    Json m = only("track");
    ASSERT_EQ(m["windows"].size(), 1u);
    EXPECT_EQ(m["windows"][0], (Json{{"id", p.windows[0].number},
                                     {"layer", 0},
                                     {"onscreen", true},
                                     {"x", 100.0},
                                     {"y", 80.0},
                                     {"width", 1280.0},
                                     {"height", 800.0}}));
    EXPECT_EQ(m["bundleId"], ppt::bundleId);
    EXPECT_EQ(m["pid"], p.pid);
    EXPECT_EQ(m["running"], true);
    // The full scan stores the ids it saw; later quick scans ask for just these windows.
    EXPECT_EQ(deckwatch::knownWindowIds, std::vector<std::uint32_t>{p.windows[0].number});
}

TEST_F(WatchTest, TrackFrontmostApplication) {
    PowerPoint p = launchPowerPoint(1, false);
    // An application without a bundle id: its pid must still be reported while "bundleId" is null.
    std::int32_t anonymous = sim::launch({std::nullopt, "tool"});
    deckwatch::findPowerPoint();
    struct Row {
        std::int32_t front;
        Json bundleId, pid;
    };
    // Front 0 stands for no frontmost application and gives null for both fields. Each row's pid
    // differs from the one before, so change detection lets every message through.
    for (const Row& row :
         {Row{0, nullptr, nullptr}, Row{anonymous, nullptr, anonymous}, Row{p.pid, ppt::bundleId, p.pid}}) {
        sim::setFrontmost(row.front);
        // Drops the previous row's message, so that the one read below belongs to this row.
        decktest::clearCaptured();
        sampleTrack(true);
        Json m = only("track");
        EXPECT_EQ(m["bundleId"], row.bundleId) << row.front;
        EXPECT_EQ(m["pid"], row.pid) << row.front;
    }
}

TEST_F(WatchTest, TrackHiddenPowerPoint) {
    PowerPoint p = launchPowerPoint(1);
    deckwatch::findPowerPoint();
    sim::setHidden(p.pid, true);
    sampleTrack(true);
    Json m = only("track");
    EXPECT_EQ(m["running"], true);
    EXPECT_EQ(m["hidden"], true);
    // Only what the window server still lists on screen for the process.
    std::size_t listed = 0;
    std::optional<sys::Value> list = sys::windowListCopyWindowInfo(17, 0);
    for (const sys::Value& d : *list->array()) {
        const std::int64_t* owner = d.dictionary()->at(sys::kWindowOwnerPID).integer();
        // The owner is a null pointer when the value is not an integer, so it is checked before it
        // is read.
        if (owner && *owner == p.pid) ++listed;
    }
    EXPECT_EQ(m["windows"].size(), listed);
}

TEST_F(WatchTest, TrackSendsOnlyChanges) {
    PowerPoint p = launchPowerPoint(1);
    deckwatch::findPowerPoint();
    sampleTrack(true);
    // Nothing changed since the first sample, so this one must stay silent: the count below
    // remains 1.
    sampleTrack(true);
    EXPECT_EQ(sent("track").size(), 1u);

    // A click between two samples: "buttons" misses it, "downs" shows it.
    sim::click();
    sampleTrack(true);
    // The button is already up again and the count of downs stands at 1, the same as in the sample
    // before, so this adds no third message.
    sampleTrack(false);
    auto all = sent("track");
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1]["buttons"], 0);
    EXPECT_EQ(all[1]["downs"], 1);

    // Button 1 sets bit 1 of the "buttons" mask, hence the value 2 below.
    sim::press(1);
    sampleTrack(true);
    EXPECT_EQ(sent("track").back()["buttons"], 2);
    sim::release(1);

    // The slightest move of a window is a change.
    sim::moveWindow(p.windows[0].number, {100.5, 80});
    sampleTrack(true);
    EXPECT_EQ(sent("track").back()["windows"][0]["x"], 100.5);
}

// A quick scan asks only for the known ids, so a new window shows up once the last full scan is
// old enough. The samples here come 0.1, 0.24 and 0.3 s after it: the first two stay quick, the
// third turns into a full scan although it is called with false.
TEST_F(WatchTest, QuickScanMissesNewWindowsUntilTheNextFullScan) {
    PowerPoint p = launchPowerPoint(1);
    deckwatch::findPowerPoint();
    sampleTrack(true);
    std::uint32_t opened = sim::addWindow({p.pid, 0, {{600, 300}, {400, 300}}, true});

    step(0.1);
    // The number of list calls tells the two kinds of scan apart: a full scan adds one, a quick
    // scan none.
    long lists = sim::windowListCalls();
    sampleTrack(false);
    step(0.14);
    sampleTrack(false);
    EXPECT_EQ(sim::windowListCalls(), lists);  // both quick
    // The new window was not seen, so both quick samples equal the first message and are not sent.
    EXPECT_EQ(sent("track").size(), 1u);

    step(0.06);  // 0.3 s after the full scan
    sampleTrack(false);
    EXPECT_EQ(sim::windowListCalls(), lists + 1);
    ASSERT_EQ(sent("track").size(), 2u);
    EXPECT_EQ(sent("track").back()["windows"].size(), 2u);
    EXPECT_EQ(deckwatch::knownWindowIds.size(), 2u);
    EXPECT_NE(std::find(deckwatch::knownWindowIds.begin(), deckwatch::knownWindowIds.end(), opened),
              deckwatch::knownWindowIds.end());
}

TEST_F(WatchTest, QuickScanDropsClosedAndOffscreenWindows) {
    PowerPoint p = launchPowerPoint(3);
    deckwatch::findPowerPoint();
    sampleTrack(true);
    // One window is gone and another merely off screen; a quick scan has to leave out both, so
    // only the third of the three remains.
    sim::closeWindow(p.windows[0].number);
    sim::setOnscreen(p.windows[1].number, false);
    // Short enough after the full scan for the next sample to stay quick.
    step(0.1);
    long lists = sim::windowListCalls();
    sampleTrack(false);
    EXPECT_EQ(sim::windowListCalls(), lists);
    auto windows = sent("track").back()["windows"];
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0]["id"], p.windows[2].number);
    // A quick scan reads the list of ids without pruning it, so it still holds the closed window
    // and the one off screen.
    EXPECT_EQ(deckwatch::knownWindowIds.size(), 3u);  // until the next full scan
}

TEST_F(WatchTest, QuickScanFallsBackToAFullScan) {
    PowerPoint p = launchPowerPoint(1);
    deckwatch::findPowerPoint();
    sampleTrack(true);
    step(0.1);
    // Makes the lookup by id fail, which is what a quick scan relies on; the same call must then
    // do a full scan instead of reporting no windows.
    sim::failDescriptions(true);
    // This window is not among the known ids, so its presence in the message proves that the
    // result came from the full list.
    std::uint32_t opened = sim::addWindow({p.pid, 0, {{600, 300}, {400, 300}}, true});
    long lists = sim::windowListCalls();
    sampleTrack(false);
    EXPECT_EQ(sim::windowListCalls(), lists + 1);
    // The fallback counts as a full scan and restarts the interval until the next one.
    EXPECT_EQ(deckwatch::lastFullScan, sim::now());
    EXPECT_EQ(sent("track").back()["windows"][0]["id"], opened);  // front of the list

    // Without known windows every sample is a full scan.
    sim::closeWindow(opened);
    sim::closeWindow(p.windows[0].number);
    sampleTrack(true);
    EXPECT_TRUE(deckwatch::knownWindowIds.empty());
    lists = sim::windowListCalls();
    // The clock has not moved since the full scan above, so its age cannot be the reason for this
    // list call.
    sampleTrack(false);
    EXPECT_EQ(sim::windowListCalls(), lists + 1);
}

// A window whose description has no usable number cannot be asked for by
// a quick scan: while the last full scan kept one, every sample is a full
// scan, so the window does not drop out between them.
TEST_F(WatchTest, AWindowWithoutANumberStaysThroughAFastPeriod) {
    PowerPoint p = launchPowerPoint(2);
    // Without its number the window gets id 0, which is no use for a lookup by id.
    sim::overrideDescription(p.windows[1].number, sys::kWindowNumber, std::nullopt);
    deckwatch::findPowerPoint();
    deckwatch::wake(0.5, false);
    step(0.6);
    // Had the window dropped out of a quick scan and come back with a full one, each switch would
    // have been a change and sent another message.
    ASSERT_EQ(sent("track").size(), 1u);
    const Json windows = sent("track")[0]["windows"];
    ASSERT_EQ(windows.size(), 2u);
    // The list runs from front to back, so the window opened last comes first.
    EXPECT_EQ(windows[0]["id"], 0);
    EXPECT_EQ(windows[1]["id"], p.windows[0].number);
}

TEST_F(WatchTest, TrackWithoutArgumentIsFull) {
    PowerPoint p = launchPowerPoint(1);
    deckwatch::findPowerPoint();
    sampleTrack(true);
    // Far less than the age that forces a full scan, so only the default argument can bring the
    // new window into the message.
    step(0.05);
    sim::addWindow({p.pid, 0, {{600, 300}, {400, 300}}, true});
    sampleTrack();
    EXPECT_EQ(sent("track").back()["windows"].size(), 2u);
}

TEST_F(WatchTest, MalformedDescriptionsGetTheirDefaults) {
    const Json fullRecord = {{"layer", 0}, {"onscreen", true}, {"x", 100.0},
                             {"y", 80.0},  {"width", 1280.0},  {"height", 800.0}};
    struct Row {
        const char* name;
        const char* key;
        std::optional<sys::Value> value;
        // Null means that the window is left out of the message altogether.
        Json expected;  // the record without "id", or null when left out
        // False where the number is unusable: the record then carries id 0 and the id is not added
        // to the known ones.
        bool keepsId = true;
    };
    // Builds the expected record from the full one with a single field replaced.
    auto with = [&](const char* key, Json v) {
        Json r = fullRecord;
        r[key] = v;
        return r;
    };
    // Text is never parsed: layer "3" gives the default 0, not 3. A missing bound such as the
    // width counts as 0, but one of the wrong type, or bounds that are no map, drop the whole
    // window. The integer 80 for "Y" is as good as 80.0.
    const std::vector<Row> rows = {
        {"no number", sys::kWindowNumber, std::nullopt, fullRecord, false},
        {"number as text", sys::kWindowNumber, sys::Value("12"), fullRecord, false},
        {"no layer", sys::kWindowLayer, std::nullopt, fullRecord},
        {"layer as text", sys::kWindowLayer, sys::Value("3"), fullRecord},
        {"a layer", sys::kWindowLayer, sys::Value(25), with("layer", 25)},
        {"no on-screen flag", sys::kWindowIsOnscreen, std::nullopt, fullRecord},
        {"no bounds", sys::kWindowBounds, std::nullopt, nullptr},
        {"bounds not a map", sys::kWindowBounds, sys::Value("100,80"), nullptr},
        {"bounds with a text value", sys::kWindowBounds,
         sys::Value(sys::Dictionary{{"X", 1.0}, {"Y", "2"}, {"Width", 3.0}, {"Height", 4.0}}), nullptr},
        {"bounds without a width", sys::kWindowBounds,
         sys::Value(sys::Dictionary{{"X", 100.0}, {"Y", 80}, {"Height", 800.0}}), with("width", 0.0)},
    };
    for (const Row& row : rows) {
        // Starts each row from a new state, so that ids and the last message of the row before
        // cannot affect it.
        freshAgent();
        PowerPoint p = launchPowerPoint(1);
        deckwatch::findPowerPoint();
        sim::overrideDescription(p.windows[0].number, row.key, row.value);
        sampleTrack(true);
        Json windows = only("track")["windows"];
        if (row.expected.is_null()) {
            EXPECT_TRUE(windows.empty()) << row.name;
            continue;
        }
        ASSERT_EQ(windows.size(), 1u) << row.name;
        Json expected = row.expected;
        expected["id"] = row.keepsId ? p.windows[0].number : 0u;
        EXPECT_EQ(windows[0], expected) << row.name;
        EXPECT_EQ(deckwatch::knownWindowIds.size(), row.keepsId ? 1u : 0u) << row.name;
    }
}

TEST_F(WatchTest, UnusableWindowListsGiveNoWindows) {
    PowerPoint p = launchPowerPoint(1);
    deckwatch::findPowerPoint();
    struct Row {
        const char* name;
        std::function<void()> breakIt;
    };
    const std::vector<Row> rows = {
        {"the call fails", [] { sim::failWindowList(true); }},
        {"not a list", [] { sim::malformWindowList(sys::Value("windows")); }},
        {"a list holding a non-map",
         [] {
             sim::malformWindowList(sys::Value(sys::Array{sys::Dictionary{}, 5}));
         }},
    };
    for (const Row& row : rows) {
        sim::failWindowList(false);
        sim::malformWindowList(std::nullopt);
        // A good sample comes first, so that there are known ids to lose and the empty window list
        // that follows is a change and is sent.
        sampleTrack(true);
        row.breakIt();
        decktest::clearCaptured();
        sampleTrack(true);
        Json m = only("track");
        EXPECT_TRUE(m["windows"].empty()) << row.name;
        // An unusable window list says nothing about the process: PowerPoint still counts as
        // running.
        EXPECT_EQ(m["running"], true) << row.name;
        EXPECT_TRUE(deckwatch::knownWindowIds.empty()) << row.name;
    }
}

// A window whose bounds are not finite is left out, as one without bounds
// is; the rest of the sample still goes out.
TEST_F(WatchTest, NonFiniteBoundsLeaveTheWindowOut) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Row {
        const char* key;
        double value;
    };
    for (const Row& row : {Row{"X", nan}, Row{"Y", -inf}, Row{"Width", inf}, Row{"Height", nan}}) {
        freshAgent();
        PowerPoint p = launchPowerPoint(2);
        deckwatch::findPowerPoint();
        sampleTrack(true);
        // The other three values stay finite, so the one replaced below is the sole reason for
        // leaving the window out.
        sys::Dictionary bad{{"X", 0.0}, {"Y", 0.0}, {"Width", 1.0}, {"Height", 1.0}};
        bad[row.key] = row.value;
        sim::overrideDescription(p.windows[0].number, sys::kWindowBounds, sys::Value(bad));
        // A new frontmost application changes "pid", which shows that the sample goes out with
        // fresh data in spite of the bad bounds.
        std::int32_t other = launchOther();
        decktest::clearCaptured();
        sampleTrack(true);
        Json m = only("track");
        EXPECT_EQ(m["pid"], other) << row.key;
        ASSERT_EQ(m["windows"].size(), 1u) << row.key;
        EXPECT_EQ(m["windows"][0]["id"], p.windows[1].number) << row.key;
        EXPECT_EQ(deckwatch::knownWindowIds.size(), 2u) << row.key;  // still known, only not reported
    }
}

}  // namespace
