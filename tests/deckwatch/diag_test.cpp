// What the agent's diagnostics (--log) say of what it waits on and what it
// refused, each state once as it begins; and that they leave the lines on
// standard output as they are.
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "common/diag.h"
#include "tests/deckwatch/fixture.h"
#include "tests/support/diaglog.h"

namespace {

using namespace watchtest;
using Events = std::vector<std::string>;

struct AgentDiag : WatchTest {
    decktest::DiagLog log;
    void SetUp() override {
        WatchTest::SetUp();
        ASSERT_TRUE(deck::openLog(log.path, "deckwatch"));
    }
};

// The events since the last call, so that each step of a story is checked
// on its own.
struct Reader {
    const decktest::DiagLog& log;
    std::size_t seen = 0;
    Events next() {
        Events all = log.events();
        Events out(all.begin() + static_cast<std::ptrdiff_t>(std::min(seen, all.size())), all.end());
        seen = all.size();
        return out;
    }
};

// PowerPoint stops answering: the agent says once that it withholds the
// samples because of it, however long it lasts, and once that they come
// again; the window samples, which do not ask PowerPoint, go on.
TEST_F(AgentDiag, AHungPowerPointIsSaidOnceAndSoIsItsReturn) {
    PowerPoint p = launchPowerPoint(1);
    startAgent();
    step(1.0);
    Reader reader{log};
    EXPECT_EQ(reader.next(), (Events{"powerpoint-running", "access-granted", "observer-attached", "samples-taken"}));

    sim::setDelay(p.pid, 10.0);
    sim::moveWindow(p.doc().number, {300, 200});
    step(6.0);
    EXPECT_EQ(reader.next(), (Events{"samples-withheld:not-answering"}));
    sim::setDelay(p.pid, 0);
    sim::moveWindow(p.doc().number, {320, 200});
    step(3.0);
    EXPECT_EQ(reader.next(), (Events{"samples-taken"}));
}

// Access as the platform grants it: withdrawn through the trust query,
// refused by the requests while the query still says yes, and granted
// again; each said once, with how the agent learnt it.
TEST_F(AgentDiag, AccessRefusedSaysHowTheAgentLearntIt) {
    launchPowerPoint(1);
    startAgent();
    step(1.0);
    Reader reader{log};
    reader.next();

    sim::setTrusted(false);
    step(2.0);
    EXPECT_EQ(reader.next(), (Events{"access-refused:not-granted", "observer-dropped"}));
    sim::setTrusted(true);
    step(2.0);
    EXPECT_EQ(reader.next(), (Events{"access-granted", "observer-attached"}));
    sim::setAccess(false);
    step(2.0);
    EXPECT_EQ(reader.next(), (Events{"samples-withheld:access-refused", "access-refused:request-refused",
                                     "samples-taken", "observer-dropped"}));
}

// PowerPoint that is still launching: the observer waits for it, then
// attaches; PowerPoint quitting and coming back.
TEST_F(AgentDiag, ObserverAndPowerPointComeAndGo) {
    PowerPoint p = runPowerPoint();
    sim::setLaunching(p.pid, true);
    startAgent();
    step(2.0);
    Reader reader{log};
    EXPECT_EQ(reader.next(), (Events{"powerpoint-running", "access-granted", "observer-waiting:launching",
                                     "samples-withheld:not-answering"}));
    sim::setLaunching(p.pid, false);
    step(1.5);
    EXPECT_EQ(reader.next(), (Events{"observer-attached", "samples-taken"}));

    sim::quit(p.pid);
    step(1.5);
    EXPECT_EQ(reader.next(), (Events{"powerpoint-not-running", "observer-dropped"}));
}

// Each interest command, taken, cleared or refused, and why.
TEST_F(AgentDiag, EveryInterestCommandIsTakenOrRefusedWithItsReason) {
    startAgent();
    Reader reader{log};
    reader.next();
    struct Case {
        std::string line;
        std::string said;
    };
    const Case cases[] = {
        {R"({"interest":{"bounds":{"x":0,"y":0},"regions":[{"x":0,"y":0,"width":9,"height":9}]}})", "interest-taken"},
        {R"({"interest":{"bounds":{"x":0,"y":0}}})", "interest-taken"},
        {R"({"interest":{"bounds":{"x":0,"y":0},"regions":[{"x":0,"y":0,"width":9}]}})",
         "interest-taken:region-incomplete"},
        {R"({"interest":{"bounds":{"x":0,"y":0},"regions":[{"x":"0","y":0,"width":9,"height":9}]}})",
         "interest-taken:region-not-numbers"},
        {R"({"interest":{"bounds":{"x":0,"y":0},"regions":{}}})", "interest-taken:regions-not-array"},
        {R"({"interest":null})", "interest-cleared"},
        {R"({"interest":{}})", "interest-cleared"},
        {R"({"interest":{"regions":[]}})", "interest-refused:no-bounds"},
        {R"({"interest":{"bounds":{"x":0}}})", "interest-refused:bounds-unusable"},
        {R"({"interest":{"bounds":{"x":0,"y":true}}})", "interest-refused:bounds-unusable"},
        {R"({"focus":1})", "command-refused:no-interest"},
        {R"([{"interest":null}])", "command-refused:not-object"},
        {R"({"interest":)", "command-refused:not-json"},
    };
    for (const Case& c : cases) {
        deckwatch::handleCommand(c.line);
        EXPECT_EQ(reader.next(), Events{c.said}) << c.line;
    }
    deckwatch::queueCommandLine("{\"interest\":\"\xff\"}");
    EXPECT_EQ(reader.next(), Events{"command-refused:not-utf8"});

    deckwatch::handleCommand(
        R"({"interest":{"bounds":{"x":10,"y":20},"regions":[{"x":0,"y":0,"width":9,"height":9},{"x":1,"y":1,"width":1,"height":1}]}})");
    const std::vector<Json> lines = log.lines();
    EXPECT_EQ(lines.back()["regions"], 2);
}

// A quit event ends the agent through its own exit, and the log says so
// last.
TEST_F(AgentDiag, AQuitEventIsSaid) {
    startAgent();
    step(1.0);
    sim::quitRequest();
    EXPECT_THROW(step(0.1), sim::Exit);
    const Events events = log.events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "quit");
}

// The heartbeat that finds the host gone says so before the agent ends;
// the line reader, which may notice the same death a moment later, says
// nothing more.
TEST_F(AgentDiag, TheHostsDeathIsSaidOnceWhicheverPathNoticesIt) {
    startAgent();
    step(1.0);
    sim::hostDies();
    EXPECT_THROW(step(1.0), sim::Exit);
    EXPECT_EQ(log.events().back(), "host-gone");
    EXPECT_THROW(deck::endForHostGone(), sim::Exit);
    const Events events = log.events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "host-gone"), 1);
}

// The lines on standard output are the recorded session's, byte for byte,
// with the diagnostics on: the log takes nothing from them.
TEST_F(AgentDiag, TheLinesStayAsRecorded) {
    sim::loadScenarioFile(std::string(DECK_SOURCE_DIR) + "/worlds/watch-input-focus-trust.json");
    startAgent();
    step(3.5);
    std::ifstream in(std::string(DECK_SOURCE_DIR) + "/tests/deckwatch/sessions/flow.lines");
    std::vector<std::string> recorded;
    for (std::string line; std::getline(in, line);) recorded.push_back(line);
    ASSERT_FALSE(recorded.empty());
    EXPECT_EQ(decktest::capturedLines(), recorded);
    EXPECT_GT(log.lines().size(), 1u);
}

}  // namespace
