// The seam's contract: rules that every backend behind platform/*.h keeps,
// written against the seam only and run against each backend (the simulated
// desktop, the macOS backend over its fake here, the real one on a Mac), so
// that the backends cannot drift apart. The world comes from driver.h.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/accessibility.h"
#include "platform/process.h"
#include "platform/runloop.h"
#include "platform/unicode.h"
#include "platform/windowserver.h"
#include "tests/contract/driver.h"

namespace {

struct Contract : ::testing::Test {
    std::int32_t pid = 0;
    void SetUp() override {
        contract::reset();
        pid = contract::launchApp();
    }
    void TearDown() override { contract::finish(); }

    sys::AXValue read(const sys::AXElement& e, const std::string& attribute, int expected = sys::axSuccess) {
        sys::AXValue v;
        EXPECT_EQ(sys::axCopyAttributeValue(e, attribute, v), expected) << attribute;
        return v;
    }
    sys::AXElement first(const sys::AXElement& e, const std::string& attribute) {
        auto v = read(e, attribute);
        if (!v.list() || v.list()->empty() || !v.list()->front().element()) {
            ADD_FAILURE() << attribute << " holds no element";
            return {};
        }
        return *v.list()->front().element();
    }
    sys::AXElement window() { return first(sys::axCreateApplication(pid), "AXWindows"); }
};

// ---------------------------------------------------------------- values

TEST_F(Contract, AttributeValuesKeepTheirTypes) {
    auto w = window();
    ASSERT_TRUE(w);
    EXPECT_EQ(*read(w, "AXTitle").text(), "Deck.pptx");
    auto main = read(w, "AXMain");
    ASSERT_TRUE(main.boolean()) << "a boolean stays a boolean";
    EXPECT_TRUE(*main.boolean());
    EXPECT_FALSE(main.number());
    auto position = read(w, "AXPosition"), size = read(w, "AXSize");
    ASSERT_TRUE(position.point());
    ASSERT_TRUE(size.size());
    EXPECT_TRUE(position.isGeometry());
    EXPECT_FALSE(position.size()) << "a point is not a size";
    EXPECT_EQ(position.point()->x, 100);
    EXPECT_EQ(position.point()->y, 80);
    EXPECT_EQ(size.size()->width, 1280);
    EXPECT_EQ(size.size()->height, 800);
    auto button = first(w, "AXChildren");
    auto enabled = read(button, "AXEnabled");
    ASSERT_TRUE(enabled.boolean());
    EXPECT_FALSE(*enabled.boolean());
    EXPECT_TRUE(read(w, "AXNoSuchAttribute", sys::axAttributeUnsupported).isNone());
}

// Several attributes in one request give what single reads give, each
// failing on its own; a request that cannot be made fails as a whole.
TEST_F(Contract, SeveralAttributesInOneRequestAreTheSingleReads) {
    auto w = window();
    ASSERT_TRUE(w);
    static constexpr const char* names[] = {"AXTitle", "AXNoSuchAttribute", "AXMain", "AXPosition", "AXSize"};
    std::vector<sys::AXAttributeResult> results;
    ASSERT_EQ(sys::axCopyMultipleAttributeValues(w, names, results), sys::axSuccess);
    ASSERT_EQ(results.size(), std::size(names));
    for (std::size_t i = 0; i < results.size(); ++i) {
        sys::AXValue single;
        int code = sys::axCopyAttributeValue(w, names[i], single);
        EXPECT_EQ(results[i].code == sys::axSuccess, code == sys::axSuccess) << names[i];
        EXPECT_EQ(results[i].value.v, single.v) << names[i];
    }
    EXPECT_NE(results[1].code, sys::axSuccess) << "a missing attribute gives its own error";
    EXPECT_TRUE(results[1].value.isNone());
    EXPECT_EQ(*results[0].value.text(), "Deck.pptx") << "and the others their values";

    contract::setDelay(pid, 1.0);
    ASSERT_EQ(sys::axSetMessagingTimeout(w, 0.25f), sys::axSuccess);
    EXPECT_EQ(sys::axCopyMultipleAttributeValues(w, names, results), sys::axCannotComplete);
    EXPECT_TRUE(results.empty());
}

// A window element's number is the window server's number of its window.
TEST_F(Contract, AWindowElementKnowsItsWindowServerNumber) {
    auto w = window();
    ASSERT_TRUE(w);
    std::uint32_t number = 0;
    int code = sys::axWindowNumber(w, number);
    if (code == sys::axNotImplemented) GTEST_SKIP() << "this system has no call for a window element's number";
    ASSERT_EQ(code, sys::axSuccess);
    std::uint32_t listed = 0;
    auto list = sys::windowListCopyWindowInfo(sys::kWindowListOptionOnScreenOnly, 0);
    ASSERT_TRUE(list && list->array());
    for (const sys::Value& item : *list->array()) {
        const sys::Dictionary* d = item.dictionary();
        if (!d) continue;
        auto owner = d->find(sys::kWindowOwnerPID), id = d->find(sys::kWindowNumber);
        if (owner != d->end() && id != d->end() && owner->second.integer() && *owner->second.integer() == pid &&
            id->second.integer())
            listed = static_cast<std::uint32_t>(*id->second.integer());
    }
    EXPECT_EQ(number, listed);
    EXPECT_NE(sys::axWindowNumber(first(w, "AXChildren"), number), sys::axSuccess) << "a button is no window";
}

TEST_F(Contract, ABooleanSetIsReadBackAsABoolean) {
    auto w = window();
    ASSERT_EQ(sys::axSetAttributeValue(w, "AXFocused", true), sys::axSuccess);
    auto v = read(w, "AXFocused");
    ASSERT_TRUE(v.boolean());
    EXPECT_TRUE(*v.boolean());
    EXPECT_EQ(sys::axSetAttributeValue(w, "AXFocused", sys::AXValue()), sys::axIllegalArgument);
}

TEST_F(Contract, ReferencesToOneElementAreEqualAndHashAlike) {
    auto a = window(), b = window();
    auto app = sys::axCreateApplication(pid);
    EXPECT_TRUE(sys::axEqual(a, b));
    EXPECT_EQ(sys::axHash(a), sys::axHash(b));
    EXPECT_FALSE(sys::axEqual(a, app));
    EXPECT_TRUE(sys::axEqual(app, sys::axCreateApplication(pid)));
}

// A minimised window stays in its application's window list, the same
// element, saying so in "AXMinimized" (the programs tell it from one on
// another Space, which the list leaves out).
TEST_F(Contract, AMinimisedWindowStaysInTheWindowListMarkedMinimised) {
    auto app = sys::axCreateApplication(pid);
    auto w = window();
    ASSERT_TRUE(w);
    auto before = read(w, "AXMinimized");
    ASSERT_TRUE(before.boolean());
    EXPECT_FALSE(*before.boolean());
    contract::minimize(pid);
    auto windows = read(app, "AXWindows");
    ASSERT_TRUE(windows.list());
    ASSERT_EQ(windows.list()->size(), 1u) << "a minimised window is still listed";
    ASSERT_TRUE(windows.list()->front().element());
    EXPECT_TRUE(sys::axEqual(*windows.list()->front().element(), w));
    auto after = read(w, "AXMinimized");
    ASSERT_TRUE(after.boolean());
    EXPECT_TRUE(*after.boolean());
}

// ---------------------------------------------------------------- time-outs

TEST_F(Contract, ElementsReadThroughAnElementInheritItsTimeOut) {
    auto app = sys::axCreateApplication(pid);
    ASSERT_EQ(sys::axSetMessagingTimeout(app, 0.25f), sys::axSuccess);
    auto w = first(app, "AXWindows");
    auto button = first(w, "AXChildren");
    contract::setDelay(pid, 1.0);
    read(app, "AXTitle", sys::axCannotComplete);
    read(w, "AXTitle", sys::axCannotComplete);
    read(button, "AXTitle", sys::axCannotComplete);
    // The time-out belongs to those elements only.
    read(sys::axCreateApplication(pid), "AXRole");
    // 0 restores the default.
    ASSERT_EQ(sys::axSetMessagingTimeout(w, 0), sys::axSuccess);
    read(w, "AXTitle");
}

TEST_F(Contract, TheGlobalTimeOutHoldsForElementsWithoutTheirOwn) {
    ASSERT_EQ(sys::axSetGlobalMessagingTimeout(0.5f), sys::axSuccess);
    auto w = window();
    auto patient = sys::axCreateApplication(pid);
    ASSERT_EQ(sys::axSetMessagingTimeout(patient, 2.0f), sys::axSuccess);
    contract::setDelay(pid, 1.0);
    read(sys::axCreateApplication(pid), "AXRole", sys::axCannotComplete);
    read(w, "AXTitle", sys::axCannotComplete);
    read(patient, "AXRole");
    ASSERT_EQ(sys::axSetGlobalMessagingTimeout(0), sys::axSuccess);
    read(w, "AXTitle");
}

// ---------------------------------------------------------------- observers

struct Seen {
    int calls = 0;
    std::vector<std::string> notifications;
    sys::AXElement element;
    sys::AXObserver* dropOnCall = nullptr;
};

void noted(sys::AXObserverRef*, const sys::AXElement& element, const std::string& notification, void* context) {
    auto* seen = static_cast<Seen*>(context);
    // Released first: the arguments must stay good for the whole callback.
    if (seen->dropOnCall) *seen->dropOnCall = nullptr;
    ++seen->calls;
    seen->notifications.push_back(notification);
    seen->element = element;
}

TEST_F(Contract, ObserverCallbacksArriveThroughTheSourceInTheRunLoop) {
    auto app = sys::axCreateApplication(pid);
    sys::AXObserver observer;
    ASSERT_EQ(sys::axObserverCreate(pid, noted, observer), sys::axSuccess);
    Seen seen;
    ASSERT_EQ(sys::axObserverAddNotification(observer, app, "AXFocusedWindowChanged", &seen), sys::axSuccess);
    EXPECT_EQ(sys::axObserverAddNotification(observer, app, "AXFocusedWindowChanged", &seen),
              sys::axNotificationAlreadyRegistered);
    auto source = sys::axObserverGetRunLoopSource(observer);
    ASSERT_TRUE(source);
    EXPECT_EQ(source, sys::axObserverGetRunLoopSource(observer));

    contract::post(pid, "AXFocusedWindowChanged");
    contract::run(0.1);
    EXPECT_EQ(seen.calls, 0) << "not before the source is in the run loop";
    sys::runLoopAddSource(source, sys::RunLoopMode::defaultMode);
    contract::post(pid, "AXFocusedWindowChanged");
    contract::post(pid, "AXTitleChanged");  // not registered
    contract::run(0.1);
    ASSERT_GE(seen.calls, 1);
    EXPECT_EQ(seen.notifications.back(), "AXFocusedWindowChanged");
    EXPECT_TRUE(sys::axEqual(seen.element, app));
    sys::runLoopRemoveSource(source, sys::RunLoopMode::defaultMode);
}

// A removed registration hears nothing more; removing it again is told
// there is none; made again, it hears again.
TEST_F(Contract, ARemovedRegistrationHearsNothingUntilMadeAgain) {
    auto app = sys::axCreateApplication(pid);
    sys::AXObserver observer;
    ASSERT_EQ(sys::axObserverCreate(pid, noted, observer), sys::axSuccess);
    Seen seen;
    ASSERT_EQ(sys::axObserverAddNotification(observer, app, "AXFocusedWindowChanged", &seen), sys::axSuccess);
    auto source = sys::axObserverGetRunLoopSource(observer);
    sys::runLoopAddSource(source, sys::RunLoopMode::defaultMode);

    EXPECT_EQ(sys::axObserverRemoveNotification(observer, app, "AXFocusedWindowChanged"), sys::axSuccess);
    contract::post(pid, "AXFocusedWindowChanged");
    contract::run(0.1);
    EXPECT_EQ(seen.calls, 0);
    EXPECT_EQ(sys::axObserverRemoveNotification(observer, app, "AXFocusedWindowChanged"),
              sys::axNotificationNotRegistered);

    ASSERT_EQ(sys::axObserverAddNotification(observer, app, "AXFocusedWindowChanged", &seen), sys::axSuccess);
    contract::post(pid, "AXFocusedWindowChanged");
    contract::run(0.1);
    EXPECT_GE(seen.calls, 1);
    sys::runLoopRemoveSource(source, sys::RunLoopMode::defaultMode);
}

// Registers for window moves on `on`, moves the window and lets the callback
// run; what it saw, once the observer is gone again.
Seen deliveredMove(std::int32_t pid, const sys::AXElement& on) {
    sys::AXObserver observer;
    EXPECT_EQ(sys::axObserverCreate(pid, noted, observer), sys::axSuccess);
    Seen seen;
    EXPECT_EQ(sys::axObserverAddNotification(observer, on, "AXWindowMoved", &seen), sys::axSuccess);
    auto source = sys::axObserverGetRunLoopSource(observer);
    sys::runLoopAddSource(source, sys::RunLoopMode::defaultMode);
    contract::moveWindow(pid);
    contract::run(0.1);
    sys::runLoopRemoveSource(source, sys::RunLoopMode::defaultMode);
    return seen;
}

// A registration hears what is about its own element, and one on the
// application element what is about any of the application's: one on the
// window hears the window's move and nothing about the application. (A
// real window's move may post its notification more than once: AppKit
// posts it for each frame change it makes, so the rules with a move count
// at least one delivery.)
TEST_F(Contract, ARegistrationOnAWindowHearsWhatIsAboutThatWindow) {
    Seen moved = deliveredMove(pid, window());
    ASSERT_GE(moved.calls, 1);
    EXPECT_TRUE(sys::axEqual(moved.element, window()));

    sys::AXObserver observer;
    ASSERT_EQ(sys::axObserverCreate(pid, noted, observer), sys::axSuccess);
    Seen onWindow, onApp;
    ASSERT_EQ(sys::axObserverAddNotification(observer, window(), "AXTitleChanged", &onWindow), sys::axSuccess);
    ASSERT_EQ(sys::axObserverAddNotification(observer, sys::axCreateApplication(pid), "AXTitleChanged", &onApp),
              sys::axSuccess);
    auto source = sys::axObserverGetRunLoopSource(observer);
    sys::runLoopAddSource(source, sys::RunLoopMode::defaultMode);
    contract::post(pid, "AXTitleChanged");
    contract::run(0.1);
    EXPECT_GE(onApp.calls, 1);
    EXPECT_EQ(onWindow.calls, 0);
    sys::runLoopRemoveSource(source, sys::RunLoopMode::defaultMode);
}

// A delivered element gives up as the element the observer was registered
// on does: after that element's own time-out, or else the process-wide one.
TEST_F(Contract, DeliveredElementsCarryTheRegistrationElementsTimeOutOrTheGlobalOne) {
    struct Case {
        const char* what;
        float own;     // 0: none set on the registration element
        float global;  // 0: the platform's default
    };
    for (const Case& c : {Case{"its own", 0.25f, 0}, Case{"the global one", 0, 0.5f}}) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(sys::axSetGlobalMessagingTimeout(c.global), sys::axSuccess);
        auto app = sys::axCreateApplication(pid);
        if (c.own != 0) {
            ASSERT_EQ(sys::axSetMessagingTimeout(app, c.own), sys::axSuccess);
        }
        Seen seen = deliveredMove(pid, app);
        ASSERT_GE(seen.calls, 1);
        EXPECT_TRUE(sys::axEqual(seen.element, window()));
        contract::setDelay(pid, 1.0);
        read(seen.element, "AXPosition", sys::axCannotComplete);
        contract::setDelay(pid, 0);
    }
    ASSERT_EQ(sys::axSetGlobalMessagingTimeout(0), sys::axSuccess);
}

// The caller stops waiting after the element's time-out, but the busy
// application still carries the registration out later: a retry answers
// "already registered", and it delivers until the observer goes.
TEST_F(Contract, ARegistrationThatGaveUpOnABusyApplicationStillTakesEffect) {
    auto app = sys::axCreateApplication(pid);
    ASSERT_EQ(sys::axSetMessagingTimeout(app, 0.25f), sys::axSuccess);
    sys::AXObserver observer;
    ASSERT_EQ(sys::axObserverCreate(pid, noted, observer), sys::axSuccess);
    Seen seen;
    contract::setDelay(pid, 1.0);
    EXPECT_EQ(sys::axObserverAddNotification(observer, app, "AXTitleChanged", &seen), sys::axCannotComplete);
    contract::setDelay(pid, 0);
    EXPECT_EQ(sys::axObserverAddNotification(observer, app, "AXTitleChanged", &seen),
              sys::axNotificationAlreadyRegistered);
    sys::runLoopAddSource(sys::axObserverGetRunLoopSource(observer), sys::RunLoopMode::defaultMode);
    contract::post(pid, "AXTitleChanged");
    contract::run(0.1);
    const int heard = seen.calls;
    EXPECT_GE(heard, 1);
    observer = nullptr;
    contract::post(pid, "AXTitleChanged");
    contract::run(0.1);
    EXPECT_EQ(seen.calls, heard) << "it ends with its observer";
}

// Refused access shows in the answer of every request, whatever the trust
// query says meanwhile.
TEST_F(Contract, RefusedAccessAnswersEveryKindOfRequest) {
    auto app = sys::axCreateApplication(pid);
    auto w = window();
    sys::AXObserver observer;
    ASSERT_EQ(sys::axObserverCreate(pid, noted, observer), sys::axSuccess);
    EXPECT_TRUE(sys::axIsProcessTrusted()) << "the world grants access";
    contract::refuseAccess();
    read(app, "AXWindows", sys::axAPIDisabled);
    read(w, "AXTitle", sys::axAPIDisabled);
    EXPECT_EQ(sys::axSetAttributeValue(w, "AXFocused", true), sys::axAPIDisabled);
    EXPECT_EQ(sys::axPerformAction(w, "AXRaise"), sys::axAPIDisabled);
    EXPECT_EQ(sys::axObserverAddNotification(observer, app, "AXTitleChanged", nullptr), sys::axAPIDisabled);
}

TEST_F(Contract, ReleasingAnObserverEndsItsRegistrations) {
    auto app = sys::axCreateApplication(pid);
    sys::AXObserver observer;
    ASSERT_EQ(sys::axObserverCreate(pid, noted, observer), sys::axSuccess);
    Seen seen;
    ASSERT_EQ(sys::axObserverAddNotification(observer, app, "AXWindowMoved", &seen), sys::axSuccess);
    ASSERT_EQ(sys::axObserverAddNotification(observer, app, "AXTitleChanged", &seen), sys::axSuccess);
    sys::runLoopAddSource(sys::axObserverGetRunLoopSource(observer), sys::RunLoopMode::defaultMode);
    contract::moveWindow(pid);  // still undelivered when the observer goes
    observer = nullptr;
    contract::moveWindow(pid);
    contract::post(pid, "AXTitleChanged");
    contract::run(0.5);
    EXPECT_EQ(seen.calls, 0);
}

TEST_F(Contract, ACallbackMayReleaseItsOwnObserver) {
    sys::AXObserver observer;
    ASSERT_EQ(sys::axObserverCreate(pid, noted, observer), sys::axSuccess);
    Seen seen;
    seen.dropOnCall = &observer;
    ASSERT_EQ(sys::axObserverAddNotification(observer, sys::axCreateApplication(pid), "AXWindowMoved", &seen),
              sys::axSuccess);
    sys::runLoopAddSource(sys::axObserverGetRunLoopSource(observer), sys::RunLoopMode::defaultMode);
    contract::moveWindow(pid);
    contract::moveWindow(pid);
    contract::run(0.5);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.notifications, std::vector<std::string>{"AXWindowMoved"});
    EXPECT_TRUE(sys::axEqual(seen.element, window()));
    EXPECT_FALSE(observer);
}

// ---------------------------------------------------------------- run loop

TEST_F(Contract, ATimerFirstFiresOneIntervalAfterItIsScheduled) {
    int fired = 0;
    auto timer = sys::timerCreate(1.0, [&](const sys::Timer&) { ++fired; });
    contract::run(2.0);
    EXPECT_EQ(fired, 0) << "not before it is scheduled";
    sys::runLoopAddTimer(timer, sys::RunLoopMode::commonModes);
    contract::run(0.99);
    EXPECT_EQ(fired, 0);
    contract::run(0.02);
    EXPECT_EQ(fired, 1);
    contract::run(1.0);
    EXPECT_EQ(fired, 2);
    sys::timerInvalidate(timer);
    contract::run(3.0);
    EXPECT_EQ(fired, 2);
}

// A timer without a positive interval keeps firing, as often as the
// platform allows (NSTimer's rule), rather than once as a CF timer of
// interval 0 would.
TEST_F(Contract, ATimerWithoutAPositiveIntervalKeepsFiring) {
    for (double interval : {0.0, -1.0}) {
        int fired = 0;
        auto timer = sys::timerCreate(interval, [&](const sys::Timer&) { ++fired; });
        sys::runLoopAddTimer(timer, sys::RunLoopMode::commonModes);
        contract::run(0.05);
        sys::timerInvalidate(timer);
        EXPECT_GE(fired, 2) << interval;
    }
}

TEST_F(Contract, FireDatesPassedDuringALongCalloutAreSkipped) {
    std::vector<double> fires;
    double start = sys::now();
    auto timer = sys::timerCreate(1.0, [&](const sys::Timer&) {
        fires.push_back(sys::now() - start);
        if (fires.size() == 1) contract::spend(2.5);
    });
    sys::runLoopAddTimer(timer, sys::RunLoopMode::commonModes);
    contract::run(1.0);  // fires at 1, busy until 3.5
    ASSERT_EQ(fires.size(), 1u);
    contract::run(0.4);  // to 3.9: the dates 2 and 3 passed, no burst
    EXPECT_EQ(fires.size(), 1u);
    contract::run(0.2);  // to 4.1: the next date follows from the schedule
    ASSERT_EQ(fires.size(), 2u);
    EXPECT_NEAR(fires[1], 4.0, 1e-3);
    sys::timerInvalidate(timer);
}

// Durations are measured on a monotonic clock and the date on the wall
// clock: both move on alike as time passes, and setting the date moves only
// the date, not the clock nor a timer's next fire.
TEST_F(Contract, SettingTheDateMovesNeitherTheClockNorTheTimers) {
    EXPECT_GT(sys::wallClock(), 1.6e9) << "seconds since 1970";
    const sys::Time clock = sys::now(), date = sys::wallClock();
    int fired = 0;
    auto timer = sys::timerCreate(1.0, [&](const sys::Timer&) { ++fired; });
    sys::runLoopAddTimer(timer, sys::RunLoopMode::commonModes);
    contract::run(0.5);
    EXPECT_GE(sys::now() - clock, 0.5 - 1e-3);
    EXPECT_NEAR(sys::now() - clock, sys::wallClock() - date, 0.01) << "the two move alike";
    if (!contract::shiftDate(-3600)) {
        sys::timerInvalidate(timer);
        GTEST_SKIP() << "the date cannot be set here";
    }
    EXPECT_NEAR(sys::wallClock() - date, 0.5 - 3600, 0.01);
    EXPECT_NEAR(sys::now() - clock, 0.5, 0.01);
    contract::run(0.6);
    EXPECT_EQ(fired, 1) << "at its time, not an hour later";
    sys::timerInvalidate(timer);
}

TEST_F(Contract, AScheduledTimerNeedsNoOtherOwnerAndStopsWhenInvalidatedInItsAction) {
    int fired = 0;
    {
        auto timer = sys::timerCreate(0.5, [&](const sys::Timer& self) {
            if (++fired == 2) sys::timerInvalidate(self);
        });
        sys::runLoopAddTimer(timer, sys::RunLoopMode::defaultMode);
    }
    contract::run(5.0);
    EXPECT_EQ(fired, 2);
}

TEST_F(Contract, MainQueueTasksFromAnotherThreadRunOnTheMainThreadInOrder) {
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    std::thread reader([&] {
        for (int i = 0; i < 3; ++i)
            sys::mainQueueAsync([&, i] {
                order.push_back(i);
                threads.push_back(std::this_thread::get_id());
            });
    });
    reader.join();
    EXPECT_TRUE(order.empty()) << "nothing runs until the main thread serves the queue";
    contract::run(0);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    for (auto id : threads) EXPECT_EQ(id, std::this_thread::get_id());
}

// ---------------------------------------------------------------- threads

// Work given to a thread of its own runs there, in order, and reads
// another application's elements; what it hands back runs on the main
// thread.
TEST_F(Contract, AThreadRunsItsTasksInOrderAndMayUseAccessibility) {
    sys::Thread worker = sys::threadCreate();
    std::vector<int> order;
    std::vector<std::thread::id> ran;
    std::string title;
    std::thread::id handedBackOn;
    for (int i = 0; i < 3; ++i)
        sys::threadAsync(worker, [&, i] {
            order.push_back(i);
            ran.push_back(std::this_thread::get_id());
        });
    sys::threadAsync(worker, [&] {
        sys::AXValue windows, value;
        sys::axCopyAttributeValue(sys::axCreateApplication(pid), "AXWindows", windows);
        if (windows.list() && !windows.list()->empty() && windows.list()->front().element())
            sys::axCopyAttributeValue(*windows.list()->front().element(), "AXTitle", value);
        title = value.text() ? *value.text() : "";
        sys::mainQueueAsync([&] { handedBackOn = std::this_thread::get_id(); });
    });
    contract::settle();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    ASSERT_EQ(ran.size(), 3u);
    EXPECT_NE(ran[0], std::this_thread::get_id());
    EXPECT_EQ(ran[1], ran[0]);
    EXPECT_EQ(ran[2], ran[0]);
    EXPECT_EQ(title, "Deck.pptx");
    EXPECT_EQ(handedBackOn, std::this_thread::get_id());
}

// An observer whose source a thread adds to its own run loop calls back on
// that thread, not on the main one.
TEST_F(Contract, AnObserverCallsBackOnTheThreadWhoseRunLoopHoldsItsSource) {
    sys::Thread worker = sys::threadCreate();
    static std::vector<std::thread::id> calledOn;
    calledOn.clear();
    auto onThread = [](sys::AXObserverRef*, const sys::AXElement&, const std::string&, void*) {
        calledOn.push_back(std::this_thread::get_id());
    };
    sys::AXObserver observer;
    std::thread::id workerId;
    sys::threadAsync(worker, [&] {
        workerId = std::this_thread::get_id();
        if (sys::axObserverCreate(pid, onThread, observer) != sys::axSuccess) return;
        sys::axObserverAddNotification(observer, sys::axCreateApplication(pid), "AXTitleChanged", nullptr);
        sys::runLoopAddSource(sys::axObserverGetRunLoopSource(observer), sys::RunLoopMode::defaultMode);
    });
    contract::settle();
    ASSERT_TRUE(observer);
    contract::post(pid, "AXTitleChanged");
    contract::settle();
    ASSERT_GE(calledOn.size(), 1u);
    for (std::thread::id id : calledOn) EXPECT_EQ(id, workerId);
    sys::threadAsync(worker, [&] {
        sys::runLoopRemoveSource(sys::axObserverGetRunLoopSource(observer), sys::RunLoopMode::defaultMode);
        observer = nullptr;
    });
    contract::settle();
}

// ---------------------------------------------------------------- window server

const sys::Dictionary* findWindow(const sys::Value& list, std::uint32_t number) {
    if (!list.array()) return nullptr;
    for (auto& entry : *list.array())
        if (auto d = entry.dictionary())
            if (auto it = d->find(sys::kWindowNumber);
                it != d->end() && it->second.integer() && *it->second.integer() == static_cast<std::int64_t>(number))
                return d;
    return nullptr;
}

TEST_F(Contract, WindowDescriptionsHaveTheKeysAndTypesTheProgramsRead) {
    auto shown = contract::addWindow(pid, {{10, 20}, {300, 200}}, 3, true);
    auto hidden = contract::addWindow(pid, {{0, 0}, {50, 50}}, 0, false);
    auto list = sys::windowListCopyWindowInfo(
        sys::kWindowListOptionOnScreenOnly | sys::kWindowListExcludeDesktopElements, 0);
    ASSERT_TRUE(list);
    ASSERT_TRUE(list->array());
    auto d = findWindow(*list, shown);
    ASSERT_TRUE(d);
    EXPECT_FALSE(findWindow(*list, hidden)) << "on-screen windows only";
    ASSERT_TRUE(d->at(sys::kWindowOwnerPID).integer());
    EXPECT_EQ(*d->at(sys::kWindowOwnerPID).integer(), pid);
    ASSERT_TRUE(d->at(sys::kWindowLayer).integer());
    EXPECT_EQ(*d->at(sys::kWindowLayer).integer(), 3);
    if (auto it = d->find(sys::kWindowIsOnscreen); it != d->end()) {
        ASSERT_TRUE(it->second.boolean()) << "a boolean stays a boolean";
        EXPECT_TRUE(*it->second.boolean());
    }
    auto bounds = d->at(sys::kWindowBounds).dictionary();
    ASSERT_TRUE(bounds);
    EXPECT_EQ(bounds->at("X").number(), 10.0);
    EXPECT_EQ(bounds->at("Y").number(), 20.0);
    EXPECT_EQ(bounds->at("Width").number(), 300.0);
    EXPECT_EQ(bounds->at("Height").number(), 200.0);

    auto all = sys::windowListCopyWindowInfo(sys::kWindowListOptionAll, 0);
    ASSERT_TRUE(all && all->array());
    EXPECT_TRUE(findWindow(*all, shown));
    EXPECT_TRUE(findWindow(*all, hidden)) << "the full list holds off-screen windows too";

    auto described = sys::windowListCreateDescriptionFromArray({hidden, 99999, shown});
    ASSERT_TRUE(described);
    ASSERT_TRUE(described->array());
    EXPECT_EQ(described->array()->size(), 2u) << "unknown numbers are ignored";
    EXPECT_TRUE(findWindow(*described, shown));
    EXPECT_TRUE(findWindow(*described, hidden)) << "described whether on screen or not";
}

// ---------------------------------------------------------------- process

TEST_F(Contract, ThePlatformIsNamedByOneLowercaseWord) {
    const std::string name = sys::platformName();
    ASSERT_FALSE(name.empty());
    for (char c : name) EXPECT_TRUE(c >= 'a' && c <= 'z') << name;
}

}  // namespace

TEST_F(Contract, TheUnicodeDataIsTheStandards) {
    EXPECT_EQ(sys::unicodeComposed("Caf"
                                   "e\xcc\x81"),
              "Caf\xc3\xa9");
    EXPECT_EQ(sys::unicodeComposed("s\xcc\x87\xcc\xa3"), "\xe1\xb9\xa9");  // marks reordered, then composed
    EXPECT_EQ(sys::unicodeComposed("q\xcc\x88"), "q\xcc\x88");             // no composed form
    EXPECT_EQ(sys::unicodeComposed(""), "");
    EXPECT_EQ(sys::unicodeCombiningClass(U'a'), 0);
    EXPECT_EQ(sys::unicodeCombiningClass(0x301), 230);
    EXPECT_EQ(sys::unicodeCombiningClass(0x323), 220);
    for (char32_t c : {U' ', U'\t', char32_t{0x85}, char32_t{0xa0}, char32_t{0x2028}, char32_t{0x3000}})
        EXPECT_TRUE(sys::unicodeIsWhiteSpace(c)) << static_cast<unsigned>(c);
    for (char32_t c : {U'a', char32_t{0x200b}, char32_t{0xfeff}})
        EXPECT_FALSE(sys::unicodeIsWhiteSpace(c)) << static_cast<unsigned>(c);
    for (char32_t c : {char32_t{0xad}, char32_t{0x200b}, char32_t{0x2060}, char32_t{0xfeff}, char32_t{0xe0001}})
        EXPECT_TRUE(sys::unicodeIsDefaultIgnorable(c)) << static_cast<unsigned>(c);
    for (char32_t c : {U'a', U' ', char32_t{0x2800}, char32_t{0x301}})
        EXPECT_FALSE(sys::unicodeIsDefaultIgnorable(c)) << static_cast<unsigned>(c);
}

// The host's death is told through a descriptor where the backend can watch
// the parent: never readable while the parent lives. The first process is
// never watched (a host that is process 1 stays alive while it is our
// parent), nor, in-process, a simulated parent.
TEST_F(Contract, AParentWatchStaysQuietWhileTheParentLives) {
    // The host is gone exactly when our parent is not the one we had.
    const std::int32_t parent = sys::parentProcessId();
    EXPECT_FALSE(sys::parentHasGone(parent));
    EXPECT_TRUE(sys::parentHasGone(parent + 1));
    EXPECT_EQ(sys::watchParent(1), -1);
    const int watch = sys::watchParent(sys::parentProcessId());
    if (watch < 0) return;  // the backend asks parentHasGone instead
    pollfd entry = {watch, POLLIN, 0};
    EXPECT_EQ(::poll(&entry, 1, 0), 0);
    ::close(watch);
}
