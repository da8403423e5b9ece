// The JSON line channel: lines in on standard input, one JSON object per line
// out on standard output.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_fwd.h"

namespace deck {

// First statement of each program: descriptors 0, 1 and 2 are open (on
// /dev/null where the host left one closed, see openStandardStreams),
// standard output becomes line-buffered, and a host that closes its end of
// our stdout cannot kill us with a broken-pipe signal.
void prepareStdout();

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, before
// anything else takes its number.
void openStandardStreams();

// The compact form of a message (one line, no spaces, no raw line feed), or
// nullopt when the message cannot be written as JSON: its top level is not an
// object or an array, or it holds a non-finite number or invalid UTF-8.
std::optional<std::string> compactText(const Json& message);

// The same, but running out of memory while it is made is thrown
// (std::bad_alloc) rather than taken for a message that cannot be written,
// for a caller that answers a lack of memory in a way of its own.
std::optional<std::string> compactTextOrNoMemory(const Json& message);

// The canonical form: the same with every object's keys sorted, nested ones
// included; equal content gives equal text.
std::optional<std::string> canonicalText(const Json& message);

// The message writer: one valid JSON message as one line on standard output,
// or nothing at all. Any thread: lines go out one at a time, each whole; on a stdout
// in non-blocking mode it waits for the pipe to take the rest.
void emit(const Json& message);

// The same for a message already in compact form (from compactText), so that
// a text made for comparison is not made a second time for writing.
void emitText(const std::string& compact);

// The lines that one thread emits while a batch is open on it go out
// together when the outermost batch closes, in one write: the lines of one
// wake-up (a moment's "track" and "ax" lines) reach the host in one piece.
struct LineBatch {
    LineBatch();
    ~LineBatch();
    LineBatch(const LineBatch&) = delete;
    LineBatch& operator=(const LineBatch&) = delete;
};

// One line made of `pieces`, in order, written as emitText writes a line;
// on standard output without allocating anything, so that a line made in
// advance can be written when memory has run out. At most 8 pieces.
void emitPieces(std::initializer_list<std::string_view> pieces);

// Where written lines go (without their line feed). Writes to standard output
// unless a test has put something else here.
extern std::function<void(const std::string& line)> lineSink;

// The bounds of the channel. A line longer than maxLineBytes is dropped as it
// streams in, without being held. The line reader stops reading while
// maxQueuedLines lines, or maxQueuedBytes bytes of them and of the line it
// is reading, wait on the main queue, so that a host that sends faster than
// we answer is held back by the pipe, and a long line is not read while
// another is handled. When the process ends, a line being written is given
// writeGrace to reach the host whole.
inline constexpr std::size_t maxLineBytes = std::size_t{32} << 20;
inline constexpr std::size_t maxQueuedLines = 1024;
inline constexpr std::size_t maxQueuedBytes = std::size_t{32} << 20;
inline constexpr int writeGraceMs = 200;

// The line reader's unfinished line: the bytes since the last line feed, or,
// once they passed the line bound, nothing (the rest of that line is dropped
// up to its line feed).
struct PendingInput {
    std::string bytes;
    bool overlong = false;
    void clear();  // empty, with its memory given back
};

// Appends `bytes` to `pending` and takes every complete line out of it, in
// order, leaving out any longer than `maxLine`; what follows the last line
// feed stays pending (or is dropped, once it is longer than `maxLine`).
std::vector<std::string> cutLines(PendingInput& pending, std::string_view bytes, std::size_t maxLine = maxLineBytes);

// The per-line step's way onto the main queue: runs `task` there, counting
// `bytes` (the line's size, or what its parsed value takes) as queued until
// it has run.
void queueLine(std::size_t bytes, std::function<void()> task);

// The per-line step's end for a line that it refuses (not queued): what a
// long line took while it was looked at is given back to the system.
void lineRefused(std::size_t bytes);

// Lines and bytes now waiting on the main queue (or running).
std::size_t queuedLines();
std::size_t queuedBytes();

// Ends the process with status 0 from any thread but a writing main thread:
// no new line starts, and a line being written is given writeGraceMs to be
// written whole.
[[noreturn]] void endProcess();

// For a program with the application object: logout and shutdown may kill
// the process at once (it has nothing to save), and a quit event that
// reaches it all the same ends it here, through endProcess, rather than
// through AppKit's exit(), which would run exit handlers and static
// destructors while the other threads go on. Main thread.
void endOnQuit();

// Starts the line reader on standard input: a background thread that cuts
// the input into lines, keeping what is unfinished in `pending` (touched only
// by that thread from now on), gives each line to `perLine` on that thread,
// and ends the process (endProcess) at the end of input. It also ends the
// process at the host's death (our parent is no longer the one we had
// here), whatever the main thread is doing: at once where the platform
// tells of it (sys::watchParent), otherwise within about half a second. SIGTERM,
// SIGINT and SIGHUP end the input as its end does. When no thread can be
// made for it, the process ends at once (endProcess), status 0.
void startLineReader(PendingInput& pending, std::function<void(std::string line)> perLine);

// The same, with `atEnd` in place of ending the process: it runs on the
// reader's thread at the end of input (or a read error), after every complete
// line has gone to `perLine`, and the reader stops reading.
void startLineReader(PendingInput& pending, std::function<void(std::string line)> perLine, std::function<void()> atEnd);

}  // namespace deck
