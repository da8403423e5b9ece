#include "tests/support/capture.h"

#include <errno.h>  // program_invocation_short_name

#include "common/channel.h"
#include "tests/support/process.h"

namespace decktest {

static std::vector<std::string> lines;

// The program whose lines a test binary captures: a program's own tests
// (deckwatch_tests) capture that program's, which go to the protocol check
// as a process's do. Other binaries' captured lines (the channel's tests
// write whatever they test with) are not the protocol's, and recordLine
// keeps only the programs' names. Nor is text for a person (--help), which
// a process test marks as such (textOutput): in-process, a line that does
// not begin as a JSON object is taken for that text.
static const std::string& capturedProgram() {
    static const std::string program = [] {
        const std::string name = program_invocation_short_name;
        const std::string suffix = "_tests";
        return name.ends_with(suffix) ? name.substr(0, name.size() - suffix.size()) : name;
    }();
    return program;
}

void captureOutput(Lines kind) {
    lines.clear();
    if (kind == Lines::madeUp) {
        deck::lineSink = [](const std::string& line) { lines.push_back(line); };
        return;
    }
    deck::lineSink = [](const std::string& line) {
        lines.push_back(line);
        if (line.starts_with('{')) recordLine(capturedProgram(), line);
    };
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
