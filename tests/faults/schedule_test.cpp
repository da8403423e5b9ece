// The fault schedule itself: each kind does what it says at the call it
// hooks, a seed replays the same faults, and stopping leaves a true world.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/names.h"
#include "platform/accessibility.h"
#include "platform/sim/sim.h"
#include "platform/windowserver.h"
#include "platform/workspace.h"

namespace {

// Injects faults into a simulated desktop of one PowerPoint with one document, and compares what
// the sys:: calls answer with what the simulator holds to be true. A test builds its world with
// desk(), starts a plan, makes the calls that the plan disturbs, and calls sim::stopFaults before
// it looks at the undisturbed world. The simulator's state is global, so this order matters. The
// handles kept here belong to the first PowerPoint process and go stale once a relaunch fault
// replaces it.
struct Desk {
    std::int32_t ppt = 0;
    sim::DocWindow doc;
    sys::AXElement app;
};

// Resets the simulator first, since an earlier test's world would otherwise remain. The frontmost
// application and the delivered notifications are settled before the caller starts its own plan.
Desk desk() {
    sim::reset();
    Desk d;
    d.ppt = sim::launchPowerPoint();
    d.doc = sim::addDocWindow(d.ppt, {});
    sim::setFrontmost(d.ppt);
    d.app = sys::axCreateApplication(d.ppt);
    sim::runPending();
    return d;
}

// A rate of 1.0 makes the first hooked call show the fault, so a row needs no retries. Relaunching
// has a rate of its own, which stays 0 for the other kinds so that PowerPoint does not quit under
// the row being checked.
sim::FaultPlan only(sim::Fault kind, std::uint64_t seed = 7) {
    sim::FaultPlan plan;
    plan.seed = seed;
    plan.rate = 1.0;
    plan.relaunchRate = kind == sim::Fault::relaunch ? 1.0 : 0.0;
    plan.kinds = {kind};
    return plan;
}

// Hands back the code and leaves the value in v, because a row often needs both: noValue, for one,
// reports success with nothing in v.
int read(const sys::AXElement& e, const char* attribute, sys::AXValue& v) {
    return sys::axCopyAttributeValue(e, attribute, v);
}

// False for no value, for a value that is not an array, and for an array with one item that is not
// a dictionary. An empty array passes.
bool isListOfMaps(const std::optional<sys::Value>& v) {
    if (!v || !v->array()) return false;
    for (const sys::Value& item : *v->array())
        if (!item.dictionary()) return false;
    return true;
}

// A value as text that tells its type too.
std::string describe(const sys::Value& value) {
    // The prefix keeps types apart: integer 1 becomes "i1", real 1 becomes "r1.000000" and the
    // text 1 becomes "'1'". A fault that changes only the type therefore still changes the text.
    if (auto i = value.integer()) return "i" + std::to_string(*i);
    if (auto r = value.real()) return "r" + std::to_string(*r);
    if (auto b = value.boolean()) return *b ? "true" : "false";
    if (auto t = value.text()) return "'" + *t + "'";
    // Containers recurse, so a dictionary with x = 2 gives "{x=i2;}". An empty container and a
    // value of none of these types both give "{}".
    std::string out = "{";
    if (auto d = value.dictionary())
        for (const auto& [key, item] : *d) out += key + "=" + describe(item) + ";";
    if (auto a = value.array())
        for (const auto& item : *a) out += describe(item) + ",";
    return out + "}";
}

// An absent list reads "none", distinct from the "{}" of an empty one.
std::string describeAll(const std::optional<sys::Value>& v) { return v ? describe(*v) : "none"; }

// Each kind alone, at every call: the call it hooks shows it, and it is
// counted once.
TEST(FaultSchedule, EachKindDisturbsTheCallItHooks) {
    // The test's loop has already started a plan for the row's kind when check runs; rows that
    // need an undisturbed step first stop it themselves.
    struct Row {
        sim::Fault kind;
        std::function<void(Desk&)> check;
    };
    const std::vector<Row> rows = {
        {sim::Fault::axError,
         [](Desk& d) {
             sys::AXValue v;
             int code = read(sim::element(d.doc.window), ppt::attrTitle, v);
             // The error codes are negative and run down from axFailure to axNoValue, hence the
             // reversed look of the range. Success lies outside it.
             EXPECT_TRUE(code <= sys::axFailure && code >= sys::axNoValue) << code;
             EXPECT_TRUE(v.isNone());
         }},
        {sim::Fault::noValue,
         [](Desk& d) {
             sys::AXValue v;
             // The call succeeds and only the value is missing, unlike a read that returns the
             // axNoValue code.
             EXPECT_EQ(read(sim::element(d.doc.window), ppt::attrTitle, v), sys::axSuccess);
             EXPECT_TRUE(v.isNone());
         }},
        {sim::Fault::wrongType,
         [](Desk& d) {
             sys::AXValue title, position;
             EXPECT_EQ(read(sim::element(d.doc.window), ppt::attrTitle, title), sys::axSuccess);
             EXPECT_FALSE(title.text());
             EXPECT_EQ(read(sim::element(d.doc.window), ppt::attrPosition, position), sys::axSuccess);
             EXPECT_FALSE(position.point());
         }},
        {sim::Fault::nonFinite,
         [](Desk& d) {
             sys::AXValue p;
             EXPECT_EQ(read(sim::element(d.doc.window), ppt::attrPosition, p), sys::axSuccess);
             ASSERT_TRUE(p.point());
             // One coordinate that is NaN or infinite is enough; the other may still be finite.
             EXPECT_FALSE(std::isfinite(p.point()->x) && std::isfinite(p.point()->y));
         }},
        {sim::Fault::destroyed,
         [](Desk& d) {
             // The handle is kept in a variable so that the same one can be tried again after the
             // faults stop.
             sys::AXElement pane = sim::element(d.doc.pane);
             sys::AXValue v;
             EXPECT_EQ(read(pane, ppt::attrRole, v), sys::axInvalidUIElement);
             sim::stopFaults();
             // The handle from before stays dead; the element built in its
             // place answers through a fresh one.
             EXPECT_EQ(read(pane, ppt::attrRole, v), sys::axInvalidUIElement);
             EXPECT_EQ(read(sim::element(d.doc.pane), ppt::attrRole, v), sys::axSuccess);
             EXPECT_EQ(*v.text(), ppt::roleScrollArea);
         }},
        {sim::Fault::relaunch,
         [](Desk& d) {
             std::vector<std::int32_t> relaunched;
             sim::FaultPlan plan = only(sim::Fault::relaunch);
             plan.relaunched = [&](std::int32_t pid, const std::vector<sim::DocWindow>& windows) {
                 relaunched.push_back(pid);
                 EXPECT_EQ(windows.size(), 1u);
             };
             // Replaces the plan the loop started, which has no relaunched callback.
             sim::startFaults(plan);
             sys::AXValue v;
             // This read is what makes PowerPoint quit, so it already fails on the dead process.
             EXPECT_EQ(read(d.app, ppt::attrWindows, v), sys::axInvalidUIElement);
             EXPECT_TRUE(sys::runningApplicationsWithBundleIdentifier(ppt::bundleId).empty());
             sim::advance(3.0);  // back with its document
             auto running = sys::runningApplicationsWithBundleIdentifier(ppt::bundleId);
             ASSERT_EQ(running.size(), 1u);
             std::int32_t pid = sys::processIdentifier(running[0]);
             EXPECT_NE(pid, d.ppt);
             EXPECT_EQ(relaunched, std::vector<std::int32_t>{pid});
             EXPECT_EQ(sim::frontmost(), pid);
             // At a relaunch rate of 1.0 the next read would make the new process quit too, so the
             // faults stop before its windows are read.
             sim::stopFaults();
             sys::AXValue windows;
             EXPECT_EQ(read(sys::axCreateApplication(pid), ppt::attrWindows, windows), sys::axSuccess);
             ASSERT_EQ(windows.list()->size(), 1u);
             sys::AXValue title;
             read(*(*windows.list())[0].element(), ppt::attrTitle, title);
             EXPECT_EQ(*title.text(), "Deck.pptx");
         }},
        {sim::Fault::windowListFails,
         [](Desk&) {
             EXPECT_FALSE(sys::windowListCopyWindowInfo(17, 0));
             EXPECT_FALSE(sys::windowListCreateDescriptionFromArray({100}));
         }},
        {sim::Fault::malformedList,
         [](Desk&) {
             for (int i = 0; i < 6; ++i) EXPECT_FALSE(isListOfMaps(sys::windowListCopyWindowInfo(17, 0)));
         }},
        {sim::Fault::malformedDescription,
         [](Desk&) {
             // The true list has to be read with the faults off, or there would be nothing sound
             // to compare with.
             sim::stopFaults();
             std::string truth = describeAll(sys::windowListCopyWindowInfo(17, 0));
             sim::startFaults(only(sim::Fault::malformedDescription));
             for (int i = 0; i < 10; ++i) {
                 auto list = sys::windowListCopyWindowInfo(17, 0);
                 // The outer shape stays an array of dictionaries and the damage is inside them,
                 // which sets this kind apart from malformedList.
                 EXPECT_TRUE(isListOfMaps(list));
                 EXPECT_NE(describeAll(list), truth);
             }
         }},
        {sim::Fault::frontmostVanishes,
         [](Desk& d) {
             EXPECT_FALSE(sys::frontmostApplication());
             // Only the answer is disturbed: the simulator itself still has PowerPoint in front.
             EXPECT_EQ(sim::frontmost(), d.ppt);
         }},
        {sim::Fault::trustToggles,
         [](Desk&) {
             EXPECT_FALSE(sys::axIsProcessTrusted());
             sim::advance(5.0);
             // Whatever state the toggling has reached after five seconds, stopping must give the
             // access back.
             sim::stopFaults();
             EXPECT_TRUE(sys::axIsProcessTrusted());
         }},
        {sim::Fault::observerFails,
         [](Desk& d) {
             sys::AXObserver o;
             auto callback = [](sys::AXObserverRef*, const sys::AXElement&, const std::string&, void*) {};
             EXPECT_NE(sys::axObserverCreate(d.ppt, callback, o), sys::axSuccess);
             EXPECT_FALSE(o);
         }},
        {sim::Fault::registrationFails,
         [](Desk& d) {
             // The observer is created with the faults off, so the registration is the only call
             // left to fail.
             sim::stopFaults();
             sys::AXObserver o;
             auto callback = [](sys::AXObserverRef*, const sys::AXElement&, const std::string&, void*) {};
             ASSERT_EQ(sys::axObserverCreate(d.ppt, callback, o), sys::axSuccess);
             sim::startFaults(only(sim::Fault::registrationFails));
             EXPECT_NE(sys::axObserverAddNotification(o, d.app, ppt::windowMoved, nullptr), sys::axSuccess);
         }},
    };
    // A fault kind added without a row here fails at this line.
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(sim::faultKinds));
    for (const Row& row : rows) {
        SCOPED_TRACE(sim::faultName(row.kind));
        Desk d = desk();
        sim::startFaults(only(row.kind));
        // An ASSERT that fails inside a check returns from that lambda only, so the counts below
        // are still examined.
        row.check(d);
        sim::FaultCounts counts = sim::faultCounts();
        EXPECT_GE(counts.kinds[row.kind], 1);
        // Equal totals show that no other kind was injected alongside.
        EXPECT_EQ(counts.total(), counts.kinds[row.kind]);
    }
}

// The outcome of a long run of reads and window-server calls, as text.
std::string runOfCalls(std::uint64_t seed) {
    Desk d = desk();
    sim::FaultPlan plan;
    plan.seed = seed;
    plan.rate = 0.2;
    // A relaunch would end the process that owns the window, and the remaining reads would all
    // meet the same dead handle.
    plan.relaunchRate = 0;
    sim::startFaults(plan);
    std::string out;
    sys::AXElement window = sim::element(d.doc.window);
    for (int i = 0; i < 400; ++i) {
        sys::AXValue v;
        // Even rounds read the position and odd ones the title, so undisturbed rounds add "0pLF"
        // and "0tLF" in turn.
        out += std::to_string(read(window, i % 2 ? ppt::attrTitle : ppt::attrPosition, v));
        out += v.text() ? "t" : v.point() ? "p" : v.isNone() ? "n" : "o";
        out += isListOfMaps(sys::windowListCopyWindowInfo(17, 0)) ? "L" : "-";
        out += sys::frontmostApplication() ? "F" : "-";
    }
    // The total adds what the letters miss: a point with a non-finite coordinate, for example,
    // still reads as "p".
    return out + " total " + std::to_string(sim::faultCounts().total());
}

TEST(FaultSchedule, ASeedReplaysTheSameFaults) {
    EXPECT_EQ(runOfCalls(11), runOfCalls(11));
    // Guards against a schedule that ignores its seed, which would pass the line above.
    EXPECT_NE(runOfCalls(11), runOfCalls(12));
}

TEST(FaultSchedule, StoppingLeavesTheTrueWorld) {
    Desk d = desk();
    sim::FaultPlan plan;
    plan.rate = 1.0;
    plan.relaunchRate = 1.0;
    sim::startFaults(plan);
    sys::AXValue v;
    read(d.app, ppt::attrWindows, v);  // PowerPoint quits here
    sys::axIsProcessTrusted();         // and access may be withdrawn
    sim::stopFaults();
    // Kept as the baseline for the last check, which would show any fault injected after the stop.
    long injected = sim::faultCounts().total();

    // The relaunch has completed, access is back, and nothing is disturbed.
    EXPECT_TRUE(sys::axIsProcessTrusted());
    // The clock has not been advanced since PowerPoint quit, so stopFaults itself must have
    // finished the relaunch.
    auto running = sys::runningApplicationsWithBundleIdentifier(ppt::bundleId);
    ASSERT_EQ(running.size(), 1u);
    // A new element is needed because d.app refers to the process that quit.
    sys::AXElement app = sys::axCreateApplication(sys::processIdentifier(running[0]));
    // With both rates at 1.0, a schedule that was still active would show within these rounds.
    for (int i = 0; i < 200; ++i) {
        sys::AXValue windows, title;
        ASSERT_EQ(read(app, ppt::attrWindows, windows), sys::axSuccess);
        ASSERT_EQ(windows.list()->size(), 1u);
        ASSERT_EQ(read(*(*windows.list())[0].element(), ppt::attrTitle, title), sys::axSuccess);
        EXPECT_EQ(*title.text(), "Deck.pptx");
        EXPECT_TRUE(isListOfMaps(sys::windowListCopyWindowInfo(17, 0)));
        EXPECT_TRUE(sys::frontmostApplication());
    }
    sim::advance(10.0);  // nothing scheduled by the schedule takes effect later
    // A relaunch left on the clock would start a second process during the advance.
    EXPECT_EQ(sim::runningPids().size(), 1u);
    EXPECT_TRUE(sys::axIsProcessTrusted());
    EXPECT_EQ(sim::faultCounts().total(), injected);
}

}  // namespace
