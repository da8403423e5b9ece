// In-process tests: the lines a program writes, captured instead of printed.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/json.h"

namespace decktest {

// Starts capturing (clears what was captured before).
void captureOutput();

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
