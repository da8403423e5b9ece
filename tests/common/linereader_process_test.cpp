// The line reader as a real process over pipes: what only a process shows.
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/json.h"
#include "tests/support/process.h"

using namespace std::chrono_literals;

namespace {

decktest::Process startReader(const std::vector<std::string>& args = {}) {
    decktest::ProcessOptions options;
    options.args = args;
    return decktest::start(decktest::binary("linereader"), options);
}

std::string echoOf(long n, const std::string& line) { return deck::Json{{"n", n}, {"line", line}}.dump(); }

}  // namespace

TEST(LineReaderProcess, LinesComeThroughInOrderHoweverTheyAreWritten) {
    auto p = startReader();
    // One line written a byte at a time, then many lines in one write.
    for (char c : std::string("split over many writes\n")) decktest::send(p, std::string(1, c));
    std::string many;
    for (int i = 0; i < 500; ++i) many += "line " + std::to_string(i) + "\n";
    decktest::send(p, many);
    decktest::send(p, "crlf\r\n\n");
    EXPECT_EQ(decktest::readLine(p), echoOf(0, "split over many writes"));
    for (int i = 0; i < 500; ++i) ASSERT_EQ(decktest::readLine(p), echoOf(i + 1, "line " + std::to_string(i)));
    EXPECT_EQ(decktest::readLine(p), echoOf(501, "crlf\r"));
    EXPECT_EQ(decktest::readLine(p), echoOf(502, ""));
    EXPECT_TRUE(decktest::endCleanly(p).empty());
}

TEST(LineReaderProcess, EndOfInputEndsTheProcessAndDropsTheUnfinishedLine) {
    auto p = startReader();
    decktest::send(p, "done\nunfinished");
    EXPECT_EQ(decktest::readLine(p), echoOf(0, "done"));
    EXPECT_TRUE(decktest::endCleanly(p).empty());
}

TEST(LineReaderProcess, EndOfInputEndsTheProcessWhileItsMainThreadIsBlockedWriting) {
    auto p = startReader({"flood"});
    ASSERT_TRUE(decktest::readLine(p));  // the flood has begun
    // Nobody reads stdout from now on; once the pipe is full the main thread
    // sits in a write that will never finish. A plain exit() would wait for
    // that write too.
    ASSERT_TRUE(decktest::waitUntil([&] { return decktest::blockedWritingStdout(p.pid); }));
    decktest::closeInput(p);
    EXPECT_EQ(decktest::wait(p, 5s), 0);
    decktest::stop(p);
}

// The queue is full (the main thread is stuck writing and handles nothing)
// when the host closes its end in a way that shows only as readability, not
// as a hang-up (macOS may report a closed pipe so): the end is still seen.
TEST(LineReaderProcess, EndOfInputWhileTheQueueIsFullIsSeenWithoutAHangUp) {
    decktest::ProcessOptions options;
    options.args = {"flood"};
    options.socketInput = true;
    auto p = decktest::start(decktest::binary("linereader"), options);
    ASSERT_TRUE(decktest::readLine(p));  // the flood has begun: nothing more is handled
    std::string lines;
    for (int i = 0; i < 1100; ++i) lines += "line " + std::to_string(i) + "\n";
    decktest::send(p, lines);  // more than the queue takes, all read at once
    ASSERT_TRUE(decktest::waitUntil([&] {
        int unsent = 0;
        return ioctl(p.in, TIOCOUTQ, &unsent) == 0 && unsent == 0;
    }));
    shutdown(p.in, SHUT_WR);
    EXPECT_EQ(decktest::wait(p, 5s), 0);
    decktest::stop(p);
}

// The host writes more than the queue takes while the main thread handles
// nothing, and closes its end: what is still in the pipe is read all the
// same, so that every line written before the end reaches the program (the
// reader stopped at the hang-up and left them unread).
TEST(LineReaderProcess, EveryLineWrittenBeforeTheEndOfInputIsRead) {
    auto p = startReader({"hold"});
    const std::string line = std::string(3999, 'x') + "\n";
    std::string lines;
    // The queue takes 1024 lines; the pipe holds what the reader left.
    for (int i = 0; i < 1040; ++i) lines += line;
    decktest::send(p, lines);
    decktest::closeInput(p);
    EXPECT_EQ(decktest::readLine(p), deck::Json({{"read", 1040}}).dump());
    EXPECT_EQ(decktest::wait(p, 5s), 0);
    decktest::stop(p);
}

// The main thread is in the middle of a long line, which the full pipe holds
// up, when input ends: the line is finished before the process ends (the
// host reads on), and no new one is begun.
TEST(LineReaderProcess, TheLineBeingWrittenAtTheEndOfInputReachesTheHostWhole) {
    auto p = startReader({"flood", std::to_string(1 << 20)});
    ASSERT_TRUE(decktest::waitUntil([&] { return decktest::blockedWritingStdout(p.pid); }));
    decktest::closeInput(p);
    auto lines = decktest::readAll(p);
    EXPECT_EQ(decktest::wait(p, 5s), 0);
    ASSERT_FALSE(lines.empty());
    for (const auto& line : lines) EXPECT_TRUE(deck::parseJson(line.data(), line.size())) << line.substr(0, 80);
    EXPECT_EQ(p.outPending.size(), 0u) << "a torn last line of " << p.outPending.size() << " bytes";
    decktest::stop(p);
}

namespace {

// How often the threads of `pid` other than its main thread have gone to
// sleep and been woken so far (their voluntary context switches).
long otherThreadsWakeups(pid_t pid) {
    long total = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        if (task.path().filename() == std::to_string(pid)) continue;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total += std::stol(line.substr(line.find(':') + 1));
    }
    return total;
}

}  // namespace

// The reader hears of its host's death from the system (a descriptor of the
// parent process that becomes readable when it ends), so while nothing comes
// it sleeps without waking: it used to look for the host twice a second.
// The host's death still ends the process.
TEST(LineReaderProcess, TheIdleReaderSleepsUntilInputOrItsHostsDeath) {
    auto p = decktest::startUnderHost(decktest::binary("linereader"));
    decktest::send(p, "up\n");
    ASSERT_EQ(decktest::readLine(p), echoOf(0, "up"));
    const long before = otherThreadsWakeups(p.pid);
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(otherThreadsWakeups(p.pid), before);
    decktest::killHost(p);
    EXPECT_EQ(decktest::wait(p, 3s), 0);
    decktest::stop(p);
    EXPECT_EQ(p.errText, "");
}
