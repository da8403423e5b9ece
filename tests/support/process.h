// Running one of our programs as a real process over pipes, as the host does.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "common/json.h"

namespace decktest {

// The path of a built program or tool (in the build's bin/).
std::string binary(const std::string& name);

// A path under the source tree (worlds, test data).
std::string sourcePath(const std::string& relative);

struct ProcessOptions {
    std::vector<std::string> args;     // after the program name
    std::optional<std::string> world;  // DECKSIM_WORLD; unset when none
    bool ownProcessGroup = false;
    // The child starts with the broken-pipe signal at its default action
    // (which ends a process), as a host may start it; otherwise it inherits
    // this process's choice to ignore it.
    bool brokenPipeKills = false;
    // Its stdout in non-blocking mode, as a host may hand it over.
    bool nonBlockingStdout = false;
    // Standard streams (0, 1, 2) that it starts with closed, as a careless
    // host may start it; we still hold our ends of their pipes.
    std::vector<int> closedStreams;
    // Its stdin one end of a socket pair rather than a pipe: a test that
    // shuts our end down for writing (shutdown SHUT_WR) ends the input with
    // no hang-up reported, only readability, as a closed pipe may be
    // reported on macOS.
    bool socketInput = false;
    // Resource limits it starts under (setrlimit resource, value for both
    // the soft and the hard limit).
    std::vector<std::pair<int, unsigned long long>> limits;
    // Its stdout is text for a person (--help), not protocol lines: not kept
    // for the protocol check.
    bool textOutput = false;
};

// A child with its stdin, stdout and stderr on pipes.
struct Process {
    std::string program;  // the name it was started as, without its directory
    pid_t pid = -1;
    int in = -1;   // our end of its stdin
    int out = -1;  // our end of its stdout
    int err = -1;  // our end of its stderr
    std::string outPending;
    std::string errText;
    std::optional<int> status;  // exit status once reaped (-signal when killed)
    pid_t host = -1;            // the stand-in host of startUnderHost, while it lives
    bool textOutput = false;    // as in ProcessOptions
};

Process start(const std::string& program, const ProcessOptions& options = {});

// Writes all of `bytes` to its stdin.
void send(Process& p, const std::string& bytes);

// Writes as much of `bytes` as its stdin takes without waiting (the pipe,
// and what the program reads meanwhile, which it stops doing while its queue
// is full); returns how much that was.
std::size_t sendWhatFits(Process& p, const std::string& bytes);

// Writes `bytes` in pieces of `piece` bytes, each only once the child has
// read everything before it, so that every piece reaches it in a read of its
// own.
void sendInPieces(Process& p, const std::string& bytes, std::size_t piece);

// Closes its stdin.
void closeInput(Process& p);

// The next line of its stdout (without the line feed), or nullopt when none
// comes within `timeout` or stdout ends. With DECK_PROTOCOL_LINES naming a
// directory, each line of deckwatch, deckthreads and deckscript read here is
// also appended to <dir>/<program>.<test pid>.jsonl, which a later test checks
// against the protocol's schemas; startControlled and sendEvents keep the
// world and the events they send likewise (world.*, control.*).
std::optional<std::string> readLine(Process& p, std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Keeps a line for the protocol check as readLine does: `program` is
// deckwatch, deckthreads or deckscript for their lines (world and control
// for what a test gives the simulated desktop, diag for a diagnostics
// file's). For the lines of a program run in-process; nothing without
// DECK_PROTOCOL_LINES.
void recordLine(const std::string& program, const std::string& line);

// Every line until stdout ends (or `timeout`).
std::vector<std::string> readAll(Process& p, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Waits for it to end; returns the exit status, or nullopt if it is still
// running after `timeout`. Also collects what it wrote on stderr.
std::optional<int> wait(Process& p, std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Kills it (and its stand-in host) if still running, and closes the pipes.
void stop(Process& p);

// The host's way of ending a long-running program: closes its stdin, reads
// what it still writes until its stdout ends, expects it to exit with status
// 0 having written nothing on stderr, and stops it. Returns those last lines.
std::vector<std::string> endCleanly(Process& p);

// The program as the child of a stand-in host that does nothing but wait,
// as the host application starts it; we hold the other ends of its pipes.
// The test process becomes the subreaper of its descendants, so that the
// program, once orphaned, is ours to reap (wait and stop work on it).
Process startUnderHost(const std::string& program, const ProcessOptions& options = {});

// The stand-in host dies (killed and reaped); the program's pipes stay open
// at our end.
void killHost(Process& p);

// A program run on `world` with a control FIFO added to it, through which
// the simulated desktop takes further events as they are sent, one JSON
// object each, so that a test or benchmark can pace the world by what the
// program has already written.
struct ControlledRun {
    std::string dir;   // a scratch directory holding the world and the FIFO
    int control = -1;  // our end of the FIFO
    Process process;
};
ControlledRun startControlled(const std::string& program, deck::Json world, const ProcessOptions& options = {});

// Writes the events to the control FIFO; false if the write fell short.
bool sendEvents(ControlledRun& run, const std::vector<deck::Json>& events);

// Closes the FIFO and the program's stdin, waits for it to end, stops it and
// removes the scratch files; returns its exit status.
std::optional<int> finishControlled(ControlledRun& run);

// What a process shows of itself under /proc (Linux), for tests that must
// know what its threads are doing:
// whether one of its threads (the main thread, or deckwatch's
// accessibility thread writing its line) is asleep inside a write to its
// stdout, which it only is while the pipe is full;
bool blockedWritingStdout(pid_t pid);
// how many write calls the main thread has made, whether they failed or not;
long mainThreadWrites(pid_t pid);
// its resident memory now, and the most it has had, in kB (-1 once gone).
long residentKb(pid_t pid);
long peakResidentKb(pid_t pid);
// the CPU time of all its threads so far, in seconds, from the
// scheduler's nanosecond counts (0 once gone).
double cpuSeconds(pid_t pid);

// Checks `condition` until it holds or `limit` passes (a guard against a
// hang, not a timing); returns whether it held.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(10));

// Runs a one-shot program to its end: exit status, stdout lines, stderr text.
struct RunResult {
    std::optional<int> status;
    std::vector<std::string> lines;
    std::string stdoutText;
    std::string stderrText;
};
RunResult run(const std::string& program, const ProcessOptions& options = {},
              std::chrono::milliseconds timeout = std::chrono::seconds(20));

}  // namespace decktest
