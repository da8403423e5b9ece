// What every program shares on its command line: which build it is, its
// options, and the lines that answer --version and a usage error.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/json_fwd.h"

namespace deck {

// The version of what the programs write and read; it goes up when a host
// must change how it reads or writes the lines (CHANGELOG.md).
inline constexpr int protocolVersion = 2;

// The release of the programs, such as "0.2.0".
const char* programVersion();

// {"platform", "protocol", "version"}: which build wrote a line. The agent's
// hello, deckthreads' result and the --version line carry these keys.
Json buildInfo();

// An option a program takes: "--name", and whether a value follows it
// ("--name VALUE" or "--name=VALUE").
struct Option {
    std::string name;
    bool takesValue = false;
};

// The command line read against a program's options. Options come first;
// the first argument that does not start with "--" and everything after it
// are operands (a program that takes none refuses them). "--version",
// "--help" and "--log FILE" are every program's own.
struct CommandLine {
    bool version = false;
    bool help = false;
    std::optional<std::string> log;             // --log FILE: where diagnostics go (common/diag.h)
    std::map<std::string, std::string> values;  // options given, with their value ("" for a flag)
    std::vector<std::string> operands;
    std::optional<std::string> fault;  // why the line is not usable, for the usage error
    bool has(const std::string& name) const { return values.count(name) != 0; }
};

CommandLine readCommandLine(const std::vector<std::string>& args, const std::vector<Option>& options,
                            bool takesOperands);

// The --version line: {"platform", "program", "protocol", "t": "version",
// "version"}.
Json versionLine(const std::string& program);

// The line of a command line that cannot be used: {"code": "usage",
// "reason": the fault and the usage text, "t": "usage"}.
Json usageLine(const std::string& fault, const std::string& usage);

// Opens the diagnostics file that the line names, if any (common/diag.h):
// a file that cannot be opened leaves the program without diagnostics.
void openLogOf(const CommandLine& line, const std::string& program);

// Writes `text` (the --help text) to standard output, line by line.
void writeText(const std::string& text);

}  // namespace deck
