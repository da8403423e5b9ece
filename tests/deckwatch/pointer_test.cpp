// The pointer in the agent's coordinates, the containment rule, and the
// "pointer" messages at the border of the zones' union.
#include <functional>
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

// ---------------------------------------------------------------- which region ("byRegion")

// Each pointer line captured since the last clear, as "inside:region": the
// region's index, "null", or "-" for a line without the key.
std::vector<std::string> pointerLines() {
    std::vector<std::string> out;
    for (const deck::Json& m : decktest::messagesOfType("pointer")) {
        std::string region = "-";
        if (auto r = m.find("region"); r != m.end()) region = r->dump();
        out.push_back(std::string(m.at("inside").get<bool>() ? "true:" : "false:") + region);
    }
    return out;
}

// The region an interest's own check names: an index into the host's own
// array, the first listed where regions overlap, a skipped region keeping
// its place; without "byRegion" true, the line as ever.
TEST(Pointer, ByRegionNamesTheFirstListedRegionThatHoldsThePointer) {
    struct Case {
        const char* what;
        const char* interest;
        sys::Point at;
        std::vector<std::string> lines;
    };
    // A at (100, 100) and B at (150, 150), 100 x 100 each, overlapping.
    const char* aThenB = R"({"bounds": {"x": 100, "y": 100}, "byRegion": true, "regions": [
        {"x": 0, "y": 0, "width": 100, "height": 100}, {"x": 50, "y": 50, "width": 100, "height": 100}]})";
    const char* bThenA = R"({"bounds": {"x": 100, "y": 100}, "byRegion": true, "regions": [
        {"x": 50, "y": 50, "width": 100, "height": 100}, {"x": 0, "y": 0, "width": 100, "height": 100}]})";
    const Case cases[] = {
        {"A only", aThenB, {120, 120}, {"true:0"}},
        {"the overlap, A listed first", aThenB, {170, 170}, {"true:0"}},
        {"the overlap, B listed first", bThenA, {170, 170}, {"true:0"}},
        {"B only", aThenB, {240, 240}, {"true:1"}},
        {"outside, as at start", aThenB, {50, 50}, {}},
        {"after a skipped region",
         R"({"bounds": {"x": 0, "y": 0}, "byRegion": true, "regions": [{"x": 0, "y": 0, "width": 10},
             {"x": 100, "y": 100, "width": 10, "height": 10}]})",
         {105, 105},
         {"true:1"}},
        {"regions not taken (one is not numbers)",
         R"({"bounds": {"x": 0, "y": 0}, "byRegion": true, "regions": [{"x": 100, "y": 100, "width": 10, "height": 10},
             {"x": 0, "y": 0, "width": 1, "height": "1"}]})",
         {105, 105},
         {}},
        {"byRegion false",
         R"({"bounds": {"x": 0, "y": 0}, "byRegion": false, "regions": [{"x": 100, "y": 100, "width": 10, "height": 10}]})",
         {105, 105},
         {"true:-"}},
        {"byRegion 1, ignored",
         R"({"bounds": {"x": 0, "y": 0}, "byRegion": 1, "regions": [{"x": 100, "y": 100, "width": 10, "height": 10}]})",
         {105, 105},
         {"true:-"}},
        {"byRegion \"true\", ignored",
         R"({"bounds": {"x": 0, "y": 0}, "byRegion": "true", "regions": [{"x": 100, "y": 100, "width": 10, "height": 10}]})",
         {105, 105},
         {"true:-"}},
        {"byRegion without bounds: cleared", R"({"byRegion": true})", {105, 105}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        watchtest::freshAgent();
        sim::movePointer(c.at);
        setInterest(interestOf(c.interest));
        EXPECT_EQ(pointerLines(), c.lines);
    }

    watchtest::freshAgent();
    sim::movePointer({240, 240});
    setInterest(interestOf(aThenB));
    ASSERT_EQ(decktest::capturedMessages().size(), 1u);
    EXPECT_EQ(decktest::untimed(decktest::capturedMessages()[0]),
              (deck::Json{{"t", "pointer"}, {"inside", true}, {"region", 1}, {"x", 240.0}, {"y", 240.0}}));
}

// With "byRegion", a move from one region straight into another is a line,
// whether the pointer moves or drags; within one region, or into an overlap
// whose first-listed region is the one it is in, nothing.
TEST(Pointer, ByRegionOneLineEachTimeTheRegionChanges) {
    watchtest::freshAgent();
    monitorInput();  // drags reach the pointer check through the mouse monitor
    // A and B overlap; C touches B on its right.
    setInterest(interestOf(R"({"bounds": {"x": 0, "y": 0}, "byRegion": true, "regions": [
        {"x": 100, "y": 100, "width": 100, "height": 100},
        {"x": 150, "y": 150, "width": 100, "height": 100},
        {"x": 250, "y": 150, "width": 50, "height": 100}]})"));
    struct Step {
        sys::Point to;
        bool drag;
        std::vector<std::string> lines;
    };
    const Step path[] = {
        {{50, 50}, false, {}},
        {{120, 120}, false, {"true:0"}},
        {{130, 180}, false, {}},
        {{170, 170}, false, {}},  // the overlap: A is listed first
        {{240, 240}, false, {"true:1"}},
        {{260, 200}, false, {"true:2"}},  // straight from B into C
        {{249, 200}, true, {"true:1"}},   // and back, dragging
        {{180, 180}, true, {"true:0"}},   // from B into the overlap
        {{350, 200}, false, {"false:null"}},
        {{10, 10}, false, {}},
    };
    for (const Step& s : path) {
        SCOPED_TRACE(testing::Message() << (s.drag ? "drag" : "move") << " to (" << s.to.x << ", " << s.to.y << ")");
        decktest::clearCaptured();
        if (s.drag)
            sim::drag(s.to);
        else
            sim::movePointer(s.to);
        sim::runPending();
        EXPECT_EQ(pointerLines(), s.lines);
    }
}

// A new interest's check compares the region with the last one said: the
// same region of a new array is no news, another index is, and so is the
// region of the pointer after an interest that did not say it.
TEST(Pointer, ByRegionAcrossNewInterests) {
    watchtest::freshAgent();
    const char* a = R"({"x": 100, "y": 100, "width": 100, "height": 100})";
    const char* b = R"({"x": 400, "y": 100, "width": 100, "height": 100})";
    auto interest = [](bool byRegion, const std::string& regions) {
        return interestOf(std::string(R"({"bounds": {"x": 0, "y": 0}, "byRegion": )") + (byRegion ? "true" : "false") +
                          R"(, "regions": [)" + regions + "]}");
    };
    const std::string aMoved = R"({"x": 110, "y": 90, "width": 100, "height": 100})";
    const std::string ab = std::string(a) + "," + b, ba = std::string(b) + "," + a;
    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> lines;
    };
    const Step steps[] = {
        {"by region, in A", [&] { setInterest(interest(true, ab)); }, {"true:0"}},
        {"the same again", [&] { setInterest(interest(true, ab)); }, {}},
        {"A moved, still first", [&] { setInterest(interest(true, aMoved + "," + b)); }, {}},
        {"A listed second", [&] { setInterest(interest(true, ba)); }, {"true:1"}},
        {"without byRegion", [&] { setInterest(interest(false, ba)); }, {}},
        {"by region again", [&] { setInterest(interest(true, ba)); }, {"true:1"}},
        {"forced", [] { checkPointer(true); }, {"true:1"}},
        {"cleared", [] { setInterest(std::nullopt); }, {}},
        {"by region after clearing", [&] { setInterest(interest(true, ab)); }, {"true:0"}},
        {"no regions", [&] { setInterest(interest(true, "")); }, {"false:null"}},
    };
    sim::movePointer({150, 150});
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        decktest::clearCaptured();
        s.act();
        EXPECT_EQ(pointerLines(), s.lines);
    }
}

}  // namespace
