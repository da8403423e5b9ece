// The workspace watch: every notification, about any application, looks for
// PowerPoint again, re-attaches the observer and opens a fast period.
#include <functional>
#include <string>
#include <vector>

#include "platform/workspace.h"
#include "tests/deckwatch/fixture.h"

namespace {

using namespace deckwatch;

// Checks monitorWorkspace from the outside, by the calls it records and by the agent globals its
// handler leaves behind, such as pptApp, observedPid and windowSampling. The event tests stage a
// simulated desktop, register, trigger one change and then call sim::runPending, because the
// handler runs only when pending notifications are delivered. Nothing here starts the heartbeat,
// so a changed global is the work of the notification.
TEST(Workspace, RegistersTheSevenNamesInOrder) {
    watchtest::freshAgent();
    sim::recordCalls(true);
    monitorWorkspace();
    const std::vector<std::string> expected = {
        std::string("workspaceAddObserver ") + sys::kDidLaunchApplication,
        std::string("workspaceAddObserver ") + sys::kDidTerminateApplication,
        std::string("workspaceAddObserver ") + sys::kDidActivateApplication,
        std::string("workspaceAddObserver ") + sys::kDidDeactivateApplication,
        std::string("workspaceAddObserver ") + sys::kDidHideApplication,
        std::string("workspaceAddObserver ") + sys::kDidUnhideApplication,
        std::string("workspaceAddObserver ") + sys::kActiveSpaceDidChange,
    };
    // Comparing the whole list makes an extra call fail as well as a missing or reordered one.
    EXPECT_EQ(sim::calls(), expected);
}

TEST(Workspace, NotificationsAboutOtherApplicationsStillRunTheHandler) {
    struct Case {
        const char* what;
        std::function<void(std::int32_t other)> event;
    };
    const Case cases[] = {
        {"another application launches", [](std::int32_t) { watchtest::launchOther("com.example.third", false); }},
        {"another application quits", [](std::int32_t other) { sim::quit(other); }},
        {"another application comes to the front", [](std::int32_t other) { sim::setFrontmost(other); }},
        {"another application hides", [](std::int32_t other) { sim::setHidden(other, true); }},
        {"the space changes", [](std::int32_t) { sim::changeSpace(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        watchtest::freshAgent();
        // PowerPoint runs but the agent has not looked for it yet.
        std::int32_t pptPid = sim::launchPowerPoint();
        sim::addDocWindow(pptPid, {});
        std::int32_t other = watchtest::launchOther("com.example.Other", false);
        // The launches are delivered before monitorWorkspace registers. Otherwise they could run
        // the handler, and pptApp would no longer be null when c.event fires.
        sim::runPending();
        monitorWorkspace();
        ASSERT_EQ(pptApp, nullptr);

        c.event(other);
        sim::runPending();
        EXPECT_NE(pptApp, nullptr);      // findPowerPoint
        EXPECT_EQ(observedPid, pptPid);  // syncObserver
        EXPECT_TRUE(windowSampling);     // wake(0.5, true)
        EXPECT_TRUE(nextAxSample);
        // Exact equality works because the virtual clock has not moved since the handler ran.
        EXPECT_DOUBLE_EQ(activeUntil, sim::now() + 0.5);
    }
}

TEST(Workspace, UnhideRunsTheHandler) {
    watchtest::freshAgent();
    // Launched already hidden, so that setHidden(hidden, false) is a real change.
    std::int32_t hidden = sim::launch({"com.example.other", "Other", 0, true});
    sim::runPending();
    monitorWorkspace();
    sim::setHidden(hidden, false);
    sim::runPending();
    // No PowerPoint is launched in this test, so the fast period opens even when the search finds
    // nothing.
    EXPECT_TRUE(windowSampling);
}

TEST(Workspace, PowerPointQuittingDropsTheObserverAtOnce) {
    watchtest::freshAgent();
    auto ppt = watchtest::runPowerPoint();
    syncObserver();
    monitorWorkspace();
    sim::runPending();
    // Proves there was an observer to lose; without it the checks for null and 0 below could pass
    // on an agent that never attached.
    ASSERT_EQ(observedPid, ppt.pid);

    sim::quit(ppt.pid);
    sim::runPending();  // the terminate notification, no heartbeat
    EXPECT_EQ(pptApp, nullptr);
    EXPECT_EQ(observer, nullptr);
    EXPECT_EQ(observedPid, 0);
    EXPECT_EQ(sim::attachedSources(), 0);
}

}  // namespace
