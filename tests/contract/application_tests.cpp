// The seam's contract for the calls that the counting fake has no stand-in
// for: those with no C API (the workspace and its notifications, the script
// runner, the screens and the pointer) and sleepFor, which takes real time
// there while the fake's clock is its own. Run against the simulated desktop
// here and against the real backend on a Mac (make mac-check), with the world
// of driver.h.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/input.h"
#include "platform/runloop.h"
#include "platform/script.h"
#include "platform/workspace.h"
#include "tests/contract/driver.h"

namespace {

struct Application : ::testing::Test {
    std::int32_t pid = 0;
    void SetUp() override {
        contract::reset();
        pid = contract::launchApp();
        // The workspace's view of the applications changes only while the
        // main run loop runs.
        contract::run(0.2);
    }
    void TearDown() override { contract::finish(); }

    sys::RunningApp launched() {
        for (const sys::RunningApp& app : sys::runningApplicationsWithBundleIdentifier(contract::bundleId()))
            if (sys::processIdentifier(app) == pid) return app;
        return nullptr;
    }
};

// ---------------------------------------------------------------- workspace

TEST_F(Application, ARunningApplicationIsFoundByItsIdentifierAsItIs) {
    sys::RunningApp app = launched();
    ASSERT_TRUE(app) << "listed under its bundle identifier with its own pid";
    EXPECT_EQ(sys::bundleIdentifier(app), contract::bundleId());
    EXPECT_TRUE(sys::isFinishedLaunching(app)) << "it answers requests";
    EXPECT_FALSE(sys::isTerminated(app));
    EXPECT_FALSE(sys::isHidden(app));
    EXPECT_TRUE(sys::runningApplicationsWithBundleIdentifier("com.example.no-such-application").empty());
}

// What a workspace handler saw: registrations last for the life of the
// process, so the handlers write here rather than into a test's own state.
struct Told {
    std::vector<std::string> names;
    std::vector<std::thread::id> threads;
};
Told told;

void listen(const char* name) {
    sys::workspaceAddObserver(name, [name] {
        told.names.push_back(name);
        told.threads.push_back(std::this_thread::get_id());
    });
}

bool toldOf(const char* name) {
    for (const std::string& n : told.names)
        if (n == name) return true;
    return false;
}

// Hiding shows in the handle and is told on the main thread; quitting too,
// and the handle then says its process has ended (it is not listed any
// more).
TEST_F(Application, HidingAndQuittingShowInTheHandleAndAreToldOnTheMainThread) {
    sys::RunningApp app = launched();
    ASSERT_TRUE(app);
    told = {};
    listen(sys::kDidHideApplication);
    listen(sys::kDidTerminateApplication);

    contract::setHidden(pid, true);
    contract::run(1.0);
    EXPECT_TRUE(sys::isHidden(app));
    EXPECT_TRUE(toldOf(sys::kDidHideApplication));

    contract::quit(pid);
    contract::run(1.0);
    EXPECT_TRUE(sys::isTerminated(app));
    EXPECT_TRUE(toldOf(sys::kDidTerminateApplication));
    EXPECT_FALSE(launched());
    for (std::thread::id id : told.threads) EXPECT_EQ(id, std::this_thread::get_id());
}

// ---------------------------------------------------------------- scripts

// Runs `source` compiled once, `runs` times; the last run's outcome.
sys::ScriptOutcome runScript(const std::string& source, int runs = 1) {
    sys::Script script = sys::scriptCreate(source);
    EXPECT_TRUE(script) << source;
    EXPECT_TRUE(sys::scriptCompile(script)) << source;
    sys::ScriptOutcome outcome;
    for (int i = 0; i < runs; ++i) outcome = sys::scriptExecute(script);
    return outcome;
}

// What the script runner's host reads: each result's text and type, a
// list's items, and a failure's number and message.
TEST_F(Application, ScriptResultsComeWithTheirTextAndType) {
    struct Case {
        const char* source;
        const char* text;                // null: not stated (what a coercion to text gives)
        std::vector<const char*> types;  // any of these
    };
    const Case cases[] = {
        {"return 1 + 1", "2", {"long"}},
        {"return \"Caf\xc3\xa9\"", "Caf\xc3\xa9", {"utxt"}},
        {"return true", nullptr, {"true", "bool"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const sys::ScriptOutcome outcome = runScript(c.source);
        ASSERT_TRUE(outcome.hasDescriptor);
        EXPECT_FALSE(outcome.error);
        if (c.text) {
            EXPECT_EQ(outcome.stringValue, std::optional<std::string>(c.text));
        }
        bool typed = false;
        for (const char* type : c.types) typed = typed || outcome.descriptorType == sys::typeCode(type);
        EXPECT_TRUE(typed) << outcome.descriptorType;
    }

    const sys::ScriptOutcome list = runScript("return 1 & \"a\"");
    EXPECT_EQ(list.descriptorType, sys::typeCode("list"));
    EXPECT_EQ(list.items, (std::vector<std::optional<std::string>>{"1", "a"}));

    const sys::ScriptOutcome failed = runScript("error \"no\" number 42");
    EXPECT_FALSE(failed.hasDescriptor);
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->at(sys::kScriptErrorNumber).number(), 42.0);
    ASSERT_TRUE(failed.error->at(sys::kScriptErrorMessage).text());
    EXPECT_EQ(*failed.error->at(sys::kScriptErrorMessage).text(), "no");

    EXPECT_FALSE(sys::scriptCompile(sys::scriptCreate("return (")));
}

// A compiled script keeps its properties' values from one run to the next;
// compiled afresh, it starts from their first values again.
TEST_F(Application, ACompiledScriptKeepsItsPropertiesBetweenRuns) {
    const std::string source = "property runs : 0\nset runs to runs + 1\nreturn runs";
    EXPECT_EQ(runScript(source, 3).stringValue, std::optional<std::string>("3"));
    EXPECT_EQ(runScript(source).stringValue, std::optional<std::string>("1"));
}

// ---------------------------------------------------------------- screens and the pointer

// The pointer is on a screen, in the coordinates the screens' frames are
// given in: origin at the bottom left of the primary screen, which comes
// first.
TEST_F(Application, ThePointerIsOnAScreenInTheScreensCoordinates) {
    const std::vector<sys::Rect> screens = sys::screenFrames();
    ASSERT_FALSE(screens.empty());
    EXPECT_EQ(screens[0].origin.x, 0);
    EXPECT_EQ(screens[0].origin.y, 0);
    const sys::Point at = sys::mouseLocation();
    bool onScreen = false;
    for (const sys::Rect& s : screens)
        onScreen = onScreen || (at.x >= s.origin.x && at.x <= s.origin.x + s.size.width && at.y >= s.origin.y &&
                                at.y <= s.origin.y + s.size.height);
    EXPECT_TRUE(onScreen) << at.x << ", " << at.y;
}

// ---------------------------------------------------------------- the clock

// A pause holds the calling thread: the clock moves on by at least the time
// asked, and nothing else runs on the thread meanwhile.
TEST_F(Application, APauseHoldsTheThreadForTheTimeAsked) {
    int fired = 0;
    auto timer = sys::timerCreate(0.01, [&](const sys::Timer&) { ++fired; });
    sys::runLoopAddTimer(timer, sys::RunLoopMode::commonModes);
    const sys::Time before = sys::now();
    sys::sleepFor(0.05);
    EXPECT_GE(sys::now() - before, 0.05 - 1e-6);
    EXPECT_EQ(fired, 0);
    sys::timerInvalidate(timer);
}

}  // namespace
