// What a careless or hostile host can send or do, against the bounds of the
// two long-running programs: each case is answered or dropped, the program
// keeps within its memory and time and goes on, and every line it writes
// reaches the host whole. Memory and time are checked only against bounds
// far from the normal figures.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "common/channel.h"
#include "tests/host/host.h"

namespace {

using namespace std::chrono_literals;
using hosttest::Json;
using hosttest::request;

constexpr long mib = 1024;  // in kB

// Waits until the program has read everything we wrote.
void waitUntilRead(decktest::Process& p) {
    decktest::waitUntil([&] {
        int unread = 0;
        return ioctl(p.in, FIONREAD, &unread) != 0 || unread == 0;
    });
}

Json reply(decktest::Process& p, std::chrono::milliseconds within = 5s) {
    auto line = decktest::readLine(p, within);
    auto message = line ? hosttest::object(*line) : std::nullopt;
    return message ? *message : Json();
}

// ---------------------------------------------------------------- deckscript

// Doubling a text, or a list of long texts, a few dozen times: each run
// fails as the platform does when memory runs out, and the next request is
// answered as usual.
TEST(HostBounds, ScriptsThatDoubleWithoutEndAreAnsweredAndTheServiceGoesOn) {
    std::string doublings;
    for (int i = 0; i < 40; ++i) doublings += "set a to a & a\n";
    const std::string text = "set a to \"0123456789\"\n" + doublings + "return 1";
    const std::string list = "set t to \"" + std::string(100, 't') +
                             "\"\nset t to t & t & t & t & t & t & t & t\n"
                             "set a to 1 & t\n" +
                             doublings + "return 1";
    auto p = hosttest::startScript();
    for (const std::string& source : {text, list}) {
        SCOPED_TRACE(source.substr(0, 30));
        decktest::send(p, request(1, source) + request(2));
        EXPECT_EQ(reply(p, 20s), (Json{{"id", 1},
                                       {"ok", false},
                                       {"code", "out-of-memory"},
                                       {"error", "execution error: Out of memory. (-108)"},
                                       {"number", -108}}));
        EXPECT_EQ(reply(p), (Json{{"id", 2}, {"kind", "number"}, {"ok", true}, {"result", "1"}}));
    }
    EXPECT_LT(decktest::peakResidentKb(p.pid), 512 * mib);
    hosttest::finish(p);
}

// In a small address space, a result whose line is six times its size
// (control characters written escaped) leaves memory for the run but not
// always for its reply: each request still gets exactly one line, its
// result or the out of memory answer (or, for a result whose line would be
// longer than 32 MiB, the answer that says so), and the next one is
// answered.
TEST(HostBounds, EveryRequestGetsOneLineWhenMemoryRunsOutForItsReply) {
    if (hosttest::underAddressSanitizer)
        GTEST_SKIP() << "the sanitizer needs more address space than this limit leaves";
    const Json outOfMemory = {{"id", 1},
                              {"ok", false},
                              {"code", "out-of-memory"},
                              {"error", "execution error: Out of memory. (-108)"},
                              {"number", -108}};
    for (std::size_t size : {std::size_t{2000000}, std::size_t{4000000}}) {
        SCOPED_TRACE(size);
        decktest::ProcessOptions options;
        options.limits = {{RLIMIT_AS, 150ull << 20}};
        auto p = decktest::start(decktest::binary("deckscript"), options);
        const std::string text(size, '\x01');
        decktest::send(p, request(1, "set s to \"" + text + "\"\nset s to s & s\nreturn s") + request(2));
        Json first = reply(p, 60s);
        if (6 * 2 * size > deck::maxLineBytes)
            EXPECT_TRUE(first == outOfMemory || first.value("code", "") == "result-too-long")
                << first.dump().substr(0, 100);
        else
            EXPECT_TRUE(first == outOfMemory ||
                        first == Json({{"id", 1}, {"kind", "text"}, {"ok", true}, {"result", text + text}}))
                << first.dump().substr(0, 100);
        EXPECT_EQ(reply(p, 20s), (Json{{"id", 2}, {"kind", "number"}, {"ok", true}, {"result", "1"}}));
        hosttest::finish(p);
    }
}

// Lines of one-word statements, as long as a host may send: each is refused
// as soon as what it compiles to passes the compiler's bound, and the
// service stays under 200 MB throughout (a 32 MiB line took 260 MB, three
// of 24 MiB one after another 310 MB).
TEST(HostBounds, LongLinesOfShortStatementsAreRefusedWithinTheirBound) {
    if (hosttest::underAddressSanitizer) GTEST_SKIP() << "the sanitizer's own memory beside the service's";
    auto statements = [](std::size_t lineBytes) {
        std::string source;
        source.reserve(lineBytes);
        while (source.size() * 3 / 2 + 40 < lineBytes) source += "x\n";  // "x\n" as JSON writes it
        return source;
    };
    std::string lines = request(1, statements(std::size_t{32} << 20));
    for (int i = 2; i <= 4; ++i) lines += request(i, statements(std::size_t{24} << 20));
    auto p = hosttest::startScript();
    std::thread writer([&] { decktest::send(p, lines); });
    for (int i = 1; i <= 4; ++i) {
        Json answer = reply(p, 60s);
        EXPECT_EQ(answer["id"], i);
        EXPECT_EQ(answer["number"], -2741) << answer.dump().substr(0, 100);
    }
    hosttest::joinWriter(writer, p);
    EXPECT_LT(decktest::peakResidentKb(p.pid), 200 * mib);
    hosttest::finish(p);
}

// Address space that runs out somewhere in a run, whichever place that is:
// a sweep of limits, from too small to start at all to enough for all of
// it. Each run either ends at once having written nothing (no thread could
// be made to read its input) or answers every request with exactly one
// line: its result or the out of memory answer, in order.
TEST(HostBounds, EveryRequestIsAnsweredWhereverTheAddressSpaceRunsOut) {
    if (hosttest::underAddressSanitizer)
        GTEST_SKIP() << "the sanitizer needs more address space than these limits leave";
    auto doubled = [](int times) {
        std::string doublings;
        for (int i = 0; i < times; ++i) doublings += "set a to a & a\n";
        return doublings;
    };
    // A text of 4 MiB, and a list of 128 Ki items: well within a run's own
    // bound, so that only the address space decides.
    const std::string sources[] = {
        "set a to \"xxxxxxxxxxxxxxxx\"\n" + doubled(18) + "return a",
        "set a to 1 & \"abcdefgh\"\n" + doubled(16) + "return a",
    };
    const Json outOfMemory = {{"id", 1},
                              {"ok", false},
                              {"code", "out-of-memory"},
                              {"error", "execution error: Out of memory. (-108)"},
                              {"number", -108}};
    long answered = 0, outOfMemoryAnswers = 0;
    for (const std::string& source : sources) {
        for (rlim_t megabytes = 40; megabytes <= 100; ++megabytes) {
            SCOPED_TRACE(std::to_string(megabytes) + " MB: " + source.substr(0, 24));
            decktest::ProcessOptions options;
            options.limits = {{RLIMIT_AS, megabytes << 20}};
            auto p = decktest::start(decktest::binary("deckscript"), options);
            decktest::send(p, request(1, source) + request(2, "return 2") + request(3, "return 3"));
            std::vector<Json> replies;
            while (replies.size() < 3)
                if (auto line = decktest::readLine(p, 30s))
                    replies.push_back(hosttest::object(*line).value_or(Json()));
                else
                    break;
            const std::vector<std::string> rest = hosttest::finish(p);
            EXPECT_TRUE(rest.empty());
            if (replies.empty()) continue;  // it could not start
            ASSERT_EQ(replies.size(), 3u);
            ++answered;
            if (replies[0] == outOfMemory)
                ++outOfMemoryAnswers;
            else
                EXPECT_EQ(replies[0].value("ok", false), true) << replies[0].dump().substr(0, 100);
            EXPECT_EQ(replies[1], (Json{{"id", 2}, {"kind", "number"}, {"ok", true}, {"result", "2"}}));
            EXPECT_EQ(replies[2], (Json{{"id", 3}, {"kind", "number"}, {"ok", true}, {"result", "3"}}));
        }
    }
    EXPECT_GE(outOfMemoryAnswers, 5) << "some limits run out in the middle of the runs";
    EXPECT_GE(answered - outOfMemoryAnswers, 5) << "and some leave enough";
}

// The id comes back as the host wrote it, white space between its tokens
// aside: integers beyond 64 bits are not turned into doubles.
TEST(HostBounds, TheIdComesBackAsTheHostWroteIt) {
    struct Case {
        std::string written, back;
    };
    const Case cases[] = {
        {"123456789012345678901234567890", "123456789012345678901234567890"},
        {"-99999999999999999999999", "-99999999999999999999999"},
        {"1.000000000000000000001", "1.000000000000000000001"},
        {"1E2", "1E2"},
        {"[ 1 ,\t{ \"a\" : 18446744073709551616 } ]", "[1,{\"a\":18446744073709551616}]"},
        {"\"caf\\u00e9 \\\"x\\\"\"", "\"caf\\u00e9 \\\"x\\\"\""},
        // keys stay in the host's order: the one place where they are not sorted
        {"[1,{\"b\":2,\"a\":1}]", "[1,{\"b\":2,\"a\":1}]"},
    };
    auto p = hosttest::startScript();
    for (const Case& c : cases) {
        decktest::send(p, "{\"id\" : " + c.written + ",\"script\":\"return 1\"}\n");
        EXPECT_EQ(decktest::readLine(p), "{\"id\":" + c.back + ",\"kind\":\"number\",\"ok\":true,\"result\":\"1\"}");
    }
    // The last of two ids counts, and a key may be written with escapes.
    decktest::send(p, "{\"id\":1,\"\\u0069d\":2e400000,\"script\":\"return 1\"}\n");
    decktest::send(p, "{\"id\":1,\"\\u0069d\":20000000000000000000001,\"script\":\"return 1\"}\n");
    EXPECT_EQ(decktest::readLine(p),
              "{\"id\":20000000000000000000001,\"kind\":\"number\",\"ok\":true,\"result\":\"1\"}");
    hosttest::finish(p);
}

// With input ended, what is queued is answered for a short while only: a
// queue of a hundred tenth-of-a-second scripts does not keep the process.
TEST(HostBounds, TheServiceIsGoneSoonAfterTheEndOfInputWhateverIsQueued) {
    auto p = hosttest::startScript();
    std::string batch;
    for (int i = 0; i < 100; ++i) batch += request(i, "delay 0.1");
    decktest::send(p, batch);
    ASSERT_TRUE(decktest::readLine(p));  // it is working through them
    decktest::closeInput(p);
    EXPECT_EQ(decktest::wait(p, 2s), 0);
    auto lines = hosttest::finish(p);
    EXPECT_LT(lines.size(), 20u);
}

// A long script runs while the host dies with our stdin held elsewhere: the
// service ends within about a second, not after the script.
TEST(HostBounds, TheServiceEndsSoonAfterItsHostDiesWhileAScriptRuns) {
    auto p = hosttest::startScriptUnderHost();
    decktest::send(p, request(1) + request(2, "delay 100"));
    ASSERT_EQ(reply(p)["id"], 1);
    decktest::killHost(p);
    EXPECT_EQ(decktest::wait(p, 3s), 0);
    hosttest::finish(p);
}

// Two hundred thousand distinct variables compile in far less than the
// minutes that a search through them all for each name took.
TEST(HostBounds, AScriptWithManyVariablesCompilesSoon) {
    std::string source;
    for (int i = 0; i < 200000; ++i) source += "set v" + std::to_string(i) + " to " + std::to_string(i) + "\n";
    auto p = hosttest::startScript();
    decktest::send(p, request(1, source + "return v199999"));
    EXPECT_EQ(reply(p, 20s), (Json{{"id", 1}, {"kind", "number"}, {"ok", true}, {"result", "199999"}}));
    hosttest::finish(p);
}

// A stdout in non-blocking mode: every reply arrives, whole, however slowly
// the host reads.
TEST(HostBounds, ANonBlockingStdoutLosesNoReply) {
    decktest::ProcessOptions options;
    options.nonBlockingStdout = true;
    auto p = decktest::start(decktest::binary("deckscript"), options);
    const int count = 3000;
    std::string batch;
    for (int i = 0; i < count; ++i) batch += request(i, "return \"" + std::string(100, 'y') + "\"");
    std::thread writer([&] { decktest::send(p, batch); });
    // Nobody reads for a while: the pipe fills and the writes are refused.
    ASSERT_TRUE(decktest::waitUntil([&] {
        int unread = 0;
        return ioctl(p.out, FIONREAD, &unread) == 0 && unread >= 60000;
    }));
    std::this_thread::sleep_for(100ms);
    for (int i = 0; i < count && !HasFailure(); ++i) EXPECT_EQ(reply(p)["id"], i);
    hosttest::joinWriter(writer, p);
    hosttest::finish(p);
}

// ---------------------------------------------------------------- both

struct Program {
    const char* name;
    decktest::Process (*start)();
    std::string (*line)();  // one line that it answers with one line
};

const Program programs[] = {
    {"deckwatch", hosttest::startWatch, [] { return hosttest::aroundPointer() + hosttest::awayFromPointer(); }},
    {"deckscript", hosttest::startScript, [] { return request(1); }},
};

// Expects the answer to `program.line()`.
void expectAnswer(const Program& program, decktest::Process& p) {
    if (std::string(program.name) == "deckwatch") {
        EXPECT_EQ(hosttest::pointersUntil(p, false), (std::vector<bool>{true, false}));
    } else {
        EXPECT_EQ(reply(p), (Json{{"id", 1}, {"kind", "number"}, {"ok", true}, {"result", "1"}}));
    }
}

// A line far longer than the line bound is dropped as it streams: it is
// never held, what it took is given back, and the next line is answered.
// (Held, its 256 MiB alone would pass the bound below, which leaves room for
// a sanitizer's own keeping of freed memory.)
TEST(HostBounds, ALineBeyondTheBoundIsDroppedWithoutBeingHeld) {
    const long bound = 160 * mib;
    const std::string chunk(1 << 20, 'x');
    for (const Program& program : programs) {
        SCOPED_TRACE(program.name);
        auto p = program.start();
        for (int i = 0; i < 256; ++i) decktest::send(p, chunk);
        waitUntilRead(p);
        EXPECT_LT(decktest::residentKb(p.pid), bound);
        decktest::send(p, "\n" + program.line());
        expectAnswer(program, p);
        EXPECT_LT(decktest::residentKb(p.pid), bound);
        hosttest::finish(p);
    }
}

// A line refused for what its parsed value would take (5 million empty
// objects against the 128 MiB bound): what the parse took is given back,
// and the next line is answered.
TEST(HostBounds, WhatARefusedLineTookIsGivenBack) {
    if (hosttest::underAddressSanitizer) GTEST_SKIP() << "the sanitizer keeps freed memory for a while";
    std::string objects = "[{}";
    for (int i = 1; i < 5000000; ++i) objects += ",{}";
    objects += "]";
    for (const Program& program : programs) {
        SCOPED_TRACE(program.name);
        auto p = program.start();
        const std::string refused = std::string(program.name) == "deckwatch"
                                        ? hosttest::aroundPointer(",\"pad\":" + objects)
                                        : "{\"id\":1,\"pad\":" + objects + ",\"script\":\"return 1\"}\n";
        decktest::send(p, refused + program.line());
        expectAnswer(program, p);
        EXPECT_LT(decktest::residentKb(p.pid), 48 * mib);
        hosttest::finish(p);
    }
}

// A host that writes without reading: the program reads only while its
// queue has room, so the pipe holds the host back. Nothing is lost: once
// the host reads, every line is answered in order.
TEST(HostBounds, AHostThatStopsReadingIsHeldBackByThePipe) {
    const int count = 100000;
    for (const Program& program : programs) {
        SCOPED_TRACE(program.name);
        auto p = program.start();
        std::string flood;
        for (int i = 0; i < count; ++i) flood += program.line();
        const std::size_t taken = decktest::sendWhatFits(p, flood);
        EXPECT_LT(taken, flood.size() / 4);
        std::thread writer([&] { decktest::send(p, flood.substr(taken)); });
        for (int i = 0; i < count && !HasFailure(); ++i) expectAnswer(program, p);
        hosttest::joinWriter(writer, p);
        hosttest::finish(p);
    }
}

// Many containers side by side, within the depth bound, parse in linear
// time: 300,000 empty objects take a fraction of a second, not tens.
TEST(HostBounds, ManyContainersSideBySideParseSoon) {
    std::string objects = "[{}";
    for (int i = 1; i < 300000; ++i) objects += ",{}";
    objects += "]";
    {
        auto p = hosttest::startWatch();
        decktest::send(p, hosttest::awayFromPointer() + hosttest::aroundPointer(",\"pad\":" + objects) +
                              hosttest::awayFromPointer());
        EXPECT_EQ(hosttest::pointersUntil(p, false), (std::vector<bool>{true, false}));
        hosttest::finish(p);
    }
    {
        auto p = hosttest::startScript();
        decktest::send(p, "{\"id\":1,\"pad\":" + objects + ",\"script\":\"return 1\"}\n");
        EXPECT_EQ(reply(p), (Json{{"id", 1}, {"kind", "number"}, {"ok", true}, {"result", "1"}}));
        hosttest::finish(p);
    }
}

// ---------------------------------------------------------------- deckwatch

// PowerPoint with many windows: the start-up lines fill a pipe that the host
// does not read yet. The agent listens before it writes, so the end of its
// input still ends it.
TEST(HostBounds, TheAgentSeesTheEndOfInputWhileItsStartUpLinesWait) {
    Json documents = Json::array();
    for (int i = 0; i < 300; ++i)
        documents.push_back({{"title", "Deck " + std::to_string(i) + ".pptx"},
                             {"frame", {{"x", 10 + i}, {"y", 20}, {"width", 1000}, {"height", 700}}}});
    decktest::ProcessOptions options;
    options.world = hosttest::worldFile(
        {{"apps", {{{"id", "ppt"}, {"powerpoint", true}, {"documents", documents}}}}, {"frontmost", "ppt"}});
    auto p = decktest::start(decktest::binary("deckwatch"), options);
    ASSERT_TRUE(decktest::waitUntil([&] { return decktest::blockedWritingStdout(p.pid); }));
    decktest::closeInput(p);
    EXPECT_EQ(decktest::wait(p, 3s), 0);
    decktest::stop(p);
    EXPECT_EQ(p.errText, "");
}

// A PowerPoint so slow that one sample takes many seconds: the host's death
// is noticed within about a second all the same.
TEST(HostBounds, TheAgentEndsSoonAfterItsHostDiesWhilePowerPointIsSlow) {
    Json documents = Json::array();
    for (int i = 0; i < 3; ++i) documents.push_back({{"title", "Deck " + std::to_string(i) + ".pptx"}});
    decktest::ProcessOptions options;
    options.world = hosttest::worldFile(
        {{"apps", {{{"id", "ppt"}, {"powerpoint", true}, {"busy", 0.2}, {"documents", documents}}}},
         {"frontmost", "ppt"}});
    auto p = decktest::startUnderHost(decktest::binary("deckwatch"), options);
    auto hello = decktest::readLine(p);
    ASSERT_TRUE(hello && hosttest::object(*hello));
    decktest::killHost(p);
    EXPECT_EQ(decktest::wait(p, 3s), 0);
    decktest::stop(p);
    EXPECT_EQ(p.errText, "");
}

}  // namespace
