// In-process tests: the lines a program writes, captured instead of printed.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/json.h"

namespace decktest {

// What a test captures: a program's own lines, or lines a test made up to
// exercise a writer (values that no run gives, such as its last resort for
// a result it cannot write).
enum class Lines { program, madeUp };

// Starts capturing (clears what was captured before). In a program's own
// test binary (deckwatch_tests, deckthreads_tests, deckscript_tests) each
// of the program's lines is also kept for the protocol check, as a process
// test's lines are (recordLine in tests/support/process.h), so that a line
// only an in-process test writes meets the strict schemas too.
void captureOutput(Lines lines = Lines::program);

// The lines written since capture began, and the same parsed.
const std::vector<std::string>& capturedLines();
std::vector<deck::Json> capturedMessages();

// The captured messages whose "t" is `type`.
std::vector<deck::Json> messagesOfType(const std::string& type);

void clearCaptured();

// A line of deckwatch's stream less its "at", for comparing the rest
// whole: a line without a numeric "at" fails the test.
inline deck::Json untimed(deck::Json line) {
    auto at = line.find("at");
    if (at == line.end() || !at->is_number()) {
        ADD_FAILURE() << "no time in " << line.dump();
        return line;
    }
    line.erase(at);
    return line;
}

}  // namespace decktest
