// The interest command: which zones an interest object gives, whether it is
// in force, and the pointer-move monitor.
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "tests/deckwatch/fixture.h"

namespace {

using namespace deckwatch;
using Zone = std::tuple<double, double, double, double>;  // x, y, width, height

// The zones in force as tuples, in their stored order. Tuples and vectors compare by value, so one
// EXPECT_EQ checks number, order and geometry together. The comparison of doubles is exact, with
// no tolerance, so a new case needs coordinates whose sums are exact in binary, such as -100.5 +
// 1.5 = -99.
std::vector<Zone> currentZones() {
    std::vector<Zone> out;
    for (const auto& z : zones) out.emplace_back(z.origin.x, z.origin.y, z.size.width, z.size.height);
    return out;
}

// As the command handler passes it: the object, or nothing for any other value.
std::optional<deck::Json> interestOf(const std::string& text) {
    deck::Json value = deck::Json::parse(text);
    // Text such as null or [1, 2] is valid JSON but no object, so it reaches setInterest as
    // nullopt, and the table expects the same result as for {}.
    if (!value.is_object()) return std::nullopt;
    return value;
}

TEST(Interest, ObjectsToZones) {
    struct Case {
        const char* interest;
        bool active;
        std::vector<Zone> zones;
    };
    // The region moved by the origin of the bounds: 100 + 10 = 110 and 50 + 20 = 70, with width
    // and height as given.
    const std::vector<Zone> one = {{110, 70, 30, 40}};
    // Bounds decide whether the interest is in force, regions only which zones it has. Bounds
    // without a numeric x and y, or with any member that is not a number, give inactive and no
    // zones. With good bounds the interest stays active whatever the regions are. A region that
    // lacks a member is skipped alone, but one with a member of the wrong type, or an entry that
    // is no object, empties the whole list, even the good region before it. An extra numeric
    // member does no harm.
    const Case cases[] = {
        // bounds
        {R"({"bounds": {"x": 100, "y": 50}, "regions": [{"x": 10, "y": 20, "width": 30, "height": 40}]})", true, one},
        {R"({"bounds": {"x": 100, "y": 50, "width": 800, "height": 600}, "regions": [{"x": 10, "y": 20, "width": 30, "height": 40}]})",
         true, one},
        {R"({"bounds": {"x": 100.0, "y": 5e1}, "regions": [{"x": 10, "y": 20, "width": 30, "height": 40}], "other": "ignored"})",
         true, one},
        {R"({"bounds": {"x": 100, "y": 50, "name": "a"}, "regions": [{"x": 10, "y": 20, "width": 30, "height": 40}]})",
         false,
         {}},
        {R"({"bounds": {"x": 100}, "regions": [{"x": 10, "y": 20, "width": 30, "height": 40}]})", false, {}},
        {R"({"bounds": {"x": true, "y": 50}})", false, {}},
        {R"({"bounds": {"x": null, "y": 50}})", false, {}},
        {R"({"bounds": {"x": "100", "y": 50}})", false, {}},
        {R"({"bounds": [100, 50]})", false, {}},
        {R"({"bounds": 100})", false, {}},
        {R"({"regions": [{"x": 10, "y": 20, "width": 30, "height": 40}]})", false, {}},
        {R"({})", false, {}},
        {R"(null)", false, {}},
        {R"([1, 2])", false, {}},
        // regions
        {R"({"bounds": {"x": 0, "y": 0}})", true, {}},
        {R"({"bounds": {"x": 0, "y": 0}, "regions": {"x": 0, "y": 0, "width": 1, "height": 1}})", true, {}},
        {R"({"bounds": {"x": 0, "y": 0}, "regions": [{"x": 0, "y": 0, "width": 10, "height": 10}, {"x": 5, "y": "5", "width": 1, "height": 1}]})",
         true,
         {}},
        {R"({"bounds": {"x": 0, "y": 0}, "regions": [{"x": 0, "y": 0, "width": 10, "height": 10}, {"x": 5, "y": 5, "width": false, "height": 1}]})",
         true,
         {}},
        {R"({"bounds": {"x": 0, "y": 0}, "regions": [{"x": 0, "y": 0, "width": 10, "height": 10}, {"x": 5, "y": 5, "width": 1, "height": null}]})",
         true,
         {}},
        {R"({"bounds": {"x": 0, "y": 0}, "regions": [{"x": 0, "y": 0, "width": 10, "height": 10}, 7]})", true, {}},
        {R"({"bounds": {"x": 0, "y": 0}, "regions": [{"x": 0, "y": 0, "width": 10}, {"x": 1, "y": 1, "width": 2, "height": 2}]})",
         true,
         {{1, 1, 2, 2}}},
        {R"({"bounds": {"x": 0, "y": 0}, "regions": [{}, {"x": 1, "y": 1, "width": 2, "height": 2, "z": 9}]})",
         true,
         {{1, 1, 2, 2}}},
        // numbers of every form, sizes unchanged even when zero or negative
        {R"({"bounds": {"x": -100.5, "y": 0.25}, "regions": [{"x": 1.5, "y": -2, "width": -10, "height": 0}]})",
         true,
         {{-99, -1.75, -10, 0}}},
        {R"({"bounds": {"x": 10, "y": 10}, "regions": [{"x": 0, "y": 0, "width": 5, "height": 5}, {"x": 20, "y": 0, "width": 5, "height": 5}]})",
         true,
         {{10, 10, 5, 5}, {30, 10, 5, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interest);
        // Each case needs a fresh agent, since the monitor and output checks below would also see
        // what an earlier case left.
        watchtest::freshAgent();
        setInterest(interestOf(c.interest));
        EXPECT_EQ(zonesActive, c.active);
        EXPECT_EQ(currentZones(), c.zones);
        // The monitor depends on the zones, not on zonesActive: good bounds without regions are
        // active, yet nothing needs watching.
        bool monitor = !c.zones.empty();
        EXPECT_EQ(moveMonitor != nullptr, monitor);
        // The simulator's own count would also show a monitor that is still installed after
        // moveMonitor was cleared or overwritten.
        EXPECT_EQ(sim::monitors(32), monitor ? 1 : 0);
        EXPECT_TRUE(decktest::capturedLines().empty());  // the pointer is at (0, 0), outside
    }
}

TEST(Interest, MonitorFollowsTheZones) {
    watchtest::freshAgent();
    const auto withZones = interestOf(
        R"({"bounds": {"x": 0, "y": 0}, "regions": [{"x": 500, "y": 500, "width": 5, "height": 5}]})");
    // Still a valid interest, so the monitor has to go because the list is empty, not because the
    // bounds were refused.
    const auto noZones = interestOf(R"({"bounds": {"x": 0, "y": 0}, "regions": []})");

    setInterest(withZones);
    const sys::Monitor first = moveMonitor;
    setInterest(withZones);
    EXPECT_EQ(moveMonitor, first);  // kept, not stacked
    EXPECT_EQ(sim::monitors(32), 1);

    setInterest(noZones);
    EXPECT_EQ(moveMonitor, nullptr);
    EXPECT_EQ(sim::monitors(32), 0);

    setInterest(withZones);
    EXPECT_NE(moveMonitor, nullptr);
    // The old handle is still held in first, so this shows that a new monitor was installed and
    // the removed one not put back.
    EXPECT_NE(moveMonitor, first);
    EXPECT_EQ(sim::monitors(32), 1);
}

TEST(Interest, ANewInterestReplacesTheOldWhole) {
    watchtest::freshAgent();
    setInterest(interestOf(R"({"bounds": {"x": 0, "y": 0}, "regions": [{"x": 1, "y": 1, "width": 2, "height": 2}]})"));
    setInterest(interestOf(R"({"bounds": {"x": 0, "y": 0}, "regions": [{"x": 7, "y": 7, "width": 3, "height": 3}]})"));
    // The two regions share no point, so zones that were added up or merged would show here as
    // more than this one.
    EXPECT_EQ(currentZones(), (std::vector<Zone>{{7, 7, 3, 3}}));
}

}  // namespace
