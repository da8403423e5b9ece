// The accessibility snapshot: its shapes, the window record, the pane and
// zoom caches and their reuse, and change detection.
#include <algorithm>
#include <functional>
#include <iterator>

#include "common/ax.h"
#include "tests/deckwatch/fixture.h"

namespace {

using namespace watchtest;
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
        {"id", w.number},
        {"title", "Deck 1.pptx"},
        {"window", Json{{"x", 100.0}, {"y", 80.0}, {"w", 1280.0}, {"h", 800.0}}},
        {"main", true},
        {"zoom", 100},
        {"pane", frameOf(w.pane)},
        {"canvas", frameOf(w.layout)},
        {"h", frameOf(w.hbar)},
        {"v", frameOf(w.vbar)},
    };
    // Both windows are listed.
    auto first = std::find_if(windows.begin(), windows.end(),
                              [](const Json& r) { return r["title"] == "Deck 1.pptx"; });
    ASSERT_NE(first, windows.end());
    EXPECT_EQ(*first, expected);
    EXPECT_EQ(watchtest::cachedPanes().size(), 2u);
    EXPECT_EQ(watchtest::cachedZooms().size(), 2u);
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
        auto cachedPanes = watchtest::cachedPanes();
        row.spoil(p.windows[0].window);
        Json windows = axSnapshot()["windows"];
        EXPECT_EQ(windows.size(), row.listed ? 2u : 1u) << row.name;
        // A left-out window's cache entries are neither used nor changed.
        EXPECT_EQ(watchtest::cachedPanes().size(), 2u) << row.name;
        for (const auto& [key, pane] : cachedPanes) EXPECT_TRUE(watchtest::cachedPanes().at(key) == pane) << row.name;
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
    deckwatch::watched[12345].pane = sim::element(p.windows[0].pane);  // a stale entry
    sampleAx();
    sampleAx();
    EXPECT_EQ(recorded("axCreateApplication " + std::to_string(p.pid)), 1);
    EXPECT_EQ(recorded("axSetMessagingTimeout 0.25"), 1);
    EXPECT_EQ(watchtest::cachedPanes().count(12345), 0u);  // emptied when the element was made
}

// Only a title that ends in "%" gives a zoom. A cached control whose title
// gives none is dropped, so that the next snapshot searches again.
TEST_F(WatchTest, ZoomIsReadOnlyFromATitleEndingInPercent) {
    PowerPoint p = launchPowerPoint(1);
    deckwatch::findPowerPoint();
    const sim::NodeRef& button = p.windows[0].zoomButton;
    struct Row {
        sys::AXValue title;
        Json zoom;  // null: no "zoom" key, and the control is no longer cached
    };
    for (const Row& row : {Row{"1000", nullptr}, Row{"Fit", nullptr}, Row{"80%", 80}, Row{"7", nullptr},
                           Row{5, nullptr}, Row{"Fit%", nullptr}, Row{"%", nullptr}, Row{"", nullptr}}) {
        sim::set(button, ppt::attrTitle, "100%");
        ASSERT_EQ(axSnapshot()["windows"][0]["zoom"], 100);
        ASSERT_EQ(watchtest::cachedZooms().size(), 1u);
        sim::set(button, ppt::attrTitle, row.title);
        Json record = axSnapshot()["windows"][0];
        EXPECT_EQ(record.contains("zoom") ? record["zoom"] : Json(nullptr), row.zoom) << row.zoom;
        EXPECT_EQ(watchtest::cachedZooms().size(), row.zoom.is_null() ? 0u : 1u) << row.zoom;
    }

    // The search comes at the next snapshot, and finds the control that now
    // shows the zoom.
    sim::set(button, ppt::attrTitle, "100%");
    axSnapshot();
    sim::add(p.windows[0].window, ppt::roleButton, {{ppt::attrTitle, "60%"}});
    sim::set(button, ppt::attrTitle, "1000");
    EXPECT_FALSE(axSnapshot()["windows"][0].contains("zoom"));
    EXPECT_EQ(axSnapshot()["windows"][0]["zoom"], 60);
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
    EXPECT_TRUE(watchtest::cachedZooms().begin()->second == sim::element(replacement));
    EXPECT_TRUE(watchtest::cachedPanes().begin()->second == sim::element(pane));

    // Nothing left to find: the entries go too.
    sim::destroy(replacement);
    sim::destroy(pane);
    record = axSnapshot()["windows"][0];
    EXPECT_FALSE(record.contains("zoom"));
    EXPECT_FALSE(record.contains("pane"));
    EXPECT_TRUE(watchtest::cachedPanes().empty());
    EXPECT_TRUE(watchtest::cachedZooms().empty());
}

TEST_F(WatchTest, PaneWhoseLayoutAreaHasNoFrame) {
    PowerPoint p = launchPowerPoint(1);
    deckwatch::findPowerPoint();
    sim::set(p.windows[0].layout, ppt::attrPosition, sys::AXValue());
    Json record = axSnapshot()["windows"][0];
    for (const char* key : {"pane", "canvas", "h", "v"}) EXPECT_FALSE(record.contains(key)) << key;
    EXPECT_TRUE(watchtest::cachedPanes().begin()->second == sim::element(p.windows[0].pane));  // cached all the same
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

// Samples are compared as values before anything is written: each change
// that alters the line sends one, a repeat sends none, and a frame at -0.0
// is a change, as its text is.
TEST(Snapshot, EachChangeOfTheLineSendsOneAndARepeatNone) {
    struct Row {
        const char* name;
        std::function<void(const PowerPoint&)> change;
        std::function<void(const PowerPoint&)> before = [](const PowerPoint&) {};  // the world before the first sample
    };
    const Row rows[] = {
        {"title", [](const PowerPoint& p) { sim::setTitle(p.windows[0], "Other.pptx"); }},
        {"frame",
         [](const PowerPoint& p) {
             sim::setFrame(p.windows[0].window, {{101, 80}, {1280, 800}});
         }},
        {"frame at -0.0",
         [](const PowerPoint& p) {
             sim::setFrame(p.windows[0].window, {{-0.0, 80}, {1280, 800}});
         },
         [](const PowerPoint& p) {
             sim::setFrame(p.windows[0].window, {{0.0, 80}, {1280, 800}});
         }},
        {"main", [](const PowerPoint& p) { sim::makeMain(p.windows[1]); }},
        {"sheet", [](const PowerPoint& p) { sim::openSheet(p.windows[0]); }},
        {"zoom", [](const PowerPoint& p) { sim::setZoom(p.windows[0], 150); }},
        {"canvas", [](const PowerPoint& p) { sim::scrollSlide(p.windows[0], 0, 20); }},
        {"scroll bar", [](const PowerPoint& p) { sim::destroy(p.windows[0].hbar); }},
        {"pane", [](const PowerPoint& p) { sim::destroy(p.windows[0].layout); }},
        {"order", [](const PowerPoint& p) { sim::orderFront(p.windows[0].number); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        freshAgent();
        PowerPoint p = launchPowerPoint(2);
        row.before(p);
        deckwatch::findPowerPoint();
        deckwatch::sampleTrack(true);
        sampleAx();
        ASSERT_EQ(sent("ax").size(), 1u);
        row.change(p);
        deckwatch::sampleTrack(true);
        sampleAx();
        sampleAx();
        ASSERT_EQ(sent("ax").size(), 2u);
        EXPECT_NE(decktest::untimed(sent("ax")[0]).dump(), decktest::untimed(sent("ax")[1]).dump());
        EXPECT_EQ(sent("ax")[1]["windows"].dump(), axSnapshot()["windows"].dump());
    }
}

// A sample that cannot be written (a title that is not UTF-8) sends
// nothing and is not remembered: the next one is compared with the last
// line sent.
TEST(Snapshot, AnUnwritableSampleIsNotRemembered) {
    freshAgent();
    PowerPoint p = launchPowerPoint(1);
    deckwatch::findPowerPoint();
    sampleAx();
    sim::setTitle(p.windows[0], "Bad \xFF.pptx");
    sampleAx();
    EXPECT_EQ(sent("ax").size(), 1u);
    sim::setTitle(p.windows[0], "Deck 1.pptx");
    sampleAx();
    EXPECT_EQ(sent("ax").size(), 1u);  // the same as the last line sent
    sim::setTitle(p.windows[0], "Deck 2.pptx");
    sampleAx();
    ASSERT_EQ(sent("ax").size(), 2u);
    EXPECT_EQ(sent("ax")[1]["windows"][0]["title"], "Deck 2.pptx");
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
    EXPECT_TRUE(snapshot.is_null());               // no snapshot rather than one without windows
    EXPECT_NEAR(sim::now() - before, 0.25, 1e-9);  // one read, given up on
}

TEST_F(WatchTest, WindowListThatIsNotAListOfElements) {
    PowerPoint p = launchPowerPoint(1);
    deckwatch::findPowerPoint();
    sim::set(sim::appNode(p.pid), ppt::attrWindows, sys::AXList{sim::element(p.windows[0].window), "x"});
    EXPECT_TRUE(axSnapshot().is_null());
}

// A window list that cannot be read says nothing about PowerPoint's
// windows: no snapshot goes out, the last one sent stands, and the caches
// stay as they were. Once PowerPoint answers, only a change is sent.
TEST_F(WatchTest, UnreadableWindowListSendsNothingAndTheLastSnapshotStands) {
    struct Row {
        const char* name;
        std::function<void(const PowerPoint&)> breakIt;
    };
    auto failWith = [](int code) {
        return [code](const PowerPoint& p) { sim::fail(sim::appNode(p.pid), ppt::attrWindows, code); };
    };
    const std::vector<Row> rows = {
        {"PowerPoint does not answer", [](const PowerPoint& p) { sim::setDelay(p.pid, 5.0); }},
        {"cannot complete", failWith(sys::axCannotComplete)},
        {"failure", failWith(sys::axFailure)},
        {"invalid element", failWith(sys::axInvalidUIElement)},
        {"not a list", [](const PowerPoint& p) { sim::set(sim::appNode(p.pid), ppt::attrWindows, 3); }},
        {"an item that is not an element",
         [](const PowerPoint& p) {
             sim::set(sim::appNode(p.pid), ppt::attrWindows, sys::AXList{sim::element(p.windows[0].window), "x"});
         }},
    };
    for (const Row& row : rows) {
        freshAgent();
        PowerPoint p = launchPowerPoint(2);
        deckwatch::findPowerPoint();
        sampleAx();
        const Json before = lastSent();
        const auto cachedPanes = watchtest::cachedPanes();
        const auto cachedZooms = watchtest::cachedZooms();
        row.breakIt(p);
        for (int i = 0; i < 3; ++i) sampleAx();
        EXPECT_EQ(sent("ax").size(), 1u) << row.name;
        EXPECT_EQ(lastSent(), before) << row.name;
        EXPECT_EQ(watchtest::cachedPanes(), cachedPanes) << row.name;
        EXPECT_EQ(watchtest::cachedZooms(), cachedZooms) << row.name;

        sim::setDelay(p.pid, 0);
        sim::fail(sim::appNode(p.pid), ppt::attrWindows, 0);
        sim::set(sim::appNode(p.pid), ppt::attrWindows, sys::AXValue());
        sampleAx();
        EXPECT_EQ(sent("ax").size(), 1u) << row.name;  // nothing changed meanwhile
        sim::setZoom(p.windows[1], 150);
        sampleAx();
        ASSERT_EQ(sent("ax").size(), 2u) << row.name;
        EXPECT_EQ(sent("ax")[1]["windows"].size(), 2u) << row.name;
    }
}

TEST(OnceMode, NoLineWhilePowerPointDoesNotAnswer) {
    freshAgent();
    PowerPoint p = launchPowerPoint(1);
    sim::setDelay(p.pid, 5.0);
    int status = -1;
    try {
        deckwatch::runOnce();
    } catch (const sim::Exit& e) {
        status = e.status;
    }
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(decktest::capturedLines().empty());
}

// The caches hold the windows PowerPoint still has: a closed window's
// entries go with the first snapshot that reads the list without it.
TEST_F(WatchTest, CacheEntriesOfClosedWindowsGo) {
    PowerPoint p = launchPowerPoint(3);
    deckwatch::findPowerPoint();
    axSnapshot();
    ASSERT_EQ(watchtest::cachedPanes().size(), 3u);
    ASSERT_EQ(watchtest::cachedZooms().size(), 3u);
    auto key = [](const sim::DocWindow& w) { return static_cast<std::int64_t>(sys::axHash(sim::element(w.window))); };

    sim::closeDocWindow(p.windows[1]);
    EXPECT_EQ(axSnapshot()["windows"].size(), 2u);
    for (const auto& cache : {watchtest::cachedPanes(), watchtest::cachedZooms()}) {
        EXPECT_EQ(cache.size(), 2u);
        EXPECT_EQ(cache.count(key(p.windows[0])), 1u);
        EXPECT_EQ(cache.count(key(p.windows[1])), 0u);
        EXPECT_EQ(cache.count(key(p.windows[2])), 1u);
    }

    sim::closeDocWindow(p.windows[0]);
    sim::closeDocWindow(p.windows[2]);
    EXPECT_TRUE(axSnapshot()["windows"].empty());
    EXPECT_TRUE(watchtest::cachedPanes().empty());
    EXPECT_TRUE(watchtest::cachedZooms().empty());
}

// A sample stops reading once its budget of a second is spent: against a
// PowerPoint that answers each read just before the time-out it ends within
// two more time-outs (a read under way, the second half of a frame), sends
// nothing and leaves the last snapshot and the caches as they were.
TEST_F(WatchTest, ASlowPowerPointHoldsASampleNoLongerThanItsBudget) {
    const double budget = 1.0, timeout = 0.25, slowRead = timeout - 0.0001;
    for (bool cold : {true, false}) {
        freshAgent();
        PowerPoint p = launchPowerPoint(2);
        deckwatch::findPowerPoint();
        if (!cold) sampleAx();
        const std::size_t sentBefore = sent("ax").size();
        const Json before = lastSent();
        const auto cachedPanes = watchtest::cachedPanes();
        const auto cachedZooms = watchtest::cachedZooms();

        sim::setDelay(p.pid, slowRead);
        for (int i = 0; i < 3; ++i) {
            const sys::Time start = sim::now();
            sampleAx();
            EXPECT_GE(sim::now() - start, budget) << (cold ? "cold" : "warm");
            EXPECT_LE(sim::now() - start, budget + 2 * timeout) << (cold ? "cold" : "warm");
        }
        EXPECT_EQ(sent("ax").size(), sentBefore) << (cold ? "cold" : "warm");
        EXPECT_EQ(lastSent(), before);
        EXPECT_EQ(watchtest::cachedPanes(), cachedPanes);
        EXPECT_EQ(watchtest::cachedZooms(), cachedZooms);

        // Answering quickly again, PowerPoint gets its full snapshot (once).
        sim::setDelay(p.pid, 0);
        sampleAx();
        EXPECT_EQ(sent("ax").size(), 1u);
        EXPECT_EQ(sent("ax").back()["windows"].size(), 2u);
    }
}

// What a cut sample found before its budget ran out stays found: against a
// PowerPoint too slow for one cold sample of its windows, each sample
// searches further, until one reports them all.
TEST_F(WatchTest, ColdSamplesOfASlowPowerPointFillTheCachesUntilOneReports) {
    PowerPoint p = launchPowerPoint(3);
    deckwatch::findPowerPoint();
    sim::setDelay(p.pid, 0.02);  // a cold sample of three windows reads for over 2 s
    int samples = 0;
    while (sent("ax").empty() && samples < 10) {
        const sys::Time start = sim::now();
        sampleAx();
        EXPECT_LE(sim::now() - start, 1.0 + 2 * 0.02);
        ++samples;
    }
    EXPECT_GT(samples, 1);
    ASSERT_EQ(sent("ax").size(), 1u);
    sim::setDelay(p.pid, 0);
    deckwatch::resetState();
    deckwatch::findPowerPoint();
    EXPECT_EQ(sent("ax")[0]["windows"], axSnapshot()["windows"]);  // as a quick PowerPoint gives it
}

// The agent against a PowerPoint that answers each read just before the
// time-out, from start-up on, while a window is dragged: start-up is not
// held for the cold snapshot, window samples and heartbeats go on between
// the bounded accessibility samples, no snapshot goes out, and the first
// goes out soon after PowerPoint answers quickly again.
TEST_F(WatchTest, ASlowPowerPointDoesNotHoldTheAgent) {
    const double timeout = 0.25, slowRead = timeout - 0.0001, sampleBound = 1.0 + 2 * timeout;
    PowerPoint p = launchPowerPoint(1);
    sim::runPending();
    sim::setDelay(p.pid, slowRead);
    const sys::Time start = sim::now();
    startAgent();
    // The observer's registrations, each a request, the window list and the
    // window's own registrations, and one bounded sample.
    const std::size_t requests = std::size(ppt::applicationNotifications) + 1 + std::size(ppt::windowNotifications);
    EXPECT_LE(sim::now() - start, static_cast<double>(requests) * slowRead + sampleBound);
    std::vector<sys::Time> beats = {sim::now()};  // the heartbeat starts

    const std::uint32_t number = p.windows[0].number;
    const sys::Time dragFrom = sim::now() + 1;
    sim::at(dragFrom, [] { sim::press(); });
    for (int i = 0; i < 250; ++i)
        sim::at(dragFrom + 0.02 * i, [number, i] {
            sim::drag({300.0 + i, 100});
            sim::moveWindow(number, {100.0 + i, 80});
        });
    sim::at(dragFrom + 5, [] { sim::release(); });
    const std::size_t queriesBefore = sim::trustQueryTimes().size();
    step(7);

    std::vector<double> xs;
    for (const Json& m : sent("track"))
        if (m["windows"].size() == 1) xs.push_back(m["windows"][0]["x"].get<double>());
    EXPECT_GE(std::count_if(xs.begin(), xs.end(), [](double x) { return x > 100; }), 3);
    EXPECT_TRUE(sent("ax").empty());
    std::vector<sys::Time> queries = sim::trustQueryTimes();
    beats.insert(beats.end(), queries.begin() + static_cast<long>(queriesBefore), queries.end());
    ASSERT_GE(beats.size(), 3u);
    for (std::size_t i = 1; i < beats.size(); ++i) EXPECT_LE(beats[i] - beats[i - 1], 1.0 + 2 * sampleBound) << i;

    sim::setDelay(p.pid, 0);
    step(1 + sampleBound);
    ASSERT_EQ(sent("ax").size(), 1u);
    EXPECT_EQ(sent("ax")[0]["windows"].size(), 1u);
}

}  // namespace

// A window without a slide pane is searched once; the miss stands until the
// window's children or its size change, PowerPoint is relaunched, or the
// heartbeat's second passes.
TEST_F(WatchTest, AWindowWithoutAPaneIsSearchedAgainOnlyWhenItChanges) {
    const std::int32_t ppt = sim::launchPowerPoint();
    sim::DocWindowSpec spec = docSpec(0);
    spec.slidePane = false;
    sim::DocWindow doc = sim::addDocWindow(ppt, spec);
    sim::setFrontmost(ppt);
    deckwatch::findPowerPoint();
    // Role reads of a snapshot: one per child of the window (the sheet
    // check) and, in a search, one per element it visits.
    auto roleReads = [] {
        sim::resetReadCounts();
        Json record = axSnapshot()["windows"][0];
        EXPECT_FALSE(record.contains("pane"));
        return sim::readCount(ppt::attrRole);
    };
    const long cold = roleReads(), warm = roleReads();
    ASSERT_GT(cold, warm + 5);
    auto searched = [&] { return roleReads() > warm + 2; };
    EXPECT_FALSE(searched());
    step(0.5);
    EXPECT_FALSE(searched());

    sim::resizeWindow(doc.number, {1300, 820});
    EXPECT_TRUE(searched());
    EXPECT_FALSE(searched());

    sim::openSheet(doc);  // a new child of the window
    EXPECT_TRUE(searched());
    EXPECT_FALSE(searched());

    step(1.0);
    EXPECT_TRUE(searched());
    EXPECT_FALSE(searched());

    // A pane that then appears where the window's children show it is found
    // at once.
    sim::NodeRef pane = sim::add(doc.window, ppt::roleScrollArea);
    sim::setFrame(pane, {{110, 200}, {900, 500}});
    sim::NodeRef layout = sim::add(pane, ppt::roleLayoutArea, {{ppt::attrDescription, "Slide Editor Pane"}});
    sim::setFrame(layout, {{200, 220}, {700, 400}});
    EXPECT_EQ(axSnapshot()["windows"][0]["canvas"], frameOf(layout));
    EXPECT_TRUE(watchtest::paneMisses() == 0);
}

TEST_F(WatchTest, PaneMissesGoWithTheirWindowsAndWithPowerPoint) {
    const std::int32_t ppt = sim::launchPowerPoint();
    sim::DocWindowSpec spec = docSpec(0);
    spec.slidePane = false;
    sim::DocWindow first = sim::addDocWindow(ppt, spec);
    sim::addDocWindow(ppt, spec);
    sim::setFrontmost(ppt);
    deckwatch::findPowerPoint();
    axSnapshot();
    EXPECT_EQ(watchtest::paneMisses(), 2u);
    sim::closeDocWindow(first);
    axSnapshot();
    EXPECT_EQ(watchtest::paneMisses(), 1u);
    sim::quit(ppt);
    deckwatch::findPowerPoint();
    EXPECT_TRUE(watchtest::paneMisses() == 0);
}
