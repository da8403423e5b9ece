// The agent process: start-up in both modes, following PowerPoint's
// process, and the heartbeat.
#include <algorithm>

#include "tests/deckwatch/fixture.h"

namespace {

using namespace watchtest;

// Where `entry` is first recorded at or after `from`, -1 if nowhere.
std::ptrdiff_t indexOf(const std::vector<std::string>& calls, const std::string& entry, std::ptrdiff_t from = 0) {
    auto it = std::find(calls.begin() + from, calls.end(), entry);
    return it == calls.end() ? -1 : it - calls.begin();
}

TEST_F(WatchTest, AgentStartUpOrder) {
    PowerPoint p = launchPowerPoint(1);
    sim::recordCalls(true);
    startAgent();

    EXPECT_EQ(sentTypes(), (std::vector<std::string>{"hello", "track", "ax"}));
    EXPECT_EQ(decktest::untimed(sent("hello")[0]), helloWith(true));

    auto calls = sim::calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0], "axSetGlobalMessagingTimeout 0.25");  // before any request
    // The main thread's start-up, and the accessibility thread's work that
    // it asked for (the observer, then the first snapshot), each in order.
    const std::vector<std::string> mainOrder = {
        "threadCreate",
        "setActivationPolicy 2",
        "workspaceAddObserver NSWorkspaceDidLaunchApplicationNotification",
        "addGlobalMonitor 1077936350",
        "addGlobalMonitor 1024",
        "windowListCopyWindowInfo 17",
        "runLoopAddTimer 1 common",
    };
    const std::vector<std::string> axOrder = {
        "axObserverCreate " + std::to_string(p.pid),
        "axCreateApplication " + std::to_string(p.pid),
        "axSetMessagingTimeout 0.25",
    };
    for (const auto* order : {&mainOrder, &axOrder}) {
        std::ptrdiff_t next = 0;
        for (const auto& entry : *order) {
            std::ptrdiff_t at = indexOf(calls, entry, next);
            EXPECT_GE(at, 0) << entry << " missing or out of order";
            if (at >= 0) next = at + 1;
        }
    }
    EXPECT_EQ(sim::liveTimers(0.02), 0);  // trusted: no fallback poll
    EXPECT_EQ(sim::liveTimers(1.0), 1);
    EXPECT_TRUE(deckwatch::application);

    // The beat first fires a second later.
    decktest::clearCaptured();
    sim::recordCalls(true);
    sim::clearCalls();
    step(0.99);
    EXPECT_EQ(indexOf(sim::calls(), "windowListCopyWindowInfo 17"), -1);
    step(0.02);
    EXPECT_GE(indexOf(sim::calls(), "windowListCopyWindowInfo 17"), 0);  // PowerPoint is in front
}

// No thread can be made for the accessibility work (a process limit): the
// agent does that work on its main thread and reports as ever.
TEST_F(WatchTest, WithoutAnAccessibilityThreadTheAgentWorksOnItsMainThread) {
    PowerPoint p = launchPowerPoint(1);
    sim::failThreadCreation(true);
    ASSERT_NO_THROW(startAgent());
    EXPECT_FALSE(deckwatch::axThread);
    EXPECT_EQ(sentTypes(), (std::vector<std::string>{"hello", "track", "ax"}));
    decktest::clearCaptured();
    sim::moveWindow(p.doc().number, {300, 200});
    step(1.0);
    EXPECT_EQ(sent("track").size(), 1u);
    EXPECT_EQ(sent("ax").size(), 1u);
}

TEST_F(WatchTest, UntrustedStartUpArmsTheFallbackPoll) {
    freshAgent(false);
    launchPowerPoint(1);
    startAgent();
    EXPECT_EQ(sentTypes(), (std::vector<std::string>{"hello", "track", "ax"}));
    EXPECT_EQ(sent("hello")[0]["trusted"], false);
    EXPECT_EQ(sent("hello")[0]["keys"], false);
    EXPECT_EQ(sim::liveTimers(0.02), 1);
}

// The agent in-process on a command line that does not start agent mode:
// its status and the lines it wrote.
std::pair<int, std::vector<std::string>> runMain(std::vector<std::string> args) {
    args.insert(args.begin(), "deckwatch");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    int status = -1;
    try {
        deckwatch::deckwatchMain(static_cast<int>(argv.size()), argv.data());
    } catch (const sim::Exit& e) {
        status = e.status;
    }
    return {status, decktest::capturedLines()};
}

TEST(CommandLine, VersionHelpAndUsageErrorsAnswerWithoutStartingTheAgent) {
    struct Row {
        std::vector<std::string> args;
        std::string first;  // the start of the first line written
    };
    const std::vector<Row> rows = {
        {{"--version"}, R"({"platform":"sim","program":"deckwatch","protocol":2,"t":"version","version":")"},
        {{"--once", "--version"}, R"({"platform":"sim","program":"deckwatch","protocol":2,"t":"version")"},
        {{"--help"}, "usage: deckwatch [--once]"},
        {{"--onse"}, R"({"code":"usage","reason":"unknown option \"--onse\"; usage: deckwatch [--once])"},
        {{"--Once"}, R"({"code":"usage","reason":"unknown option \"--Once\")"},
        {{"--once=1"}, R"({"code":"usage","reason":"the option \"--once\" takes no value)"},
        {{"-v", "--once"}, R"({"code":"usage","reason":"unexpected argument \"-v\")"},
        {{"--once", "x"}, R"({"code":"usage","reason":"unexpected argument \"x\")"},
    };
    for (const Row& row : rows) {
        freshAgent();
        launchPowerPoint(1);
        auto [status, lines] = runMain(row.args);
        SCOPED_TRACE(row.args.front());
        EXPECT_EQ(status, 0);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0].substr(0, row.first.size()), row.first);
        if (lines[0].front() == '{') {
            EXPECT_EQ(lines.size(), 1u);
        }
        EXPECT_EQ(sim::liveTimers(), 0);
        EXPECT_FALSE(deckwatch::application);
    }
}

TEST(OnceMode, OneLineAndExit) {
    struct Row {
        const char* name;
        bool powerPoint;
        bool trusted;
        std::vector<std::string> args;
        bool refused = false;  // every request refused while the query says yes (a sandboxed host)
    };
    const std::vector<Row> rows = {
        {"PowerPoint absent", false, true, {"--once"}},
        {"PowerPoint present", true, true, {"--once"}},
        {"without trust", true, false, {"--once"}},
        {"requests refused", true, false, {"--once"}, true},
    };
    for (const Row& row : rows) {
        freshAgent(row.trusted || row.refused);
        if (row.refused) sim::setAccess(false);
        if (row.powerPoint) launchPowerPoint(1);
        sim::recordCalls(true);
        std::vector<std::string> storage = {"deckwatch"};
        storage.insert(storage.end(), row.args.begin(), row.args.end());
        std::vector<char*> argv;
        for (auto& s : storage) argv.push_back(s.data());

        int status = -1;
        try {
            deckwatch::deckwatchMain(static_cast<int>(argv.size()), argv.data());
        } catch (const sim::Exit& e) {
            status = e.status;
        }
        EXPECT_EQ(status, 0) << row.name;
        auto lines = decktest::capturedMessages();
        ASSERT_EQ(lines.size(), 1u) << row.name;
        EXPECT_EQ(lines[0]["t"], "ax") << row.name;
        EXPECT_FALSE(lines[0].contains("at")) << row.name;
        EXPECT_EQ(lines[0]["trusted"], row.trusted) << row.name;
        if (row.trusted) {
            EXPECT_EQ(lines[0]["windows"].size(), row.powerPoint ? 1u : 0u) << row.name;
        }
        // No application object, timers, monitors or observers.
        EXPECT_EQ(sim::liveTimers(), 0) << row.name;
        EXPECT_EQ(sim::monitors(), 0) << row.name;
        EXPECT_FALSE(deckwatch::application) << row.name;
        EXPECT_EQ(indexOf(sim::calls(), "setActivationPolicy 2"), -1) << row.name;
        EXPECT_EQ(indexOf(sim::calls(), "axSetGlobalMessagingTimeout 0.25"), 0) << row.name;
    }
}

TEST(OnceMode, SnapshotThatCannotBeWrittenStillExitsZero) {
    freshAgent();
    PowerPoint p = launchPowerPoint(1);
    sim::set(p.windows[0].window, ppt::attrTitle, "bad \xff title");
    char name[] = "deckwatch";
    char once[] = "--once";
    char* argv[] = {name, once};
    int status = -1;
    try {
        deckwatch::deckwatchMain(2, argv);
    } catch (const sim::Exit& e) {
        status = e.status;
    }
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(decktest::capturedLines().empty());
}

TEST_F(WatchTest, FirstLivePowerPointIsKeptWhileItLives) {
    std::int32_t first = sim::launchPowerPoint();
    std::int32_t second = sim::launchPowerPoint();
    deckwatch::findPowerPoint();
    EXPECT_EQ(deckwatch::pid(), first);

    // Watching the second one, although the first now comes first: kept,
    // caches and all.
    deckwatch::pptApp = sys::runningApplicationsWithBundleIdentifier(ppt::bundleId)[1];
    ASSERT_EQ(deckwatch::pid(), second);
    deckwatch::axApp = sys::axCreateApplication(second);
    deckwatch::watched[1].pane = deckwatch::axApp;
    deckwatch::findPowerPoint();
    EXPECT_EQ(deckwatch::pid(), second);
    EXPECT_TRUE(deckwatch::axApp);
    EXPECT_EQ(watchtest::cachedPanes().size(), 1u);

    // It quits: the first live one in the platform's order is adopted.
    sim::quit(second);
    deckwatch::findPowerPoint();
    EXPECT_EQ(deckwatch::pid(), first);
    EXPECT_FALSE(deckwatch::axApp);
    EXPECT_TRUE(watchtest::cachedPanes().empty());
}

TEST_F(WatchTest, RelaunchedPowerPointIsAdoptedAfresh) {
    PowerPoint p = launchPowerPoint(1);
    startAgent();
    ASSERT_FALSE(watchtest::cachedPanes().empty());
    std::int64_t oldKey = watchtest::cachedPanes().begin()->first;

    std::int32_t relaunched = sim::relaunch(p.pid);
    sim::DocWindowSpec spec = docSpec(0);
    spec.title = "Other.pptx";
    sim::addDocWindow(relaunched, spec);
    sim::setFrontmost(relaunched);
    sim::recordCalls(true);
    step(1.0);
    EXPECT_EQ(deckwatch::pid(), relaunched);
    EXPECT_GE(indexOf(sim::calls(), "axCreateApplication " + std::to_string(relaunched)), 0);
    EXPECT_EQ(watchtest::cachedPanes().count(oldKey), 0u);
    EXPECT_EQ(sent("ax").back()["windows"][0]["title"], "Other.pptx");
}

TEST_F(WatchTest, TrustChangeSaysHelloOnce) {
    launchPowerPoint(1);
    startAgent();
    decktest::clearCaptured();

    sim::setTrusted(false);
    step(1.0);
    EXPECT_EQ(decktest::untimed(only("hello")), helloWith(false));
    EXPECT_EQ(sent("ax").back()["trusted"], false);
    EXPECT_EQ(sim::liveTimers(0.02), 1);
    step(3.0);
    EXPECT_EQ(sent("hello").size(), 1u);

    decktest::clearCaptured();
    sim::setTrusted(true);
    step(1.0);
    EXPECT_EQ(only("hello")["trusted"], true);
    EXPECT_EQ(sim::liveTimers(0.02), 0);
    EXPECT_EQ(sent("ax").back()["windows"].size(), 1u);
}

// Access withdrawn while the trust query still says yes (it lags after a
// toggle, a re-sign, an update of the host): the first refused read says
// so, once, and the first read that succeeds again says access is back (a
// beat's probe, whose answer the next beat takes).
TEST_F(WatchTest, AccessRefusedWhileTheQuerySaysYesIsNoAccess) {
    launchPowerPoint(1);
    startAgent();
    decktest::clearCaptured();

    sim::setAccess(false);
    step(1.0);
    EXPECT_EQ(decktest::untimed(only("hello")), helloWith(false));
    EXPECT_EQ(sent("ax").back(), (Json{{"t", "ax"}, {"trusted", false}, {"at", sent("ax").back()["at"]}}));
    EXPECT_EQ(sim::liveTimers(0.02), 1);
    step(3.0);
    EXPECT_EQ(sent("hello").size(), 1u);
    EXPECT_EQ(deckwatch::observer, nullptr);

    // Granted again: the heartbeat's probe finds it, and says so at once,
    // within a second of the grant.
    decktest::clearCaptured();
    sim::setAccess(true);
    step(1.0);
    EXPECT_EQ(only("hello")["trusted"], true);
    step(1.0);
    EXPECT_EQ(sim::liveTimers(0.02), 0);
    EXPECT_NE(deckwatch::observer, nullptr);
    EXPECT_EQ(sent("ax").back()["windows"].size(), 1u);
}

// Refused from the start: the observer's registrations are refused (none is
// attached), and the start-up's first snapshot says access is not granted.
TEST_F(WatchTest, AccessRefusedFromTheStartIsNoAccess) {
    launchPowerPoint(1, false);
    launchOther();
    sim::setAccess(false);
    startAgent();
    EXPECT_EQ(deckwatch::observer, nullptr);
    step(1.0);
    ASSERT_EQ(sent("hello").size(), 2u);
    EXPECT_EQ(sent("hello")[0]["trusted"], true);
    EXPECT_EQ(sent("hello")[1]["trusted"], false);
    EXPECT_EQ(sent("ax").back()["trusted"], false);
}

// The agent holds a user-initiated activity for its whole life, so that the
// system never naps it (its sampling deadlines and 20 ms poll would be
// coalesced into seconds), and a latency-critical one only while a
// fast-sampling period lasts.
TEST_F(WatchTest, TheAgentHoldsAnActivityForItsLifeAndALatencyCriticalOneForEachPeriod) {
    PowerPoint ppt = launchPowerPoint(1);
    EXPECT_EQ(sim::heldActivities(), 0);
    startAgent();
    step(5.0);
    EXPECT_EQ(sim::heldActivities(), 1);
    EXPECT_EQ(sim::heldLatencyCriticalActivities(), 0);
    sim::moveWindow(ppt.doc().number, {300, 200});
    sim::runPending();
    EXPECT_EQ(sim::heldActivities(), 2);
    EXPECT_EQ(sim::heldLatencyCriticalActivities(), 1);
    step(1.0);
    EXPECT_EQ(sim::heldActivities(), 1);
    EXPECT_EQ(sim::heldLatencyCriticalActivities(), 0);
}

// Logout kills the agent at once, as it allows sudden termination; a quit
// event (a script's quit, or logout while something holds sudden
// termination off) ends it through its own exit, status 0, rather than
// through AppKit's exit(), which would run static destructors under its
// running threads.
TEST_F(WatchTest, LogoutAndQuitEventsEndTheAgentThroughItsOwnExit) {
    launchPowerPoint(1);
    startAgent();
    step(1.0);
    EXPECT_TRUE(sim::suddenTerminationAllowed());
    EXPECT_THROW(sim::logout(), sim::Killed);
    sim::quitRequest();
    try {
        step(0.1);
        ADD_FAILURE() << "the agent went on";
    } catch (const sim::Exit& e) {
        EXPECT_EQ(e.status, 0);
    }
}

// Key events reach a global monitor only if it was installed while the
// process had access: the key monitor is installed anew when access comes.
TEST_F(WatchTest, KeysReachTheAgentOnceAccessIsGranted) {
    freshAgent(false);
    launchPowerPoint(1);
    startAgent();
    decktest::clearCaptured();
    sim::key();
    step(0.1);
    EXPECT_TRUE(eventLabels().empty());

    sim::setTrusted(true);
    step(1.0);
    decktest::clearCaptured();
    sim::key();
    sim::runPending();
    EXPECT_EQ(eventLabels(), std::vector<std::string>{"input:key"});
    EXPECT_EQ(sim::monitors(1024), 1) << "the one installed before the grant is removed";
}

TEST_F(WatchTest, TrustChangeResendsAnUnchangedSnapshot) {
    launchPowerPoint(1);
    startAgent();
    decktest::clearCaptured();
    // The agent last saw no access; the platform now grants it, and the
    // snapshot it would send equals the one it sent last.
    deckwatch::trusted = false;
    deckwatch::heartbeat();
    sim::runPending();  // the accessibility thread's sample
    EXPECT_EQ(sentTypes(), (std::vector<std::string>{"hello", "ax"}));
    EXPECT_EQ(sent("ax")[0]["trusted"], true);
}

// Access granted while another application is in front: the beat that sees
// it attaches the observer, which alone would keep it from sampling, and yet
// the host gets the windows' details at once rather than at a later event.
TEST_F(WatchTest, AccessGrantedBehindAnotherApplicationSendsTheDetailsAtOnce) {
    freshAgent(false);
    launchPowerPoint(1, false);
    launchOther();
    startAgent();
    step(2.0);
    EXPECT_EQ(sent("ax").back()["windows"].size(), 0u);
    decktest::clearCaptured();

    sim::setTrusted(true);
    step(1.0);
    EXPECT_NE(deckwatch::observer, nullptr);
    EXPECT_EQ(sentTypes(), (std::vector<std::string>{"hello", "ax"}));
    ASSERT_EQ(sent("ax").size(), 1u);
    EXPECT_EQ(sent("ax")[0]["trusted"], true);
    ASSERT_EQ(sent("ax")[0]["windows"].size(), 1u);
    EXPECT_EQ(sent("ax")[0]["windows"][0]["title"], "Deck 1.pptx");
}

TEST_F(WatchTest, HeartbeatSamplingDecision) {
    struct Row {
        const char* name;
        bool powerPoint;
        bool frontmost;
        bool observerFails;
        bool samples;
    };
    const std::vector<Row> rows = {
        {"PowerPoint in front", true, true, false, true},
        {"no PowerPoint", false, false, false, true},
        {"PowerPoint behind, observed", true, false, false, false},
        {"PowerPoint behind, no observer", true, false, true, true},
    };
    for (const Row& row : rows) {
        freshAgent();
        launchOther();
        if (row.powerPoint) {
            PowerPoint p = launchPowerPoint(1, row.frontmost);
            if (row.observerFails) sim::failObserverCreate(p.pid, sys::axCannotComplete);
        }
        startAgent();
        decktest::clearCaptured();
        sim::click();  // a change that any window sample reports
        long windowReads = sim::readCount(ppt::attrWindows);
        deckwatch::heartbeat();
        sim::runPending();
        EXPECT_EQ(sent("track").size(), row.samples ? 1u : 0u) << row.name;
        if (row.powerPoint) {
            EXPECT_EQ(sim::readCount(ppt::attrWindows) > windowReads, row.samples) << row.name;
        }
    }
}

TEST_F(WatchTest, HeartbeatEndsTheAgentWhenTheHostIsGone) {
    struct Row {
        const char* name;
        std::int32_t host;  // our parent at start
        std::function<void()> change;
        bool exits;
    };
    const std::vector<Row> rows = {
        {"same parent", 4242, [] {}, false},
        {"re-parented to the first process", 4242, [] { sim::hostDies(); }, true},
        {"re-parented to a subreaper", 4242, [] { sim::setParentPid(777); }, true},
        // A container's entrypoint without an init is process 1 and alive.
        {"a host that is the first process", 1, [] {}, false},
        {"a host that is the first process, then re-parented", 1, [] { sim::setParentPid(777); }, true},
    };
    for (const Row& row : rows) {
        freshAgent();
        sim::setParentPid(row.host);
        deckwatch::resetState();
        startAgent();
        row.change();
        bool exited = false;
        try {
            step(1.0);
        } catch (const sim::Exit& e) {
            exited = true;
            EXPECT_EQ(e.status, 0) << row.name;
        }
        EXPECT_EQ(exited, row.exits) << row.name;
    }
}

TEST(Clock, NowMs) {
    freshAgent();
    EXPECT_DOUBLE_EQ(deckwatch::nowMs(), sim::startTime * 1000.0);
    step(0.0125);
    EXPECT_DOUBLE_EQ(deckwatch::nowMs(), (sim::startTime + 0.0125) * 1000.0);
}

}  // namespace
