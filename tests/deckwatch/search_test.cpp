// The slide pane and zoom control searches over small trees, one table each.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/ax.h"
#include "tests/deckwatch/fixture.h"

namespace {

using namespace watchtest;

// A tree to build below a window: a role, attributes, an optional frame, a
// tag by which the expected result is named, and children.
struct T {
    std::string role;
    std::string tag;
    std::vector<std::pair<std::string, sys::AXValue>> attrs;
    std::optional<sys::Rect> frame;
    std::vector<T> kids;
};

// A group's 10 by 10 frame is smaller than the panes the tables put in it, so those rows also show
// that a pane counts by its own area, whatever its container's size.
T group(std::vector<T> kids) { return {ppt::roleGroup, "", {}, sys::Rect{{0, 0}, {10, 10}}, std::move(kids)}; }
T split(std::vector<T> kids) { return {ppt::roleSplitGroup, "", {}, std::nullopt, std::move(kids)}; }
T tabs(std::vector<T> kids) { return {ppt::roleTabGroup, "", {}, std::nullopt, std::move(kids)}; }
T other(std::vector<T> kids) { return {"AXToolbar", "", {}, std::nullopt, std::move(kids)}; }
// Wraps `inner` in `levels` groups: nest(6, pane) gives groups at levels 1 to 6 below the window
// and the pane at level 7, the deepest the pane search is expected to reach. With 0 levels `inner`
// comes back as it was.
T nest(int levels, T inner) {
    for (int i = 0; i < levels; ++i) inner = group({std::move(inner)});
    return inner;
}

T layout(const std::string& description = "", std::optional<sys::Rect> frame = sys::Rect{{0, 0}, {50, 50}}) {
    T t{ppt::roleLayoutArea, "", {}, frame, {}};
    // An empty description leaves the attribute off altogether rather than setting it to empty
    // text.
    if (!description.empty()) t.attrs.push_back({ppt::attrDescription, description});
    return t;
}

// A slide pane: a scroll area with one layout-area child.
T pane(const std::string& tag, double w, double h, const std::string& description = "") {
    // The tag goes on the scroll area, since that is the element findPane should return. The
    // layout area keeps its 50 by 50 default, so the "flat" row shows that it does not stand in
    // for a scroll area's own frame of area 0.
    return {ppt::roleScrollArea, tag, {}, sys::Rect{{0, 0}, {w, h}}, {layout(description)}};
}

T scrollArea(const std::string& tag, std::optional<sys::Rect> frame, std::vector<T> kids) {
    return {ppt::roleScrollArea, tag, {}, frame, std::move(kids)};
}

// The title is an AXValue, not a string, so that a row can give one that is not text.
T button(const std::string& tag, sys::AXValue title, std::vector<T> kids = {}) {
    return {ppt::roleButton, tag, {{ppt::attrTitle, std::move(title)}}, std::nullopt, std::move(kids)};
}

struct World {
    sys::AXElement window;
    std::map<std::string, sim::NodeRef> tagged;
};

// Adds the node before its children and siblings in the order listed; the rows that expect the
// first match in pre-order depend on this. Tags must differ within a tree, as a repeated one would
// replace the earlier node.
void build(const sim::NodeRef& parent, const T& t, World& world) {
    sim::NodeRef node = sim::add(parent, t.role, t.attrs);
    if (t.frame) sim::setFrame(node, *t.frame);
    if (!t.tag.empty()) world.tagged[t.tag] = node;
    for (const T& kid : t.kids) build(node, kid, world);
}

World buildWindow(const std::vector<T>& kids) {
    std::int32_t pid = sim::launchPowerPoint();
    sim::NodeRef window = sim::add(sim::appNode(pid), ppt::roleWindow, {{ppt::attrTitle, "Deck.pptx"}});
    sim::setFrame(window, {{0, 0}, {1000, 800}});
    World world;
    world.window = sim::element(window);
    for (const T& kid : kids) build(window, kid, world);
    return world;
}

struct Case {
    const char* name;
    std::vector<T> tree;
    const char* expected;  // tag of the element found, "" for none
};

// Turns a search result into text to hold against a row's `expected`. An element without a tag
// gives "<untagged>", so a wrong match on a plain container cannot pass for "nothing found".
std::string tagOf(const World& world, const sys::AXElement& found) {
    if (!found) return "";
    for (const auto& [tag, node] : world.tagged)
        if (node == sim::nodeOf(found)) return tag;
    return "<untagged>";
}

// A search as a round begins it: nothing of the window seen yet.
sys::AXElement paneOf(const World& world) {
    deckwatch::seenElements.clear();
    return deckwatch::findPane(deck::children(world.window));
}

sys::AXElement zoomOf(const World& world) {
    // Cleared here as well as in paneOf, because the last test runs both searches on one world and
    // neither may depend on what the other has seen.
    deckwatch::seenElements.clear();
    return deckwatch::findZoomButton(deck::children(world.window));
}

// Rows without a description are decided by area: "framed-by-layout" has no frame of its own, so
// its layout area's 300 by 300 = 90,000 beats the 200 by 200 = 40,000 of "small". A matching
// description overrides area, as 200 by 100 does against 1000 by 800.
TEST(FindPane, Cases) {
    const std::vector<Case> cases = {
        {"the described pane wins over a larger one; the prefix suffices",
         {split({pane("big", 1000, 800), group({pane("editor", 200, 100, "Slide Editor Pane, slide 3")})})},
         "editor"},
        {"equal areas: the first in pre-order", {pane("a", 100, 100), group({pane("b", 100, 100)})}, "a"},
        {"a later larger pane replaces an earlier one", {group({pane("a", 100, 100)}), pane("b", 200, 100)}, "b"},
        {"a pane of area 0 is never chosen", {pane("flat", 0, 100)}, ""},
        {"a scroll area without a layout area is not entered",
         {scrollArea("outer", sys::Rect{{0, 0}, {500, 500}}, {pane("inner", 100, 100)})},
         ""},
        {"a pane seven levels below the window is found", {nest(6, pane("deep", 100, 100))}, "deep"},
        {"a pane inside a group at level 7 is not", {nest(7, pane("deep", 100, 100))}, ""},
        {"a described pane without any frame is still found",
         {pane("big", 900, 900), scrollArea("editor", std::nullopt, {layout("Slide Editor Pane", std::nullopt)})},
         "editor"},
        {"a pane without a frame is sized by its layout area",
         {pane("small", 200, 200),
          scrollArea("framed-by-layout", std::nullopt, {layout("", sys::Rect{{0, 0}, {300, 300}})})},
         "framed-by-layout"},
        {"only the first layout area's description counts",
         {pane("big", 900, 900),
          scrollArea("second-described", sys::Rect{{0, 0}, {10, 10}}, {layout(), layout("Slide Editor Pane")})},
         "big"},
        {"the description prefix is case-sensitive",
         {pane("big", 900, 900), pane("lower", 10, 10, "slide editor pane")},
         "big"},
        {"tab groups and other containers are not entered for panes",
         {tabs({pane("in-tabs", 100, 100)}), other({pane("in-toolbar", 100, 100)})},
         ""},
    };
    for (const Case& c : cases) {
        freshAgent();
        World world = buildWindow(c.tree);
        // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the name says
        // which row failed.
        EXPECT_EQ(tagOf(world, paneOf(world)), c.expected) << c.name;
    }
}

TEST(FindZoomButton, TitleRule) {
    // A zoom title is an optional sign, digits and a final "%", with nothing else. The number must
    // fit a signed 64-bit integer: 9223372036854775807 is the largest that does, and one more is
    // refused.
    const std::vector<std::pair<sys::AXValue, bool>> titles = {
        {"100%", true},
        {"+5%", true},
        {"-5%", true},
        {"9223372036854775807%", true},
        {"-9223372036854775808%", true},
        {"9223372036854775808%", false},
        {"%", false},
        {"100 %", false},
        {"Zoom 100%", false},
        {"1,000%", false},
        {"100", false},
        {"", false},
        {"Fit", false},
        {100, false},  // not text
    };
    for (const auto& [title, zoom] : titles) {
        freshAgent();
        World world = buildWindow({button("z", title)});
        // Null for the title that is a number, hence the substitute in the failure message.
        const std::string* text = title.text();
        EXPECT_EQ(tagOf(world, zoomOf(world)), zoom ? "z" : "") << (text ? *text : std::string("(a number)"));
    }
}

// Levels count from the window's children: three toolbars around a button put it at level 4, the
// last one searched. "deep" at level 3 beats "near" at level 1, so the search must go depth first,
// not level by level.
TEST(FindZoomButton, Cases) {
    const std::vector<Case> cases = {
        {"inside a split group: never found", {split({button("z", "100%")})}, ""},
        {"inside a tab group: never found", {tabs({button("z", "100%")})}, ""},
        {"the ribbon decoy is skipped, the real control found",
         {tabs({button("decoy", "150%")}), group({button("z", "100%")})},
         "z"},
        {"four levels below the window", {other({other({other({button("z", "100%")})})})}, "z"},
        {"five levels below the window is too deep", {other({other({other({other({button("z", "100%")})})})})}, ""},
        {"the first in pre-order wins over a nearer later one",
         {other({other({button("deep", "50%")})}), button("near", "100%")},
         "deep"},
        {"a button that fails the title test is entered", {button("b", "Zoom", {button("z", "75%")})}, "z"},
    };
    for (const Case& c : cases) {
        freshAgent();
        World world = buildWindow(c.tree);
        EXPECT_EQ(tagOf(world, zoomOf(world)), c.expected) << c.name;
    }
}

TEST(Searches, UnreadableElementsCountAsNoMatch) {
    freshAgent();
    World world = buildWindow({group({pane("p", 100, 100)}), button("z", "100%")});
    sim::NodeRef window = sim::nodeOf(world.window);
    // The group has no tag, so it is fetched by position: it is the first child given to
    // buildWindow.
    sim::NodeRef g = sim::childrenOf(window)[0];
    // Only the group's role fails. The pane below it stays readable, but the search cannot tell
    // that its parent is a container to enter.
    sim::fail(g, ppt::attrRole, sys::axCannotComplete);
    sim::fail(world.tagged["z"], ppt::attrTitle, sys::axCannotComplete);
    EXPECT_FALSE(paneOf(world));
    EXPECT_FALSE(zoomOf(world));
    sim::fail(window, ppt::attrChildren, sys::axInvalidUIElement);
    // Code 0 lifts the earlier failure, so that the unreadable child list of the window is the
    // only thing left to hide the pane.
    sim::fail(g, ppt::attrRole, 0);
    EXPECT_FALSE(paneOf(world));
}

}  // namespace
