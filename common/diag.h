// The diagnostics a host can ask for with --log FILE: why output stopped or
// a line went unanswered, as JSON lines appended to a file of the host's
// choosing (docs/protocol.md, Diagnostics). Nothing is written, kept or
// built when no file was given.
//
// Threads: any thread. A line is handed to a writer thread of the log's
// own, so that a slow or full disk holds that thread only: what cannot wait
// in the bounded queue is dropped and counted ("log-dropped").
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "common/json.h"

namespace deck {

// What the log's queue holds at most before lines are dropped.
inline constexpr std::size_t maxLogLines = 1024;
inline constexpr std::size_t maxLogBytes = std::size_t{1} << 20;

// How long a program that ends waits for the lines still queued to reach
// the file.
inline constexpr std::chrono::milliseconds logGrace{100};

// Opens `path` for the diagnostics of `program` (appending; created when
// missing), starts the writer and writes the "started" line. False when
// the file cannot be opened for writing or no thread can be made: the
// program then runs on without diagnostics, as if --log had not been given.
bool openLog(const std::string& path, const std::string& program);

// Whether diagnostics are being written.
bool logging();

// One diagnostic line: `details` (an object, or null for none) with "at" (wall-clock
// milliseconds), "event", "pid" and "program" added. Never waits for the
// file; nothing without a log.
void diag(const char* event, Json details = Json());

// The same for a state that holds for a while (PowerPoint not answering,
// access refused): written only when this line, "at" aside, differs from
// the last one of `topic`, so that a state is said once, when it begins.
void diagChange(const char* topic, const char* event, Json details = Json());

// Ends the process (endProcess) because the host has died, whichever way
// that was noticed (the line reader's watch of the parent, deckwatch's
// heartbeat, deckscript's watchdog): "host-gone" is said once, by the
// first to notice, and is in the file before the process ends. Any thread.
[[noreturn]] void endForHostGone();

// Waits up to `limit` for every line queued so far to be written (or given
// up); whether they were. The programs call it as they end.
bool drainLog(std::chrono::milliseconds limit = logGrace);

// Writes what is queued, stops the writer and closes the file: how a test
// starts afresh. The next openLog may open another.
void closeLog();

}  // namespace deck
