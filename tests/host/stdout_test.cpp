// A host that is careless with our stdout: it stops reading it, closes it,
// or closes our stdin while we write fast. Every program still exits with
// status 0 at the end of its input, and every line that reaches the host is
// one whole JSON object.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/host/host.h"
#include "tests/support/capture.h"

namespace {

using namespace std::chrono_literals;
using hosttest::Json;

// Input that makes a program answer with `count` lines, one per line
// received, and the answer that the i-th of them must be.
struct Program {
    const char* name;
    decktest::Process (*start)();
    std::string (*flood)(int count);
    Json (*answer)(int i);
    bool timed;  // its lines carry "at", which the answers leave out
};

const Program programs[] = {
    {"deckwatch", hosttest::startWatch,
     [](int count) {
         std::string lines;
         for (int i = 0; i < count; i += 2) lines += hosttest::aroundPointer() + hosttest::awayFromPointer();
         return lines;
     },
     [](int i) {
         return Json{{"t", "pointer"}, {"inside", i % 2 == 0}, {"x", 500.0}, {"y", 400.0}};
     },
     true},
    {"deckscript", hosttest::startScript,
     [](int count) {
         std::string lines;
         for (int i = 0; i < count; ++i) lines += hosttest::request(i);
         return lines;
     },
     [](int i) {
         return Json{{"id", i}, {"kind", "number"}, {"ok", true}, {"result", "1"}};
     },
     false},
};

// The lines are the first answers, in order, none missing.
void expectFirstAnswers(const Program& program, const std::vector<std::string>& lines) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::optional<Json> line = hosttest::object(lines[i]);
        ASSERT_TRUE(line) << "line " << i;
        ASSERT_EQ(program.timed ? decktest::untimed(*line) : *line, program.answer(static_cast<int>(i)))
            << "line " << i;
    }
}

TEST(HostStdout, EndOfInputEndsAProgramBlockedWritingToAFullPipe) {
    for (const Program& program : programs) {
        SCOPED_TRACE(program.name);
        auto p = program.start();
        decktest::sendWhatFits(p, program.flood(20000));
        // Nobody reads: once the pipe is full the main thread sits in a write
        // that never finishes.
        ASSERT_TRUE(decktest::waitUntil([&] { return decktest::blockedWritingStdout(p.pid); }));
        decktest::closeInput(p);
        EXPECT_EQ(decktest::wait(p, 10s), 0);
        // What the pipe holds is read only now that the program has ended.
        auto lines = hosttest::finish(p);
        EXPECT_FALSE(lines.empty());
        expectFirstAnswers(program, lines);
    }
}

// Writes that fail (the host closed its end of our stdout) are not noticed:
// no broken-pipe signal ends us, and input is still handled.
TEST(HostStdout, AClosedStdoutEndsNeitherProgram) {
    for (const Program& program : programs) {
        SCOPED_TRACE(program.name);
        auto p = program.start();
        close(p.out);
        p.out = -1;
        const long before = decktest::mainThreadWrites(p.pid);
        for (long round = 1; round <= 2; ++round) {
            decktest::send(p, program.flood(10));
            ASSERT_TRUE(decktest::waitUntil(
                [&] { return decktest::wait(p, 0ms) || decktest::mainThreadWrites(p.pid) >= before + 10 * round; }));
            ASSERT_FALSE(p.status) << "ended by a failed write with status " << *p.status;
        }
        hosttest::finish(p);
    }
}

TEST(HostStdout, LinesStayWholeWhenInputEndsDuringFastOutput) {
    for (const Program& program : programs) {
        SCOPED_TRACE(program.name);
        auto p = program.start();
        decktest::sendWhatFits(p, program.flood(20000));
        std::vector<std::string> lines;
        while (lines.size() < 100) {
            auto line = decktest::readLine(p);
            ASSERT_TRUE(line);
            lines.push_back(*line);
        }
        for (auto& line : hosttest::finish(p)) lines.push_back(line);
        expectFirstAnswers(program, lines);
    }
}

}  // namespace
