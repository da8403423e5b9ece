// --log FILE as a host uses it: each program, a real process over pipes,
// appends its diagnostics to the file while its lines on standard output
// stay what they are; a file that cannot be opened changes nothing else,
// and the option without a file is a usage error.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "common/json.h"
#include "tests/support/diaglog.h"
#include "tests/support/process.h"

namespace {

using namespace std::chrono_literals;
using deck::Json;
using Events = std::vector<std::string>;

// The file as another process left it: each line parsed and kept for the
// protocol check, as "event" or "event:why".
Events eventsIn(const std::string& path, const std::string& program) {
    Events out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        decktest::recordLine("diag", line);
        const Json parsed = Json::parse(line);
        EXPECT_EQ(parsed["program"], program);
        const std::string event = parsed.value("event", "?");
        out.push_back(parsed.contains("why") ? event + ":" + parsed.value("why", "?") : event);
    }
    return out;
}

bool holds(const Events& events, const std::string& event) {
    return std::find(events.begin(), events.end(), event) != events.end();
}

decktest::ProcessOptions inWorld(const char* world, std::vector<std::string> args) {
    decktest::ProcessOptions options;
    options.world = decktest::sourcePath(std::string("worlds/") + world);
    options.args = std::move(args);
    return options;
}

// The agent says what it refused, and that its input ended; its stream
// starts with the same hello as without the option.
TEST(HostDiag, TheAgentLogsWhatItRefusedAndWhyItEnded) {
    decktest::DiagLog log;
    auto plain = decktest::start(decktest::binary("deckwatch"), inWorld("watch-static.json", {}));
    // The same hello, its time aside.
    auto untimed = [](const std::optional<std::string>& line) {
        Json value = Json::parse(line.value_or("null"));
        if (value.is_object()) value.erase("at");
        return value;
    };
    const Json plainHello = untimed(decktest::readLine(plain));
    decktest::endCleanly(plain);

    auto p = decktest::start(decktest::binary("deckwatch"), inWorld("watch-static.json", {"--log", log.path}));
    EXPECT_EQ(untimed(decktest::readLine(p)), plainHello);
    decktest::send(p, "nope\n{\"interest\":null}\n");
    // The accessibility thread attaches the observer on its own time: the
    // input ends once both have been logged.
    EXPECT_TRUE(decktest::waitUntil([&] {
        const Events so = eventsIn(log.path, "deckwatch");
        return holds(so, "interest-cleared") && holds(so, "observer-attached");
    }));
    decktest::endCleanly(p);
    const Events events = eventsIn(log.path, "deckwatch");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "started");
    EXPECT_TRUE(holds(events, "command-refused:not-json"));
    // The end is logged; the accessibility thread, which runs beside the
    // main thread and the reader, may still log its last sample after it.
    EXPECT_TRUE(holds(events, "input-ended:end-of-input"));
}

// deckscript says which requests got no reply and why, up to those the end
// of input left unanswered; two processes share one file.
TEST(HostDiag, DeckscriptLogsTheRequestsItCouldNotAnswer) {
    decktest::DiagLog log;
    for (int run = 0; run < 2; ++run) {
        auto p = decktest::start(decktest::binary("deckscript"), inWorld("host-quiet.json", {"--log=" + log.path}));
        decktest::send(p,
                       "{\"id\":1,\"script\":\"return \\\"\xff\\\"\"}\n"
                       "{\"script\":\"return 1\"}\n"
                       "{\"id\":2,\"script\":\"return 2\"}\n");
        EXPECT_EQ(Json::parse(decktest::readLine(p).value_or("null"))["id"], 2);
        decktest::send(p, "{\"id\":3,\"script\":\"delay 30\"}\n{\"id\":4,\"script\":\"return 4\"}\n");
        decktest::endCleanly(p);
    }
    const Events once = {"started", "request-refused:not-utf8", "request-refused:no-id", "input-ended:end-of-input",
                         "requests-unanswered"};
    Events twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(eventsIn(log.path, "deckscript"), twice);
    std::ifstream in(log.path);
    std::string line, last;
    while (std::getline(in, line)) last = line;
    EXPECT_EQ(Json::parse(last)["requests"], 2) << "the script that was running and the one behind it";
}

// A run of deckthreads logs its steps and its end, and writes its result
// line as without the option.
TEST(HostDiag, DeckthreadsLogsItsStepsAndWhereItStopped) {
    decktest::DiagLog log;
    const std::vector<std::string> operands = {"post", "Design Review", "4", "Add the sources", "Done"};
    decktest::RunResult plain = decktest::run(decktest::binary("deckthreads"),
                                              inWorld("threads-review.json", operands));
    std::vector<std::string> args = {"--log", log.path};
    args.insert(args.end(), operands.begin(), operands.end());
    decktest::RunResult logged = decktest::run(decktest::binary("deckthreads"), inWorld("threads-review.json", args));
    EXPECT_EQ(logged.status, 0);
    EXPECT_EQ(logged.stderrText, "");
    EXPECT_EQ(logged.lines, plain.lines);
    const Events events = eventsIn(log.path, "deckthreads");
    EXPECT_EQ(events, (Events{"started", "step", "step", "step", "step", "step", "step", "result"}));
    std::ifstream in(log.path);
    std::string line, last;
    while (std::getline(in, line)) last = line;
    const Json result = Json::parse(last);
    EXPECT_EQ(result["code"], "draft-kept");
    EXPECT_EQ(result["step"], "reply-box");
    EXPECT_GT(result["requests"].get<long>(), 0);
}

// The host dies while we still hold the programs' input open: each says so
// once, last, whichever of its watches noticed first.
TEST(HostDiag, TheHostsDeathIsSaidOnceAsTheProgramEnds) {
    for (const char* program : {"deckwatch", "deckscript"}) {
        SCOPED_TRACE(program);
        decktest::DiagLog log;
        auto p = decktest::startUnderHost(decktest::binary(program), inWorld("host-quiet.json", {"--log", log.path}));
        ASSERT_TRUE(decktest::waitUntil([&] { return holds(eventsIn(log.path, program), "started"); }));
        decktest::killHost(p);
        EXPECT_EQ(decktest::wait(p, 5s), 0);
        EXPECT_EQ(p.errText, "");
        const Events events = eventsIn(log.path, program);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(std::count(events.begin(), events.end(), "host-gone"), 1);
        decktest::stop(p);
    }
}

// A file that cannot be opened leaves every program as it is without the
// option; the option without a file is a usage error.
TEST(HostDiag, AFileThatCannotBeOpenedChangesNothingElse) {
    for (const char* program : {"deckwatch", "deckscript", "deckthreads"}) {
        SCOPED_TRACE(program);
        const bool oneShot = std::string(program) == "deckthreads";
        std::vector<std::string> operands;
        if (oneShot) operands = {"list", "Design Review"};
        std::vector<std::string> args = {"--log", "/nonexistent/deck/diag.jsonl"};
        args.insert(args.end(), operands.begin(), operands.end());
        decktest::RunResult plain = decktest::run(decktest::binary(program), inWorld("threads-review.json", operands),
                                                  10s);
        decktest::RunResult logged = decktest::run(decktest::binary(program), inWorld("threads-review.json", args),
                                                   10s);
        EXPECT_EQ(logged.status, 0);
        EXPECT_EQ(logged.stderrText, "");
        // What the agents write before an input that ends at once depends
        // on how soon it ends.
        if (oneShot) {
            EXPECT_EQ(logged.lines, plain.lines);
        }

        decktest::RunResult wrong = decktest::run(decktest::binary(program), inWorld("threads-review.json", {"--log"}),
                                                  10s);
        EXPECT_EQ(wrong.status, 0);
        EXPECT_EQ(wrong.stderrText, "");
        ASSERT_EQ(wrong.lines.size(), 1u);
        EXPECT_EQ(Json::parse(wrong.lines[0])["code"], "usage");
    }
}

}  // namespace
