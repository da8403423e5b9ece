// The bounded tree search, its readers, and waiting on the virtual clock.
#include "tests/deckthreads/fixture.h"

using namespace threadstest;

namespace {

// A root with a chain of groups below it whose last element, `levels`
// below the root, is a button.
sim::NodeRef chain(const sim::NodeRef& root, int levels) {
    sim::NodeRef node = root;
    // Starts at 1 because the button itself takes the last level: with `levels` 1 no group is
    // added and the button is a direct child of the root.
    for (int level = 1; level < levels; ++level) node = sim::add(node, "AXGroup");
    return sim::add(node, "AXButton", {{"AXTitle", "Deep"}});
}

bool isButton(const sys::AXElement& e) { return deckthreads::str(e, "AXRole") == "AXButton"; }

}  // namespace

TEST(DeckthreadsSearch, DepthLimit) {
    struct Case {
        int levels, depth;
        bool found;
    };
    // The start's direct children count as depth 0, so a button is found when `levels` - 1 is at
    // most the depth: 7 levels fit depth 6 and 8 do not. Each limit is tried on both sides.
    for (Case c : {Case{7, 6, true}, Case{8, 6, false}, Case{15, 14, true}, Case{16, 14, false}, Case{1, 0, true},
                   Case{2, 0, false}}) {
        sim::reset();
        sim::NodeRef app = sim::appNode(sim::launchPowerPoint());
        sim::NodeRef button = chain(app, c.levels);
        auto found = deckthreads::find(sim::element(app), c.depth, isButton);
        EXPECT_EQ(found.size(), c.found ? 1u : 0u) << c.levels << " levels, depth " << c.depth;
        // The size check above does not stop the test, so an empty result must not be indexed
        // here.
        if (c.found && !found.empty()) {
            EXPECT_TRUE(found[0] == sim::element(button));
        }
    }
}

TEST(DeckthreadsSearch, PreOrderAllMatchesNeverTheStart) {
    sim::reset();
    sim::NodeRef app = sim::appNode(sim::launchPowerPoint());
    sim::NodeRef root = sim::add(app, "AXButton");  // matches, but is the start
    sim::NodeRef outer = sim::add(root, "AXButton");
    sim::NodeRef unreadable = sim::add(root, "AXGroup");
    sim::NodeRef hidden = sim::add(unreadable, "AXButton");
    // The failed read hides `hidden` but must not end the search: `last`, a later sibling, is
    // still expected.
    sim::fail(unreadable, "AXChildren", sys::axCannotComplete);
    // Added after `unreadable` yet expected second, so the result follows the tree and not the
    // order of creation; a breadth-first search would put `last` before it.
    sim::NodeRef inner = sim::add(outer, "AXButton");
    sim::NodeRef last = sim::add(root, "AXButton");

    auto found = deckthreads::find(sim::element(root), deckthreads::searchDepth, isButton);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_TRUE(found[0] == sim::element(outer));
    EXPECT_TRUE(found[1] == sim::element(inner));
    EXPECT_TRUE(found[2] == sim::element(last));

    // A matching start with no children gives nothing, and neither does a destroyed one that had a
    // matching child.
    EXPECT_TRUE(deckthreads::find(sim::element(inner), 14, isButton).empty());
    sim::destroy(outer);
    EXPECT_TRUE(deckthreads::find(sim::element(outer), 14, isButton).empty());
}

TEST(DeckthreadsSearch, Readers) {
    sim::reset();
    sim::NodeRef app = sim::appNode(sim::launchPowerPoint());
    // A number, a list and an absent attribute all read as the empty string; only a real string
    // comes through.
    sim::NodeRef node = sim::add(app, "AXButton", {{"AXTitle", 3}, {"AXValue", sys::AXList{}}, {"AXHelp", "text"}});
    sys::AXElement e = sim::element(node);
    EXPECT_EQ(deckthreads::str(e, "AXTitle"), "");
    EXPECT_EQ(deckthreads::str(e, "AXValue"), "");
    EXPECT_EQ(deckthreads::str(e, "AXDescription"), "");
    EXPECT_EQ(deckthreads::str(e, "AXHelp"), "text");

    EXPECT_FALSE(deckthreads::enabled(e));
    // Only a boolean true enables: 1 and "true" are not converted, and the missing attribute above
    // counts as false.
    for (auto [value, expected] :
         {std::pair<sys::AXValue, bool>{true, true}, {false, false}, {1, false}, {"true", false}}) {
        sim::set(node, "AXEnabled", value);
        EXPECT_EQ(deckthreads::enabled(e), expected);
    }
}

TEST(DeckthreadsWait, EvaluatesAtLeastOnceAndOnceAfterTheDeadline) {
    sim::reset();
    int calls = 0;
    EXPECT_TRUE(deckthreads::wait(2.0, [&] { return ++calls > 0; }));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(sim::now(), sim::startTime) << "no pause when it holds at once";

    calls = 0;
    // A zero timeout still gets its one evaluation.
    EXPECT_FALSE(deckthreads::wait(0.0, [&] { return ++calls < 0; }));
    EXPECT_EQ(calls, 1);

    // Never holds: evaluated every 0.05 s before the deadline, then once at
    // or after it, and that last evaluation decides.
    std::vector<sys::Time> times;
    const sys::Time start = sim::now();
    EXPECT_FALSE(deckthreads::wait(0.2, [&] {
        times.push_back(sim::now());
        return false;
    }));
    // Stops here on fewer than two entries, since `size() - 2` below would wrap around.
    ASSERT_GE(times.size(), 2u);
    EXPECT_GE(times.back(), start + 0.2);
    EXPECT_LT(times[times.size() - 2], start + 0.2);
    EXPECT_LE(times.back(), start + 0.2 + 0.05 + 1e-6);

    const sys::Time deadline = sim::now() + 0.3;
    // Turns true only once the deadline is reached, so success rests on the final evaluation.
    EXPECT_TRUE(deckthreads::wait(0.3, [&] { return sim::now() >= deadline; }));
}

TEST(DeckthreadsWait, TimeTakenByTheConditionCounts) {
    sim::reset();
    int calls = 0;
    EXPECT_FALSE(deckthreads::wait(1.0, [&] {
        ++calls;
        // Moves the virtual clock inside the condition; were only the 0.05 s pauses counted, about
        // 20 calls would fit in the second.
        sim::spend(0.4);
        return false;
    }));
    EXPECT_EQ(calls, 4);  // at 0, 0.45 and 0.9, then after the deadline at 1.35
}
