// A host that starts the programs carelessly or ends them with a signal:
// closed standard streams, a parent that is the system's first process, a
// thread that cannot be made, SIGTERM. Each still ends with status 0 and
// nothing on stderr.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "tests/host/host.h"

namespace {

using deck::Json;
using namespace std::chrono_literals;

decktest::ProcessOptions quiet() {
    decktest::ProcessOptions options;
    options.world = decktest::sourcePath("worlds/host-quiet.json");
    return options;
}

// Started with its stdin closed, a program reads the end of input and ends,
// rather than taking the next descriptor it opens for its input.
TEST(HostStart, AClosedStdinIsTheEndOfInput) {
    for (const char* program : {"deckwatch", "deckscript"}) {
        for (const std::vector<int>& closed : {std::vector<int>{0}, std::vector<int>{0, 2}}) {
            SCOPED_TRACE(std::string(program) + " with " + std::to_string(closed.size()) + " closed");
            decktest::ProcessOptions options = quiet();
            options.closedStreams = closed;
            auto p = decktest::start(decktest::binary(program), options);
            EXPECT_EQ(decktest::wait(p, 5s), 0);
            EXPECT_EQ(p.errText, "");
            decktest::stop(p);
        }
    }
}

// A thread that cannot be made (here: every thread's stack, as large as the
// main thread's limit, does not fit in the address space) ends the program
// with status 0 and nothing on stderr, before it reads or writes anything.
TEST(HostStart, AThreadThatCannotBeMadeEndsTheProgramWithStatusZero) {
    if (hosttest::underAddressSanitizer)
        GTEST_SKIP() << "the sanitizer needs more address space than this limit leaves";
    for (const char* program : {"deckwatch", "deckscript"}) {
        SCOPED_TRACE(program);
        decktest::ProcessOptions options = quiet();
        options.limits = {{RLIMIT_STACK, 2ull << 30}, {RLIMIT_AS, 1ull << 30}};
        auto p = decktest::start(decktest::binary(program), options);
        EXPECT_EQ(decktest::wait(p, 5s), 0);
        EXPECT_EQ(p.errText, "");
        decktest::stop(p);
    }
}

// SIGTERM, SIGINT and SIGHUP end a program as the end of its input does:
// status 0, nothing on stderr, every line written whole. deckscript is
// signalled with many requests queued, so that it is writing when it ends.
TEST(HostStart, ASignalToStopEndsTheProgramAsTheEndOfInputDoes) {
    std::string requests;
    for (int i = 0; i < 2000; ++i) requests += hosttest::request(i);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        for (auto start : {hosttest::startWatch, hosttest::startScript}) {
            auto p = start();
            SCOPED_TRACE(p.program + " signalled " + std::to_string(signal));
            if (p.program == "deckscript") {
                decktest::send(p, requests);
                ASSERT_TRUE(decktest::readLine(p));  // its reader is up
            }
            ::kill(p.pid, signal);
            EXPECT_EQ(decktest::wait(p, 5s), 0);
            hosttest::finish(p);
        }
    }
}

// A quit Apple Event ends a program through its own exit: status 0,
// nothing on stderr, and what the platform does at that exit done (the
// simulated desktop's dump is written there, and not by AppKit's exit()).
// Logout kills it at once, as it allows sudden termination.
TEST(HostStart, AQuitEventEndsTheProgramThroughItsOwnExitAndLogoutKillsIt) {
    const std::string dump = hosttest::worldFile(Json::object());
    for (const char* program : {"deckwatch", "deckscript"}) {
        for (const char* event : {"quitRequest", "logout"}) {
            SCOPED_TRACE(std::string(program) + " " + event);
            const Json world = {{"timeline", {{{"at", 0.3}, {"do", event}}}}};
            decktest::ProcessOptions options;
            options.world = hosttest::worldFile(world);
            std::remove(dump.c_str());
            setenv("DECKSIM_DUMP", dump.c_str(), 1);
            auto p = decktest::start(decktest::binary(program), options);
            unsetenv("DECKSIM_DUMP");
            const bool quit = std::string(event) == "quitRequest";
            EXPECT_EQ(decktest::wait(p, 5s), quit ? 0 : -SIGKILL);
            EXPECT_EQ(p.errText, "");
            EXPECT_EQ(std::ifstream(dump).good(), quit) << "the dump of the program's own exit";
            decktest::stop(p);
        }
    }
}

}  // namespace
