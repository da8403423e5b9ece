// The protocol check sees what the process tests read: each line of our
// programs that a test reads is kept for it (tests/support/process.cpp), so
// that a check that found nothing to check cannot pass unnoticed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "tests/support/process.h"

namespace {

std::string keptLines(const std::string& program) {
    std::ifstream in(std::string(std::getenv("DECK_PROTOCOL_LINES")) + "/" + program + "." + std::to_string(getpid()) +
                     ".jsonl");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ProtocolLines, EveryLineATestReadsIsKeptForTheCheck) {
    if (!std::getenv("DECK_PROTOCOL_LINES")) GTEST_SKIP() << "DECK_PROTOCOL_LINES is not set (run through ctest)";
    decktest::RunResult r = decktest::run(decktest::binary("deckthreads"));
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_EQ(keptLines("deckthreads"), r.lines[0] + "\n");
    // Lines of other programs (here a shell) are not ours to check.
    decktest::ProcessOptions echo;
    echo.args = {"-c", "echo '{\"t\":\"nothing of ours\"}'"};
    EXPECT_EQ(decktest::run("/bin/sh", echo).lines.size(), 1u);
    EXPECT_EQ(keptLines("sh"), "");
}

}  // namespace
