// The simulated desktop around the accessibility trees: applications and
// workspace notifications, the window server, and global input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/input.h"
#include "platform/sim/sim.h"
#include "platform/windowserver.h"
#include "platform/workspace.h"

namespace {

struct Desktop : ::testing::Test {
    std::vector<std::string> posted;
    void SetUp() override {
        sim::reset();
        const std::pair<const char*, const char*> names[] = {
            {sys::kDidLaunchApplication, "DidLaunch"},     {sys::kDidTerminateApplication, "DidTerminate"},
            {sys::kDidActivateApplication, "DidActivate"}, {sys::kDidDeactivateApplication, "DidDeactivate"},
            {sys::kDidHideApplication, "DidHide"},         {sys::kDidUnhideApplication, "DidUnhide"},
            {sys::kActiveSpaceDidChange, "SpaceChange"}};
        for (auto [name, label] : names) {
            std::string l = label;
            sys::workspaceAddObserver(name, [this, l] { posted.push_back(l); });
        }
    }
    std::vector<std::string> drain() {
        sim::runPending();
        auto out = posted;
        posted.clear();
        return out;
    }
    static std::vector<std::int32_t> pids(const std::vector<sys::RunningApp>& apps) {
        std::vector<std::int32_t> out;
        for (auto& a : apps) out.push_back(sys::processIdentifier(a));
        return out;
    }
};

using Strings = std::vector<std::string>;

TEST_F(Desktop, LaunchQuitAndRelaunchChangeTheRunningApplicationsAndPost) {
    auto first = sim::launchPowerPoint();
    auto second = sim::launchPowerPoint();  // two instances at once
    EXPECT_EQ(first, 501);
    EXPECT_EQ(pids(sys::runningApplicationsWithBundleIdentifier("com.microsoft.Powerpoint")),
              (std::vector<std::int32_t>{first, second}));
    EXPECT_EQ(drain(), (Strings{"DidLaunch", "DidLaunch"}));

    auto held = sys::runningApplicationsWithBundleIdentifier("com.microsoft.Powerpoint").front();
    sim::setFrontmost(first);
    EXPECT_EQ(drain(), (Strings{"DidActivate"}));
    auto renewed = sim::relaunch(first);
    EXPECT_NE(renewed, first);
    EXPECT_NE(renewed, second);
    // The old handle stays valid and reports itself terminated; nothing is in front.
    EXPECT_TRUE(sys::isTerminated(held));
    EXPECT_EQ(sys::processIdentifier(held), first);
    EXPECT_FALSE(sys::frontmostApplication());
    EXPECT_EQ(drain(), (Strings{"DidDeactivate", "DidTerminate", "DidLaunch"}));
    EXPECT_EQ(pids(sys::runningApplicationsWithBundleIdentifier("com.microsoft.Powerpoint")),
              (std::vector<std::int32_t>{second, renewed}));
    EXPECT_TRUE(sim::childrenOf(sim::appNode(renewed)).empty());
}

TEST_F(Desktop, FrontmostMayBeNoneOrWithoutBundleIdentifier) {
    EXPECT_FALSE(sys::frontmostApplication());
    auto tool = sim::launch({std::nullopt, "helper"});
    sim::setFrontmost(tool);
    auto front = sys::frontmostApplication();
    ASSERT_TRUE(front);
    EXPECT_EQ(sys::processIdentifier(front), tool);
    EXPECT_EQ(sys::bundleIdentifier(front), std::nullopt);
    sim::setFrontmost(0);
    EXPECT_FALSE(sys::frontmostApplication());
    EXPECT_EQ(drain(), (Strings{"DidLaunch", "DidActivate", "DidDeactivate"}));
}

TEST_F(Desktop, HidingTakesAnApplicationOutOfFrontAndOffScreen) {
    auto pid = sim::launchPowerPoint();
    auto number = sim::addWindow({pid, 0, {{0, 0}, {10, 10}}});
    sim::setFrontmost(pid);
    drain();
    sim::setHidden(pid, true);
    auto app = sys::runningApplicationsWithBundleIdentifier("com.microsoft.Powerpoint").front();
    EXPECT_TRUE(sys::isHidden(app));
    EXPECT_EQ(sim::frontmost(), 0);
    EXPECT_TRUE(sys::windowListCopyWindowInfo(17, 0)->array()->empty());
    auto described = sys::windowListCreateDescriptionFromArray({number});
    EXPECT_FALSE(*described->array()->at(0).dictionary()->at(sys::kWindowIsOnscreen).boolean());
    sim::setFrontmost(pid);  // activating shows it again
    EXPECT_FALSE(sys::isHidden(app));
    sim::changeSpace();
    EXPECT_EQ(drain(), (Strings{"DidHide", "DidDeactivate", "DidUnhide", "DidActivate", "SpaceChange"}));
}

// ---------------------------------------------------------------- window server

std::vector<std::int64_t> numbers(const std::optional<sys::Value>& list) {
    std::vector<std::int64_t> out;
    for (auto& d : *list->array()) out.push_back(*d.dictionary()->at(sys::kWindowNumber).integer());
    return out;
}

TEST_F(Desktop, TheWindowListIsFrontToBackAndOnScreenOnlyWhenAsked) {
    auto a = sim::launch({"com.example.a", "A"});
    auto b = sim::launch({"com.example.b", "B"});
    auto back = sim::addWindow({a, 0, {{1, 2}, {3, 4}}});
    auto hidden = sim::addWindow({b, 3, {{0, 0}, {5, 5}}, false});
    auto front = sim::addWindow({b, 0, {{10, 20}, {300.5, 200}}});
    EXPECT_EQ(numbers(sys::windowListCopyWindowInfo(17, 0)), (std::vector<std::int64_t>{front, back}));
    EXPECT_EQ(numbers(sys::windowListCopyWindowInfo(0, 0)), (std::vector<std::int64_t>{front, hidden, back}));
    sim::orderFront(back);
    EXPECT_EQ(numbers(sys::windowListCopyWindowInfo(17, 0)), (std::vector<std::int64_t>{back, front}));

    auto list = sys::windowListCopyWindowInfo(17, 0);
    auto& d = *list->array()->at(1).dictionary();
    EXPECT_EQ(*d.at(sys::kWindowOwnerPID).integer(), b);
    EXPECT_EQ(*d.at(sys::kWindowLayer).integer(), 0);
    EXPECT_TRUE(*d.at(sys::kWindowIsOnscreen).boolean());
    auto& bounds = *d.at(sys::kWindowBounds).dictionary();
    EXPECT_EQ(*bounds.at("X").real(), 10);
    EXPECT_EQ(*bounds.at("Y").real(), 20);
    EXPECT_EQ(*bounds.at("Width").real(), 300.5);
    EXPECT_EQ(*bounds.at("Height").real(), 200);

    // Descriptions by number: closed windows are absent, off-screen ones present.
    sim::closeWindow(back);
    EXPECT_EQ(numbers(sys::windowListCreateDescriptionFromArray({back, hidden, front})),
              (std::vector<std::int64_t>{hidden, front}));
    // A quit application's windows leave the server.
    sim::quit(b);
    EXPECT_TRUE(sys::windowListCopyWindowInfo(0, 0)->array()->empty());
    EXPECT_EQ(sim::windowListCalls(), 5);
    EXPECT_EQ(sim::descriptionCalls(), 1);
}

TEST_F(Desktop, WindowServerFailuresAndOverridesOnDemand) {
    auto pid = sim::launch({"com.example.a", "A"});
    auto n = sim::addWindow({pid, 0, {{0, 0}, {10, 10}}});
    sim::failWindowList(true);
    EXPECT_FALSE(sys::windowListCopyWindowInfo(17, 0));
    sim::failWindowList(false);
    sim::failDescriptions(true);
    EXPECT_FALSE(sys::windowListCreateDescriptionFromArray({n}));
    EXPECT_TRUE(sys::windowListCopyWindowInfo(17, 0));
    sim::failDescriptions(false);
    sim::malformWindowList(sys::Value(sys::Array{sys::Value("not a map")}));
    EXPECT_TRUE(sys::windowListCopyWindowInfo(17, 0)->array()->at(0).text());
    sim::malformWindowList(std::nullopt);

    sim::overrideDescription(n, sys::kWindowOwnerPID, sys::Value("501"));
    sim::overrideDescription(n, sys::kWindowBounds, std::nullopt);
    for (auto& list : {sys::windowListCopyWindowInfo(17, 0), sys::windowListCreateDescriptionFromArray({n})}) {
        auto& d = *list->array()->at(0).dictionary();
        EXPECT_TRUE(d.at(sys::kWindowOwnerPID).text());
        EXPECT_FALSE(d.count(sys::kWindowBounds));
    }
}

// ---------------------------------------------------------------- input

struct Input : Desktop {
    std::vector<std::pair<int, sys::Point>> seen;
    sys::Monitor watch(std::uint64_t mask) {
        return sys::addGlobalMonitor(mask, [this](const sys::Event& e) { seen.push_back({e.type, e.location}); });
    }
};

TEST_F(Input, AClickSetsAndClearsTheMaskBumpsTheCounterAndReachesMonitors) {
    watch(1077936350);
    sim::movePointer({200, 1000});
    sim::press(0);
    EXPECT_EQ(sys::pressedMouseButtons(), 1u);
    sim::press(1);
    EXPECT_EQ(sys::pressedMouseButtons(), 3u);
    sim::release(0);
    sim::release(1);
    EXPECT_EQ(sys::pressedMouseButtons(), 0u);
    EXPECT_TRUE(seen.empty());  // delivered by the run loop, not inside the event
    sim::click();
    EXPECT_EQ(sys::eventSourceCounterForEventType(0, 1), 2u);
    sim::runPending();
    std::vector<int> types;
    for (auto& [t, p] : seen) types.push_back(t);
    EXPECT_EQ(types, (std::vector<int>{1, 3, 2, 4, 1, 2}));  // mouse moved is not in the mask
    EXPECT_EQ(seen[0].second.x, 200);
    EXPECT_EQ(seen[0].second.y, 80);  // the event's own bottom-left location
}

TEST_F(Input, TheLocationIsBottomLeftOriginFromThePrimaryScreen) {
    sim::movePointer({200, 1000});
    EXPECT_EQ(sys::mouseLocation().x, 200);
    EXPECT_EQ(sys::mouseLocation().y, 80);
    sim::setScreens({{{0, 0}, {1440, 900}}, {{1440, 0}, {1920, 1080}}});
    EXPECT_EQ(sys::mouseLocation().y, -100);
    EXPECT_EQ(sys::screenFrames().size(), 2u);
    sim::setScreens({});
    EXPECT_EQ(sys::mouseLocation().y, -1000);
    EXPECT_TRUE(sys::screenFrames().empty());
}

TEST_F(Input, EachEventReachesTheMonitorsWhoseMaskHasItsTypeWhenDelivered) {
    auto moves = watch(32);
    watch(1024);
    EXPECT_EQ(sim::monitors(), 2);
    EXPECT_EQ(sim::monitors(32), 1);
    sim::movePointer({1, 2});
    sim::key();
    sim::scroll();
    sim::drag({5, 6}, 1);
    sim::runPending();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, sys::eventMouseMoved);
    EXPECT_EQ(seen[1].first, sys::eventKeyDown);
    EXPECT_EQ(sim::pointerTopLeft().x, 5);

    // Removed before the queued event is delivered: it never arrives.
    seen.clear();
    sim::movePointer({3, 4});
    sys::removeMonitor(moves);
    sim::runPending();
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(sim::monitors(32), 0);
}

}  // namespace
