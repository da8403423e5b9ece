// The JSON line channel: lines in on standard input, one JSON object per line
// out on standard output.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace deck {

// First statement of each long-running program: standard output becomes
// line-buffered, and a host that closes its end of our stdout cannot kill us
// with a broken-pipe signal.
void prepareStdout();

// The compact form of a message (one line, no spaces, no raw line feed), or
// nullopt when the message cannot be written as JSON: its top level is not an
// object or an array, or it holds a non-finite number or invalid UTF-8.
std::optional<std::string> compactText(const Json& message);

// The canonical form: the same with every object's keys sorted, nested ones
// included; equal content gives equal text.
std::optional<std::string> canonicalText(const Json& message);

// The message writer: one valid JSON message as one line on standard output,
// or nothing at all. Main thread only.
void emit(const Json& message);

// Where written lines go (without their line feed). Writes to standard output
// unless a test has put something else here.
extern std::function<void(const std::string& line)> lineSink;

// Appends `bytes` to `pending` and takes every complete line out of it, in
// order; what follows the last line feed stays pending.
std::vector<std::string> cutLines(std::string& pending, std::string_view bytes);

// Starts the line reader on standard input: a background thread that cuts
// the input into lines, keeping what is unfinished in `pending` (touched only
// by that thread from now on), gives each line to `perLine` on that thread,
// and ends the process with status 0 at the end of input. It also ends the
// process when the host has gone (our parent is no longer the one we had
// here) while the main thread is stuck in a write to stdout, where the
// program's own parent check cannot run.
void startLineReader(std::string& pending, std::function<void(std::string line)> perLine);

// The same, with `atEnd` in place of ending the process: it runs on the
// reader's thread at the end of input (or a read error), after every complete
// line has gone to `perLine`, and the reader stops reading.
void startLineReader(std::string& pending, std::function<void(std::string line)> perLine,
                     std::function<void()> atEnd);

}  // namespace deck
