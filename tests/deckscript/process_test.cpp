// deckscript as the host runs it: a real process over pipes.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "common/json.h"
#include "tests/support/process.h"

namespace {

using namespace std::chrono_literals;
using deck::Json;

std::string request(const Json& id, const std::string& source) {
    return Json{{"id", id}, {"script", source}}.dump() + "\n";
}

Json parsed(const std::optional<std::string>& line) {
    if (!line) return Json();
    auto value = deck::parseJson(line->data(), line->size());
    return value ? *value : Json();
}

TEST(ServiceProcess, AnswersInOrderAndDropsLinesThatAreNotRequests) {
    auto p = decktest::start(decktest::binary("deckscript"));
    decktest::send(p, request(1, "return \"one\"") +
                          "not json\n"
                          "[1,2]\n"
                          "\n"
                          "{\"id\":9,\"script\":\"return \\\"\xff\\\"\"}\n" +  // not UTF-8
                          request(2, "return (") +
                          R"({"id":3,"script":"return 1 + 2"})" + "\r\n");
    // A line that arrives in pieces is handled once it ends.
    std::string split = request(4, "error \"late\" number 7");
    decktest::send(p, split.substr(0, 10));
    decktest::send(p, split.substr(10));

    EXPECT_EQ(parsed(decktest::readLine(p)), (Json{{"id", 1}, {"kind", "text"}, {"ok", true}, {"result", "one"}}));
    EXPECT_EQ(parsed(decktest::readLine(p))["number"], -2741);
    EXPECT_EQ(parsed(decktest::readLine(p)), (Json{{"id", 3}, {"kind", "number"}, {"ok", true}, {"result", "3"}}));
    EXPECT_EQ(
        parsed(decktest::readLine(p)),
        (Json{{"id", 4}, {"ok", false}, {"code", "run-error"}, {"error", "execution error: late (7)"}, {"number", 7}}));
    EXPECT_TRUE(decktest::endCleanly(p).empty());
}

TEST(ServiceProcess, RequestsReceivedBeforeTheEndOfInputAreStillAnswered) {
    auto p = decktest::start(decktest::binary("deckscript"));
    std::string batch;
    for (int i = 0; i < 300; ++i) batch += request(i, "return " + std::to_string(i % 60));
    decktest::send(p, batch + request("last", "return \"unfinished\"").substr(0, 20));
    auto lines = decktest::endCleanly(p);
    ASSERT_EQ(lines.size(), 300u);
    for (std::size_t i = 0; i < 300; ++i) EXPECT_EQ(parsed(lines[i])["id"], i);
}

TEST(ServiceProcess, ClosingInputDuringALongScriptEndsAtOnceWithoutItsReply) {
    auto p = decktest::start(decktest::binary("deckscript"));
    decktest::send(p, request(1, "return 1") + request(2, "delay 30\nreturn 2") + request(3, "return 3"));
    EXPECT_EQ(parsed(decktest::readLine(p))["id"], 1);
    decktest::closeInput(p);
    EXPECT_EQ(decktest::wait(p, 10s), 0);  // far sooner than the delay
    EXPECT_TRUE(decktest::readAll(p, 1s).empty());
    EXPECT_EQ(p.errText, "");
    decktest::stop(p);
}

// The host starts deckscript and dies while this test, standing in for
// another process, still holds deckscript's standard input open. As the
// subreaper of its descendants this test adopts the orphan, which is what
// lets it see the exit status.
TEST(ServiceProcess, ExitsWhenTheHostDiesWhileItsInputStaysOpen) {
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    ::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2], err[2];
    ASSERT_EQ(pipe2(in, O_CLOEXEC) | pipe2(out, O_CLOEXEC) | pipe2(err, O_CLOEXEC), 0);
    const std::string program = decktest::binary("deckscript");
    pid_t host = fork();
    if (host == 0) {
        if (fork() == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(err[1], 2);
            execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        for (;;) pause();
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    decktest::Process p;
    p.in = in[1];
    p.out = out[0];
    p.err = err[0];
    fcntl(p.out, F_SETFL, O_NONBLOCK);
    fcntl(p.err, F_SETFL, O_NONBLOCK);

    // Once it answers, it has taken note of its parent.
    decktest::send(p, request(1, "return 1"));
    ASSERT_EQ(parsed(decktest::readLine(p))["id"], 1);
    kill(host, SIGKILL);
    ASSERT_EQ(waitpid(host, nullptr, 0), host);

    // The watchdog ticks every two seconds; allow one tick and some slack.
    std::optional<int> status;
    auto deadline = std::chrono::steady_clock::now() + 4s;
    while (!status && std::chrono::steady_clock::now() < deadline) {
        int st = 0;
        if (waitpid(-1, &st, WNOHANG) > 0)
            status = WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
        else
            usleep(10000);
    }
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(decktest::readAll(p, 1s).empty());
    EXPECT_EQ(p.errText, "");
    decktest::closeInput(p);
    if (!status) waitpid(-1, nullptr, 0);  // it still ends at the end of its input
    close(p.out);
    close(p.err);
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
