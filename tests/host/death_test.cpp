// The host dies while something else still holds our stdin open (so no end
// of input comes) and our stdout too, without reading it.
#include <gtest/gtest.h>

#include <string>

#include "tests/host/host.h"

namespace {

using namespace std::chrono_literals;

// A program whose main thread is stuck in a write to its full stdout when
// the host dies still ends, with status 0, within a few of its parent
// checks (deckwatch looks every second, deckscript every two).
TEST(HostDeath, AProgramBlockedWritingEndsWhenItsHostDies) {
    struct Case {
        const char* name;
        decktest::Process (*start)();
        std::string flood;
        std::chrono::milliseconds within;
    };
    std::string commands, requests;
    for (int i = 0; i < 10000; ++i) {
        commands += hosttest::aroundPointer() + hosttest::awayFromPointer();
        requests += hosttest::request(i);
    }
    for (const Case& c : {Case{"deckwatch", hosttest::startWatchUnderHost, commands, 3s},
                          Case{"deckscript", hosttest::startScriptUnderHost, requests, 6s}}) {
        SCOPED_TRACE(c.name);
        auto p = c.start();
        decktest::sendWhatFits(p, c.flood);
        ASSERT_TRUE(decktest::waitUntil([&] { return decktest::blockedWritingStdout(p.pid); }));
        decktest::killHost(p);
        EXPECT_EQ(decktest::wait(p, c.within), 0);
        hosttest::finish(p);
    }
}

}  // namespace
