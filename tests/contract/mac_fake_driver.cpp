// The contract suite's world for the macOS backend over the fake Apple C
// functions.
#include <gtest/gtest.h>

#include <map>

#include "tests/contract/driver.h"
#include "tests/mac/fake_platform.h"

namespace contract {
namespace {
// Node handles by pid, entered by launchApp. The functions below look them up with at(), so a pid
// that launchApp has not returned since the last reset() throws std::out_of_range.
std::map<std::int32_t, int> apps, windows;
pid_t nextPid = 501;
}  // namespace

// The report of fake::finish() is dropped here, so what it counts fails no test; only finish()
// checks one. Pids start at 501 again, so a test's pids don't depend on the tests before it.
void reset() {
    fake::finish();
    apps.clear();
    windows.clear();
    nextPid = 501;
}

void finish() {
    auto report = fake::finish();
    EXPECT_EQ(report.live, 0) << "CF objects still referenced";
    EXPECT_EQ(report.badReleases, 0) << "CF objects released too often";
    EXPECT_EQ(report.danglingRegistrations, 0);
    EXPECT_EQ(report.queuedTasks, 0);
}

std::int32_t launchApp() {
    pid_t pid = nextPid++;
    int app = fake::addApp(pid);
    int window = fake::addNode(app, "AXWindow",
                               {{"AXTitle", {std::string("Deck.pptx")}},
                                {"AXMain", {true}},
                                {"AXMinimized", {false}},
                                {"AXPosition", {CGPoint{100, 80}}},
                                {"AXSize", {CGSize{1280, 800}}}});
    fake::settable(window, "AXFocused");
    fake::addNode(window, "AXButton", {{"AXTitle", {std::string("150%")}}, {"AXEnabled", {false}}});
    // The window-server entry repeats the frame given above as AXPosition and AXSize; change them
    // together, or the two views of one window disagree.
    fake::linkWindow(fake::addWindow({pid, 0, {{100, 80}, {1280, 800}}, true}), window);
    apps[pid] = app;
    windows[pid] = window;
    return pid;
}

void setDelay(std::int32_t pid, double seconds) { fake::setDelay(pid, seconds); }

void refuseAccess() { fake::setAccess(false); }

void post(std::int32_t pid, const std::string& notification) { fake::post(apps.at(pid), notification); }

void moveWindow(std::int32_t pid) {
    // The position is set before the post, so an observer that reads it on "AXWindowMoved" finds
    // {140, 90}. The target is fixed: a second call posts again without a new position.
    fake::set(windows.at(pid), "AXPosition", {CGPoint{140, 90}});
    fake::post(windows.at(pid), "AXWindowMoved");
}

// The fake's window list is the application's AXWindow children, as
// macOS's is, minimised or not; its window server is not asked here.
void minimize(std::int32_t pid) {
    fake::set(windows.at(pid), "AXMinimized", {true});
    fake::post(windows.at(pid), "AXWindowMiniaturized");
}

void run(double seconds) { fake::runLoop(seconds); }

void spend(double seconds) { fake::spend(seconds); }

bool shiftDate(double seconds) {
    fake::shiftDate(seconds);
    return true;
}

void settle() { fake::settle(); }

// The layer is narrowed to 32 bits, so a value beyond that range does not survive. No node is
// linked to this window.
std::uint32_t addWindow(std::int32_t pid, sys::Rect bounds, std::int64_t layer, bool onscreen) {
    return fake::addWindow({pid,
                            static_cast<std::int32_t>(layer),
                            {{bounds.origin.x, bounds.origin.y}, {bounds.size.width, bounds.size.height}},
                            onscreen});
}

}  // namespace contract
