// The contract suite's world for the real macOS backend: the fixture
// application (DeckFixture.app), started afresh for each test with the
// world that driver.h describes, and driven through its control lines.
// Needs Accessibility for this binary (make mac-check says how). On Linux
// this file is compiled only, against the declaration shim.
#include <CoreFoundation/CoreFoundation.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "tests/contract/driver.h"

extern char** environ;

namespace contract {
namespace {

using nlohmann::json;

// The world of driver.h, as a scenario: a PowerPoint whose one window is
// given as its tree.
const char* world = R"({
  "apps": [{"id": "deck", "powerpoint": true, "name": "Deck",
            "documents": [{"id": "deck", "tree": {
              "role": "AXWindow", "frame": {"x": 100, "y": 80, "width": 1280, "height": 800},
              "attributes": {"AXTitle": "Deck.pptx", "AXMain": true}, "settable": ["AXFocused"],
              "children": [{"role": "AXButton", "attributes": {"AXTitle": "150%", "AXEnabled": false}}]}}]}],
  "frontmost": "deck"
})";

struct Fixture {
    pid_t pid = 0;
    int in = -1;   // its standard input
    int out = -1;  // its standard output
    std::string buffered;
};
Fixture fixture;

std::string scenarioFile() {
    static std::string path = [] {
        std::string p = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                        "/deck-contract-world.json";
        if (FILE* f = std::fopen(p.c_str(), "w")) {
            std::fputs(world, f);
            std::fclose(f);
        }
        return p;
    }();
    return path;
}

// The fixture's next line, waiting at most `seconds`; empty when none came.
std::string nextLine(double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        if (auto end = fixture.buffered.find('\n'); end != std::string::npos) {
            std::string line = fixture.buffered.substr(0, end);
            fixture.buffered.erase(0, end + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return "";
        pollfd p{fixture.out, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char chunk[4096];
        ssize_t n = read(fixture.out, chunk, sizeof chunk);
        if (n <= 0) return "";
        fixture.buffered.append(chunk, static_cast<std::size_t>(n));
    }
}

// Sends a control line and waits for its answer (a busy fixture answers
// after its delay).
json ask(const json& request) {
    std::string line = request.dump() + "\n";
    EXPECT_EQ(write(fixture.in, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    std::string reply;
    json answer;
    do {  // a window the fixture made meanwhile is announced on a line of its own
        reply = nextLine(30);
        answer = json::parse(reply, nullptr, false);
    } while (!reply.empty() && answer.is_object() && answer.size() == 1 && answer.contains("window"));
    EXPECT_FALSE(reply.empty()) << "the fixture did not answer " << request.dump();
    EXPECT_FALSE(answer.is_discarded()) << reply;
    if (answer.contains("played")) EXPECT_TRUE(answer["played"].get<bool>()) << reply;
    return answer;
}

void stopFixture() {
    if (!fixture.pid) return;
    close(fixture.in);  // the end of its input ends it
    for (int i = 0; i < 50; ++i) {
        if (waitpid(fixture.pid, nullptr, WNOHANG) == fixture.pid) {
            fixture.pid = 0;
            break;
        }
        usleep(100000);
    }
    if (fixture.pid) {
        kill(fixture.pid, SIGKILL);
        waitpid(fixture.pid, nullptr, 0);
    }
    close(fixture.out);
    fixture = Fixture{};
}

}  // namespace

void reset() { stopFixture(); }

void finish() {
    if (fixture.pid) EXPECT_EQ(waitpid(fixture.pid, nullptr, WNOHANG), 0) << "the fixture ended during the test";
    stopFixture();
}

std::int32_t launchApp() {
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) {
        ADD_FAILURE() << "no pipes";
        return 0;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    posix_spawn_file_actions_addclose(&actions, toChild[1]);
    posix_spawn_file_actions_addclose(&actions, fromChild[0]);
    std::string path = DECK_FIXTURE_EXECUTABLE, scenario = scenarioFile();
    char* argv[] = {path.data(), scenario.data(), nullptr};
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    close(fromChild[1]);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << path;
        return 0;
    }
    fixture.pid = pid;
    fixture.in = toChild[1];
    fixture.out = fromChild[0];
    json ready = json::parse(nextLine(30), nullptr, false);
    EXPECT_TRUE(ready.is_object() && ready.value("ready", false)) << "the fixture did not come up";
    return static_cast<std::int32_t>(pid);
}

// A busy fixture holds its run loop for `seconds` at every request, as a
// busy application does: requests are answered one after another, so one
// queued behind requests whose callers gave up still waits for them (the
// simulated desktop's model has no such queue). A rule that fails here only
// by that wait is about the world, not the backend.
void setDelay(std::int32_t, double seconds) { ask({{"do", "busy"}, {"app", "deck"}, {"seconds", seconds}}); }

// The grant is the user's, in System Settings: a test cannot take it back
// on a real Mac. make mac-check leaves the test that needs it out.
void refuseAccess() { ADD_FAILURE() << "access cannot be withdrawn from a test on a real Mac"; }

void post(std::int32_t, const std::string& notification) {
    ask({{"do", "post"}, {"app", "deck"}, {"notification", notification}});
}

// A real window posts nothing for a move to where it stands, so each move
// goes somewhere else.
void moveWindow(std::int32_t) {
    static int moves = 0;
    ask({{"do", "move"}, {"window", "deck"}, {"x", 140 + 10 * (moves++ % 2)}, {"y", 90}});
}

// The fixture minimises its real window (AppKit answers "AXMinimized"),
// which AppKit animates: a second lets the animation end.
void minimize(std::int32_t) {
    ask({{"do", "minimize"}, {"window", "deck"}});
    usleep(1000000);
}

void run(double seconds) { CFRunLoopRunInMode(kCFRunLoopDefaultMode, seconds, false); }

void spend(double seconds) { usleep(static_cast<useconds_t>(seconds * 1e6)); }

// The threads here run for real and say nothing when they are idle: they
// are given half a second, many times what a request to the fixture and a
// hand-off take, while the main run loop serves what they hand back.
void settle() { run(0.5); }

// Setting the date would need an administrator and would disturb the Mac.
bool shiftDate(double) { return false; }

std::uint32_t addWindow(std::int32_t, sys::Rect bounds, std::int64_t layer, bool onscreen) {
    json answer = ask({{"fixture", "window"},
                       {"bounds",
                        {{"x", bounds.origin.x},
                         {"y", bounds.origin.y},
                         {"width", bounds.size.width},
                         {"height", bounds.size.height}}},
                       {"layer", layer},
                       {"onscreen", onscreen}});
    return answer.value("number", 0u);
}

std::string bundleId() { return DECK_FIXTURE_IDENTIFIER; }

void setHidden(std::int32_t, bool hidden) { ask({{"do", hidden ? "hide" : "unhide"}, {"app", "deck"}}); }

// The end of its input ends it (stopFixture waits for that).
void quit(std::int32_t) { stopFixture(); }

}  // namespace contract
