// The accessibility observer: attaching it to the right process, what its
// callback does, and what the agent samples once it exists.
#include <string>
#include <vector>

#include "tests/deckwatch/fixture.h"

namespace {

using namespace deckwatch;
using watchtest::countCalls;
using watchtest::firstCall;

class Observer : public ::testing::Test {
protected:
    void SetUp() override { watchtest::freshAgent(); }
};

TEST_F(Observer, SameProcessKeepsItsOneObserver) {
    auto ppt = watchtest::runPowerPoint();
    sim::recordCalls(true);
    syncObserver();
    syncObserver();
    EXPECT_EQ(observedPid, ppt.pid);
    EXPECT_EQ(sim::observers(ppt.pid), 1);
    EXPECT_EQ(sim::attachedSources(), 1);
    auto calls = sim::calls();
    EXPECT_EQ(countCalls(calls, "axObserverCreate"), 1);

    // The application's, in order, then the source in the default mode
    // only, then the window's own.
    std::vector<std::string> registered;
    for (const auto& c : calls)
        if (c.rfind("axObserverAddNotification ", 0) == 0) registered.push_back(c.substr(26));
    std::vector<std::string> expected(std::begin(ppt::applicationNotifications),
                                      std::end(ppt::applicationNotifications));
    expected.insert(expected.end(), std::begin(ppt::windowNotifications), std::end(ppt::windowNotifications));
    EXPECT_EQ(registered, expected);
    EXPECT_EQ(countCalls(calls, "runLoopAddSource default"), 1);
    EXPECT_EQ(countCalls(calls, "runLoopAddSource"), 1);
}

TEST_F(Observer, RelaunchMovesItToTheNewProcess) {
    auto ppt = watchtest::runPowerPoint();
    syncObserver();
    sim::recordCalls(true);
    std::int32_t newPid = sim::relaunch(ppt.pid);
    sim::runPending();
    findPowerPoint();
    syncObserver();

    EXPECT_EQ(observedPid, newPid);
    EXPECT_EQ(sim::observers(ppt.pid), 0);
    EXPECT_EQ(sim::observers(newPid), 1);
    EXPECT_EQ(sim::attachedSources(), 1);
    auto calls = sim::calls();
    long removed = firstCall(calls, "runLoopRemoveSource default");
    long created = firstCall(calls, "axObserverCreate " + std::to_string(newPid));
    ASSERT_GE(removed, 0);
    EXPECT_LT(removed, created);
}

// What a failing creation or failing registrations leave, and how the next
// heartbeat retries. A registration that times out ends the batch and costs
// the observer (it may yet be carried out, on an observer nobody keeps).
TEST_F(Observer, FailuresWhileStartingAndTheRetry) {
    struct Case {
        const char* what;
        int createCode;
        std::vector<std::string> failing;
        int failingCode;
        bool attached;
        long registrationsTried;
    };
    std::vector<std::string> all(std::begin(ppt::applicationNotifications), std::end(ppt::applicationNotifications));
    const long each = static_cast<long>(all.size());
    const long window = static_cast<long>(std::size(ppt::windowNotifications));  // once attached
    const Case cases[] = {
        {"creation fails while starting", sys::axCannotComplete, {}, 0, false, 0},
        {"some registrations fail",
         0,
         {"AXWindowMoved", "AXTitleChanged", "AXWindowDeminiaturized"},
         sys::axFailure,
         true,
         each + window},
        {"every registration fails", 0, all, sys::axFailure, false, each},
        {"a registration times out", 0, {"AXWindowCreated", "AXTitleChanged"}, sys::axCannotComplete, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        watchtest::freshAgent();
        auto ppt = watchtest::runPowerPoint();
        if (c.createCode) sim::failObserverCreate(ppt.pid, c.createCode);
        for (const auto& name : c.failing) sim::failRegistration(ppt.pid, name, c.failingCode);
        sim::recordCalls(true);
        syncObserver();

        EXPECT_EQ(countCalls(sim::calls(), "axObserverAddNotification"), c.registrationsTried);
        EXPECT_EQ(observer != nullptr, c.attached);
        EXPECT_EQ(observedPid, c.attached ? ppt.pid : 0);
        EXPECT_EQ(sim::observers(ppt.pid), c.attached ? 1 : 0);  // an unused one is released
        EXPECT_EQ(sim::attachedSources(), c.attached ? 1 : 0);

        // PowerPoint has finished starting: the next heartbeat attaches, and
        // a partial observer is kept as it is.
        sim::failObserverCreate(ppt.pid, 0);
        for (const auto& name : c.failing) sim::failRegistration(ppt.pid, name, 0);
        sim::clearCalls();
        heartbeat();
        EXPECT_EQ(observedPid, ppt.pid);
        EXPECT_EQ(sim::observers(ppt.pid), 1);
        EXPECT_EQ(countCalls(sim::calls(), "axObserverCreate"), c.attached ? 0 : 1);
    }
}

// An observer attached with some registrations missing asks again for
// those that may still take, once a beat: not for what PowerPoint refuses
// outright, and not once a retry answers that it is registered already.
TEST_F(Observer, TheHeartbeatRetriesOnlyTheRegistrationsThatMayStillTake) {
    struct Name {
        const char* name;
        int first, later;  // answers at the attachment, and from then on
        long tried;        // over the attachment and three beats
    };
    const Name names[] = {
        {"AXWindowMoved", sys::axFailure, sys::axSuccess, 2},
        {"AXMainWindowChanged", sys::axFailure, sys::axNotificationAlreadyRegistered, 2},
        {"AXWindowResized", sys::axFailure, sys::axFailure, 4},
        {"AXSheetCreated", sys::axNotificationUnsupported, sys::axSuccess, 1},
        {"AXValueChanged", sys::axNotImplemented, sys::axSuccess, 1},
        {"AXWindowCreated", sys::axSuccess, sys::axSuccess, 1},
    };
    auto ppt = watchtest::runPowerPoint();
    for (const Name& n : names) sim::failRegistration(ppt.pid, n.name, n.first);
    sim::recordCalls(true);
    syncObserver();
    ASSERT_EQ(observedPid, ppt.pid);
    for (const Name& n : names) sim::failRegistration(ppt.pid, n.name, n.later);
    for (int beat = 0; beat < 3; ++beat) heartbeat();

    for (const Name& n : names)
        EXPECT_EQ(countCalls(sim::calls(), std::string("axObserverAddNotification ") + n.name), n.tried) << n.name;
    EXPECT_EQ(countCalls(sim::calls(), "axObserverCreate"), 1);
    EXPECT_EQ(sim::observers(ppt.pid), 1);
    // The one retried into place now delivers.
    sim::post(ppt.pid, "AXWindowMoved");
    sim::runPending();
    EXPECT_TRUE(windowSampling);
}

// A retry that PowerPoint does not answer in time costs the observer: the
// same beat makes a fresh one with every registration, rather than trust a
// later "already registered" about the attempt nobody waited for.
TEST_F(Observer, ARetryThatTimesOutIsMadeAgainOnAFreshObserver) {
    auto ppt = watchtest::runPowerPoint();
    sim::failRegistration(ppt.pid, "AXFocusedWindowChanged", sys::axFailure);
    syncObserver();
    ASSERT_EQ(observedPid, ppt.pid);
    sim::failRegistration(ppt.pid, "AXFocusedWindowChanged", 0);
    sim::setDelay(ppt.pid, 10.0);
    sim::after(0.1, [pid = ppt.pid] { sim::setDelay(pid, 0); });  // PowerPoint answers again during the retry
    sim::recordCalls(true);
    heartbeat();

    auto calls = sim::calls();
    EXPECT_EQ(countCalls(calls, "axObserverCreate"), 1);
    // The retry, then the fresh one's: the application's and the window's.
    EXPECT_EQ(countCalls(calls, "axObserverAddNotification"),
              1 + static_cast<long>(std::size(ppt::applicationNotifications) + std::size(ppt::windowNotifications)));
    EXPECT_EQ(observedPid, ppt.pid);
    EXPECT_TRUE(unregistered.empty());
    EXPECT_EQ(sim::observers(ppt.pid), 1) << "the observer of the lost retry is released";
    EXPECT_EQ(sim::attachedSources(), 1);
    decktest::clearCaptured();
    sim::post(ppt.pid, "AXFocusedWindowChanged");
    sim::runPending();
    EXPECT_EQ(watchtest::eventLabels(), std::vector<std::string>{"input:focus"}) << "delivered once, by the fresh one";
}

TEST_F(Observer, OnlyRegistrationsThatTookDeliver) {
    auto ppt = watchtest::runPowerPoint();
    sim::failRegistration(ppt.pid, "AXFocusedWindowChanged", sys::axFailure);
    syncObserver();
    sim::post(ppt.pid, "AXFocusedWindowChanged");
    sim::runPending();
    EXPECT_TRUE(decktest::capturedLines().empty());
    sim::post(ppt.pid, "AXSheetCreated");
    sim::runPending();
    EXPECT_EQ(watchtest::eventLabels(), std::vector<std::string>{"input:focus"});
}

TEST_F(Observer, NeverWithoutTrust) {
    watchtest::freshAgent(false);
    monitorWorkspace();
    auto ppt = watchtest::runPowerPoint();
    syncObserver();
    EXPECT_EQ(observer, nullptr);
    std::int32_t newPid = sim::relaunch(ppt.pid);
    sim::advance(3.0);  // workspace notifications; heartbeats would run here too
    heartbeat();
    EXPECT_EQ(observer, nullptr);
    EXPECT_EQ(observedPid, 0);
    EXPECT_EQ(sim::observers(ppt.pid) + sim::observers(newPid), 0);
    EXPECT_EQ(sim::attachedSources(), 0);
}

TEST_F(Observer, WithdrawnTrustDetachesAtTheNextHeartbeat) {
    auto ppt = watchtest::runPowerPoint();
    syncObserver();
    ASSERT_EQ(observedPid, ppt.pid);
    sim::setTrusted(false);
    heartbeat();
    EXPECT_EQ(observer, nullptr);
    EXPECT_EQ(observedPid, 0);
    EXPECT_EQ(sim::attachedSources(), 0);
}

// ---------------------------------------------------------------- callback

class Callback : public ::testing::Test {
protected:
    void SetUp() override { attach(); }
    void attach() {
        watchtest::freshAgent();
        ppt = watchtest::runPowerPoint();
        syncObserver();
        ASSERT_EQ(observedPid, ppt.pid);
    }
    // A notification about the document window, which registrations on
    // the application and on the window hear alike.
    void deliver(const std::string& name) {
        sim::post(ppt.doc().window, name);
        sim::runPending();
    }
    watchtest::PowerPoint ppt;
};

TEST_F(Callback, EveryNotificationWakesSamplesAndMaybeReports) {
    struct Case {
        const char* name;
        bool quick;  // the callback's own sample reads only the known windows
        bool focus;
    };
    const Case cases[] = {
        {"AXWindowMoved", true, false},
        {"AXWindowResized", true, false},
        {"AXWindowCreated", false, true},
        {"AXUIElementDestroyed", false, true},
        {"AXFocusedWindowChanged", false, true},
        {"AXMainWindowChanged", false, true},
        {"AXFocusedUIElementChanged", false, true},
        {"AXSheetCreated", false, true},
        {"AXTitleChanged", false, true},
        {"AXValueChanged", false, false},
        {"AXWindowMiniaturized", false, true},
        {"AXWindowDeminiaturized", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        attach();
        long lists = sim::windowListCalls(), descriptions = sim::descriptionCalls();
        deliver(c.name);
        // wake's full sample from idle, then the callback's own: a quick one
        // for a move; a full one is left to the next window sample, the
        // wake's having just scanned in full.
        EXPECT_EQ(sim::windowListCalls() - lists, 1);
        EXPECT_EQ(sim::descriptionCalls() - descriptions, c.quick ? 1 : 0);
        EXPECT_TRUE(windowSampling);
        EXPECT_TRUE(nextAxSample);
        EXPECT_DOUBLE_EQ(activeUntil, sim::now() + 0.5);
        EXPECT_EQ(watchtest::eventLabels(),
                  c.focus ? std::vector<std::string>{"input:focus"} : std::vector<std::string>{});
    }
}

// Office applications announce in bursts: however many notifications
// arrive, the window list is read in full at most once per window interval
// (0.012 s), and the burst gives one focus line per change.
TEST_F(Callback, ABurstOfNotificationsTakesOneFullScanPerWindowInterval) {
    attach();
    long lists = sim::windowListCalls();
    for (int i = 0; i < 200; ++i) {  // 0.1 s of them, every 0.5 ms
        sim::post(ppt.doc().window, i % 2 ? "AXValueChanged" : "AXTitleChanged");
        sim::advance(0.0005);
    }
    sim::advance(0.02);
    EXPECT_LE(sim::windowListCalls() - lists, 11);  // 0.12 s
    EXPECT_GE(sim::windowListCalls() - lists, 2);   // the burst's first, and one after
}

TEST_F(Callback, MoveFromIdleSamplesFullThenQuickThenSetsTheDeadline) {
    sim::recordCalls(true);
    deliver("AXWindowMoved");
    auto calls = sim::calls();
    long full = firstCall(calls, "windowListCopyWindowInfo 17");
    long quick = firstCall(calls, "windowListCreateDescriptionFromArray");
    long deadline = firstCall(calls, "runLoopAddTimer 0.012");  // the next window sample's, 12 ms on
    ASSERT_GE(full, 0);
    EXPECT_LT(full, quick);
    EXPECT_LT(quick, deadline) << ::testing::PrintToString(calls);
    EXPECT_EQ(watchtest::labels(), (std::vector<std::string>{"track", "ax"}));
}

TEST_F(Callback, FocusComesAfterTheSamplesLinesWhateverIsInFront) {
    sim::setFrontmost(watchtest::launchOther("com.example.Other", false));
    sim::runPending();
    deliver("AXTitleChanged");
    EXPECT_EQ(watchtest::labels(), (std::vector<std::string>{"track", "ax", "input:focus"}));
    auto focus = decktest::capturedMessages().back();
    EXPECT_EQ(decktest::untimed(focus), (deck::Json{{"t", "input"}, {"kind", "focus"}}));
}

TEST_F(Callback, ArrivesOnlyInTheDefaultMode) {
    sim::setLoopMode(sim::LoopMode::eventTracking);
    deliver("AXFocusedUIElementChanged");
    EXPECT_TRUE(decktest::capturedLines().empty());
    EXPECT_FALSE(windowSampling);
    sim::setLoopMode(sim::LoopMode::defaultMode);
    sim::runPending();
    EXPECT_EQ(watchtest::labels(), (std::vector<std::string>{"track", "ax", "input:focus"}));
}

// ---------------------------------------------------------------- a flood from the controls

// What reaches the agent's callback, counted before it is handed on.
long heard = 0;
void countedCallback(sys::AXObserverRef* o, const sys::AXElement& e, const std::string& n, void* c) {
    ++heard;
    observerCallback(o, e, n, c);
}

// Office rebuilds ribbon controls in bursts, announcing each control's
// destruction and new title about the control itself. A second of it (50
// rebuilds, 700 such notifications) reaches the agent not at all: no
// wake-up, no read, no line. The window's own new title and its closing
// still do, at once.
TEST(NotificationFlood, ControlsRebuiltInsideAWindowCostTheAgentNothing) {
    watchtest::freshAgent();
    axCallback = countedCallback;
    watchtest::PowerPoint p = watchtest::launchPowerPoint(1, false);
    sim::setFrontmost(watchtest::launchOther("com.example.Other", false));
    watchtest::startAgent();
    watchtest::step(2.0);
    ASSERT_EQ(observedPid, p.pid);
    ASSERT_FALSE(windowSampling);
    heard = 0;
    long server = watchtest::windowServerCalls(), reads = sim::totalReads();
    decktest::clearCaptured();
    for (int i = 0; i < 50; ++i) {
        sim::rebuildRibbon(p.doc());
        watchtest::step(0.02);
    }
    EXPECT_EQ(heard, 0);
    EXPECT_EQ(watchtest::windowServerCalls() - server, 0);
    EXPECT_EQ(sim::totalReads() - reads, 0);
    EXPECT_EQ(watchtest::labels(), std::vector<std::string>{});
    EXPECT_FALSE(windowSampling);

    sim::setTitle(p.doc(), "Renamed.pptx");
    sim::runPending();
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(watchtest::labels(), (std::vector<std::string>{"ax", "input:focus"}));
    ASSERT_EQ(watchtest::sent("ax").size(), 1u);
    EXPECT_EQ(watchtest::sent("ax")[0]["windows"][0]["title"], "Renamed.pptx");

    watchtest::step(1.0);  // that fast period is over
    decktest::clearCaptured();
    sim::closeDocWindow(p.doc());
    sim::runPending();
    EXPECT_EQ(heard, 2);
    EXPECT_EQ(watchtest::labels(), (std::vector<std::string>{"track", "ax", "input:focus"}));
    ASSERT_EQ(watchtest::sent("ax").size(), 1u);
    EXPECT_TRUE(watchtest::sent("ax")[0]["windows"].empty());
}

// ---------------------------------------------------------------- each window's own registrations

const std::string destroyedOn = "axObserverAddNotification AXUIElementDestroyed";

// A window's own notifications are registered once with each observer: at
// the attachment for the windows there, at its first sample for one opened
// later. A new observer registers every window again, and hears them close.
TEST(WindowRegistrations, EachWindowOnceWithEachObserver) {
    watchtest::freshAgent();
    watchtest::PowerPoint p = watchtest::launchPowerPoint(2);
    sim::recordCalls(true);
    watchtest::startAgent();
    watchtest::step(2.0);
    EXPECT_EQ(countCalls(sim::calls(), destroyedOn), 2);
    sim::addDocWindow(p.pid, watchtest::docSpec(2));
    sim::moveWindow(p.windows[0].number, {300, 200});  // samples, which register the new one once
    watchtest::step(2.0);
    EXPECT_EQ(countCalls(sim::calls(), destroyedOn), 3);

    sim::setTrusted(false);
    watchtest::step(1.0);
    ASSERT_EQ(observer, nullptr);
    sim::setTrusted(true);
    watchtest::step(1.0);
    ASSERT_EQ(observedPid, p.pid);
    EXPECT_EQ(countCalls(sim::calls(), destroyedOn), 6);
    EXPECT_EQ(countCalls(sim::calls(), "axObserverAddNotification AXTitleChanged"), 6);
    watchtest::step(1.0);
    decktest::clearCaptured();
    sim::closeDocWindow(p.windows[1]);
    sim::runPending();
    ASSERT_EQ(watchtest::sent("ax").size(), 1u);
    EXPECT_EQ(watchtest::sent("ax")[0]["windows"].size(), 2u);
}

// A sheet is registered for its closing as a sample first sees it.
TEST(WindowRegistrations, ASheetIsHeardClosing) {
    watchtest::freshAgent();
    watchtest::PowerPoint p = watchtest::launchPowerPoint(1);
    watchtest::startAgent();
    sim::openSheet(p.doc());
    watchtest::step(2.0);
    decktest::clearCaptured();
    sim::closeSheet(p.doc());
    sim::runPending();
    EXPECT_EQ(watchtest::labels(), (std::vector<std::string>{"ax", "input:focus"}));
    ASSERT_EQ(watchtest::sent("ax").size(), 1u);
    EXPECT_FALSE(watchtest::sent("ax")[0]["windows"][0].contains("sheet"));
}

// A window's registration that PowerPoint does not answer in time keeps
// the observer: the attempt stops there (the window's others wait too),
// and each later sample asks again, on the same observer, until it takes;
// from then on the window is heard closing and asked for nothing more.
TEST(WindowRegistrations, OneNotAnsweredInTimeIsAskedForAgainOnTheSameObserver) {
    watchtest::freshAgent();
    watchtest::PowerPoint p = watchtest::launchPowerPoint(1);
    sim::failRegistration(p.pid, ppt::elementDestroyed, sys::axCannotComplete);
    sim::recordCalls(true);
    watchtest::startAgent();
    watchtest::step(2.0);
    ASSERT_EQ(observedPid, p.pid);
    EXPECT_EQ(countCalls(sim::calls(), "axObserverCreate"), 1);
    EXPECT_EQ(sim::observers(p.pid), 1);
    const long attempts = countCalls(sim::calls(), destroyedOn);
    EXPECT_GE(attempts, 2);  // the attachment's, and the start-up samples'
    EXPECT_EQ(countCalls(sim::calls(), "axObserverAddNotification AXTitleChanged"), 0);

    sim::failRegistration(p.pid, ppt::elementDestroyed, 0);
    sim::makeMain(p.doc());  // a sample
    watchtest::step(2.0);
    EXPECT_EQ(countCalls(sim::calls(), destroyedOn), attempts + 1);
    EXPECT_EQ(countCalls(sim::calls(), "axObserverAddNotification AXTitleChanged"), 1);
    EXPECT_EQ(countCalls(sim::calls(), "axObserverCreate"), 1);
    decktest::clearCaptured();
    sim::closeDocWindow(p.doc());
    sim::runPending();
    ASSERT_EQ(watchtest::sent("ax").size(), 1u);
    EXPECT_TRUE(watchtest::sent("ax")[0]["windows"].empty());
}

// ---------------------------------------------------------------- the whole agent

// Behind another application, with the observer attached, a beat asks the
// window server to describe the known windows once and PowerPoint nothing.
TEST(AgentSampling, QuietBetweenHeartbeatsWhenObservedAndBehind) {
    watchtest::freshAgent();
    auto ppt = watchtest::runPowerPoint();
    sim::setFrontmost(watchtest::launchOther("com.example.Other", false));
    watchtest::startAgent();
    sim::advance(2.0);  // the start-up's notifications and their fast period are over
    ASSERT_EQ(observedPid, ppt.pid);
    long lists = sim::windowListCalls(), descriptions = sim::descriptionCalls(), reads = sim::totalReads();
    decktest::clearCaptured();
    sim::advance(60.0);
    EXPECT_EQ(sim::windowListCalls() - lists, 0);
    EXPECT_EQ(sim::descriptionCalls() - descriptions, 60);
    EXPECT_EQ(sim::totalReads() - reads, 0);
    EXPECT_TRUE(decktest::capturedLines().empty());
}

// A document closed behind another application without the notification
// (macOS does not always send it) leaves track and ax at the next beat.
TEST(AgentSampling, AWindowClosedBehindWithoutANotificationIsSeenAtTheNextBeat) {
    watchtest::freshAgent();
    auto ppt = watchtest::launchPowerPoint(2, false);
    sim::setFrontmost(watchtest::launchOther("com.example.Other", false));
    watchtest::startAgent();
    sim::advance(2.0);
    ASSERT_EQ(observedPid, ppt.pid);
    ASSERT_EQ(watchtest::sent("ax").back()["windows"].size(), 2u);
    decktest::clearCaptured();
    sim::closeDocWindow(ppt.windows[1], false);
    sim::advance(1.0);
    const deck::Json track = watchtest::only("track");
    ASSERT_EQ(track["windows"].size(), 1u);
    EXPECT_EQ(track["windows"][0]["id"], ppt.windows[0].number);
    const deck::Json ax = watchtest::only("ax");
    ASSERT_EQ(ax["windows"].size(), 1u);
    EXPECT_EQ(ax["windows"][0]["title"], "Deck 1.pptx");
}

// ---------------------------------------------------------------- a PowerPoint slow to answer registrations

// The agent starts beside a PowerPoint that hangs. Its own time-out, set
// process-wide before anything else and on the element it registers on,
// bounds the registration at 0.25 s (at the platform's 6 s, the ten of them
// would take 60 s at every attempt), and the attempt ends at the first that
// times out. The attempts run on the accessibility thread: the heartbeat
// keeps its second, tries again at each, and attaches once PowerPoint
// answers.
TEST(SlowRegistration, TheAgentsTimeOutBoundsEachAttemptAndTheHeartbeatGoesOn) {
    watchtest::freshAgent();
    auto ppt = watchtest::runPowerPoint();
    sim::setFrontmost(watchtest::launchOther("com.example.Other", false));
    sim::setDelay(ppt.pid, 10.0);
    sim::recordCalls(true);
    watchtest::startAgent();
    EXPECT_EQ(observer, nullptr);

    auto calls = sim::calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0], "axSetGlobalMessagingTimeout 0.25");
    long registering = firstCall(calls, "axObserverAddNotification");
    ASSERT_GE(registering, 2);
    EXPECT_EQ(calls[static_cast<std::size_t>(registering - 2)], "axCreateApplication " + std::to_string(ppt.pid));
    EXPECT_EQ(calls[static_cast<std::size_t>(registering - 1)], "axSetMessagingTimeout 0.25");

    // Each beat tries again (one registration's 0.25 s, then its snapshot's
    // window list as long), and the beats keep their second.
    sim::clearCalls();
    std::size_t from = sim::trustQueryTimes().size();
    sim::advance(20.0);
    std::vector<sys::Time> beats = sim::trustQueryTimes();
    beats.erase(beats.begin(), beats.begin() + static_cast<long>(from));
    ASSERT_EQ(beats.size(), 20u);
    for (std::size_t i = 1; i < beats.size(); ++i) EXPECT_NEAR(beats[i] - beats[i - 1], 1.0, 1e-6);
    EXPECT_EQ(countCalls(sim::calls(), "axObserverCreate"), static_cast<long>(beats.size()));
    EXPECT_EQ(countCalls(sim::calls(), "axObserverAddNotification"), static_cast<long>(beats.size()));
    EXPECT_EQ(observer, nullptr);

    sim::setDelay(ppt.pid, 0);
    sim::clearCalls();
    sim::advance(5.0);
    EXPECT_EQ(observedPid, ppt.pid);
    EXPECT_EQ(countCalls(sim::calls(), "axObserverCreate"), 1);
    EXPECT_EQ(countCalls(sim::calls(), "axObserverAddNotification"),
              static_cast<long>(std::size(ppt::applicationNotifications) + std::size(ppt::windowNotifications)));
}

// PowerPoint still launching answers nothing for its first moments: the
// first registration gives up (and is carried out later all the same), and
// that observer goes with it. The next beat attaches a fresh one with every
// registration, so that moving a window reaches the agent.
TEST(SlowRegistration, RegistrationsLostWhileLaunchingAreMadeAtTheNextBeat) {
    watchtest::freshAgent();
    auto ppt = watchtest::runPowerPoint();
    sim::setFrontmost(watchtest::launchOther("com.example.Other", false));
    sim::setDelay(ppt.pid, 10.0);
    sim::after(0.9, [pid = ppt.pid] { sim::setDelay(pid, 0); });
    sim::recordCalls(true);
    watchtest::startAgent();
    sim::advance(0.5);  // the first attempt's registration, then the first snapshot's read, give up
    EXPECT_EQ(observer, nullptr);
    EXPECT_EQ(sim::observers(ppt.pid), 0);
    EXPECT_EQ(countCalls(sim::calls(), "axObserverAddNotification"), 1);

    sim::advance(2.5);
    ASSERT_EQ(observedPid, ppt.pid);
    EXPECT_TRUE(unregistered.empty());
    EXPECT_EQ(sim::observers(ppt.pid), 1);
    EXPECT_EQ(countCalls(sim::calls(), "axObserverCreate"), 2);
    EXPECT_EQ(countCalls(sim::calls(), "axObserverAddNotification AXWindowMoved"), 2);
    EXPECT_EQ(countCalls(sim::calls(), "axObserverAddNotification AXTitleChanged"), 1);

    ASSERT_FALSE(windowSampling);  // the start-up's fast period is over
    decktest::clearCaptured();
    sim::moveWindow(ppt.doc().number, {300, 200});
    sim::runPending();
    EXPECT_TRUE(windowSampling);
    EXPECT_EQ(watchtest::labels(), (std::vector<std::string>{"track", "ax"}));
}

// PowerPoint still launching answers no registration in time: the agent
// makes no attempt until it has finished launching, and then attaches in
// one, with every registration.
TEST(SlowRegistration, NoAttemptWhilePowerPointIsStillLaunching) {
    watchtest::freshAgent();
    auto ppt = watchtest::runPowerPoint();
    sim::setFrontmost(watchtest::launchOther("com.example.Other", false));
    sim::setLaunching(ppt.pid, true);
    sim::recordCalls(true);
    watchtest::startAgent();
    sim::advance(3.0);
    EXPECT_EQ(countCalls(sim::calls(), "axObserverCreate"), 0);
    EXPECT_EQ(countCalls(sim::calls(), "axObserverAddNotification"), 0);
    EXPECT_EQ(observer, nullptr);

    sim::setLaunching(ppt.pid, false);
    sim::clearCalls();
    sim::advance(1.0);
    EXPECT_EQ(observedPid, ppt.pid);
    EXPECT_EQ(countCalls(sim::calls(), "axObserverCreate"), 1);
    EXPECT_EQ(countCalls(sim::calls(), "axObserverAddNotification"), 12);
}

// Some applications never say they have finished launching. One whose
// window list has been read answers: the agent attaches at the next beat.
// One that neither says so nor answers is tried once it has been silent
// for 10 s, and at each beat from then on.
TEST(SlowRegistration, APowerPointThatNeverSaysItFinishedLaunchingIsAttachedAllTheSame) {
    watchtest::freshAgent();
    auto ppt = watchtest::runPowerPoint();
    sim::setFrontmost(watchtest::launchOther("com.example.Other", false));
    sim::withholdFinishedLaunching(ppt.pid, true);
    watchtest::startAgent();
    EXPECT_EQ(observer, nullptr);
    sim::advance(1.0);
    EXPECT_EQ(observedPid, ppt.pid);
    EXPECT_TRUE(unregistered.empty());

    watchtest::freshAgent();
    ppt = watchtest::runPowerPoint();
    sim::withholdFinishedLaunching(ppt.pid, true);
    sim::setLaunching(ppt.pid, true);
    sim::recordCalls(true);
    watchtest::startAgent();
    sim::advance(9.5);
    EXPECT_EQ(countCalls(sim::calls(), "axObserverCreate"), 0);
    sim::advance(1.0);
    EXPECT_EQ(countCalls(sim::calls(), "axObserverCreate"), 1);
    sim::setLaunching(ppt.pid, false);
    sim::advance(1.0);
    EXPECT_EQ(observedPid, ppt.pid);
}

// The geometry notifications that reach the observer's callback.
int geometryHeard = 0;
void countingCallback(sys::AXObserverRef* o, const sys::AXElement& e, const std::string& n, void* c) {
    if (n == ppt::windowMoved || n == ppt::windowResized) ++geometryHeard;
    observerCallback(o, e, n, c);
}

struct DragParking : ::testing::Test {
    watchtest::PowerPoint ppt;
    void SetUp() override {
        watchtest::freshAgent();
        geometryHeard = 0;
        axCallback = countingCallback;
        ppt = watchtest::launchPowerPoint(1);
        watchtest::startAgent();
        sim::advance(1.0);
        ASSERT_EQ(observedPid, ppt.pid);
        sim::recordCalls(true);
    }
    int heardFromSecondMove = 0;  // geometry notifications heard from the drag's second move on
    // A second of dragging the window at 83 moves a second; the track
    // lines it sent. (The first move's notification may be sent before
    // PowerPoint has the removal, and is claimed as ever.)
    std::size_t drag() {
        decktest::clearCaptured();
        sim::movePointer({400, 90});
        sim::press();
        sim::advance(0.012);
        for (int i = 1; i <= 83; ++i) {
            sim::drag({400.0 + i, 90});
            sim::moveWindow(ppt.doc().number, {100.0 + i, 80});
            sim::advance(1.0 / 83);
            if (i == 1) heardFromSecondMove = -geometryHeard;
        }
        heardFromSecondMove += geometryHeard;
        return watchtest::sent("track").size();
    }
};

// While the drag's events sample the windows, PowerPoint's move and resize
// notifications are removed: none reaches the callback, and every move
// still has its track line. After the release a move by other means is
// heard again.
TEST_F(DragParking, TheDragHearsNoMoveAndTheReleaseRegistersAgain) {
    EXPECT_EQ(drag(), 84u);  // the press's, and one per move
    EXPECT_EQ(heardFromSecondMove, 0);
    EXPECT_EQ(countCalls(sim::calls(), "axObserverRemoveNotification AXWindowMoved"), 1);
    EXPECT_EQ(countCalls(sim::calls(), "axObserverRemoveNotification AXWindowResized"), 1);
    EXPECT_EQ(countCalls(sim::calls(), "axObserverAddNotification AXWindowMoved"), 0);

    sim::release();
    sim::advance(1.0);
    EXPECT_EQ(countCalls(sim::calls(), "axObserverAddNotification AXWindowMoved"), 1);
    EXPECT_EQ(countCalls(sim::calls(), "axObserverAddNotification AXWindowResized"), 1);
    EXPECT_EQ(geometryParked, std::vector<std::string>{});
    decktest::clearCaptured();
    const int before = geometryHeard;
    sim::moveWindow(ppt.doc().number, {300, 200});
    sim::runPending();
    EXPECT_EQ(geometryHeard, before + 1);
    ASSERT_FALSE(watchtest::sent("track").empty());
    EXPECT_EQ(watchtest::sent("track").back()["windows"][0]["x"], 300);

    // A dropped observer leaves nothing registered or parked behind.
    drag();
    dropObserver();
    EXPECT_TRUE(geometryRegistered.empty() && geometryParked.empty());
}

// A registration made again at the release that times out joins
// `unregistered`, and the heartbeat asks again on the same observer.
TEST_F(DragParking, AReRegistrationThatTimesOutIsRetriedAtTheHeartbeat) {
    drag();
    sim::failRegistration(ppt.pid, ppt::windowResized, sys::axCannotComplete);
    sim::release();
    sim::advance(0.05);
    EXPECT_EQ(unregistered, std::vector<std::string>{ppt::windowResized});
    EXPECT_EQ(geometryRegistered, std::vector<std::string>{ppt::windowMoved});
    const sys::AXObserver kept = observer;

    sim::failRegistration(ppt.pid, ppt::windowResized, 0);
    sim::advance(1.0);
    EXPECT_TRUE(unregistered.empty());
    EXPECT_EQ(observer, kept);
    EXPECT_EQ(countCalls(sim::calls(), "axObserverAddNotification AXWindowResized"), 2);
    const int before = geometryHeard;
    sim::resizeWindow(ppt.doc().number, {1000, 700});
    sim::runPending();
    EXPECT_EQ(geometryHeard, before + 1);
}

TEST(AgentSampling, WithoutTrustThePollSamplesAndChecksThePointer) {
    watchtest::freshAgent(false);
    watchtest::runPowerPoint();
    watchtest::startAgent();
    // Zones without the pointer-move monitor, so that only the poll checks.
    zones = {{{100, 100}, {50, 50}}};
    zonesActive = true;
    sim::advance(0.01);  // between two poll ticks
    sim::recordCalls(true);
    decktest::clearCaptured();
    for (int k = 0; k < 50; ++k)  // the pointer crosses the border once between ticks
        sim::after(0.005 + 0.02 * k, [k] { sim::movePointer(k % 2 == 0 ? sys::Point{120, 120} : sys::Point{10, 10}); });
    sim::advance(1.0);

    // 50 poll ticks, quick samples between full scans 0.25 s apart, and the
    // one heartbeat, which takes a full one because nothing is observed.
    EXPECT_EQ(countCalls(sim::calls(), "windowListCopyWindowInfo 17"), 4);
    EXPECT_EQ(countCalls(sim::calls(), "windowListCreateDescriptionFromArray"), 47);
    std::vector<std::string> pointerLines;
    for (const auto& l : watchtest::labels())
        if (l.rfind("pointer", 0) == 0) pointerLines.push_back(l);
    ASSERT_EQ(pointerLines.size(), 50u);
    EXPECT_EQ(pointerLines.front(), "pointer:true");
    EXPECT_EQ(pointerLines.back(), "pointer:false");
    EXPECT_EQ(observer, nullptr);
    EXPECT_EQ(sim::attachedSources(), 0);
}

}  // namespace

namespace {

// One change that PowerPoint announces with several notifications (a
// minimise: the window's own, then the focused and main windows changing)
// gives one focus line, after the "ax" line of the sample that began after
// them, whether the agent was idle or already sampling.
TEST(FocusLines, OnePerChangeAfterTheAxLineThatShowsIt) {
    struct Case {
        const char* name;
        std::function<void(const watchtest::PowerPoint&)> change;
    };
    const Case cases[] = {
        {"minimise", [](const watchtest::PowerPoint& p) { sim::minimize(p.windows[0]); }},
        {"sheet", [](const watchtest::PowerPoint& p) { sim::openSheet(p.windows[0]); }},
    };
    for (const Case& c : cases) {
        for (bool sampling : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (sampling ? ", while sampling" : ", from idle"));
            watchtest::freshAgent();
            watchtest::PowerPoint p = watchtest::launchPowerPoint(2);
            watchtest::startAgent();
            watchtest::step(2.0);
            if (sampling) {
                sim::moveWindow(p.windows[1].number, {300, 300});  // a fast period under way
                watchtest::step(0.1);
            }
            decktest::clearCaptured();
            c.change(p);
            watchtest::step(0.5);
            const std::vector<std::string> l = watchtest::labels();
            EXPECT_EQ(std::count(l.begin(), l.end(), "input:focus"), 1) << ::testing::PrintToString(l);
            auto focus = std::find(l.begin(), l.end(), "input:focus");
            auto ax = std::find(l.begin(), l.end(), "ax");
            EXPECT_LT(ax - l.begin(), focus - l.begin()) << ::testing::PrintToString(l);
        }
    }
}

}  // namespace
