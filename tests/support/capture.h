// In-process tests: the lines a program writes, captured instead of printed.
#pragma once

#include <string>
#include <vector>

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

}  // namespace decktest
