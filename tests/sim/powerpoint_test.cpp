// PowerPoint's document windows in the simulated desktop: the tree the
// programs search, and world changes that reach every view at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/ax.h"
#include "platform/accessibility.h"
#include "platform/sim/powerpoint/comments.h"
#include "platform/sim/sim.h"
#include "platform/windowserver.h"
#include "platform/workspace.h"

namespace {

// A role that is missing or not text comes back as an empty string, so callers can compare it with
// a role name without a null check first.
std::string roleOf(const sim::NodeRef& n) {
    auto v = sim::valueOf(n, "AXRole");
    return v.text() ? *v.text() : "";
}

// The roles from the window (exclusive) down to the node (inclusive).
std::vector<std::string> path(const sim::NodeRef& window, sim::NodeRef node) {
    std::vector<std::string> roles;
    // The climb meets the innermost role first, so each one goes in at the front and the list
    // reads from the top down: back() is the node's own role and size() its depth below the
    // window. If the climb passes the root without meeting the window, node ends null and the
    // check below fails.
    for (; node && node != window; node = sim::parentOf(node)) roles.insert(roles.begin(), roleOf(node));
    EXPECT_TRUE(node) << "not below the window";
    return roles;
}

// The node itself counts, so a leaf gives 1 and an application's total includes the application
// node.
int count(const sim::NodeRef& n) {
    int total = 1;
    for (auto& c : sim::childrenOf(n)) total += count(c);
    return total;
}

// The observer takes a plain function, which cannot capture the fixture, so the names collect at
// file level. They outlive a single test, which is why SetUp clears them.
std::vector<std::string> delivered;
void remember(sys::AXObserverRef*, const sys::AXElement&, const std::string& name, void*) { delivered.push_back(name); }

struct PowerPoint : ::testing::Test {
    std::int32_t pid = 0;
    sys::AXObserver observer;
    void SetUp() override {
        sim::reset();
        delivered.clear();
        pid = sim::launchPowerPoint();
        ASSERT_EQ(sys::axObserverCreate(pid, remember, observer), 0);
        // Registering on the application element covers windows and controls that do not exist
        // yet. Only these names are asked for, so the exact lists compared with drain() depend on
        // this set: adding a name here can lengthen them.
        for (auto n : {"AXWindowMoved", "AXWindowResized", "AXWindowCreated", "AXUIElementDestroyed", "AXSheetCreated",
                       "AXTitleChanged", "AXValueChanged"})
            sys::axObserverAddNotification(observer, sys::axCreateApplication(pid), n, nullptr);
        // Notifications arrive through the run loop, so the observer's source has to be on it
        // before drain() can collect any.
        sys::runLoopAddSource(sys::axObserverGetRunLoopSource(observer), sys::RunLoopMode::defaultMode);
    }
    // Runs what is already due, then hands over the names and empties the store, so each call
    // returns only what was posted since the last one, in order of delivery.
    std::vector<std::string> drain() {
        sim::runPending();
        auto out = delivered;
        delivered.clear();
        return out;
    }
};

using Strings = std::vector<std::string>;

TEST_F(PowerPoint, TheDocumentWindowHoldsWhatTheSearchesLookFor) {
    auto doc = sim::addDocWindow(pid, {});
    EXPECT_EQ(drain(), (Strings{"AXWindowCreated"}));
    EXPECT_EQ(sys::processIdentifier(sys::runningApplicationsWithBundleIdentifier("com.microsoft.Powerpoint").at(0)),
              pid);

    // The slide pane: a scroll area reached through split groups and groups
    // only, whose first layout area describes itself as the slide editor.
    auto panePath = path(doc.window, doc.pane);
    // The pane's own role is in the path, so seven entries mean at most six containers above it.
    ASSERT_LE(panePath.size(), 7u);
    // Stops before the last entry, which is the pane itself and is checked separately. Written as
    // i + 1 < size() because size() - 1 would wrap around on an empty path.
    for (std::size_t i = 0; i + 1 < panePath.size(); ++i)
        EXPECT_TRUE(panePath[i] == "AXGroup" || panePath[i] == "AXSplitGroup") << panePath[i];
    EXPECT_EQ(panePath.back(), "AXScrollArea");
    sim::NodeRef firstLayout;
    for (auto& c : sim::childrenOf(doc.pane))
        if (!firstLayout && roleOf(c) == "AXLayoutArea") firstLayout = c;
    EXPECT_EQ(firstLayout, doc.layout);
    // rfind with position 0 can match only at the start, so this is a prefix test: the description
    // may go on after these words.
    EXPECT_EQ(sim::valueOf(doc.layout, "AXDescription").text()->rfind("Slide Editor Pane", 0), 0u);
    auto pane = sim::element(doc.pane);
    // The bars are read as attributes of the pane, not found among its children, and each must
    // lead to the same element as the node the builder returned.
    for (auto [bar, node] :
         {std::pair{"AXHorizontalScrollBar", doc.hbar}, std::pair{"AXVerticalScrollBar", doc.vbar}}) {
        auto v = deck::attr(pane, bar);
        ASSERT_TRUE(v.element()) << bar;
        EXPECT_TRUE(sys::axEqual(*v.element(), sim::element(node)));
        EXPECT_TRUE(deck::frame(*v.element()));
    }
    auto p = *deck::frame(pane), c = *deck::frame(sim::element(doc.layout));
    EXPECT_GT(p.w * p.h, 0);
    EXPECT_GT(c.w * c.h, 0);

    // The zoom button: within four levels, never inside a tab or split group;
    // the ribbon's percentage sits inside its tab group.
    auto zoomPath = path(doc.window, doc.zoomButton);
    EXPECT_LE(zoomPath.size(), 4u);
    for (auto& r : zoomPath) EXPECT_TRUE(r != "AXTabGroup" && r != "AXSplitGroup");
    EXPECT_EQ(*sim::valueOf(doc.zoomButton, "AXTitle").text(), "100%");
    EXPECT_EQ(roleOf(doc.ribbon), "AXTabGroup");
    bool decoy = false;
    std::vector<sim::NodeRef> todo{doc.ribbon};
    // Walks the whole ribbon with an explicit stack. The flag is or-ed with its old value, so a
    // later node cannot clear a match.
    while (!todo.empty()) {
        auto n = todo.back();
        todo.pop_back();
        auto t = sim::valueOf(n, "AXTitle");
        decoy = decoy || (roleOf(n) == "AXButton" && t.text() && *t.text() == "150%");
        for (auto& k : sim::childrenOf(n)) todo.push_back(k);
    }
    EXPECT_TRUE(decoy);

    // The Comments toggle within seven levels; the content group in the window.
    EXPECT_LE(path(doc.window, doc.toggle).size(), 7u);
    EXPECT_EQ(roleOf(doc.toggle), "AXCheckBox");
    EXPECT_EQ(*sim::valueOf(doc.toggle, "AXTitle").text(), "Comments");
    EXPECT_FALSE(path(doc.window, doc.content).empty());
    EXPECT_TRUE(*deck::attr(sim::element(doc.window), "AXMain").boolean());
}

TEST_F(PowerPoint, BuilderOptionsLeaveOutTheirParts) {
    sim::DocWindowSpec spec;
    // An empty zoom means no zoom button at all, which differs from a button showing some default
    // percentage.
    spec.zoom.reset();
    spec.scrollBars = false;
    spec.ribbonDecoy = false;
    spec.comments = false;
    spec.sheet = true;
    auto doc = sim::addDocWindow(pid, spec);
    // Parts that were left out are null handles, so one check over all five fails as soon as any
    // of them was built.
    EXPECT_FALSE(doc.zoomButton || doc.hbar || doc.vbar || doc.ribbon || doc.toggle);
    ASSERT_TRUE(doc.pane);
    sys::AXValue v;
    // Asks for the error code itself: without scroll bars the pane must report the attribute as
    // unsupported, not merely return an empty value.
    EXPECT_EQ(sys::axCopyAttributeValue(sim::element(doc.pane), "AXHorizontalScrollBar", v),
              sys::axAttributeUnsupported);
    int sheets = 0;
    for (auto& c : deck::children(sim::element(doc.window))) sheets += deck::role(c) == "AXSheet";
    EXPECT_EQ(sheets, 1);
    spec.slidePane = false;
    EXPECT_FALSE(sim::addDocWindow(pid, spec).pane);
}

TEST_F(PowerPoint, AskedForATwoWindowAppHasARealisticTreeSize) {
    sim::DocWindowSpec spec;
    spec.ribbonButtons = 120;
    sim::addDocWindow(pid, spec);
    sim::addDocWindow(pid, spec);
    // Two ribbons of 120 buttons give 240 nodes; the remaining 60 or more must come from the rest
    // of the two windows and the application node.
    EXPECT_GE(count(sim::appNode(pid)), 300);
    sim::reset();
    pid = sim::launchPowerPoint();
    sim::addDocWindow(pid, {});
    EXPECT_LE(count(sim::appNode(pid)), 80);  // the default stays small
}

TEST_F(PowerPoint, MovingAWindowMovesItsBoundsItsFramesAndPosts) {
    auto doc = sim::addDocWindow(pid, {});
    sim::addComments(doc, {});
    // Throws away the posts from building the window and its comments, so that the later lists
    // hold only what the move and the resize cause.
    drain();
    auto paneBefore = *deck::frame(sim::element(doc.pane));
    sim::moveWindow(doc.number, {150, 100});
    auto list = sys::windowListCopyWindowInfo(17, 0);
    auto& bounds = *list->array()->at(0).dictionary()->at(sys::kWindowBounds).dictionary();
    EXPECT_EQ(*bounds.at("X").real(), 150);
    EXPECT_EQ(*bounds.at("Y").real(), 100);
    EXPECT_EQ(*deck::frame(sim::element(doc.window)), (deck::Frame{150, 100, 1280, 800}));
    auto pane = *deck::frame(sim::element(doc.pane));
    // The differences follow from the window's starting corner: going from (100, 80) to (150, 100)
    // shifts everything inside by 50 and 20, while sizes stay as they were.
    EXPECT_EQ(pane.x - paneBefore.x, 50);
    EXPECT_EQ(pane.y - paneBefore.y, 20);
    EXPECT_EQ(pane.w, paneBefore.w);
    EXPECT_EQ(drain(), (Strings{"AXWindowMoved"}));

    sim::resizeWindow(doc.number, {1000, 700});
    EXPECT_EQ(*deck::frame(sim::element(doc.window)), (deck::Frame{150, 100, 1000, 700}));
    auto grown = *deck::frame(sim::element(doc.pane));
    // Despite the variable's name the pane shrinks here. The window goes from 1280 by 800 to 1000
    // by 700, and the pane takes the whole loss of 280 in width and 100 in height.
    EXPECT_EQ(grown.w, pane.w - 280);
    EXPECT_EQ(grown.h, pane.h - 100);
    EXPECT_EQ(drain(), (Strings{"AXWindowResized"}));
}

TEST_F(PowerPoint, ZoomTitleSheetsAndClosingChangeTheTreeAndPost) {
    auto doc = sim::addDocWindow(pid, {});
    drain();
    // Measured at the default zoom of 100%, so that setting 125 must make the slide 1.25 times as
    // wide.
    auto canvas = *deck::frame(sim::element(doc.layout));
    sim::setZoom(doc, 125);
    EXPECT_EQ(*deck::attr(sim::element(doc.zoomButton), "AXTitle").text(), "125%");
    EXPECT_DOUBLE_EQ(deck::frame(sim::element(doc.layout))->w, canvas.w * 1.25);
    sim::setTitle(doc, "Renamed.pptx");
    EXPECT_EQ(*deck::attr(sim::element(doc.window), "AXTitle").text(), "Renamed.pptx");
    sim::openSheet(doc);
    // Reads the children afresh on each call, so the same lambda shows the sheet both present and
    // gone.
    auto sheetCount = [&] {
        int n = 0;
        for (auto& c : deck::children(sim::element(doc.window))) n += deck::role(c) == "AXSheet";
        return n;
    };
    EXPECT_EQ(sheetCount(), 1);
    sim::closeSheet(doc);
    EXPECT_EQ(sheetCount(), 0);
    // Nothing was drained since the window was built, so the list has one post per step, in order:
    // zoom, title, sheet opened, sheet closed.
    EXPECT_EQ(drain(), (Strings{"AXValueChanged", "AXTitleChanged", "AXSheetCreated", "AXUIElementDestroyed"}));

    // Taken while the window still exists, so that the test can show how a handle kept past
    // closing behaves: its role reads as empty.
    auto window = sim::element(doc.window);
    sim::closeDocWindow(doc);
    EXPECT_EQ(deck::role(window), "");
    EXPECT_TRUE(deck::attr(sys::axCreateApplication(pid), "AXWindows").list()->empty());
    EXPECT_TRUE(sys::windowListCopyWindowInfo(0, 0)->array()->empty());
    EXPECT_EQ(drain(), (Strings{"AXUIElementDestroyed"}));
}

// Office rebuilds ribbon controls in bursts: each old control is destroyed,
// each new one created and titled, every one announced about itself.
TEST_F(PowerPoint, ARibbonRebuiltAnnouncesEachControlThatGoesAndComes) {
    sim::DocWindowSpec spec;
    spec.ribbonButtons = 4;
    auto doc = sim::addDocWindow(pid, spec);
    drain();
    // The panel is looked up once and read again after the rebuild, so this also relies on the
    // panel surviving while the controls in it are replaced.
    sim::NodeRef panel = sim::childrenOf(doc.ribbon).back();
    const std::vector<sim::NodeRef> before = sim::childrenOf(panel);
    ASSERT_EQ(before.size(), 5u);  // the "150%" decoy and four buttons
    sim::rebuildRibbon(doc);
    const std::vector<sim::NodeRef> after = sim::childrenOf(panel);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_FALSE(sim::alive(before[i]));
        // A destroyed node can still be read through a handle that is kept, which lets the old
        // titles be compared with the new ones position by position.
        EXPECT_EQ(sim::textOf(after[i], "AXTitle"), sim::textOf(before[i], "AXTitle"));
    }
    // All five destructions come before the first new title. The fixture asks for no notice of a
    // control's creation, so only the titling of the new controls shows up here.
    Strings expected(5, "AXUIElementDestroyed");
    expected.insert(expected.end(), 5, "AXTitleChanged");
    EXPECT_EQ(drain(), expected);
    EXPECT_TRUE(deck::frame(sim::element(after.back())));  // laid out like the first
}

TEST(DefaultWorld, PowerPointInFrontWithTheQuarterlyReview) {
    sim::reset();
    sim::loadDefaultWorld();
    EXPECT_TRUE(sys::axIsProcessTrusted());
    auto apps = sys::runningApplicationsWithBundleIdentifier("com.microsoft.Powerpoint");
    ASSERT_EQ(apps.size(), 1u);
    auto front = sys::frontmostApplication();
    ASSERT_TRUE(front);
    EXPECT_EQ(sys::processIdentifier(front), sys::processIdentifier(apps[0]));

    auto docs = sim::docWindows();
    ASSERT_EQ(docs.size(), 1u);
    auto& doc = docs[0];
    auto windows = deck::attr(sys::axCreateApplication(sys::processIdentifier(apps[0])), "AXWindows");
    ASSERT_EQ(windows.list()->size(), 1u);
    EXPECT_EQ(*deck::attr(*windows.list()->at(0).element(), "AXTitle").text(), "Quarterly Review.pptx");
    EXPECT_TRUE(doc.pane && doc.layout && doc.hbar && doc.vbar && doc.toggle);
    EXPECT_EQ(*sim::valueOf(doc.zoomButton, "AXTitle").text(), "100%");
    EXPECT_FALSE(sim::commentsPane(doc));  // closed behind the toggle
    sim::advance(0);                       // the world is static: nothing scheduled changes it
    EXPECT_FALSE(sim::commentsPane(doc));

    // Two threads by different authors, one typed over several lines.
    ASSERT_EQ(sys::axPerformAction(sim::element(doc.toggle), "AXPress"), 0);
    // The pane need not be there as soon as the press returns; moving the virtual clock on by
    // three seconds gives it time to open.
    sim::advance(3);
    ASSERT_TRUE(sim::commentsPane(doc));
    std::vector<std::pair<std::string, std::string>> threads;
    std::vector<sim::NodeRef> todo{sim::commentsPane(doc)};
    auto text = [](const sim::NodeRef& n, const char* a) {
        auto v = sim::valueOf(n, a);
        return v.text() ? *v.text() : std::string();
    };
    while (!todo.empty()) {
        // Taking from the front and adding at the back visits the tree level by level, so sibling
        // threads are recorded in their order in the pane. The checks on threads[0] and threads[1]
        // depend on that.
        auto n = todo.front();
        todo.erase(todo.begin());
        if (text(n, "AXDescription").rfind("Comment from", 0) == 0) {
            std::string author, body;
            for (auto& c : sim::childrenOf(n)) {
                // Only direct children are looked at, and the first non-empty static text wins as
                // the author; later ones, and texts deeper down, are passed over. The body is
                // chosen the same way from the text areas.
                if (roleOf(c) == "AXStaticText" && author.empty()) author = text(c, "AXValue");
                if (roleOf(c) == "AXTextArea" && body.empty()) body = text(c, "AXValue");
            }
            threads.push_back({author, body});
        }
        for (auto& c : sim::childrenOf(n)) todo.push_back(c);
    }
    ASSERT_EQ(threads.size(), 2u);
    EXPECT_NE(threads[0].first, threads[1].first);
    // The line break and the run of three spaces must both survive in the value, so this thread
    // shows that whitespace is not collapsed on the way into the tree.
    EXPECT_NE(threads[1].second.find('\n'), std::string::npos);
    EXPECT_NE(threads[1].second.find("   "), std::string::npos);
}

}  // namespace
