#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "common/ax.h"
#include "common/json.h"
#include "common/names.h"
#include "platform/sim/sim.h"

using deck::Frame;
using sys::AXElement;
using sys::AXList;
using sys::AXValue;

namespace {

struct Tree {
    std::int32_t pid = 0;
    sim::NodeRef window, first, second;
};

// One application with a window holding two children.
Tree makeTree() {
    sim::reset();
    Tree t;
    t.pid = sim::launch({"com.example.app", "Example"});
    t.window = sim::add(sim::appNode(t.pid), ppt::roleWindow, {{ppt::attrTitle, "Deck.pptx"}});
    sim::setFrame(t.window, {{100, 80}, {1280, 800}});
    t.first = sim::add(t.window, ppt::roleGroup);
    t.second = sim::add(t.window, ppt::roleButton, {{ppt::attrTitle, "100%"}});
    return t;
}

const double notANumber = std::numeric_limits<double>::quiet_NaN();
const double infinity = std::numeric_limits<double>::infinity();

}  // namespace

TEST(Readers, ReadWhatIsThere) {
    Tree t = makeTree();
    AXElement w = sim::element(t.window);
    EXPECT_EQ(*deck::attr(w, ppt::attrTitle).text(), "Deck.pptx");
    EXPECT_EQ(deck::role(w), ppt::roleWindow);
    auto kids = deck::children(w);
    ASSERT_EQ(kids.size(), 2u);
    EXPECT_EQ(kids[0], sim::element(t.first));
    EXPECT_EQ(kids[1], sim::element(t.second));
    EXPECT_EQ(deck::frame(w), (Frame{100, 80, 1280, 800}));
    EXPECT_TRUE(deck::children(sim::element(t.first)).empty());
}

TEST(Readers, ADestroyedElementGivesNothing) {
    Tree t = makeTree();
    AXElement w = sim::element(t.window);
    sim::destroy(t.window);
    EXPECT_TRUE(deck::attr(w, ppt::attrTitle).isNone());
    EXPECT_EQ(deck::role(w), "");
    EXPECT_TRUE(deck::children(w).empty());
    EXPECT_FALSE(deck::frame(w));
    // Likewise once its application has quit.
    Tree u = makeTree();
    AXElement b = sim::element(u.second);
    sim::quit(u.pid);
    EXPECT_EQ(deck::role(b), "");
    EXPECT_FALSE(deck::frame(b));
}

TEST(Readers, FailedReadsAndMissingValuesGiveNone) {
    Tree t = makeTree();
    AXElement w = sim::element(t.window);
    EXPECT_TRUE(deck::attr(w, "AXNoSuchThing").isNone());
    for (int code : {sys::axCannotComplete, sys::axAttributeUnsupported, sys::axNoValue, sys::axFailure}) {
        sim::fail(t.window, ppt::attrTitle, code);
        EXPECT_TRUE(deck::attr(w, ppt::attrTitle).isNone()) << code;
    }
    sim::fail(t.window, ppt::attrTitle, 0);
    EXPECT_EQ(*deck::attr(w, ppt::attrTitle).text(), "Deck.pptx");
    // A read that succeeds without a value is none as well.
    sim::setMissingCode(t.second, ppt::attrDescription, sys::axSuccess);
    AXValue raw = "untouched";
    EXPECT_EQ(sys::axCopyAttributeValue(sim::element(t.second), ppt::attrDescription, raw), sys::axSuccess);
    EXPECT_TRUE(raw.isNone());
    EXPECT_TRUE(deck::attr(sim::element(t.second), ppt::attrDescription).isNone());
}

TEST(Readers, ARoleThatIsNotTextIsEmpty) {
    Tree t = makeTree();
    for (AXValue v : {AXValue(3.0), AXValue(true), AXValue(AXList{AXValue("AXGroup")}), AXValue(sys::Point{1, 2}),
                      AXValue(sim::element(t.first)), AXValue()}) {
        sim::set(t.second, ppt::attrRole, v);
        EXPECT_EQ(deck::role(sim::element(t.second)), "");
    }
}

TEST(Readers, ChildrenOnlyFromAListOfElements) {
    Tree t = makeTree();
    AXElement w = sim::element(t.window);
    const AXValue notLists[] = {
        AXValue("AXGroup"),
        AXValue(2.0),
        AXValue(sim::element(t.first)),
        AXValue(AXList{AXValue(sim::element(t.first)), AXValue("stray text")}),
        AXValue(AXList{AXValue(sim::element(t.first)), AXValue(AXList{})}),
    };
    for (const AXValue& v : notLists) {
        sim::set(t.window, ppt::attrChildren, v);
        EXPECT_TRUE(deck::children(w).empty());
    }
    sim::set(t.window, ppt::attrChildren, AXValue(AXList{AXValue(sim::element(t.second))}));
    ASSERT_EQ(deck::children(w).size(), 1u);
    EXPECT_EQ(deck::children(w)[0], sim::element(t.second));
    for (int code : {sys::axAttributeUnsupported, sys::axNoValue}) {
        sim::fail(t.window, ppt::attrChildren, code);
        EXPECT_TRUE(deck::children(w).empty()) << code;
    }
}

TEST(Readers, FrameReadsPositionFirstAndIsAllOrNothing) {
    Tree t = makeTree();
    AXElement w = sim::element(t.window);
    // No position: the size is never asked for.
    sim::fail(t.window, ppt::attrPosition, sys::axCannotComplete);
    sim::resetReadCounts();
    EXPECT_FALSE(deck::frame(w));
    EXPECT_EQ(sim::readCount(ppt::attrPosition), 1);
    EXPECT_EQ(sim::readCount(ppt::attrSize), 0);
    sim::fail(t.window, ppt::attrPosition, 0);
    // A position without a size.
    sim::set(t.window, ppt::attrSize, AXValue());
    EXPECT_FALSE(deck::frame(w));
    // A zero size is a frame.
    sim::set(t.window, ppt::attrSize, sys::Size{0, 0});
    EXPECT_EQ(deck::frame(w), (Frame{100, 80, 0, 0}));
}

TEST(Readers, FrameRefusesWrongTypesAndNonFiniteNumbers) {
    Tree t = makeTree();
    AXElement w = sim::element(t.window);
    struct Case {
        AXValue position, size;
    };
    const Case cases[] = {
        {sys::Size{1, 2}, sys::Size{3, 4}},    // position holds a size
        {sys::Point{1, 2}, sys::Point{3, 4}},  // size holds a point
        {AXValue(1.0), sys::Size{3, 4}},
        {sys::Point{1, 2}, AXValue("3x4")},
        {sys::Point{notANumber, 2}, sys::Size{3, 4}},
        {sys::Point{1, infinity}, sys::Size{3, 4}},
        {sys::Point{1, 2}, sys::Size{-infinity, 4}},
        {sys::Point{1, 2}, sys::Size{3, notANumber}},
    };
    for (const auto& c : cases) {
        sim::set(t.window, ppt::attrPosition, c.position);
        sim::set(t.window, ppt::attrSize, c.size);
        EXPECT_FALSE(deck::frame(w));
    }
    sim::set(t.window, ppt::attrPosition, sys::Point{-1920, -0.5});
    sim::set(t.window, ppt::attrSize, sys::Size{3, 4});
    EXPECT_EQ(deck::frame(w), (Frame{-1920, -0.5, 3, 4}));
}

TEST(Readers, ABusyApplicationTimesOutAtTheMessagingTimeOut) {
    Tree t = makeTree();
    AXElement w = sim::element(t.window);
    sys::axSetMessagingTimeout(w, 0.25f);
    sim::setDelay(t.pid, 0.1);
    sys::Time before = sim::now();
    EXPECT_EQ(deck::role(w), ppt::roleWindow);
    EXPECT_NEAR(sim::now() - before, 0.1, 1e-6);  // the clock counts seconds since 1970
    sim::setDelay(t.pid, 5.0);
    before = sim::now();
    EXPECT_FALSE(deck::frame(w));  // the position read times out; no size read follows
    EXPECT_NEAR(sim::now() - before, 0.25, 1e-6);
    EXPECT_TRUE(deck::children(w).empty());
    EXPECT_EQ(deck::role(w), "");
}

TEST(Readers, FrameJsonHasExactlyFourKeys) {
    EXPECT_EQ(deck::frameJson({1.5, -2, 0, 800}), (deck::Json{{"x", 1.5}, {"y", -2.0}, {"w", 0.0}, {"h", 800.0}}));
    EXPECT_EQ(deck::frameJson({1, 2, 3, 4}).size(), 4u);
}
