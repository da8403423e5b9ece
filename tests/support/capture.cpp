#include "tests/support/capture.h"

#include "common/channel.h"

namespace decktest {

static std::vector<std::string> lines;

void captureOutput() {
    lines.clear();
    deck::lineSink = [](const std::string& line) { lines.push_back(line); };
}

const std::vector<std::string>& capturedLines() { return lines; }

std::vector<deck::Json> capturedMessages() {
    std::vector<deck::Json> out;
    for (auto& l : lines) out.push_back(deck::Json::parse(l));
    return out;
}

std::vector<deck::Json> messagesOfType(const std::string& type) {
    std::vector<deck::Json> out;
    for (auto& m : capturedMessages())
        if (m.is_object() && m.value("t", "") == type) out.push_back(m);
    return out;
}

void clearCaptured() { lines.clear(); }

}  // namespace decktest
