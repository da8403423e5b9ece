// Which build this is, and the command line every program reads alike.
#include "common/cli.h"

#include <cstdio>

#include "common/channel.h"
#include "common/diag.h"
#include "common/json.h"
#include "common/text.h"
#include "platform/process.h"

#ifndef DECK_PROGRAM_VERSION
// Stands in only when the build passes no version of its own on the compiler's command line.
#define DECK_PROGRAM_VERSION "0.0.0"
#endif

namespace deck {

const char* programVersion() { return DECK_PROGRAM_VERSION; }

Json buildInfo() {
    return {{"platform", sys::platformName()}, {"protocol", protocolVersion}, {"version", programVersion()}};
}

namespace {

// An argument as a usage error quotes it: bytes that are not UTF-8 (a
// shell's $'\xff') read as U+FFFD, so that the line can be written.
std::string quoted(const std::string& arg) { return "\"" + repairUtf8(arg) + "\""; }

}  // namespace

// One pass from left to right that stops at the first fault; the options read before it stay in
// the result, but the operands are then still empty.
CommandLine readCommandLine(const std::vector<std::string>& args, const std::vector<Option>& options,
                            bool takesOperands) {
    CommandLine line;
    std::size_t i = 0;
    for (; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Looks for the dashes at position 0 only, so "-x" and an empty argument count as
        // operands, not options.
        if (arg.rfind("--", 0) != 0) {
            if (!takesOperands) {
                line.fault = "unexpected argument " + quoted(arg);
                return line;
            }
            break;
        }
        // Splits at the first "=": "--name=a=b" gives the name "--name" and the value "a=b". With
        // no "=", npos makes substr take the whole argument.
        const std::size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        if (name == "--version" || name == "--help") {
            (name == "--version" ? line.version : line.help) = true;
            continue;
        }
        if (name == "--log") {
            if (equals != std::string::npos)
                line.log = arg.substr(equals + 1);
            else if (i + 1 < args.size())
                line.log = args[++i];
            // "--log" as the last argument leaves this unset and "--log=" leaves it empty; both
            // are refused here.
            if (!line.log || line.log->empty()) {
                line.fault = "the option \"--log\" needs a file name";
                return line;
            }
            continue;
        }
        const Option* known = nullptr;
        for (const Option& o : options)
            if (o.name == name) known = &o;
        if (!known) {
            line.fault = "unknown option " + quoted(name);
            return line;
        }
        if (!known->takesValue) {
            if (equals != std::string::npos) {
                line.fault = "the option " + quoted(name) + " takes no value";
                return line;
            }
            // The empty value still makes an entry, which is what has() looks for.
            line.values[name] = "";
        } else if (equals != std::string::npos) {
            line.values[name] = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            // Steps past the value so that the loop does not read it as an option; it is taken
            // even if it starts with "--". A repeated option keeps its last value.
            line.values[name] = args[++i];
        } else {
            line.fault = "the option " + quoted(name) + " needs a value";
            return line;
        }
    }
    // Here i is the first operand, or args.size() when there were only options, which gives an
    // empty list.
    line.operands.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
    return line;
}

Json versionLine(const std::string& program) {
    Json line = buildInfo();
    line["program"] = program;
    line["t"] = "version";
    return line;
}

Json usageLine(const std::string& fault, const std::string& usage) {
    return {{"code", "usage"}, {"reason", fault + "; " + usage}, {"t", "usage"}};
}

void openLogOf(const CommandLine& line, const std::string& program) {
    if (line.log) openLog(*line.log, program);
}

void writeText(const std::string& text) {
    std::size_t start = 0;
    // "a\n\nb\n" goes out as "a", "" and "b": blank lines are kept, and a final line feed adds no
    // extra line.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lineSink(text.substr(start, end - start));
        start = end + 1;
    }
    std::fflush(stdout);
}

}  // namespace deck
