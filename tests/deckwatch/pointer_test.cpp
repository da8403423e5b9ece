// The pointer in the agent's coordinates, the containment rule, and the
// "pointer" messages at the border of the zones' union.
#include <optional>
#include <string>
#include <vector>

#include "platform/input.h"
#include "tests/deckwatch/fixture.h"

namespace {

using namespace deckwatch;

std::optional<deck::Json> interestOf(const std::string& text) { return deck::Json::parse(text); }

TEST(Pointer, FlipsAgainstTheFirstScreensHeight) {
    watchtest::freshAgent();
    sim::movePointer({200, 80});
    EXPECT_EQ(sys::mouseLocation().y, 1000);  // the 1080-point screen
    EXPECT_EQ(pointer().x, 200);
    EXPECT_EQ(pointer().y, 80);

    // Only the primary screen counts, wherever the others are.
    sim::setScreens({{{0, 0}, {1440, 900}}, {{1440, 0}, {1920, 1200}}});
    sim::movePointer({1500, 100});
    EXPECT_EQ(pointer().x, 1500);
    EXPECT_EQ(pointer().y, 100);
    EXPECT_EQ(sys::mouseLocation().y, 800);

    sim::setScreens({});
    const sys::Point m = sys::mouseLocation();
    EXPECT_EQ(pointer().x, m.x);
    EXPECT_EQ(pointer().y, -m.y);
}

TEST(Pointer, ContainmentKeepsLeftAndTopEdgesOnly) {
    struct Case {
        sys::Rect zone;
        sys::Point p;
        bool inside;
    };
    const sys::Rect box{{100, 100}, {50, 20}};
    const Case cases[] = {
        {box, {100, 100}, true},     // top-left corner
        {box, {100, 119.5}, true},   // left edge
        {box, {149.99, 100}, true},  // top edge
        {box, {150, 110}, false},    // right edge
        {box, {120, 120}, false},    // bottom edge
        {box, {99.99, 110}, false},
        {{{100, 100}, {-20, 10}}, {90, 105}, true},  // negative width: x from 80 to 100
        {{{100, 100}, {-20, 10}}, {100, 105}, false},
        {{{100, 100}, {-20, 10}}, {80, 105}, true},
        {{{100, 100}, {10, -20}}, {105, 80}, true},
        {{{100, 100}, {10, -20}}, {105, 100}, false},
        {{{100, 100}, {0, 10}}, {100, 105}, false},  // zero size holds nothing
        {{{100, 100}, {10, 0}}, {105, 100}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.p.x << ", " << c.p.y << ") in " << c.zone.origin.x << ","
                                        << c.zone.origin.y << " " << c.zone.size.width << "x" << c.zone.size.height);
        EXPECT_EQ(zoneContains(c.zone, c.p), c.inside);
    }
}

TEST(Pointer, NothingWhileNoInterestIsInForce) {
    watchtest::freshAgent();
    zones = {{{0, 0}, {100, 100}}};
    sim::movePointer({10, 10});
    checkPointer(true);
    EXPECT_TRUE(decktest::capturedLines().empty());
    EXPECT_FALSE(pointerInside);
}

TEST(Pointer, OneMessagePerCrossingOfTheUnionsBorder) {
    watchtest::freshAgent();
    // A and B overlap; C stands apart.
    setInterest(interestOf(R"({"bounds": {"x": 0, "y": 0}, "regions": [
        {"x": 100, "y": 100, "width": 100, "height": 100},
        {"x": 150, "y": 150, "width": 100, "height": 100},
        {"x": 400, "y": 100, "width": 50, "height": 50}]})"));
    struct Step {
        sys::Point to;
        std::optional<bool> message;  // the "inside" of the message it sends, if any
    };
    const Step path[] = {
        {{50, 50}, std::nullopt},   {{100, 100}, true},         {{120, 130}, std::nullopt},
        {{170, 170}, std::nullopt}, {{240, 240}, std::nullopt},  // A, the overlap, B only
        {{250, 240}, false},        {{420, 120}, true},         {{449, 149}, std::nullopt},
        {{450, 120}, false},        {{10, 10}, std::nullopt},
    };
    for (const Step& s : path) {
        SCOPED_TRACE(testing::Message() << "to (" << s.to.x << ", " << s.to.y << ")");
        decktest::clearCaptured();
        sim::movePointer(s.to);  // through the pointer-move monitor
        sim::runPending();
        auto lines = decktest::capturedMessages();
        if (!s.message) {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(decktest::untimed(lines[0]),
                  (deck::Json{{"t", "pointer"}, {"inside", *s.message}, {"x", s.to.x}, {"y", s.to.y}}));
    }
}

TEST(Pointer, SettingAnInterestChecksAtOnce) {
    watchtest::freshAgent();
    sim::movePointer({120, 80});
    setInterest(
        interestOf(R"({"bounds": {"x": 100, "y": 50}, "regions": [{"x": 10, "y": 20, "width": 30, "height": 40}]})"));
    EXPECT_EQ(watchtest::labels(), std::vector<std::string>{"pointer:true"});
    EXPECT_TRUE(pointerInside);
}

TEST(Pointer, ClearingWhileInsideIsSilentAndTheNextInterestStartsOutside) {
    watchtest::freshAgent();
    const auto around = interestOf(
        R"({"bounds": {"x": 0, "y": 0}, "regions": [{"x": 0, "y": 0, "width": 100, "height": 100}]})");
    sim::movePointer({50, 50});
    setInterest(around);
    decktest::clearCaptured();

    setInterest(std::nullopt);
    sim::movePointer({60, 60});
    sim::runPending();
    EXPECT_TRUE(decktest::capturedLines().empty());
    EXPECT_FALSE(pointerInside);

    setInterest(around);
    EXPECT_EQ(watchtest::labels(), std::vector<std::string>{"pointer:true"});
}

TEST(Pointer, AnInterestWithoutZonesLeavesOnceThenStaysSilent) {
    watchtest::freshAgent();
    sim::movePointer({50, 50});
    setInterest(
        interestOf(R"({"bounds": {"x": 0, "y": 0}, "regions": [{"x": 0, "y": 0, "width": 100, "height": 100}]})"));
    decktest::clearCaptured();
    setInterest(
        interestOf(R"({"bounds": {"x": 0, "y": 0}, "regions": [{"x": 0, "y": 0, "width": 100, "height": "100"}]})"));
    checkPointer();
    checkPointer();
    EXPECT_EQ(watchtest::labels(), std::vector<std::string>{"pointer:false"});
}

TEST(Pointer, ForceSendsEvenWithoutChange) {
    watchtest::freshAgent();
    setInterest(interestOf(R"({"bounds": {"x": 0, "y": 0}})"));
    checkPointer(true);
    EXPECT_EQ(watchtest::labels(), std::vector<std::string>{"pointer:false"});
}

}  // namespace
