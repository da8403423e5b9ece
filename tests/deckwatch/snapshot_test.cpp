// The accessibility snapshot: its shapes, the window record, the pane and
// zoom caches and their reuse, and change detection.
#include <algorithm>

#include "common/ax.h"
#include "tests/deckwatch/fixture.h"

namespace {

using namespace watchtest;
using deckwatch::axSnapshot;
using deckwatch::sampleAx;

Json frameOf(const sim::NodeRef& node) { return deck::frameJson(*deck::frame(sim::element(node))); }

long recorded(const std::string& entry) {
    auto calls = sim::calls();
    return std::count(calls.begin(), calls.end(), entry);
}

TEST(Snapshot, Shapes) {
    freshAgent(false);
    launchPowerPoint(1);
    deckwatch::findPowerPoint();
    EXPECT_EQ(axSnapshot(), (Json{{"trusted", false}}));

    freshAgent(true);
    EXPECT_EQ(axSnapshot(), (Json{{"trusted", true}, {"windows", Json::array()}}));
}

TEST_F(WatchTest, DocumentWindowRecord) {
    PowerPoint p = launchPowerPoint(2);
    deckwatch::findPowerPoint();
    Json windows = axSnapshot()["windows"];
    ASSERT_EQ(windows.size(), 2u);
    const sim::DocWindow& w = p.windows[0];
    Json expected = {
        {"title", "Deck 1.pptx"},
        {"window", Json{{"x", 100.0}, {"y", 80.0}, {"w", 1280.0}, {"h", 800.0}}},
        {"main", true},
        {"zoom", 100},
        {"pane", frameOf(w.pane)},
        {"canvas", frameOf(w.layout)},
        {"h", frameOf(w.hbar)},
        {"v", frameOf(w.vbar)},
    };
    // Both windows are listed, in the order of "AXWindows".
    auto first = std::find_if(windows.begin(), windows.end(), [](const Json& r) { return r["title"] == "Deck 1.pptx"; });
    ASSERT_NE(first, windows.end());
    EXPECT_EQ(*first, expected);
    EXPECT_EQ(deckwatch::panes.size(), 2u);
    EXPECT_EQ(deckwatch::zoomButtons.size(), 2u);
}

TEST_F(WatchTest, OptionalKeysOfTheRecord) {
    struct Row {
        const char* name;
        sim::DocWindowSpec spec;
        std::vector<std::string> present, absent;
    };
    sim::DocWindowSpec sheet, noBars, noZoom, noPane;
    sheet.sheet = true;
    noBars.scrollBars = false;
    noZoom.zoom = std::nullopt;
    noPane.slidePane = false;
    sim::DocWindowSpec zoom125;
    zoom125.zoom = 125;
    const std::vector<Row> rows = {
        {"a sheet", sheet, {"sheet", "pane", "zoom"}, {}},
        {"no sheet: the key is absent, never false", {}, {}, {"sheet"}},
        {"no scroll bars", noBars, {"pane", "canvas"}, {"h", "v"}},
        {"no zoom control", noZoom, {"pane"}, {"zoom"}},
        {"no slide pane", noPane, {"zoom"}, {"pane", "canvas", "h", "v"}},
    };
    for (const Row& row : rows) {
        freshAgent();
        std::int32_t pid = sim::launchPowerPoint();
        sim::addDocWindow(pid, row.spec);
        deckwatch::findPowerPoint();
        Json record = axSnapshot()["windows"][0];
        for (const auto& key : row.present) EXPECT_TRUE(record.contains(key)) << row.name << ": " << key;
        for (const auto& key : row.absent) EXPECT_FALSE(record.contains(key)) << row.name << ": " << key;
        if (row.spec.sheet) {
            EXPECT_EQ(record["sheet"], true);
        }
    }
    freshAgent();
    sim::addDocWindow(sim::launchPowerPoint(), zoom125);
    deckwatch::findPowerPoint();
    EXPECT_EQ(axSnapshot()["windows"][0]["zoom"], 125);
}

TEST_F(WatchTest, WindowsWithoutTextTitleOrFrameAreLeftOut) {
    struct Row {
        const char* name;
        std::function<void(const sim::NodeRef&)> spoil;
        bool listed;
    };
    const std::vector<Row> rows = {
        {"title unreadable", [](const sim::NodeRef& w) { sim::fail(w, ppt::attrTitle, sys::axCannotComplete); }, false},
        {"title not text", [](const sim::NodeRef& w) { sim::set(w, ppt::attrTitle, 5); }, false},
        {"no title value", [](const sim::NodeRef& w) { sim::set(w, ppt::attrTitle, sys::AXValue()); }, false},
        {"no size", [](const sim::NodeRef& w) { sim::set(w, ppt::attrSize, sys::AXValue()); }, false},
        {"empty title", [](const sim::NodeRef& w) { sim::set(w, ppt::attrTitle, ""); }, true},
        {"main unreadable", [](const sim::NodeRef& w) { sim::fail(w, ppt::attrMain, sys::axCannotComplete); }, true},
    };
    for (const Row& row : rows) {
        freshAgent();
        PowerPoint p = launchPowerPoint(2);
        deckwatch::findPowerPoint();
        axSnapshot();
        auto cachedPanes = deckwatch::panes;
        row.spoil(p.windows[0].window);
        Json windows = axSnapshot()["windows"];
        EXPECT_EQ(windows.size(), row.listed ? 2u : 1u) << row.name;
        // A left-out window's cache entries are neither used nor changed.
        EXPECT_EQ(deckwatch::panes.size(), 2u) << row.name;
        for (const auto& [key, pane] : cachedPanes) EXPECT_TRUE(deckwatch::panes.at(key) == pane) << row.name;
        for (const Json& r : windows)
            if (r["title"] == "") {
                EXPECT_EQ(r["main"], true);
            }
    }
}

TEST_F(WatchTest, ApplicationElementIsMadeOnceWithTheTimeout) {
    PowerPoint p = launchPowerPoint(1);
    deckwatch::findPowerPoint();
    sim::recordCalls(true);
    deckwatch::panes[12345] = sim::element(p.windows[0].pane);  // a stale entry
    sampleAx();
    sampleAx();
    EXPECT_EQ(recorded("axCreateApplication " + std::to_string(p.pid)), 1);
    EXPECT_EQ(recorded("axSetMessagingTimeout 0.25"), 1);
    EXPECT_EQ(deckwatch::panes.count(12345), 0u);  // emptied when the element was made
}

TEST_F(WatchTest, CachedZoomControlIsReadAsItNowReads) {
    PowerPoint p = launchPowerPoint(1);
    deckwatch::findPowerPoint();
    ASSERT_EQ(axSnapshot()["windows"][0]["zoom"], 100);
    const sim::NodeRef& button = p.windows[0].zoomButton;
    struct Row {
        sys::AXValue title;
        Json zoom;  // null: no "zoom" key
    };
    for (const Row& row : {Row{"1000", 100}, Row{"Fit", nullptr}, Row{"80%", 80}, Row{"7", nullptr}, Row{5, nullptr}}) {
        sim::set(button, ppt::attrTitle, row.title);
        Json record = axSnapshot()["windows"][0];
        EXPECT_EQ(record.contains("zoom") ? record["zoom"] : Json(nullptr), row.zoom);
        EXPECT_TRUE(deckwatch::zoomButtons.begin()->second == sim::element(button));  // still cached
    }
}

TEST_F(WatchTest, LostCachedElementsAreSearchedAgainAtOnce) {
    PowerPoint p = launchPowerPoint(1);
    deckwatch::findPowerPoint();
    axSnapshot();
    const sim::DocWindow& w = p.windows[0];

    // The zoom control goes; another appears where the search finds it.
    sim::destroy(w.zoomButton);
    sim::NodeRef replacement = sim::add(w.window, ppt::roleButton, {{ppt::attrTitle, "60%"}});
    // The pane goes; a new one takes its place.
    sim::NodeRef holder = sim::parentOf(w.pane);
    sim::destroy(w.pane);
    sim::NodeRef pane = sim::add(holder, ppt::roleScrollArea);
    sim::setFrame(pane, {{110, 200}, {900, 500}});
    sim::NodeRef layout = sim::add(pane, ppt::roleLayoutArea, {{ppt::attrDescription, "Slide Editor Pane"}});
    sim::setFrame(layout, {{200, 220}, {700, 400}});

    Json record = axSnapshot()["windows"][0];
    EXPECT_EQ(record["zoom"], 60);
    EXPECT_EQ(record["pane"], frameOf(pane));
    EXPECT_EQ(record["canvas"], frameOf(layout));
    EXPECT_FALSE(record.contains("h"));
    EXPECT_TRUE(deckwatch::zoomButtons.begin()->second == sim::element(replacement));
    EXPECT_TRUE(deckwatch::panes.begin()->second == sim::element(pane));

    // Nothing left to find: the entries go too.
    sim::destroy(replacement);
    sim::destroy(pane);
    record = axSnapshot()["windows"][0];
    EXPECT_FALSE(record.contains("zoom"));
    EXPECT_FALSE(record.contains("pane"));
    EXPECT_TRUE(deckwatch::panes.empty());
    EXPECT_TRUE(deckwatch::zoomButtons.empty());
}

TEST_F(WatchTest, PaneWhoseLayoutAreaHasNoFrame) {
    PowerPoint p = launchPowerPoint(1);
    deckwatch::findPowerPoint();
    sim::set(p.windows[0].layout, ppt::attrPosition, sys::AXValue());
    Json record = axSnapshot()["windows"][0];
    for (const char* key : {"pane", "canvas", "h", "v"}) EXPECT_FALSE(record.contains(key)) << key;
    EXPECT_TRUE(deckwatch::panes.begin()->second == sim::element(p.windows[0].pane));  // cached all the same
}

TEST_F(WatchTest, WarmSnapshotsDoNotSearch) {
    launchPowerPoint(2);
    deckwatch::findPowerPoint();
    axSnapshot();
    sim::resetReadCounts();
    axSnapshot();
    EXPECT_EQ(sim::readCount(ppt::attrDescription), 0);  // only the pane search reads descriptions
}

TEST_F(WatchTest, AxSendsOnlyChanges) {
    PowerPoint p = launchPowerPoint(1);
    deckwatch::findPowerPoint();
    sampleAx();
    step(0.5);
    sampleAx();
    auto all = sent("ax");
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]["t"], "ax");
    EXPECT_DOUBLE_EQ(all[0]["at"].get<double>(), sim::startTime * 1000.0);

    sim::setZoom(p.windows[0], 150);
    sampleAx();
    ASSERT_EQ(sent("ax").size(), 2u);
    EXPECT_EQ(sent("ax")[1]["windows"][0]["zoom"], 150);
    EXPECT_DOUBLE_EQ(sent("ax")[1]["at"].get<double>(), (sim::startTime + 0.5) * 1000.0);
}

TEST(Snapshot, UntrustedSendsOneMessage) {
    freshAgent(false);
    launchPowerPoint(1);
    deckwatch::findPowerPoint();
    for (int i = 0; i < 3; ++i) sampleAx();
    Json m = only("ax");
    EXPECT_EQ(m["trusted"], false);
    EXPECT_EQ(m.size(), 3u);  // "t", "trusted", "at"
}

TEST_F(WatchTest, BusyPowerPointIsGivenUpOnAfterTheTimeout) {
    PowerPoint p = launchPowerPoint(2);
    deckwatch::findPowerPoint();
    sim::setDelay(p.pid, 5.0);
    sys::Time before = sim::now();
    Json snapshot = axSnapshot();
    EXPECT_EQ(snapshot, (Json{{"trusted", true}, {"windows", Json::array()}}));
    EXPECT_NEAR(sim::now() - before, 0.25, 1e-9);  // one read, given up on
}

TEST_F(WatchTest, WindowListThatIsNotAListOfElements) {
    PowerPoint p = launchPowerPoint(1);
    deckwatch::findPowerPoint();
    sim::set(sim::appNode(p.pid), ppt::attrWindows, sys::AXList{sim::element(p.windows[0].window), "x"});
    EXPECT_TRUE(axSnapshot()["windows"].empty());
}

}  // namespace
