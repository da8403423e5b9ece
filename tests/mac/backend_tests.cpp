// The macOS backend's C layer (platform/mac/cf) against the counting fake of
// the Apple C functions: CF ownership on every path, the value conversions,
// time-outs on every element handed out, observer teardown, timers and the
// window server's id arrays. Every test ends with no live fake objects, no
// release too many, no registration left behind and no task left queued.
#include <gtest/gtest.h>

#include <cstdlib>

#include <string>
#include <thread>
#include <vector>

#include "platform/accessibility.h"
#include "platform/mac/cf/plist.h"
#include "platform/mac/cf/refs.h"
#include "platform/mac/cf/standin.h"
#include "platform/runloop.h"
#include "platform/windowserver.h"
#include "tests/mac/fake_platform.h"

namespace {

// Drives the sys:: calls and mac:: helpers against simulated Apple functions, then checks both
// what the caller gets and what the fake recorded. Tests on accessibility elements build a small
// World in the fake and reach its window through the application element, so that handles come
// from real reads. Observer tests register record() with a Delivery as context, attach the
// observer's source, post a notification and run the loop by hand, so nothing arrives before that.
// The fake's state is shared by free functions, and TearDown settles the account once the test
// body's locals have gone.
struct MacBackend : ::testing::Test {
    void TearDown() override {
        // The test body has returned by now, so its elements, values and observers have released
        // what they held. An object still counted here was leaked, or is kept alive by something
        // that outlived the test.
        auto report = fake::finish();
        std::string kinds;
        for (auto& k : report.liveKinds) kinds += k + " ";
        EXPECT_EQ(report.live, 0) << "still referenced: " << kinds;
        EXPECT_EQ(report.badReleases, 0) << "released once too often (a Get result adopted?)";
        EXPECT_EQ(report.danglingRegistrations, 0) << "an observer went with registrations left";
        EXPECT_EQ(report.queuedTasks, 0);
    }
};

// Reads the time-out the fake holds for the underlying element, not the wrapper's own record in
// e.ref->timeout, so it shows what really reached the platform. The element must not be empty, as
// e.ref is followed unchecked.
float timeoutOf(const sys::AXElement& e) { return fake::timeoutOf(e.ref->element.get()); }

// ---------------------------------------------------------------- property lists

TEST_F(MacBackend, PropertyListsKeepTheirTypes) {
    // An array of two: the number 1, then an inner array holding "deep". The inner text is read
    // back below as index 1, then index 0.
    CFTypeRef nested = fake::make({fake::Vals{{std::int32_t{1}}, {fake::Vals{{std::string("deep")}}}}});
    // The values made inline and nested have no release of their own in this test. The single
    // CFRelease of the dictionary has to free them all, or TearDown counts them as live.
    CFDictionaryRef dict = fake::makeDictionary({
        {"flag", kCFBooleanTrue},
        {"off", kCFBooleanFalse},
        {"count", fake::make({std::int32_t{7}})},
        {"ratio", fake::make({1.5})},
        {"whole real", fake::make({2.0})},
        {"name", fake::make({std::string("Präsentation – 📊")})},
        {"list", nested},
        {"date", fake::make({fake::Opaque{}})},
    });
    sys::Value v = mac::plistValue(dict);
    // Released before the first check, so what is read below has to come from the converted value
    // alone, with the dictionary no longer held by this test.
    CFRelease(dict);

    auto d = v.dictionary();
    ASSERT_TRUE(d);
    ASSERT_TRUE(d->at("flag").boolean()) << "a CFBoolean must not become a number";
    EXPECT_TRUE(*d->at("flag").boolean());
    ASSERT_TRUE(d->at("off").boolean());
    EXPECT_FALSE(*d->at("off").boolean());
    ASSERT_TRUE(d->at("count").integer());
    EXPECT_EQ(*d->at("count").integer(), 7);
    ASSERT_TRUE(d->at("ratio").real());
    EXPECT_EQ(*d->at("ratio").real(), 1.5);
    EXPECT_TRUE(d->at("whole real").real()) << "a real number stays real even when whole";
    ASSERT_TRUE(d->at("name").text());
    EXPECT_EQ(*d->at("name").text(), "Präsentation – 📊");
    // An object with no counterpart among the converted types does not fail the conversion or lose
    // its key: the entry is still found, and its value is none.
    EXPECT_TRUE(d->at("date").isNone());
    auto list = d->at("list").array();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ(*(*list)[1].array()->at(0).text(), "deep");
    EXPECT_TRUE(mac::plistValue(nullptr).isNone());
}

TEST_F(MacBackend, PropertyListNestingIsBounded) {
    fake::Val v{std::string("bottom")};
    // Each turn wraps the previous value in a one-element array, so "bottom" ends up inside 100
    // arrays.
    for (int i = 0; i < 100; ++i) v = fake::Val{fake::Vals{v}};
    CFTypeRef deep = fake::make(v);
    sys::Value out = mac::plistValue(deep);
    CFRelease(deep);
    int depth = 0;
    // Counts the non-empty arrays from the outside in, and stops the same way whether the
    // conversion cut off with none or with an empty array. A full conversion would count 100, so
    // the limits accept a cut anywhere from 9 to 99 levels and leave the exact bound to the
    // converter.
    for (const sys::Value* p = &out; p->array() && !p->array()->empty(); p = &p->array()->front()) ++depth;
    EXPECT_GT(depth, 8);
    EXPECT_LT(depth, 100);
}

// ---------------------------------------------------------------- reads

struct World {
    pid_t pid = 501;
    // The fake's node numbers, used to post notifications, destroy nodes and compare results.
    // Calls under test take an sys::AXElement instead, which is made from the pid or read through
    // another element.
    int app = 0, window = 0, button = 0;
    // Builds application, window and button as a chain of parent and child. The window's
    // attributes cover text, boolean, number, point and size, and also a rectangle, a range, an
    // opaque object and an absent value, which the reads turn into none.
    World() {
        app = fake::addApp(pid);
        window = fake::addNode(app, "AXWindow",
                               {{"AXTitle", {std::string("Deck.pptx")}},
                                {"AXMain", {true}},
                                {"AXPosition", {CGPoint{100, 80}}},
                                {"AXSize", {CGSize{1280, 800}}},
                                {"AXFrame", {CGRect{{1, 2}, {3, 4}}}},
                                {"AXSelectedTextRange", {CFRange{0, 3}}},
                                {"AXURL", {fake::Opaque{}}},
                                {"AXCount", {std::int32_t{3}}},
                                {"AXEmpty", {fake::NoValue{}}}});
        // False on purpose: a reader must get a boolean that is present and false, which a missing
        // value could not pass for.
        button = fake::addNode(window, "AXButton", {{"AXEnabled", {false}}});
    }
};

// Walks from the application to its window and on to the button, so that lists of elements are
// converted as well as single values, and elements from one read serve as the target of the next.
TEST_F(MacBackend, ReadValuesBecomeTheSeamsValues) {
    World w;
    auto app = sys::axCreateApplication(w.pid);
    sys::AXValue windows;
    ASSERT_EQ(sys::axCopyAttributeValue(app, "AXWindows", windows), sys::axSuccess);
    ASSERT_TRUE(windows.list());
    ASSERT_EQ(windows.list()->size(), 1u);
    auto window = *windows.list()->front().element();

    // Starts from a fresh value for each name and demands success, so a none that comes back is
    // the result of the conversion and not of a failed call.
    auto read = [&](const char* name) {
        sys::AXValue v;
        EXPECT_EQ(sys::axCopyAttributeValue(window, name, v), sys::axSuccess) << name;
        return v;
    };
    EXPECT_EQ(*read("AXTitle").text(), "Deck.pptx");
    EXPECT_TRUE(read("AXMain").boolean()) << "a CFBoolean read as a number";
    EXPECT_EQ(*read("AXCount").number(), 3.0);
    auto p = read("AXPosition");
    ASSERT_TRUE(p.point());
    EXPECT_EQ(p.point()->x, 100);
    EXPECT_EQ(p.point()->y, 80);
    auto s = read("AXSize");
    ASSERT_TRUE(s.size());
    EXPECT_EQ(s.size()->width, 1280);
    EXPECT_EQ(s.size()->height, 800);
    // These four reads succeed and still give none, so a caller has to look at the value as well
    // as at the status.
    for (auto name : {"AXFrame", "AXSelectedTextRange", "AXURL", "AXEmpty"}) EXPECT_TRUE(read(name).isNone()) << name;
    auto children = read("AXChildren");
    ASSERT_TRUE(children.list());
    auto button = *children.list()->front().element();
    sys::AXValue enabled;
    ASSERT_EQ(sys::axCopyAttributeValue(button, "AXEnabled", enabled), sys::axSuccess);
    ASSERT_TRUE(enabled.boolean());
    EXPECT_FALSE(*enabled.boolean());
}

TEST_F(MacBackend, FailedReadsReleaseWhatCameBackAndGiveNone) {
    World w;
    fake::fail(w.app, "AXFocusedWindow", kAXErrorCannotComplete, true);
    fake::fail(w.app, "AXMainWindow", kAXErrorNoValue, false);
    auto app = sys::axCreateApplication(w.pid);
    // Filled beforehand so that isNone() proves the failed call cleared it. It is filled again
    // before the second failure, because the first has already emptied it.
    sys::AXValue v = "stale";
    EXPECT_EQ(sys::axCopyAttributeValue(app, "AXFocusedWindow", v), sys::axCannotComplete);
    EXPECT_TRUE(v.isNone());
    v = "stale";
    EXPECT_EQ(sys::axCopyAttributeValue(app, "AXMainWindow", v), sys::axNoValue);
    EXPECT_TRUE(v.isNone());
    EXPECT_EQ(sys::axCopyAttributeValue(app, "\xff\xfe", v), sys::axIllegalArgument) << "not UTF-8";
    EXPECT_EQ(sys::axCopyAttributeValue(sys::AXElement{}, "AXRole", v), sys::axIllegalArgument);
    fake::destroy(w.window);
    // The application outlives its window, so reading its windows still succeeds after the window
    // is destroyed. The contents are left unchecked here.
    EXPECT_EQ(sys::axCopyAttributeValue(app, "AXWindows", v), sys::axSuccess);
}

TEST_F(MacBackend, EveryElementHandedOutCarriesTheTimeOutOfTheElementItWasReadThrough) {
    World w;
    auto app = sys::axCreateApplication(w.pid);
    sys::AXValue v;
    ASSERT_EQ(sys::axCopyAttributeValue(app, "AXWindows", v), sys::axSuccess);
    // Zero is what the fake reports for an element that never had a time-out set. The list of
    // calls, checked next, rules out that a zero was explicitly passed on.
    EXPECT_EQ(timeoutOf(*v.list()->front().element()), 0.0f);
    EXPECT_TRUE(fake::timeoutCalls().empty()) << "no time-out set, none passed on";

    ASSERT_EQ(sys::axSetMessagingTimeout(app, 0.25f), sys::axSuccess);
    ASSERT_EQ(sys::axCopyAttributeValue(app, "AXWindows", v), sys::axSuccess);
    // A copy of the handle, because v is overwritten by the next read, which goes through this
    // very window.
    auto window = *v.list()->front().element();
    EXPECT_EQ(timeoutOf(window), 0.25f);
    ASSERT_EQ(sys::axCopyAttributeValue(window, "AXChildren", v), sys::axSuccess);
    EXPECT_EQ(timeoutOf(*v.list()->front().element()), 0.25f) << "and on to the elements read through that one";
    // One call for the application itself, one for the window read through it and one for the
    // button read through the window. The first read, made before a time-out was set, adds none.
    EXPECT_EQ(fake::timeoutCalls().size(), 3u);

    EXPECT_EQ(sys::axSetMessagingTimeout(app, -1.0f), sys::axIllegalArgument);
    // The wrapper's own record is checked here, as a wrong value kept in it could be handed to
    // elements read later.
    EXPECT_EQ(app.ref->timeout, 0.25f) << "a refused time-out is not recorded";
}

TEST_F(MacBackend, TheGlobalTimeOutIsSetOnTheSystemWideElement) {
    EXPECT_EQ(sys::axSetGlobalMessagingTimeout(0.5f), sys::axSuccess);
    ASSERT_EQ(fake::timeoutCalls().size(), 1u);
    // The fake logs the system-wide element as -1, which sets it apart from the node of an
    // application.
    EXPECT_EQ(fake::timeoutCalls()[0].first, -1);
    EXPECT_EQ(fake::globalTimeout(), 0.5f);
}

// ---------------------------------------------------------------- sets and actions

TEST_F(MacBackend, SetValuesArriveAsTheMatchingCFTypes) {
    World w;
    // The fake is told which attributes may be set. AXFocused, AXValue and AXLinked have no value
    // in World, so setting must not depend on one being there already.
    for (auto name : {"AXFocused", "AXValue", "AXTitle", "AXPosition", "AXSize", "AXLinked"})
        fake::settable(w.window, name);
    auto app = sys::axCreateApplication(w.pid);
    sys::AXValue v;
    ASSERT_EQ(sys::axCopyAttributeValue(app, "AXWindows", v), sys::axSuccess);
    auto window = *v.list()->front().element();
    // Pairs a value with the kind of CF object the fake must receive. A point and a size both
    // arrive as "axvalue", so the kind cannot tell them apart, and the position's coordinates are
    // read back afterwards.
    struct Case {
        const char* attribute;
        sys::AXValue value;
        const char* kind;
    } cases[] = {
        {"AXFocused", true, "boolean"},
        {"AXValue", 2.5, "number"},
        {"AXTitle", "Zoom – 150%", "string"},
        {"AXPosition", sys::Point{5, 6}, "axvalue"},
        {"AXSize", sys::Size{7, 8}, "axvalue"},
        {"AXLinked", sys::AXList{sys::AXValue(app), sys::AXValue(window)}, "array"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(sys::axSetAttributeValue(window, c.attribute, c.value), sys::axSuccess) << c.attribute;
        EXPECT_EQ(fake::lastSetKind(), c.kind) << c.attribute;
    }
    // Held in locals because the std::get_if calls below return pointers into these variants,
    // which would dangle if they were taken from temporaries.
    auto focused = fake::valueOf(w.window, "AXFocused"), position = fake::valueOf(w.window, "AXPosition"),
         linkedValue = fake::valueOf(w.window, "AXLinked");
    EXPECT_TRUE(std::get_if<bool>(&focused.v));
    auto pos = std::get_if<CGPoint>(&position.v);
    ASSERT_TRUE(pos);
    EXPECT_EQ(pos->x, 5);
    EXPECT_EQ(pos->y, 6);
    auto linked = std::get_if<fake::Vals>(&linkedValue.v);
    ASSERT_TRUE(linked);
    // The second list entry was the window's wrapper. It must come back as the fake's own node,
    // which shows that elements inside a list are unwrapped too.
    EXPECT_EQ(std::get<fake::Element>((*linked)[1].v).node, w.window);

    long before = fake::setCalls();
    EXPECT_EQ(sys::axSetAttributeValue(window, "AXTitle", sys::AXValue()), sys::axIllegalArgument);
    // A lone 0xC3 opens a two-byte UTF-8 sequence that never ends, so no CF string can be made of
    // it. Like the none value above, it has to be refused before the platform is called, which the
    // unchanged call count shows.
    EXPECT_EQ(sys::axSetAttributeValue(window, "AXTitle", "\xc3"), sys::axIllegalArgument);
    EXPECT_EQ(fake::setCalls(), before) << "nothing to set: no call";
}

TEST_F(MacBackend, ActionsReachTheElement) {
    World w;
    fake::addAction(w.app, "AXRaise");
    auto app = sys::axCreateApplication(w.pid);
    EXPECT_EQ(sys::axPerformAction(app, "AXRaise"), sys::axSuccess);
    EXPECT_EQ(sys::axPerformAction(app, "AXPress"), sys::axActionUnsupported);
    // The log holds the node number and the action name. A single entry means that the unsupported
    // AXPress was not carried out.
    EXPECT_EQ(fake::actions(), std::vector<std::string>{std::to_string(w.app) + " AXRaise"});
}

// ---------------------------------------------------------------- observers

struct Delivery {
    int calls = 0;
    std::string notification;
    // A copy that keeps the element alive after the callback, so tests can inspect its node and
    // time-out later. It also counts as a live reference until the Delivery goes or the field is
    // cleared.
    sys::AXElement element;
    void* context = nullptr;
    sys::AXObserver* drop = nullptr;  // released from inside the callback when set
};

// The context is the bare Delivery pointer given at registration, so that Delivery must be alive
// whenever the loop may deliver. Element and notification are copied, since the references are
// promised for the callback only.
void record(sys::AXObserverRef*, const sys::AXElement& element, const std::string& notification, void* context) {
    auto* d = static_cast<Delivery*>(context);
    // Released first: the arguments must stay good for the whole callback.
    if (d->drop) *d->drop = nullptr;
    ++d->calls;
    d->notification = notification;
    d->element = element;
}

TEST_F(MacBackend, ObserverCallbacksComeThroughTheRegistrationWithItsTimeOut) {
    World w;
    auto app = sys::axCreateApplication(w.pid);
    ASSERT_EQ(sys::axSetMessagingTimeout(app, 0.25f), sys::axSuccess);
    sys::AXObserver observer;
    ASSERT_EQ(sys::axObserverCreate(w.pid, record, observer), sys::axSuccess);
    Delivery d;
    ASSERT_EQ(sys::axObserverAddNotification(observer, app, "AXWindowMoved", &d), sys::axSuccess);
    EXPECT_EQ(sys::axObserverAddNotification(observer, app, "AXWindowMoved", &d), sys::axNotificationAlreadyRegistered);
    fake::failRegistration(w.pid, "AXTitleChanged", kAXErrorCannotComplete);
    EXPECT_EQ(sys::axObserverAddNotification(observer, app, "AXTitleChanged", &d), sys::axCannotComplete);
    // The first AXWindowMoved and the incomplete AXTitleChanged make two. The refused duplicate in
    // between leaves no record behind.
    EXPECT_EQ(mac::recordsOf(*observer).size(), 2u) << "a registration that could not complete keeps its record";

    auto source = sys::axObserverGetRunLoopSource(observer);
    EXPECT_EQ(source, sys::axObserverGetRunLoopSource(observer)) << "one source per observer";
    sys::runLoopAddSource(source, sys::RunLoopMode::defaultMode);
    fake::post(w.window, "AXWindowMoved");
    fake::runLoop(0);
    ASSERT_EQ(d.calls, 1);
    EXPECT_EQ(d.notification, "AXWindowMoved");
    // The registration was made on the application, but the element delivered is the window the
    // notification is about. It has never been given a time-out directly, so the 0.25 checked next
    // can only have been passed on from the registration.
    EXPECT_EQ(fake::nodeOf(d.element.ref->element.get()), w.window);
    EXPECT_EQ(timeoutOf(d.element), 0.25f) << "the registration element's time-out";
    sys::runLoopRemoveSource(source, sys::RunLoopMode::defaultMode);
}

// The platform gives up waiting for a busy target, which then carries the
// registration out with the first attempt's refcon: that record must live
// on, and go only with the observer.
TEST_F(MacBackend, ARegistrationThatTimedOutYetTookEffectDeliversThroughItsOwnRecord) {
    World w;
    auto app = sys::axCreateApplication(w.pid);
    ASSERT_EQ(sys::axSetMessagingTimeout(app, 0.25f), sys::axSuccess);
    sys::AXObserver observer;
    ASSERT_EQ(sys::axObserverCreate(w.pid, record, observer), sys::axSuccess);
    Delivery d;
    // A delay of 1.0 exceeds the time-out of 0.25, so the caller gives up while the fake still
    // carries the request out. With the delay back at 0, the second attempt is answered in time
    // and learns that the first one took effect.
    fake::setDelay(w.pid, 1.0);
    ASSERT_EQ(sys::axObserverAddNotification(observer, app, "AXWindowMoved", &d), sys::axCannotComplete);
    fake::setDelay(w.pid, 0);
    ASSERT_EQ(sys::axObserverAddNotification(observer, app, "AXWindowMoved", &d), sys::axNotificationAlreadyRegistered);
    auto source = sys::axObserverGetRunLoopSource(observer);
    sys::runLoopAddSource(source, sys::RunLoopMode::defaultMode);
    fake::post(w.window, "AXWindowMoved");
    fake::runLoop(0);
    // Two attempts, one delivery: the second attempt must neither replace the working registration
    // nor double it.
    EXPECT_EQ(d.calls, 1);
    EXPECT_EQ(d.notification, "AXWindowMoved");
    EXPECT_EQ(timeoutOf(d.element), 0.25f);
    sys::runLoopRemoveSource(source, sys::RunLoopMode::defaultMode);
    observer = nullptr;
    EXPECT_EQ(fake::registrations(), 0) << "the late registration ends with its observer";
}

// A registration removed and made again (a drag parks the geometry
// notifications) hears nothing in between and reuses its record: the
// records of an observer's life do not grow with each return. A removal
// that times out is still carried out.
TEST_F(MacBackend, ARemovedRegistrationHearsNothingUntilMadeAgainOnItsOldRecord) {
    World w;
    auto app = sys::axCreateApplication(w.pid);
    ASSERT_EQ(sys::axSetMessagingTimeout(app, 0.25f), sys::axSuccess);
    sys::AXObserver observer;
    ASSERT_EQ(sys::axObserverCreate(w.pid, record, observer), sys::axSuccess);
    Delivery d;
    auto source = sys::axObserverGetRunLoopSource(observer);
    sys::runLoopAddSource(source, sys::RunLoopMode::defaultMode);
    ASSERT_EQ(sys::axObserverAddNotification(observer, app, "AXWindowMoved", &d), sys::axSuccess);
    // The address serves as the record's identity and is compared after the registration is made
    // again. It stays good because the observer goes on owning the record after the removal.
    const mac::Registration* first = mac::recordsOf(*observer).at(0).get();

    ASSERT_EQ(sys::axObserverRemoveNotification(observer, app, "AXWindowMoved"), sys::axSuccess);
    EXPECT_EQ(sys::axObserverRemoveNotification(observer, app, "AXWindowMoved"), sys::axNotificationNotRegistered);
    fake::post(w.window, "AXWindowMoved");
    fake::runLoop(0);
    EXPECT_EQ(d.calls, 0);
    EXPECT_EQ(mac::recordsOf(*observer).size(), 1u) << "the record stays for a callback already sent";

    ASSERT_EQ(sys::axObserverAddNotification(observer, app, "AXWindowMoved", &d), sys::axSuccess);
    ASSERT_EQ(mac::recordsOf(*observer).size(), 1u);
    EXPECT_EQ(mac::recordsOf(*observer)[0].get(), first);
    fake::post(w.window, "AXWindowMoved");
    fake::runLoop(0);
    // Exactly one: the notification posted while the registration was removed is lost for good,
    // not held back until it returns.
    EXPECT_EQ(d.calls, 1);

    // Again longer than the 0.25 time-out, so the removal reports that it could not complete
    // although it does happen. The registration count, not the status, shows the outcome.
    fake::setDelay(w.pid, 1.0);
    EXPECT_EQ(sys::axObserverRemoveNotification(observer, app, "AXWindowMoved"), sys::axCannotComplete);
    fake::setDelay(w.pid, 0);
    EXPECT_EQ(fake::registrations(), 0) << "a busy PowerPoint still carries the removal out";
    EXPECT_EQ(sys::axObserverRemoveNotification(nullptr, app, "AXWindowMoved"), sys::axInvalidUIElementObserver);
    sys::runLoopRemoveSource(source, sys::RunLoopMode::defaultMode);
}

// A window's own notifications are registered on the window element, which
// the agent has read through the application element: the call is made on
// that window, hears only what is about it (the application element's
// registration hears its controls too) and delivers with the time-out it was
// read with. The window's records go once it is announced destroyed: what
// comes for them afterwards finds none and is dropped; a registration on
// the gone window, which the platform refuses outright, keeps none.
TEST_F(MacBackend, ARegistrationOnAWindowHearsThatWindowAndItsRecordsGoWithIt) {
    World w;
    auto app = sys::axCreateApplication(w.pid);
    ASSERT_EQ(sys::axSetMessagingTimeout(app, 0.25f), sys::axSuccess);
    sys::AXValue windows;
    ASSERT_EQ(sys::axCopyAttributeValue(app, "AXWindows", windows), sys::axSuccess);
    ASSERT_TRUE(windows.list() && windows.list()->size() == 1u);
    // Copied out of the list and used to the end of the test, even after the window is destroyed:
    // the handle stays usable as an argument, and the platform is what refuses it.
    const sys::AXElement window = *windows.list()->at(0).element();
    sys::AXObserver observer;
    ASSERT_EQ(sys::axObserverCreate(w.pid, record, observer), sys::axSuccess);
    Delivery onWindow, onApp;
    for (auto name : {"AXUIElementDestroyed", "AXTitleChanged"})
        ASSERT_EQ(sys::axObserverAddNotification(observer, window, name, &onWindow), sys::axSuccess);
    ASSERT_EQ(sys::axObserverAddNotification(observer, app, "AXTitleChanged", &onApp), sys::axSuccess);
    ASSERT_EQ(mac::recordsOf(*observer).size(), 3u);
    // Records stand in the order of registration: two for the window, then one for the
    // application. The first must name the window itself, not the application it was read through.
    EXPECT_EQ(fake::nodeOf(mac::recordsOf(*observer)[0]->element.get()), w.window);
    sys::runLoopAddSource(sys::axObserverGetRunLoopSource(observer), sys::RunLoopMode::defaultMode);

    fake::post(w.button, "AXTitleChanged");
    fake::post(w.window, "AXTitleChanged");
    fake::runLoop(0);
    // The button's change reaches the application's registration alone, and the window's change
    // reaches both. That makes two calls for the application and one for the window.
    EXPECT_EQ(onApp.calls, 2);
    ASSERT_EQ(onWindow.calls, 1);
    EXPECT_EQ(fake::nodeOf(onWindow.element.ref->element.get()), w.window);
    EXPECT_EQ(timeoutOf(onWindow.element), 0.25f);

    fake::destroy(w.window);
    fake::post(w.window, "AXUIElementDestroyed");
    fake::runLoop(0);
    EXPECT_EQ(onWindow.calls, 2);
    EXPECT_EQ(onWindow.notification, "AXUIElementDestroyed");
    // The announcement is delivered first, raising the window's calls from 1 to 2, and then both
    // window records go, including the one for AXTitleChanged, which was not the notification that
    // arrived. Of three records, one remains.
    ASSERT_EQ(mac::recordsOf(*observer).size(), 1u) << "only the application's record stays";
    EXPECT_EQ(mac::recordsOf(*observer)[0]->notification, "AXTitleChanged");
    fake::post(w.window, "AXUIElementDestroyed");  // a late one, for a record that went
    fake::runLoop(0);
    EXPECT_EQ(onWindow.calls, 2);
    EXPECT_EQ(sys::axObserverAddNotification(observer, window, "AXTitleChanged", &onWindow), sys::axInvalidUIElement);
    EXPECT_EQ(mac::recordsOf(*observer).size(), 1u);

    sys::runLoopRemoveSource(sys::axObserverGetRunLoopSource(observer), sys::RunLoopMode::defaultMode);
    onWindow.element = {};
    onApp.element = {};
    observer = nullptr;
    EXPECT_EQ(fake::registrations(), 0);
}

// Releasing an observer asks the application nothing: a removal messages
// it, and a busy one would keep the caller waiting out each removal's
// time-out in turn (an observer is dropped after a time-out). The source is
// invalidated first, so nothing pending or later is delivered, and the
// registrations end with the observer.
TEST_F(MacBackend, ReleasingAnObserverAsksTheApplicationNothingAndInvalidatesItsSource) {
    World w;
    auto app = sys::axCreateApplication(w.pid);
    sys::AXObserver observer;
    ASSERT_EQ(sys::axObserverCreate(w.pid, record, observer), sys::axSuccess);
    Delivery d;
    for (auto name : {"AXWindowMoved", "AXWindowResized", "AXTitleChanged"})
        ASSERT_EQ(sys::axObserverAddNotification(observer, app, name, &d), sys::axSuccess);
    auto source = sys::axObserverGetRunLoopSource(observer);
    sys::runLoopAddSource(source, sys::RunLoopMode::defaultMode);
    fake::post(w.window, "AXWindowMoved");  // pending when the observer goes
    EXPECT_EQ(fake::registrations(), 3);

    fake::setDelay(w.pid, 1.0);
    // Taken after the registrations, which may have been counted as requests themselves, so the
    // difference covers the release alone. The delay set just before stands for a busy
    // application.
    const long requests = fake::requests();
    observer = nullptr;
    EXPECT_EQ(fake::requests() - requests, 0);
    EXPECT_EQ(fake::removals(), 0);
    EXPECT_EQ(fake::registrations(), 0);
    EXPECT_EQ(fake::invalidatedSources(), 1);
    // Invalidating the source also detaches it from the run loop, though the test has not removed
    // it and still holds a handle to it.
    EXPECT_EQ(fake::attachedSources(), 0);
    fake::setDelay(w.pid, 0);
    fake::post(w.window, "AXWindowResized");
    // Runs long enough to serve both the move that was pending at the release and the resize
    // posted after it. Neither may reach the Delivery, which is still alive and would count it.
    fake::runLoop(1);
    EXPECT_EQ(d.calls, 0) << "nothing arrives for a released observer";
    sys::runLoopRemoveSource(source, sys::RunLoopMode::defaultMode);  // harmless afterwards
}

TEST_F(MacBackend, ACallbackMayReleaseItsOwnObserver) {
    World w;
    auto app = sys::axCreateApplication(w.pid);
    sys::AXObserver observer;
    ASSERT_EQ(sys::axObserverCreate(w.pid, record, observer), sys::axSuccess);
    Delivery d;
    // Points at this test's own handle, so record() drops the last reference to the observer while
    // its callback is running.
    d.drop = &observer;
    ASSERT_EQ(sys::axObserverAddNotification(observer, app, "AXWindowMoved", &d), sys::axSuccess);
    sys::runLoopAddSource(sys::axObserverGetRunLoopSource(observer), sys::RunLoopMode::defaultMode);
    fake::post(w.window, "AXWindowMoved");
    // Two are pending when the loop starts. The first callback releases the observer, so the
    // second must be dropped, and the count stays at 1.
    fake::post(w.window, "AXWindowMoved");
    fake::runLoop(0);
    EXPECT_EQ(d.calls, 1);
    EXPECT_EQ(d.notification, "AXWindowMoved");
    EXPECT_FALSE(observer);
    EXPECT_EQ(fake::registrations(), 0);
}

TEST_F(MacBackend, ObserverCreationFailuresPassThrough) {
    World w;
    sys::AXObserver observer;
    fake::failObserverCreate(w.pid, kAXErrorFailure);
    EXPECT_EQ(sys::axObserverCreate(w.pid, record, observer), sys::axFailure);
    // After a failure the out parameter is still empty, so a caller can test the handle as well as
    // the status.
    EXPECT_FALSE(observer);
    EXPECT_EQ(sys::axObserverCreate(w.pid, nullptr, observer), sys::axIllegalArgument);
    EXPECT_EQ(sys::axObserverAddNotification(nullptr, sys::axCreateApplication(w.pid), "AXWindowMoved", nullptr),
              sys::axInvalidUIElementObserver);
}

// ---------------------------------------------------------------- run loop

TEST_F(MacBackend, AScheduledTimerLivesUntilInvalidated) {
    int fired = 0;
    // Watches the timer's lifetime without prolonging it. When the inner block ends, the test's
    // own strong reference is gone and the run loop's is what keeps the timer.
    std::weak_ptr<sys::TimerRef> weak;
    {
        // The callback uses the timer passed to it. Capturing the shared handle in the closure
        // would make the timer own itself, and it could then never expire.
        auto timer = sys::timerCreate(0.5, [&](const sys::Timer& t) {
            if (++fired == 3) sys::timerInvalidate(t);
        });
        weak = timer;
        sys::runLoopAddTimer(timer, sys::RunLoopMode::commonModes);
        sys::runLoopAddTimer(timer, sys::RunLoopMode::commonModes);  // once only
    }
    EXPECT_FALSE(weak.expired()) << "the run loop holds a scheduled timer";
    EXPECT_EQ(fake::scheduledTimers(), 1);
    fake::runLoop(0.49);
    EXPECT_EQ(fired, 0);
    fake::runLoop(0.02);
    EXPECT_EQ(fired, 1) << "first fire one interval after scheduling";
    // The clock has passed 0.51, and this runs it to 5.51. The timer fires at 1.0 and 1.5, and the
    // third fire invalidates it; left alone, it would have fired 11 times by then.
    fake::runLoop(5);
    EXPECT_EQ(fired, 3);
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(fake::scheduledTimers(), 0);
}

// The date is Unix time; the clock for durations is the continuous Mach
// clock read through its time base (a tick is not a nanosecond on Apple
// silicon).
TEST_F(MacBackend, TheDateIsUnixTimeAndTheClockCountsMachTicksThroughTheTimeBase) {
    // The fake's clock counts from Core Foundation's reference date, and the constant is the
    // number of seconds from the Unix epoch to that date.
    EXPECT_DOUBLE_EQ(sys::wallClock(), fake::clock() + 978307200.0);
    // The clock for durations has its own starting point, unrelated to the date. Both values are
    // compared with a tolerance, as ticks are converted to seconds in floating point.
    EXPECT_NEAR(sys::now(), 5000.0, 1e-6);
    fake::runLoop(2.5);
    EXPECT_NEAR(sys::now(), 5002.5, 1e-6);
}

TEST_F(MacBackend, MainQueueTasksFromAnotherThreadRunWhenTheMainQueueIsServed) {
    std::vector<int> ran;
    std::thread reader([&] {
        // The index is captured by value, since the loop and its thread have ended before a task
        // runs. The tasks write to ran on the thread that drains the queue, after the join, so the
        // vector needs no lock.
        for (int i = 0; i < 3; ++i) sys::mainQueueAsync([&ran, i] { ran.push_back(i); });
    });
    reader.join();
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(fake::queuedTasks(), 3);
    fake::drainMainQueue();
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
}

// ---------------------------------------------------------------- window server

TEST_F(MacBackend, DescriptionsAreAskedForWithBareWindowIds) {
    auto a = fake::addWindow({501, 0, {{0, 0}, {10, 10}}, true});
    auto b = fake::addWindow({502, 3, {{5, 5}, {10, 10}}, false});
    // An id without a window between two that have one. It is passed on like the others but gets
    // no description, so three ids give two entries, with b still first.
    auto out = sys::windowListCreateDescriptionFromArray({b, 7777, a});
    EXPECT_FALSE(fake::idsGivenAsObjects()) << "the array's values are the ids themselves";
    EXPECT_EQ(fake::idsGiven(), (std::vector<std::uint32_t>{b, 7777, a}));
    ASSERT_TRUE(out && out->array());
    ASSERT_EQ(out->array()->size(), 2u);
    EXPECT_EQ(*out->array()->at(0).dictionary()->at(sys::kWindowNumber).integer(), b);
    // An empty request still gives a result. Having no result at all is kept for a list the
    // platform could not provide, as the next test shows.
    EXPECT_TRUE(sys::windowListCreateDescriptionFromArray({}));
}

TEST_F(MacBackend, AMissingWindowListIsNoList) {
    fake::failWindowList(true);
    EXPECT_FALSE(sys::windowListCopyWindowInfo(17, 0));
    fake::setCounter(0, 1, 42);
    EXPECT_EQ(sys::eventSourceCounterForEventType(0, 1), 42u);
    // Same event type under another first argument: the counter set above must not show through,
    // so both arguments take part in the lookup.
    EXPECT_EQ(sys::eventSourceCounterForEventType(1, 1), 0u);
}

// ---------------------------------------------------------------- test-only stand-in

TEST_F(MacBackend, AStandInIsLookedUpForPowerPointAndReportsPowerPointsIdentifier) {
    const std::string powerpoint = "com.microsoft.Powerpoint", fixture = "com.example.deck.fixture";
    struct Case {
        const char* standIn;  // null: unset
        std::string asked, lookedUp, own, reported;
    };
    for (const Case& c : {
             Case{nullptr, powerpoint, powerpoint, fixture, fixture},
             Case{"", powerpoint, powerpoint, fixture, fixture},
             Case{fixture.c_str(), powerpoint, fixture, fixture, powerpoint},
             Case{fixture.c_str(), "com.apple.finder", "com.apple.finder", powerpoint, powerpoint},
         }) {
        SCOPED_TRACE(c.standIn ? c.standIn : "unset");
        if (c.standIn)
            setenv(mac::standInVariable, c.standIn, 1);
        else
            unsetenv(mac::standInVariable);
        // The variable changes between rows within one process, so both functions have to look at
        // the environment when called. A value remembered from the first row would fail the third.
        EXPECT_EQ(mac::lookupIdentifier(c.asked), c.lookedUp);
        EXPECT_EQ(mac::reportedIdentifier(c.own), c.reported);
    }
    unsetenv(mac::standInVariable);
}

}  // namespace
