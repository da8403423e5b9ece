// The diagnostics file: whole sorted lines from any thread, states said
// once, files that cannot be opened, and a file that does not take lines
// as fast as they come, which must never hold the caller.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/channel.h"
#include "common/cli.h"
#include "common/diag.h"
#include "tests/support/diaglog.h"

namespace {

using deck::Json;

// Lines noted from several threads at once reach the file whole, each an
// object with its keys sorted and the four every line has, after the
// "started" line that names the build; a file already there is appended to.
TEST(DiagLog, LinesFromEveryThreadArriveWholeAfterTheStart) {
    decktest::DiagLog log;
    const std::string earlier = R"({"at":1.0,"event":"host-gone","pid":1,"program":"deckscript"})";
    { std::ofstream(log.path) << earlier << "\n"; }
    ASSERT_TRUE(deck::openLog(log.path, "deckwatch"));
    EXPECT_TRUE(deck::logging());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i)
                deck::diag("request-refused",
                           {{"id", {t, i, std::string(200, static_cast<char>('a' + t))}}, {"why", "no-script"}});
        });
    for (std::thread& t : threads) t.join();
    const std::vector<Json> lines = log.lines();
    std::ifstream in(log.path);
    std::vector<std::string> texts;
    for (std::string line; std::getline(in, line);) texts.push_back(line);
    ASSERT_EQ(lines.size(), 2u + 200u);
    EXPECT_EQ(deck::compactText(lines[0]), earlier);
    Json started = lines[1];
    EXPECT_EQ(started.value("event", ""), "started");
    const Json build = deck::buildInfo();
    for (auto [key, value] : build.items()) EXPECT_EQ(started[key], value) << key;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        EXPECT_EQ(deck::compactText(lines[i]), texts[i]) << "keys sorted, one line";
        EXPECT_TRUE(lines[i]["at"].is_number_float());
        EXPECT_EQ(lines[i]["pid"], static_cast<long>(::getpid()));
        EXPECT_EQ(lines[i]["program"], "deckwatch");
    }
}

// A state is said when it begins: the same line of a topic again says
// nothing, another line (or the same details under another event) does,
// and topics are apart.
TEST(DiagLog, AStateIsSaidOnceWhenItBegins) {
    decktest::DiagLog log;
    ASSERT_TRUE(deck::openLog(log.path, "deckwatch"));
    deck::diagChange("samples", "samples-withheld", {{"why", "not-answering"}});
    deck::diagChange("samples", "samples-withheld", {{"why", "not-answering"}});
    deck::diagChange("access", "access-granted");
    deck::diagChange("samples", "samples-withheld", {{"why", "windows-unreadable"}});
    deck::diagChange("samples", "samples-taken");
    deck::diagChange("samples", "samples-taken");
    deck::diag("host-gone");
    deck::diag("host-gone");
    deck::diagChange("samples", "samples-withheld", {{"why", "not-answering"}});
    EXPECT_EQ(log.events(), (std::vector<std::string>{"samples-withheld:not-answering", "access-granted",
                                                      "samples-withheld:windows-unreadable", "samples-taken",
                                                      "host-gone", "host-gone", "samples-withheld:not-answering"}));
}

// A log that cannot be had leaves the program as it was without one:
// nothing noted, nothing thrown. That includes the program's own output
// and standard error, which a log must never write into.
TEST(DiagLog, AFileThatCannotBeOpenedLeavesTheProgramWithoutDiagnostics) {
    decktest::DiagLog log;
    const std::string fifo = log.dir + "/unread";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string readOnly = log.dir + "/read-only";
    { std::ofstream(readOnly) << ""; }
    ::chmod(readOnly.c_str(), 0400);
    struct Case {
        const char* name;
        std::string path;
    };
    const Case cases[] = {
        {"a missing directory", log.dir + "/gone/diag.jsonl"},
        {"a directory", log.dir},
        {"a FIFO that nobody reads (no wait for a reader)", fifo},
        {"standard error", "/dev/stderr"},
        {"standard output", "/dev/stdout"},
        {"a read-only file", ::geteuid() == 0 ? log.dir : readOnly},  // root writes any file
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(deck::openLog(c.path, "deckwatch")) << c.name;
        EXPECT_FALSE(deck::logging()) << c.name;
        deck::diag("host-gone");
        EXPECT_TRUE(deck::drainLog()) << c.name;
    }
}

// The file's reader stops reading: the writer waits in its write, and the
// caller goes on, whatever it notes meanwhile. What found the queue full
// is dropped and counted; once the file takes lines again, that count is
// the first thing it gets, and no line is cut or lost uncounted.
TEST(DiagLog, AFileThatTakesNothingNeverHoldsTheCaller) {
    decktest::DiagLog log;
    const std::string fifo = log.dir + "/slow";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(deck::openLog(fifo, "deckscript"));
    // Lines until the pipe is full, so that the writer waits in its write
    // whatever the machine's load; then far more than the queue holds.
    const int pipeBytes = ::fcntl(reader, F_GETPIPE_SZ);
    ASSERT_GT(pipeBytes, 0);
    int noted = 0;
    for (int unread = 0; unread + 200 < pipeBytes && noted < 100000; ++noted) {
        deck::diag("step", {{"requests", noted}, {"step", "threads"}});
        if (noted % 64 == 63) std::this_thread::yield();
        ASSERT_EQ(::ioctl(reader, FIONREAD, &unread), 0);
    }
    for (const int more = noted + 3000; noted < more; ++noted)
        deck::diag("step", {{"requests", noted}, {"step", "threads"}});

    std::string text;
    std::thread drain([&] {
        ::fcntl(reader, F_SETFL, 0);
        char buffer[65536];
        for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(n));
    });
    ASSERT_TRUE(deck::drainLog(std::chrono::seconds(10)));
    deck::diag("host-gone");
    deck::closeLog();
    drain.join();
    ::close(reader);

    std::vector<Json> lines;
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        std::optional<Json> line = deck::parseJson(text.data() + start, end - start);
        ASSERT_TRUE(line) << text.substr(start, end - start);
        decktest::recordLine("diag", text.substr(start, end - start));
        lines.push_back(*line);
    }
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines.front()["event"], "started");
    EXPECT_EQ(lines.back()["event"], "host-gone");
    EXPECT_EQ(lines[lines.size() - 2]["event"], "log-dropped") << "the gap is told before the next line";
    long steps = 0, dropped = 0, last = -1;
    for (const Json& line : lines) {
        if (line["event"] == "log-dropped") dropped += line["lines"].get<long>();
        if (line["event"] != "step") continue;
        ++steps;
        EXPECT_GT(line["requests"].get<long>(), last) << "in the order noted";
        last = line["requests"].get<long>();
    }
    EXPECT_GT(dropped, 0);
    EXPECT_EQ(steps + dropped, noted) << "every line written or counted";
}

// A disk that refuses every write (Linux's /dev/full answers "no space"):
// the lines are given up and the caller never hears of it.
TEST(DiagLog, AFullDiskGivesLinesUp) {
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
    ASSERT_TRUE(deck::openLog("/dev/full", "deckwatch"));
    for (int i = 0; i < 3000; ++i) deck::diag("host-gone");
    EXPECT_TRUE(deck::drainLog(std::chrono::seconds(10)));
    deck::closeLog();
}

// A disk that fills up in the middle of a line (here the file's size
// limit, which cuts a write short as a full disk does): the line it took in
// part is cut off again, so that every line in the file is whole, and the
// lines lost are counted in the log-dropped line that comes once there is
// room again.
TEST(DiagLog, ALineTheDiskTakesOnlyInPartIsCutOffAgain) {
    decktest::DiagLog log;
    ASSERT_TRUE(deck::openLog(log.path, "deckscript"));
    ASSERT_TRUE(deck::drainLog(std::chrono::seconds(10)));
    struct stat started = {};
    ASSERT_EQ(::stat(log.path.c_str(), &started), 0);
    rlimit before = {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead
    rlimit full = before;
    full.rlim_cur = static_cast<rlim_t>(started.st_size) + 250;  // two lines and part of a third
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
    const int noted = 20;
    for (int i = 0; i < noted; ++i) deck::diag("step", {{"requests", i}, {"step", "threads"}});
    ASSERT_TRUE(deck::drainLog(std::chrono::seconds(10)));
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0);
    std::signal(SIGXFSZ, previous);
    deck::diag("host-gone");

    std::ifstream in(log.path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const std::vector<Json> lines = log.lines();  // each one parsed: none torn or glued
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 2]["event"], "log-dropped");
    EXPECT_EQ(lines.back()["event"], "host-gone");
    long steps = 0, dropped = 0;
    for (const Json& line : lines) {
        steps += line["event"] == "step";
        if (line["event"] == "log-dropped") dropped += line["lines"].get<long>();
    }
    EXPECT_GE(steps, 1);
    EXPECT_LT(steps, noted);
    EXPECT_EQ(steps + dropped, noted) << "every line written or counted, once";
}

// A line from the host dropped for its length is said once, however its
// bytes arrive; the lines around it are not.
TEST(DiagLog, ALineTooLongIsSaidOnce) {
    decktest::DiagLog log;
    ASSERT_TRUE(deck::openLog(log.path, "deckscript"));
    const std::vector<std::vector<std::string>> stories = {
        {"abcdefgh\n"},                    // whole, in one read
        {"ab\ncdefgh\nx\n"},               // among other lines
        {"abc", "defgh", "ij", "\nok\n"},  // in pieces, with its rest
        {"a\nbcdefgh", "\n"},              // its end in the next read
    };
    for (const auto& reads : stories) {
        deck::PendingInput pending;
        for (const std::string& r : reads) deck::cutLines(pending, r, 4);
    }
    EXPECT_EQ(log.events(), std::vector<std::string>(4, "line-dropped:too-long"));
}

// --log takes a file name, as every program's own option; one without a
// name makes the command line unusable.
TEST(DiagLog, TheOptionNeedsAFileName) {
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> log;
        bool fault;
    };
    const Case cases[] = {
        {{"--log", "d.jsonl", "list"}, "d.jsonl", false},
        {{"--log=d.jsonl"}, "d.jsonl", false},
        {{"--log"}, std::nullopt, true},
        {{"--log="}, std::nullopt, true},
        {{"--log", ""}, std::nullopt, true},
        {{"list"}, std::nullopt, false},
    };
    for (const Case& c : cases) {
        const deck::CommandLine line = deck::readCommandLine(c.args, {}, true);
        EXPECT_EQ(line.fault.has_value(), c.fault) << c.args[0];
        if (!c.fault) {
            EXPECT_EQ(line.log, c.log) << c.args[0];
        }
    }
}

}  // namespace
