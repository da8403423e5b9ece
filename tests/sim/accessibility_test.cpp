// The simulated accessibility API: identity, failures, time-outs, read counts
// and observers, as the programs' readers meet them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/ax.h"
#include "platform/accessibility.h"
#include "platform/runloop.h"
#include "platform/sim/sim.h"

namespace {

struct Accessibility : ::testing::Test {
    std::int32_t pid = 0;
    sim::NodeRef app, window, button;
    void SetUp() override {
        sim::reset();
        pid = sim::launch({"com.example.app", "Example"});
        app = sim::appNode(pid);
        window = sim::add(app, "AXWindow", {{"AXTitle", "One"}});
        sim::setFrame(window, {{10, 20}, {300, 200}});
        button = sim::add(window, "AXButton", {{"AXTitle", "OK"}});
    }
    int read(const sys::AXElement& e, const std::string& name, sys::AXValue& v) {
        return sys::axCopyAttributeValue(e, name, v);
    }
    double elapsed() const { return sys::now() - sim::startTime; }
};

// Virtual time is wall-clock seconds near 1.8e9, exact to about 1e-7 s.
constexpr double clockGrain = 1e-6;

TEST_F(Accessibility, ReadsOfTheSameNodeGiveEqualElementsThatHashAlike) {
    auto a = sys::axCreateApplication(pid);
    auto first = deck::children(a), second = deck::children(a);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(sys::axEqual(first[0], second[0]));
    EXPECT_EQ(sys::axHash(first[0]), sys::axHash(second[0]));
    EXPECT_TRUE(sys::axEqual(first[0], sim::element(window)));
    EXPECT_TRUE(sys::axEqual(a, sys::axCreateApplication(pid)));
    EXPECT_EQ(sys::axHash(a), sys::axHash(sim::element(app)));
    // Distinct nodes differ, also a node made after another was destroyed.
    EXPECT_FALSE(sys::axEqual(first[0], sim::element(button)));
    sim::destroy(button);
    auto other = sim::add(window, "AXButton");
    EXPECT_FALSE(sys::axEqual(sim::element(button), sim::element(other)));
    EXPECT_NE(sys::axHash(sim::element(button)), sys::axHash(sim::element(other)));
}

TEST_F(Accessibility, WindowsAreTheApplicationsWindowChildrenAndChildrenCanBeOverridden) {
    sim::add(app, "AXMenuBar");
    auto second = sim::add(app, "AXWindow");
    auto windows = deck::attr(sys::axCreateApplication(pid), "AXWindows");
    ASSERT_TRUE(windows.list());
    ASSERT_EQ(windows.list()->size(), 2u);
    EXPECT_TRUE(sys::axEqual(*(*windows.list())[0].element(), sim::element(window)));
    EXPECT_TRUE(sys::axEqual(*(*windows.list())[1].element(), sim::element(second)));
    EXPECT_EQ(deck::children(sys::axCreateApplication(pid)).size(), 3u);
    sim::set(window, "AXChildren", sys::AXValue("not a list"));
    EXPECT_TRUE(deck::children(sim::element(window)).empty());
}

TEST_F(Accessibility, EachFailureModeAnswersItsCode) {
    auto w = sim::element(window);
    sys::AXValue v;
    EXPECT_EQ(read(w, "AXNothing", v), sys::axAttributeUnsupported);
    sim::setMissingCode(window, "AXNothing", sys::axNoValue);
    EXPECT_EQ(read(w, "AXNothing", v), sys::axNoValue);
    // A successful read that delivers no value.
    sim::setMissingCode(window, "AXNothing", 0);
    EXPECT_EQ(read(w, "AXNothing", v), sys::axSuccess);
    EXPECT_TRUE(v.isNone());
    sim::fail(window, "AXTitle", sys::axCannotComplete);
    EXPECT_EQ(read(w, "AXTitle", v), sys::axCannotComplete);
    EXPECT_TRUE(v.isNone());
    sim::fail(window, "AXTitle", 0);
    EXPECT_EQ(read(w, "AXTitle", v), sys::axSuccess);
    EXPECT_EQ(*v.text(), "One");

    // Destroyed nodes and everything below them.
    auto b = sim::element(button);
    sim::destroy(window);
    EXPECT_EQ(read(w, "AXTitle", v), sys::axInvalidUIElement);
    EXPECT_EQ(read(b, "AXRole", v), sys::axInvalidUIElement);
    EXPECT_TRUE(deck::children(sys::axCreateApplication(pid)).empty());

    // Every element of a quit application, the application element too.
    auto other = sim::add(app, "AXWindow");
    auto a = sys::axCreateApplication(pid);
    sim::quit(pid);
    EXPECT_EQ(read(sim::element(other), "AXRole", v), sys::axInvalidUIElement);
    EXPECT_EQ(read(a, "AXWindows", v), sys::axInvalidUIElement);
    EXPECT_EQ(read(sys::axCreateApplication(999), "AXWindows", v), sys::axInvalidUIElement);
}

TEST_F(Accessibility, WronglyTypedAndNonFiniteValuesReachTheReaders) {
    auto w = sim::element(window);
    EXPECT_EQ(deck::frame(w), (deck::Frame{10, 20, 300, 200}));
    sim::set(window, "AXRole", sys::AXValue(3.0));
    EXPECT_EQ(deck::role(w), "");
    sim::set(window, "AXSize", sys::Size{std::numeric_limits<double>::infinity(), 1});
    EXPECT_FALSE(deck::frame(w));
    sim::set(window, "AXSize", sys::Point{1, 2});  // a point where a size belongs
    EXPECT_FALSE(deck::frame(w));
    sim::set(window, "AXSize", sys::AXValue());
    EXPECT_FALSE(deck::frame(w));
}

TEST_F(Accessibility, ABusyApplicationAnswersLateOrTimesOutAfterExactlyTheTimeOut) {
    sim::setDelay(pid, 0.1);
    auto a = sys::axCreateApplication(pid);
    sys::AXValue v;
    EXPECT_EQ(read(a, "AXTitle", v), sys::axSuccess);
    EXPECT_NEAR(elapsed(), 0.1, clockGrain);

    // The time-out set on the application element is inherited by every
    // element read through it, and not by handles made afresh.
    sys::axSetMessagingTimeout(a, 0.25f);
    sim::setDelay(pid, 3.0);
    auto windows = deck::attr(a, "AXWindows");  // times out
    EXPECT_TRUE(windows.isNone());
    EXPECT_NEAR(elapsed(), 0.35, clockGrain);
    sim::setDelay(pid, 0.2);
    auto child = deck::children(a).at(0);
    sim::setDelay(pid, 3.0);
    double before = elapsed();
    EXPECT_EQ(read(child, "AXTitle", v), sys::axCannotComplete);
    EXPECT_NEAR(elapsed() - before, 0.25, clockGrain);
    before = elapsed();
    EXPECT_EQ(read(sim::element(window), "AXTitle", v), sys::axSuccess);  // default 6 s
    EXPECT_NEAR(elapsed() - before, 3.0, clockGrain);
}

// The process-wide time-out stands for every element without one of its
// own, whenever it is set, and elements read through such an element keep
// following it; an element's own time-out wins, and 0 hands it back.
TEST_F(Accessibility, TheProcessWideTimeOutBoundsEveryElementWithoutItsOwn) {
    sim::setDelay(pid, 10.0);  // hung
    auto a = sys::axCreateApplication(pid);
    auto w = sim::element(window);
    auto costOf = [this](const sys::AXElement& e) {
        double before = elapsed();
        sys::AXValue v;
        EXPECT_EQ(read(e, "AXTitle", v), sys::axCannotComplete);
        return elapsed() - before;
    };
    EXPECT_NEAR(costOf(w), 6.0, clockGrain);  // the platform's default

    sim::recordCalls(true);
    EXPECT_EQ(sys::axSetGlobalMessagingTimeout(0.5f), sys::axSuccess);
    EXPECT_EQ(sim::calls(), std::vector<std::string>{"axSetGlobalMessagingTimeout 0.5"});
    EXPECT_EQ(sys::axSetGlobalMessagingTimeout(-1.0f), sys::axIllegalArgument);
    sim::setDelay(pid, 0);
    auto child = deck::children(a).at(0);
    sim::setDelay(pid, 10.0);
    EXPECT_NEAR(costOf(a), 0.5, clockGrain);
    EXPECT_NEAR(costOf(w), 0.5, clockGrain);  // made before the call
    EXPECT_NEAR(costOf(child), 0.5, clockGrain);

    sys::axSetMessagingTimeout(a, 0.25f);
    EXPECT_NEAR(costOf(a), 0.25, clockGrain);
    EXPECT_NEAR(costOf(w), 0.5, clockGrain);
    sys::axSetMessagingTimeout(a, 0);
    EXPECT_NEAR(costOf(a), 0.5, clockGrain);
    sys::axSetGlobalMessagingTimeout(0);
    EXPECT_NEAR(costOf(child), 6.0, clockGrain);

    sys::axSetGlobalMessagingTimeout(0.5f);
    sim::reset();
    pid = sim::launch({"com.example.app", "Example"});
    sim::setDelay(pid, 10.0);
    EXPECT_NEAR(costOf(sys::axCreateApplication(pid)), 6.0, clockGrain);
}

TEST_F(Accessibility, WorldEventsDueDuringABusyReadShowInItsAnswer) {
    sim::setDelay(pid, 0.5);
    sim::after(0.2, [this] { sim::set(window, "AXTitle", sys::AXValue("Two")); });
    EXPECT_EQ(*deck::attr(sim::element(window), "AXTitle").text(), "Two");
    sim::after(0.2, [this] { sim::quit(pid); });
    sys::AXValue v;
    EXPECT_EQ(read(sim::element(window), "AXTitle", v), sys::axInvalidUIElement);
}

TEST_F(Accessibility, ReadsAreCountedPerAttributeFailedOnesToo) {
    auto w = sim::element(window);
    deck::frame(w);
    deck::frame(w);
    deck::attr(w, "AXNothing");
    EXPECT_EQ(sim::readCount("AXPosition"), 2);
    EXPECT_EQ(sim::readCount("AXSize"), 2);
    EXPECT_EQ(sim::readCount("AXNothing"), 1);
    EXPECT_EQ(sim::totalReads(), 5);
    sim::resetReadCounts();
    EXPECT_EQ(sim::totalReads(), 0);
    EXPECT_EQ(sim::readCount("AXPosition"), 0);
}

// An application answers one message at a time: several attributes in one
// request cost one delay and count as one request, each attribute as a read.
TEST_F(Accessibility, SeveralAttributesInOneRequestCostOneMessage) {
    sim::setDelay(pid, 0.1);
    static constexpr const char* names[] = {"AXTitle", "AXPosition", "AXSize", "AXNothing"};
    std::vector<sys::AXAttributeResult> results;
    ASSERT_EQ(sys::axCopyMultipleAttributeValues(sim::element(window), names, results), sys::axSuccess);
    EXPECT_NEAR(elapsed(), 0.1, clockGrain);
    EXPECT_EQ(sim::totalRequests(), 1);
    EXPECT_EQ(sim::totalReads(), 4);
    EXPECT_EQ(sim::readCount("AXSize"), 1);
    EXPECT_EQ(results.at(3).code, sys::axAttributeUnsupported);
    EXPECT_EQ(*results.at(1).value.point(), (sys::Point{10, 20}));

    // A request that cannot be answered fails as a whole, after the time-out.
    sim::destroy(window);
    EXPECT_EQ(sys::axCopyMultipleAttributeValues(sim::element(window), names, results), sys::axInvalidUIElement);
    EXPECT_TRUE(results.empty());
}

// A window element's window-server number, where the system has the call.
TEST_F(Accessibility, AWindowElementsNumberIsItsServerWindowsUnlessTheCallIsMissing) {
    auto number = sim::addWindow({pid, 0, {{10, 20}, {300, 200}}, true});
    sim::link(number, window);
    std::uint32_t got = 0;
    EXPECT_EQ(sys::axWindowNumber(sim::element(window), got), sys::axSuccess);
    EXPECT_EQ(got, number);
    EXPECT_EQ(sys::axWindowNumber(sim::element(button), got), sys::axIllegalArgument);
    sim::failWindowNumbers(true);
    EXPECT_EQ(sys::axWindowNumber(sim::element(window), got), sys::axNotImplemented);
    EXPECT_EQ(got, 0u);
}

TEST_F(Accessibility, SetsAndActionsGoThroughPowerPointsReactions) {
    auto b = sim::element(button);
    EXPECT_EQ(sys::axSetAttributeValue(b, "AXValue", sys::AXValue("x")), sys::axAttributeUnsupported);
    sim::settable(button, "AXValue");
    EXPECT_EQ(sys::axSetAttributeValue(b, "AXValue", sys::AXValue("x")), sys::axSuccess);
    EXPECT_EQ(*deck::attr(b, "AXValue").text(), "x");
    std::vector<std::string> seen;
    sim::onSet(button, "AXFocused", [&](const sys::AXValue& v) {
        seen.push_back(v.boolean() && *v.boolean() ? "focus" : "?");
        return 0;
    });
    EXPECT_EQ(sys::axSetAttributeValue(b, "AXFocused", sys::AXValue(true)), sys::axSuccess);
    EXPECT_EQ(sys::axPerformAction(b, "AXPress"), sys::axActionUnsupported);
    sim::onAction(button, "AXPress", [&] {
        seen.push_back("press");
        return int(sys::axCannotComplete);
    });
    EXPECT_EQ(sys::axPerformAction(b, "AXPress"), sys::axCannotComplete);
    EXPECT_EQ(seen, (std::vector<std::string>{"focus", "press"}));
    sim::destroy(button);
    EXPECT_EQ(sys::axPerformAction(b, "AXPress"), sys::axInvalidUIElement);
}

TEST_F(Accessibility, WithoutTrustEveryRequestIsRefused) {
    sim::setTrusted(false);
    EXPECT_FALSE(sys::axIsProcessTrusted());
    sys::AXValue v;
    EXPECT_EQ(read(sim::element(window), "AXTitle", v), sys::axAPIDisabled);
    sim::setTrusted(true);
    EXPECT_TRUE(sys::axIsProcessTrusted());
}

// ---------------------------------------------------------------- observers

std::vector<std::string> delivered;
void remember(sys::AXObserverRef*, const sys::AXElement&, const std::string& name, void*) { delivered.push_back(name); }

struct Observers : Accessibility {
    void SetUp() override {
        Accessibility::SetUp();
        delivered.clear();
    }
    sys::AXObserver attach(std::vector<std::string> names) {
        sys::AXObserver o;
        EXPECT_EQ(sys::axObserverCreate(pid, remember, o), 0);
        for (auto& n : names) sys::axObserverAddNotification(o, sys::axCreateApplication(pid), n, nullptr);
        sys::runLoopAddSource(sys::axObserverGetRunLoopSource(o), sys::RunLoopMode::defaultMode);
        return o;
    }
};

TEST_F(Observers, CreationFailsForAnAbsentOrStartingApplication) {
    sys::AXObserver o;
    EXPECT_EQ(sys::axObserverCreate(12345, remember, o), sys::axInvalidUIElement);
    EXPECT_FALSE(o);
    sim::failObserverCreate(pid, sys::axCannotComplete);
    EXPECT_EQ(sys::axObserverCreate(pid, remember, o), sys::axCannotComplete);
    sim::failObserverCreate(pid, 0);
    EXPECT_EQ(sys::axObserverCreate(pid, remember, o), 0);
    EXPECT_EQ(sim::observers(pid), 1);
}

TEST_F(Observers, RegistrationsFailOneByOneAndOnlyTheTakenOnesDeliver) {
    sim::failRegistration(pid, "AXWindowMoved", sys::axCannotComplete);
    sys::AXObserver o;
    ASSERT_EQ(sys::axObserverCreate(pid, remember, o), 0);
    auto a = sys::axCreateApplication(pid);
    EXPECT_EQ(sys::axObserverAddNotification(o, a, "AXWindowMoved", nullptr), sys::axCannotComplete);
    EXPECT_EQ(sys::axObserverAddNotification(o, a, "AXTitleChanged", nullptr), 0);
    EXPECT_EQ(sys::axObserverAddNotification(o, a, "AXTitleChanged", nullptr), sys::axNotificationAlreadyRegistered);
    sys::runLoopAddSource(sys::axObserverGetRunLoopSource(o), sys::RunLoopMode::defaultMode);
    EXPECT_EQ(sim::attachedSources(), 1);
    sim::post(pid, "AXWindowMoved");
    sim::post(pid, "AXTitleChanged");
    sim::runPending();
    EXPECT_EQ(delivered, (std::vector<std::string>{"AXTitleChanged"}));
}

// Registering messages the application: a busy one answers after its
// delay, a hung one makes the registration give up after the registration
// element's time-out, and a registration given up on is carried out all the
// same, as the platform's are.
TEST_F(Observers, RegistrationWaitsForABusyApplicationUpToTheTimeOut) {
    struct Case {
        const char* what;
        double delay;
        float global, own;  // 0: none set
        int code;
        double cost;
    };
    const Case cases[] = {
        {"busy", 0.1, 0, 0, sys::axSuccess, 0.1},
        {"hung, the platform's default", 10.0, 0, 0, sys::axCannotComplete, 6.0},
        {"hung, the process-wide time-out", 10.0, 0.25f, 0, sys::axCannotComplete, 0.25},
        {"hung, the element's own time-out", 10.0, 0.25f, 0.5f, sys::axCannotComplete, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        sys::axSetGlobalMessagingTimeout(c.global);
        sys::AXObserver o;
        ASSERT_EQ(sys::axObserverCreate(pid, remember, o), 0);
        sys::runLoopAddSource(sys::axObserverGetRunLoopSource(o), sys::RunLoopMode::defaultMode);
        auto a = sys::axCreateApplication(pid);
        if (c.own != 0) sys::axSetMessagingTimeout(a, c.own);
        sim::setDelay(pid, c.delay);
        EXPECT_EQ(sys::axObserverAddNotification(o, a, "AXTitleChanged", nullptr), c.code);
        EXPECT_NEAR(elapsed(), c.cost, clockGrain);
        sim::setDelay(pid, 0);
        sim::post(pid, "AXTitleChanged");
        sim::runPending();
        EXPECT_EQ(delivered.size(), 1u);
    }
}

// An element that a callback delivers (here a window whose title changed)
// keeps the registration element's time-out, or like it has none.
double deliveredCost = 0;
void timeRead(sys::AXObserverRef*, const sys::AXElement& element, const std::string&, void*) {
    double before = sys::now();
    sys::AXValue v;
    sys::axCopyAttributeValue(element, "AXTitle", v);
    deliveredCost = sys::now() - before;
}

TEST_F(Observers, ADeliveredElementKeepsTheRegistrationElementsTimeOut) {
    for (float own : {0.5f, 0.0f}) {
        SCOPED_TRACE(own);
        SetUp();
        sys::axSetGlobalMessagingTimeout(0.25f);
        sim::DocWindow doc = sim::addDocWindow(pid, {});
        sys::AXObserver o;
        ASSERT_EQ(sys::axObserverCreate(pid, timeRead, o), 0);
        sys::runLoopAddSource(sys::axObserverGetRunLoopSource(o), sys::RunLoopMode::defaultMode);
        auto a = sys::axCreateApplication(pid);
        sys::axSetMessagingTimeout(a, own);
        ASSERT_EQ(sys::axObserverAddNotification(o, a, "AXTitleChanged", nullptr), 0);
        sim::setTitle(doc, "Renamed.pptx");
        sim::setDelay(pid, 10.0);
        deliveredCost = 0;
        sim::runPending();
        EXPECT_NEAR(deliveredCost, own != 0 ? 0.5 : 0.25, clockGrain);
    }
}

// Which registrations hear a notification: those on the application
// element hear it about any element of the application, those on another
// element only about that element (not about the elements inside it).
std::vector<std::string> heardBy;
void rememberWhere(sys::AXObserverRef*, const sys::AXElement&, const std::string&, void* where) {
    heardBy.push_back(static_cast<const char*>(where));
}

TEST_F(Observers, ARegistrationHearsItsOwnElementOrEveryElementOfTheApplication) {
    sys::AXObserver o;
    ASSERT_EQ(sys::axObserverCreate(pid, rememberWhere, o), 0);
    static const char* onApp = "app";
    static const char* onWindow = "window";
    ASSERT_EQ(sys::axObserverAddNotification(o, sys::axCreateApplication(pid), "AXTitleChanged", (void*)onApp), 0);
    ASSERT_EQ(sys::axObserverAddNotification(o, sim::element(window), "AXTitleChanged", (void*)onWindow), 0);
    sys::runLoopAddSource(sys::axObserverGetRunLoopSource(o), sys::RunLoopMode::defaultMode);
    struct Case {
        const char* about;
        sim::NodeRef subject;
        std::vector<std::string> heard;
    };
    const Case cases[] = {
        {"the window", window, {"app", "window"}},
        {"a button in it", button, {"app"}},
        {"the application", app, {"app"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.about);
        heardBy.clear();
        sim::post(c.subject, "AXTitleChanged");
        sim::runPending();
        std::sort(heardBy.begin(), heardBy.end());
        EXPECT_EQ(heardBy, c.heard);
    }
    // The window's own destruction reaches a registration on it.
    ASSERT_EQ(sys::axObserverAddNotification(o, sim::element(window), "AXUIElementDestroyed", (void*)onWindow), 0);
    heardBy.clear();
    sim::destroy(window);
    sim::post(window, "AXUIElementDestroyed");
    sim::runPending();
    EXPECT_EQ(heardBy, std::vector<std::string>{"window"});
}

TEST_F(Observers, DeliveryWaitsForTheDefaultModeAndStopsOnReleaseOrQuit) {
    auto o = attach({"AXTitleChanged"});
    sim::setLoopMode(sim::LoopMode::eventTracking);
    sim::post(pid, "AXTitleChanged");
    sim::runPending();
    EXPECT_TRUE(delivered.empty());
    sim::setLoopMode(sim::LoopMode::defaultMode);
    sim::runPending();
    EXPECT_EQ(delivered.size(), 1u);

    // Posted, then released before delivery: nothing arrives.
    sim::post(pid, "AXTitleChanged");
    o.reset();
    sim::runPending();
    EXPECT_EQ(delivered.size(), 1u);
    EXPECT_EQ(sim::observers(pid), 0);

    auto again = attach({"AXTitleChanged"});
    sim::post(pid, "AXTitleChanged");
    sim::quit(pid);
    sim::runPending();
    EXPECT_EQ(delivered.size(), 1u);
}

}  // namespace
