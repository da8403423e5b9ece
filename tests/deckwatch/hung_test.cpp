// A PowerPoint that answers slowly, then not at all, holds only the
// accessibility thread: the window samples and the pointer keep their lines
// on time, and a dragged window's "ax" lines follow it all the same.
#include <string>
#include <utility>
#include <vector>

#include "tests/deckwatch/fixture.h"

namespace {

using namespace watchtest;

struct Stamped {
    double at;  // seconds since the start
    Json line;
};

// Every line written from now on, with the moment it was written.
std::vector<Stamped>& stampLines() {
    static std::vector<Stamped> lines;
    lines.clear();
    auto inner = deck::lineSink;
    deck::lineSink = [inner](const std::string& line) {
        lines.push_back({sim::now() - sim::startTime, *deck::parseJson(line.data(), line.size())});
        inner(line);
    };
    return lines;
}

std::string kind(const Json& m) {
    std::string t = m.value("t", "");
    return t == "pointer" ? t + (m.value("inside", false) ? ":true" : ":false") : t;
}

// Whether a line of `wanted` kind was written within `slack` of `at`.
bool wroteWithin(const std::vector<Stamped>& lines, const std::string& wanted, double at, double slack) {
    for (const Stamped& s : lines)
        if (kind(s.line) == wanted && s.at >= at - 1e-6 && s.at <= at + slack) return true;
    return false;
}

// Every read takes 0.25 s for two seconds, then 10 s (each gives up after
// the agent's time-out) for ten, then PowerPoint answers at once again;
// meanwhile the window is dragged and the pointer crosses an interest's
// border, by turns, ten times a second.
TEST(HungPowerPoint, WindowAndPointerLinesStayOnTimeAndSnapshotsResume) {
    freshAgent();
    PowerPoint p = launchPowerPoint(1);
    startAgent();
    deckwatch::handleCommand(
        R"({"interest":{"bounds":{"x":0,"y":0},"regions":[{"x":0,"y":0,"width":300,"height":300}]}})");
    sim::movePointer({600, 700});
    sim::press();
    step(1.0);
    std::vector<Stamped>& lines = stampLines();
    const double t0 = sim::now() - sim::startTime;
    const double answersAgain = t0 + 12.0;
    sim::setDelay(p.pid, 0.25);
    sim::after(2.0, [pid = p.pid] { sim::setDelay(pid, 10.0); });
    sim::after(12.0, [pid = p.pid] { sim::setDelay(pid, 0); });

    struct Expected {
        double at;
        std::string kind;
    };
    std::vector<Expected> expected;
    const std::uint32_t number = p.doc().number;
    for (int k = 0; k < 130; ++k) {
        const double at = 0.05 + 0.1 * k;
        if (k % 2 == 0) {  // a drag step: the window follows, the pointer leaves the zone
            sim::after(at, [number, k] {
                sim::moveWindow(number, {101.0 + k, 80});
                sim::drag({600.0 + k, 700});
            });
            expected.push_back({t0 + at, "track"});
            if (k > 0) expected.push_back({t0 + at, "pointer:false"});
        } else {
            sim::after(at, [] { sim::movePointer({100, 100}); });
            expected.push_back({t0 + at, "pointer:true"});
        }
    }
    step(13.0);

    for (const Expected& e : expected)
        EXPECT_TRUE(wroteWithin(lines, e.kind, e.at, 0.05)) << e.kind << " for the event at " << e.at - t0;

    // While the button is held, each "ax" line is the last snapshot moved
    // with the window: it comes whatever PowerPoint's state, at the window
    // of the "track" line before it, and the last shows the window where
    // the drag has left it.
    std::vector<Stamped> ax;
    double trackX = 0;
    for (const Stamped& s : lines) {
        if (kind(s.line) == "track" && !s.line["windows"].empty()) trackX = s.line["windows"][0]["x"];
        if (kind(s.line) != "ax") continue;
        ax.push_back(s);
        EXPECT_EQ(s.line["windows"][0]["window"]["x"], trackX) << "the ax line at " << s.at - t0;
    }
    ASSERT_FALSE(ax.empty());
    EXPECT_LT(ax.front().at, answersAgain - 1.0) << "lines came while PowerPoint did not answer";
    const Json& frame = ax.back().line["windows"][0]["window"];
    EXPECT_EQ(frame["x"], 101.0 + 128);

    // At the release a snapshot of PowerPoint itself is taken; it comes once
    // PowerPoint answers.
    sim::release();
    step(1.0);
    EXPECT_EQ(axSnapshot()["windows"][0]["window"]["x"], 101.0 + 128);
}

}  // namespace
