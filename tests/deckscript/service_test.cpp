// The request service in-process, on the virtual clock: reply shapes, what
// gets no reply, memory running out, the cache of compiled scripts and the
// parent watchdog.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <set>
#include <string>
#include <utility>

#include "deckscript/deckscript.h"
#include "deckscript/state.h"
#include "platform/sim/applescript/applescript.h"
#include "platform/sim/sim.h"
#include "tests/support/capture.h"

// Allocations of this test binary can be made to fail, on the calling
// thread only: from a size on, so that the parse of a long request runs out
// of memory there and nowhere else; or, as when the address space runs out,
// from the nth allocation on until memory is given back, so that a test can
// run out of memory at every point of a run in turn. A failure goes to the
// new handler first, as the library's own allocation does.
namespace {
thread_local std::size_t failFrom = 0;   // 0: no allocation fails for its size
thread_local long allocationsLeft = -1;  // -1: none fails for its count
thread_local bool exhausted = false;     // failing until the next release
thread_local bool everExhausted = false;
}  // namespace

// Both halves replaced, so that every allocation and its release are the
// C library's pair (the compiler sees the release inlined after the
// library's own new and would warn of a mismatch that is not one).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
    if (failFrom != 0 && size >= failFrom) throw std::bad_alloc();
    if (allocationsLeft == 0) {
        allocationsLeft = -1;
        exhausted = everExhausted = true;
    } else if (allocationsLeft > 0) {
        --allocationsLeft;
    }
    for (;;) {
        if (!exhausted)
            if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}
void operator delete(void* p) noexcept {
    if (p) exhausted = false;
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using deck::Json;

struct Service : ::testing::Test {
    void SetUp() override {
        sim::reset();
        sim::resetScripts();
        decktest::captureOutput();
        deckscript::resetState();
    }
    void TearDown() override { sim::resetScripts(); }
};

// The cache's invariants: `order` and the keys of `compiled` are the same
// texts, each once, and no more than `capacity` of them.
void expectCacheInvariants() {
    std::set<std::string> inOrder(deckscript::order.begin(), deckscript::order.end());
    EXPECT_EQ(inOrder.size(), deckscript::order.size()) << "a source is in order twice";
    std::set<std::string> keys;
    for (const auto& [source, script] : deckscript::compiled) {
        keys.insert(source);
        EXPECT_TRUE(script);
    }
    EXPECT_EQ(keys, inOrder);
    EXPECT_LE(static_cast<std::int64_t>(deckscript::order.size()), deckscript::capacity);
    std::size_t bytes = 0;
    for (const auto& source : deckscript::order)
        bytes += deckscript::entryBytes(source, deckscript::compiled.at(source));
    EXPECT_EQ(deckscript::cachedBytes, bytes);
    EXPECT_LE(bytes, deckscript::cacheBytes);
}

// The replies that one request produced.
std::vector<Json> ask(const Json& request) {
    decktest::clearCaptured();
    deckscript::run(request);
    expectCacheInvariants();
    return decktest::capturedMessages();
}

Json askOne(const std::string& source, const Json& id = 1) {
    auto replies = ask({{"id", id}, {"script", source}});
    EXPECT_EQ(replies.size(), 1u) << source;
    return replies.empty() ? Json() : replies[0];
}

TEST_F(Service, TheThreeReplyShapes) {
    struct Case {
        const char* source;
        Json reply;
    };
    const Case cases[] = {
        {"return \"hi\"", {{"id", 1}, {"kind", "text"}, {"ok", true}, {"result", "hi"}}},
        {"set n to 2\nreturn n * 2.5", {{"id", 1}, {"kind", "number"}, {"ok", true}, {"result", "5.0"}}},
        {"set n to 1\ndelay 0", {{"id", 1}, {"kind", "none"}, {"ok", true}, {"result", ""}}},  // no result at all
        // a list has no text form of its own: its items have
        {"return 1 & 2", {{"id", 1}, {"items", {"1", "2"}}, {"kind", "list"}, {"ok", true}, {"result", ""}}},
        {"return 1 & \"b\" & 2.5",
         {{"id", 1}, {"items", {"1", "b", "2.5"}}, {"kind", "list"}, {"ok", true}, {"result", ""}}},
        {"return true", {{"id", 1}, {"kind", "boolean"}, {"ok", true}, {"result", "true"}}},
        {"return (1",
         {{"id", 1},
          {"ok", false},
          {"code", "compile-error"},
          {"error", "execution error: the script did not compile (-2741)"},
          {"number", -2741}}},
        {"error \"boom\" number 42",
         {{"id", 1}, {"ok", false}, {"code", "run-error"}, {"error", "execution error: boom (42)"}, {"number", 42}}},
        {"return 1 / 0",
         {{"id", 1},
          {"ok", false},
          {"code", "run-error"},
          {"error", "execution error: Can’t divide 1.0 by zero. (-2701)"},
          {"number", -2701}}},
        {"return missingName",
         {{"id", 1},
          {"ok", false},
          {"code", "run-error"},
          {"error", "execution error: The variable missingName is not defined. (-2753)"},
          {"number", -2753}}},
    };
    for (const auto& c : cases) EXPECT_EQ(askOne(c.source), c.reply) << c.source;
    // Replies are single compact lines.
    EXPECT_EQ(
        decktest::capturedLines().back(),
        R"j({"code":"run-error","error":"execution error: The variable missingName is not defined. (-2753)","id":1,"number":-2753,"ok":false})j");
}

// A script runs inside an activity, so that the system does not nap the
// service while the script waits; none is held between runs.
TEST_F(Service, AScriptRunsInsideAnActivity) {
    int during = -1;
    sim::after(0.5, [&during] { during = sim::heldActivities(); });
    askOne("delay 1");
    EXPECT_EQ(during, 1);
    EXPECT_EQ(sim::heldActivities(), 0);
    askOne("error \"boom\" number 42");
    EXPECT_EQ(sim::heldActivities(), 0);
}

// Logout kills the service at once, as it allows sudden termination; a
// quit event ends it through its own exit, status 0, not AppKit's exit().
TEST_F(Service, LogoutAndQuitEventsEndTheServiceThroughItsOwnExit) {
    deckscript::startApplication();
    EXPECT_TRUE(sim::suddenTerminationAllowed());
    EXPECT_THROW(sim::logout(), sim::Killed);
    sim::quitRequest();
    try {
        sim::advance(0.1);
        ADD_FAILURE() << "the service went on";
    } catch (const sim::Exit& e) {
        EXPECT_EQ(e.status, 0);
    }
}

TEST_F(Service, ErrorDictionaryEntriesOfTheWrongKindFallBackToDefaults) {
    struct Case {
        sys::Dictionary error;
        const char* text;
        std::int64_t number;
        const char* code;  // unknown-error only when nothing at all tells what went wrong
    };
    const Case cases[] = {
        {{{sys::kScriptErrorNumber, 7}}, "execution error: unknown error (7)", 7, "run-error"},
        {{{sys::kScriptErrorMessage, "half"}, {sys::kScriptErrorNumber, 2.5}},
         "execution error: half (0)",
         0,
         "run-error"},
        {{{sys::kScriptErrorMessage, "text"}, {sys::kScriptErrorNumber, "12"}},
         "execution error: text (0)",
         0,
         "run-error"},
        {{{sys::kScriptErrorMessage, 5}, {sys::kScriptErrorNumber, -1}},
         "execution error: unknown error (-1)",
         -1,
         "run-error"},
        {{{sys::kScriptErrorNumber, -108}}, "execution error: unknown error (-108)", -108, "out-of-memory"},
        {{}, "execution error: unknown error (0)", 0, "unknown-error"},
    };
    for (const auto& c : cases) {
        sim::failNextExecution(c.error);
        Json reply = askOne("return 1");
        EXPECT_EQ(reply, (Json{{"id", 1}, {"ok", false}, {"code", c.code}, {"error", c.text}, {"number", c.number}}));
    }
}

TEST_F(Service, ARunWithNeitherResultNorErrorDictionaryIsAFailure) {
    sim::loseNextResult();
    EXPECT_EQ(askOne("return 1"), (Json{{"id", 1},
                                        {"ok", false},
                                        {"code", "unknown-error"},
                                        {"error", "execution error: unknown error (0)"},
                                        {"number", 0}}));
    // The script stays cached and the next run succeeds.
    EXPECT_EQ(askOne("return 1")["result"], "1");
    EXPECT_EQ(sim::scriptCompiles(), 1);
}

// Memory runs out while a large result's line is written (its copy cannot
// be made): the request still gets exactly one line, the platform's out of
// memory answer, and the service goes on.
TEST_F(Service, MemoryThatRunsOutWhileTheReplyIsWrittenStillGetsALine) {
    std::vector<std::string> lines;
    deck::lineSink = [&](const std::string& line) {
        if (line.size() > 1000) throw std::bad_alloc();
        lines.push_back(line);
    };
    deckscript::run({{"id", "big"}, {"script", "return \"" + std::string(5000, 'x') + "\""}});
    deckscript::run({{"id", "small"}, {"script", "return 2"}});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(Json::parse(lines[0]), (Json{{"id", "big"},
                                           {"ok", false},
                                           {"code", "out-of-memory"},
                                           {"error", "execution error: Out of memory. (-108)"},
                                           {"number", -108}}));
    EXPECT_EQ(Json::parse(lines[1]), (Json{{"id", "small"}, {"kind", "number"}, {"ok", true}, {"result", "2"}}));
}

TEST_F(Service, TheIdComesBackAsTheSameJsonValue) {
    for (const Json& id : {Json(7), Json(2.5), Json(-0.125), Json("abc"), Json{{"a", {1, 2}}, {"b", nullptr}},
                           Json::array({1, "x", nullptr}), Json(nullptr), Json(true), Json::object()}) {
        Json reply = askOne("return 1", id);
        ASSERT_TRUE(reply.contains("id")) << id;
        EXPECT_EQ(reply["id"], id);
    }
}

TEST_F(Service, RequestsWithoutIdOrTextScriptGetNoReplyAndCompileNothing) {
    const Json requests[] = {
        {{"script", "return 1"}},
        {{"id", 1}},
        {{"id", 1}, {"script", 5}},
        {{"id", 1}, {"script", nullptr}},
        {{"id", 1}, {"script", {"return 1"}}},
        {{"id", 1}, {"Script", "return 1"}},
        Json::object(),
    };
    for (const Json& request : requests) EXPECT_TRUE(ask(request).empty()) << request;
    EXPECT_EQ(sim::scriptCompiles(), 0);
    // Other keys are ignored.
    EXPECT_EQ(ask({{"id", 1}, {"script", "return 1"}, {"extra", true}}).size(), 1u);
}

TEST_F(Service, ASyntaxErrorFailsEveryTimeAndIsNeverCached) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(askOne("return (")["number"], -2741);
    EXPECT_EQ(sim::scriptCompiles(), 3);
    EXPECT_TRUE(deckscript::order.empty());
}

TEST_F(Service, TheSameSourceCompilesOnceAndDifferentTextsAreDifferentEntries) {
    EXPECT_EQ(askOne("return 1")["result"], "1");
    EXPECT_EQ(askOne("return 1")["result"], "1");
    EXPECT_EQ(sim::scriptCompiles(), 1);
    askOne("return  1");
    askOne("RETURN 1");
    EXPECT_EQ(sim::scriptCompiles(), 3);
    // A cached script that fails at run time stays cached.
    askOne("error \"again\"");
    askOne("error \"again\"");
    EXPECT_EQ(sim::scriptCompiles(), 4);
}

TEST_F(Service, EvictionIsFirstCompiledFirstOutAndIgnoresUse) {
    auto source = [](int i) { return "return " + std::to_string(i); };
    for (int i = 0; i < 48; ++i) askOne(source(i));
    EXPECT_EQ(deckscript::order.size(), 48u);
    EXPECT_EQ(sim::scriptCompiles(), 48);

    askOne(source(0));  // used just before the 49th, but still the oldest compiled
    EXPECT_EQ(sim::scriptCompiles(), 48);
    askOne(source(48));
    EXPECT_EQ(deckscript::order.size(), 48u);
    EXPECT_EQ(deckscript::compiled.count(source(0)), 0u);
    EXPECT_EQ(deckscript::order.front(), source(1));

    // Sent again, it compiles again, becomes the youngest and evicts the next oldest.
    EXPECT_EQ(askOne(source(0))["result"], "0");
    EXPECT_EQ(sim::scriptCompiles(), 50);
    EXPECT_EQ(deckscript::order.back(), source(0));
    EXPECT_EQ(deckscript::compiled.count(source(1)), 0u);

    // Everything still cached runs without compiling.
    for (int i = 2; i <= 48; ++i) askOne(source(i));
    EXPECT_EQ(sim::scriptCompiles(), 50);
}

// A source of 20,000 short statements, returning `i`: some 15 MB compiled.
std::string manyStatements(int i) {
    std::string text;
    for (int k = 0; k < 20000; ++k) text += "1\n";
    return text + "return " + std::to_string(i);
}

// Entries that fill the cache's memory before its count: the oldest go
// first. What counts is what a compiled script takes, not its source: a few
// thousand short statements take some hundred times their bytes. A script
// that takes more than the whole bound is run without being kept.
TEST_F(Service, TheCacheIsBoundedByWhatItsEntriesTake) {
    auto statements = manyStatements;
    askOne(statements(0));
    const std::size_t entry = deckscript::cachedBytes;
    ASSERT_GT(entry, 100 * statements(0).size());
    const std::size_t fit = deckscript::cacheBytes / entry;
    ASSERT_GE(fit, 2u);
    for (int i = 1; i <= static_cast<int>(fit); ++i) EXPECT_EQ(askOne(statements(i))["result"], std::to_string(i));
    EXPECT_EQ(deckscript::order.size(), fit);
    EXPECT_EQ(deckscript::compiled.count(statements(0)), 0u);
    EXPECT_EQ(deckscript::order.back(), statements(static_cast<int>(fit)));

    const auto before = deckscript::order;
    const long compiles = sim::scriptCompiles();
    std::string huge = "return 9\n-- ";
    huge.resize(deckscript::cacheBytes / 2, 'p');
    EXPECT_EQ(askOne(huge)["result"], "9");
    EXPECT_EQ(askOne(huge)["result"], "9");
    EXPECT_EQ(sim::scriptCompiles(), compiles + 2);
    EXPECT_EQ(deckscript::order, before);
}

// A cached script keeps its properties from request to request, as a
// compiled AppleScript does; once the cache lets it go, its source compiles
// afresh and starts from the first values again.
TEST_F(Service, ACachedScriptKeepsItsPropertiesUntilItIsCompiledAgain) {
    const std::string counter = "property n : 0\nset n to n + 1\nreturn n";
    EXPECT_EQ(askOne(counter)["result"], "1");
    EXPECT_EQ(askOne(counter)["result"], "2");
    for (int i = 0; i < 48; ++i) askOne("return " + std::to_string(i));
    EXPECT_EQ(deckscript::compiled.count(counter), 0u);
    EXPECT_EQ(askOne(counter)["result"], "1");
}

// A property that grows with every run: the cache counts what the entry
// takes now, so older entries go once it holds more than its bound.
TEST_F(Service, AScriptWhosePropertiesGrowIsCountedAsItGrows) {
    sim::setScriptLimits({1e9, std::size_t{256} << 20});
    askOne(manyStatements(0));
    const std::size_t fit = deckscript::cacheBytes / deckscript::cachedBytes;
    for (int i = 1; i < static_cast<int>(fit); ++i) askOne(manyStatements(i));
    const std::string growing = "property t : \"0123456789abcdef\"\nset t to t & t\nreturn 1";
    int runs = 0;
    while (deckscript::compiled.count(manyStatements(0)) && runs < 24) {
        askOne(growing);  // the cache's bounds are checked after each
        ++runs;
    }
    EXPECT_LT(runs, 24);
    EXPECT_EQ(deckscript::order.back(), growing);
}

TEST_F(Service, AFailedCompileLeavesAFullCacheAlone) {
    for (int i = 0; i < 48; ++i) askOne("return " + std::to_string(i));
    auto before = deckscript::order;
    askOne("return (");
    EXPECT_EQ(deckscript::order, before);
}

TEST_F(Service, TheWatchdogExitsOnlyOnceTheHostHasGone) {
    sim::recordCalls(true);
    deckscript::startWatchdog();
    deckscript::startApplication();
    EXPECT_EQ(sim::calls(), (std::vector<std::string>{"runLoopAddTimer 2 common", "setActivationPolicy 2",
                                                      "enableSuddenTermination", "onWillTerminate"}));
    EXPECT_TRUE(deckscript::application);

    EXPECT_NO_THROW(sim::advance(4.0));  // the host is alive through two ticks
    sim::advance(0.5);
    sim::hostDies();
    EXPECT_NO_THROW(sim::advance(1.4));  // no tick yet
    try {
        sim::advance(0.2);
        ADD_FAILURE() << "no exit at the tick after the host died";
    } catch (const sim::Exit& e) {
        EXPECT_EQ(e.status, 0);
    }
}

TEST_F(Service, TheWatchdogTreatsAnyNewParentAsTheHostsDeath) {
    deckscript::startWatchdog();
    sim::setParentPid(777);  // adopted by a subreaper rather than process 1
    EXPECT_THROW(sim::advance(2.0), sim::Exit);
}

TEST_F(Service, AHostThatIsTheFirstProcessIsNotTakenForDead) {
    sim::setParentPid(1);  // a container's entrypoint without an init
    deckscript::resetState();
    deckscript::startWatchdog();
    EXPECT_NO_THROW(sim::advance(10.0));
    sim::setParentPid(777);
    EXPECT_THROW(sim::advance(2.0), sim::Exit);
}

TEST_F(Service, RequestsQueuedByThePerLineStepRunInOrder) {
    deckscript::queueRequestLine(R"({"id":1,"script":"delay 1\nreturn \"first\""})");
    deckscript::queueRequestLine("not json");
    deckscript::queueRequestLine("[1]");
    deckscript::queueRequestLine("");
    deckscript::queueRequestLine("{\"id\":2,\"script\":\"return \\\"\xff\\\"\"}");
    deckscript::queueRequestLine("{\"id\":3,\"script\":\"return 3\"}\r");
    EXPECT_TRUE(decktest::capturedLines().empty());  // nothing runs on the reader's thread
    sim::runPending();
    auto replies = decktest::capturedMessages();
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0]["result"], "first");
    EXPECT_EQ(replies[1]["id"], 3);
}

// The line handed to the per-line step while allocations of a megabyte or
// more fail: its long text cannot be held while it is parsed.
void readShort(std::string line) {
    failFrom = 1 << 20;
    deckscript::queueRequestLine(std::move(line));
    failFrom = 0;
}

// A request that memory runs out on while it is read still gets its line.
TEST_F(Service, ARequestThatMemoryRanOutOnWhileItWasReadIsAnsweredOutOfMemory) {
    const std::string text(4 << 20, 'x');
    deckscript::queueRequestLine(R"({"id":1,"script":"return 1"})");
    readShort(R"({"id" : [7, "a"],"script":"return \")" + text + R"(\""})");
    readShort(R"({"script":"return \")" + text + R"(\""})");  // no id: nothing to answer
    deckscript::queueRequestLine(R"({"id":3,"script":"return 3"})");
    sim::runPending();
    auto replies = decktest::capturedMessages();
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0]["id"], 1);
    EXPECT_EQ(replies[1], (Json{{"id", {7, "a"}},
                                {"ok", false},
                                {"code", "out-of-memory"},
                                {"error", "execution error: Out of memory. (-108)"},
                                {"number", -108}}));
    EXPECT_EQ(replies[2]["id"], 3);
}

// Memory runs out at each allocation of a run in turn (the first, the
// second, ... until a run needs no more than it is given), and stays out
// until something is given back, as when the address space runs out: every
// request still gets exactly one line, its own result or the out of memory
// answer, and the requests after it are answered as usual.
TEST_F(Service, MemoryThatRunsOutAnywhereInARunStillGetsEachRequestItsLine) {
    const char* const sources[] = {
        "set a to \"xy\" & 1\nset a to a & a & 2.5\nreturn a & a",
        "set a to 1 & \"b\"\nset a to a & a & a\nreturn a",
        "property p : \"q\" & 1\nset p to p & p\nerror p & 3 number 7",
        "return \"x\" + 1",
    };
    // What the test keeps of each line takes no part in it: the program
    // writes its lines without allocating.
    std::vector<Json> replies;
    deck::lineSink = [&](const std::string& line) {
        const long left = allocationsLeft;
        const bool out = exhausted;
        allocationsLeft = -1;
        exhausted = false;
        replies.push_back(Json::parse(line));
        allocationsLeft = left;
        exhausted = out;
    };
    for (const char* source : sources) {
        long answeredOutOfMemory = 0;
        everExhausted = true;
        for (long n = 0; everExhausted; ++n) {
            deckscript::resetState();  // compiled afresh each time, so compiling fails too
            replies.clear();
            deckscript::queueRequestLine(Json{{"id", n}, {"script", source}}.dump());
            everExhausted = false;
            allocationsLeft = n;
            sim::runPending();
            allocationsLeft = -1;
            exhausted = false;
            deckscript::queueRequestLine(R"({"id":"next","script":"return 2"})");
            sim::runPending();
            ASSERT_EQ(replies.size(), 2u) << source << " with " << n << " allocations";
            EXPECT_EQ(replies[0]["id"], n);
            if (!replies[0]["ok"].get<bool>() && replies[0]["code"] != "run-error") {
                EXPECT_EQ(replies[0]["code"], "out-of-memory") << source << " with " << n << " allocations";
                ++answeredOutOfMemory;
            }
            EXPECT_EQ(replies[1], (Json{{"id", "next"}, {"kind", "number"}, {"ok", true}, {"result", "2"}}));
        }
        EXPECT_GT(answeredOutOfMemory, 10) << source;
    }
}

}  // namespace
