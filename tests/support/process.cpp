/*
 * Runs programs as child processes with pipes on their standard streams, and looks into them
 * through /proc. Starting one gives a Process: input goes in through send and its variants, output
 * is buffered in outPending and handed out line by line, and wait reaps the child and keeps its
 * status. Stderr is gathered into errText while readLine and wait run, so a child that is noisy
 * there does not block while we wait for something else. A descriptor of -1 means closed
 * throughout. Process has no destructor that cleans up, so each one should end in stop, directly
 * or through endCleanly, finishControlled or run.
 */
#include "tests/support/process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace decktest {

using Clock = std::chrono::steady_clock;

std::string binary(const std::string& name) { return std::string(DECK_BIN_DIR) + "/" + name; }
std::string sourcePath(const std::string& relative) { return std::string(DECK_SOURCE_DIR) + "/" + relative; }

namespace {

// In a forked child: the pipes become its standard streams, then the program.
[[noreturn]] void execChild(const std::string& program, const ProcessOptions& options, int in, int out, int err) {
    if (options.ownProcessGroup) setpgid(0, 0);
    // An ignored signal stays ignored across execv, and start ignores SIGPIPE before it forks, so
    // the default has to be put back here.
    if (options.brokenPipeKills) ::signal(SIGPIPE, SIG_DFL);
    // The copies made by dup2 lack the close-on-exec flag, so 0, 1 and 2 survive execv while the
    // original pipe descriptors vanish with it.
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (options.nonBlockingStdout) fcntl(1, F_SETFL, fcntl(1, F_GETFL) | O_NONBLOCK);
    // This has to follow the dup2 calls, which would otherwise open the streams again.
    for (int fd : options.closedStreams) close(fd);
    for (const auto& [resource, value] : options.limits) {
        const rlimit limit = {static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
        setrlimit(static_cast<__rlimit_resource_t>(resource), &limit);
    }
    if (options.world)
        setenv("DECKSIM_WORLD", options.world->c_str(), 1);
    else
        unsetenv("DECKSIM_WORLD");
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (auto& a : options.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // execv returns only on failure. _exit then leaves without running the exit handlers or
    // flushing the stdio buffers inherited from the test process; 127 is the shell's status for a
    // command that was not found.
    execv(program.c_str(), argv.data());
    _exit(127);
}

// Our ends of a child's pipes, the child's ends closed.
Process ourEnds(const std::string& program, pid_t pid, int in[2], int out[2], int err[2]) {
    // If we kept out[1] or err[1] open, reading the other end would never report end of file, even
    // after the child had exited.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    Process p;
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is kept. The
    // bare name is what recordLine compares.
    p.program = program.substr(program.rfind('/') + 1);
    p.pid = pid;
    p.in = in[1];
    p.out = out[0];
    p.err = err[0];
    // drainErr reads until nothing is left and relies on EAGAIN to stop. Our end of stdin stays
    // blocking, which send depends on.
    fcntl(p.out, F_SETFL, O_NONBLOCK);
    fcntl(p.err, F_SETFL, O_NONBLOCK);
    return p;
}

// The child's stdin: [0] its end, [1] ours.
bool inputChannel(int in[2], const ProcessOptions& options) {
    if (!options.socketInput) return pipe2(in, O_CLOEXEC) == 0;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
    in[0] = pair[0];
    in[1] = pair[1];
    return true;
}

}  // namespace

// One file per program and test process, so that tests running side by
// side never share a file; each line goes out in one append.
// The worlds and control events that tests give the simulated desktop are
// kept the same way ("world", "control"), for the scenario schema, and the
// programs' diagnostics files ("diag").
void recordLine(const std::string& program, const std::string& line) {
    // Read once, at the first call; a later change of the variable has no effect.
    static const char* const dir = std::getenv("DECK_PROTOCOL_LINES");
    if (!dir || !*dir) return;
    if (program != "deckwatch" && program != "deckthreads" && program != "deckscript" && program != "world" &&
        program != "control" && program != "diag")
        return;
    static std::mutex lock;
    static std::map<std::string, int> files;
    std::lock_guard<std::mutex> hold(lock);
    // A new name starts at 0, so a value of 0 or less means not open yet, and an open that failed
    // is tried again at the next line. The descriptors then stay open for the life of the process.
    int& fd = files[program];
    if (fd <= 0) {
        const std::string path = std::string(dir) + "/" + program + "." + std::to_string(getpid()) + ".jsonl";
        fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0) return;
    }
    const std::string text = line + "\n";
    (void)!::write(fd, text.data(), text.size());
}

// Ignoring SIGPIPE, for the whole test process and from then on, turns a write to a dead child
// into an EPIPE error instead of the end of the tests.
Process start(const std::string& program, const ProcessOptions& options) {
    ::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2], err[2];
    if (!inputChannel(in, options) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) return {};
    pid_t pid = fork();
    if (pid == 0) execChild(program, options, in[0], out[1], err[1]);
    Process p = ourEnds(program, pid, in, out, err);
    p.textOutput = options.textOutput;
    return p;
}

Process startUnderHost(const std::string& program, const ProcessOptions& options) {
    ::signal(SIGPIPE, SIG_IGN);
    // Set before forking, so that the program passes to us when its host dies. While the host
    // lives the program is the host's child, and waitpid here cannot collect it: call killHost
    // before expecting a status.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    int in[2], out[2], err[2], report[2];
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC) || pipe2(report, O_CLOEXEC)) return {};
    pid_t host = fork();
    if (host == 0) {
        pid_t child = fork();
        if (child == 0) execChild(program, options, in[0], out[1], err[1]);
        // The host keeps its own ends of the program's pipes, as a host does.
        close(in[0]);
        close(out[1]);
        close(err[1]);
        (void)!::write(report[1], &child, sizeof child);
        for (;;) pause();
    }
    // With our copy of the write end closed, the read below sees end of file if the host dies
    // before reporting, rather than waiting forever.
    close(report[1]);
    // Only the host learns the program's pid from its fork, so it sends it over the report pipe;
    // -1 stands for no complete answer.
    pid_t child = -1;
    if (::read(report[0], &child, sizeof child) != static_cast<ssize_t>(sizeof child)) child = -1;
    close(report[0]);
    Process p = ourEnds(program, child, in, out, err);
    p.host = host;
    return p;
}

void killHost(Process& p) {
    if (p.host <= 0) return;
    kill(p.host, SIGKILL);
    waitpid(p.host, nullptr, 0);
    // Makes a second call do nothing, as when stop follows an explicit killHost.
    p.host = -1;
}

std::vector<std::string> endCleanly(Process& p) {
    closeInput(p);
    // Stdout is read to its end before waiting, since a program stuck on a full pipe could not
    // exit. The expectations below are non-fatal, so stop still runs when one fails.
    std::vector<std::string> last = readAll(p);
    EXPECT_EQ(wait(p), 0);
    EXPECT_EQ(p.errText, "");
    stop(p);
    return last;
}

ControlledRun startControlled(const std::string& program, deck::Json world, const ProcessOptions& options) {
    ControlledRun run;
    char dir[] = "/tmp/deck-controlled-XXXXXX";
    if (!mkdtemp(dir)) return run;
    run.dir = dir;
    const std::string fifo = run.dir + "/control";
    if (mkfifo(fifo.c_str(), 0600) != 0) return run;
    // Opened for reading too, so that opening never waits for the program.
    run.control = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    world["control"] = fifo;
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before the program starts.
    std::ofstream(run.dir + "/world.json") << world.dump();
    recordLine("world", world.dump());
    ProcessOptions withWorld = options;
    // Replaces any world the caller put in the options.
    withWorld.world = run.dir + "/world.json";
    run.process = start(program, withWorld);
    return run;
}

bool sendEvents(ControlledRun& run, const std::vector<deck::Json>& events) {
    std::string bytes;
    for (const deck::Json& e : events) {
        bytes += e.dump() + "\n";
        recordLine("control", e.dump());
    }
    // All events go out in one write. The cast keeps the comparison signed, so an error of -1 also
    // gives false.
    return write(run.control, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

std::optional<int> finishControlled(ControlledRun& run) {
    if (run.control >= 0) close(run.control);
    run.control = -1;
    closeInput(run.process);
    // Taken before stop, so a program that has to be killed gives nullopt and not -9.
    std::optional<int> status = wait(run.process);
    stop(run.process);
    std::remove((run.dir + "/world.json").c_str());
    std::remove((run.dir + "/control").c_str());
    // rmdir removes only an empty directory, so both files have to go first.
    rmdir(run.dir.c_str());
    return status;
}

// Whether one thread of `pid` is asleep inside a write to its stdout.
static bool threadBlockedWritingStdout(const std::string& task) {
    std::ifstream stat(task + "/stat"), syscall(task + "/syscall");
    std::string statLine, syscallLine;
    std::getline(stat, statLine);
    std::getline(syscall, syscallLine);
    // The state follows the command name in parentheses; the syscall file
    // names the call a sleeping thread is in, then its arguments.
    const auto close = statLine.rfind(')');
    // The command name may itself contain parentheses, so the last one is sought: in "42 (a) b) S
    // 1" the match begins at the second ")". S is an interruptible sleep.
    const bool sleeping = close != std::string::npos && statLine.compare(close, 4, ") S ") == 0;
    // The first argument is the descriptor in hex. The space after 0x1 keeps descriptor 16, shown
    // as 0x10, from matching.
    return sleeping && (syscallLine.rfind(std::to_string(SYS_write) + " 0x1 ", 0) == 0 ||
                        syscallLine.rfind(std::to_string(SYS_writev) + " 0x1 ", 0) == 0);
}

bool blockedWritingStdout(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    // With the error code, a process that is already gone gives an empty range instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(tasks, error))
        if (threadBlockedWritingStdout(entry.path().string())) return true;
    return false;
}

long mainThreadWrites(pid_t pid) {
    // The main thread's id equals the pid, so this file counts that thread alone.
    std::ifstream io("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/io");
    std::string key;
    long value = 0;
    while (io >> key >> value)
        if (key == "syscw:") return value;
    return -1;
}

static long statusKb(pid_t pid, const std::string& key) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    // For "VmRSS:   5120 kB" the rest after the key is "   5120 kB"; stol skips the blanks, stops
    // at the unit and gives 5120.
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
    return -1;
}

long residentKb(pid_t pid) { return statusKb(pid, "VmRSS:"); }
long peakResidentKb(pid_t pid) { return statusKb(pid, "VmHWM:"); }

double cpuSeconds(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    double total = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(tasks, error)) {
        double ns = 0;
        // The first field of schedstat is time spent on the CPU in nanoseconds: 1500000000 adds
        // 1.5. Only threads still listed are counted.
        if (std::ifstream(entry.path() / "schedstat") >> ns) total += ns * 1e-9;
    }
    return total;
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (long checks = 0;; ++checks) {
        // Checked before the deadline, so the condition is tried at least once even with a limit
        // of zero.
        if (condition()) return true;
        if (Clock::now() >= deadline) return false;
        // Most conditions hold within microseconds; the rest are looked at
        // every millisecond.
        if (checks < 1000)
            std::this_thread::yield();
        else
            poll(nullptr, 0, 1);
    }
}

void send(Process& p, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size() && p.in >= 0) {
        ssize_t n = ::write(p.in, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Any other error, such as EPIPE from a child that has gone, drops the rest without
            // telling the caller.
            return;
        }
        done += static_cast<size_t>(n);
    }
}

std::size_t sendWhatFits(Process& p, const std::string& bytes) {
    if (p.in < 0) return 0;
    const int flags = fcntl(p.in, F_GETFL);
    fcntl(p.in, F_SETFL, flags | O_NONBLOCK);
    size_t done = 0;
    // The program may still be reading: a pipe that is full now may take
    // more in a moment, so a refusal is believed only after a short look.
    for (int refusals = 0; done < bytes.size() && refusals < 50;) {
        ssize_t n = ::write(p.in, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            refusals = 0;
        } else if (n < 0 && errno == EAGAIN) {
            // Fifty refusals in a row, 2 ms apart, end the attempt after about 100 ms without
            // progress; any accepted byte starts the count again.
            ++refusals;
            poll(nullptr, 0, 2);
        } else if (!(n < 0 && errno == EINTR)) {
            break;
        }
    }
    // Back to the earlier mode, since send expects a write to wait for room.
    fcntl(p.in, F_SETFL, flags);
    return done;
}

void sendInPieces(Process& p, const std::string& bytes, std::size_t piece) {
    // Seven bytes with a piece of 3 go out as 3, 3 and 1. The piece must be above zero, or the
    // position never advances.
    for (std::size_t at = 0; at < bytes.size() && p.in >= 0; at += piece) {
        send(p, bytes.substr(at, piece));
        waitUntil([&] {
            int unread = 0;
            // FIONREAD gives the bytes still unread in the pipe. A failing ioctl ends the wait
            // too, and after waitUntil's default limit the next piece is sent regardless.
            return ioctl(p.in, FIONREAD, &unread) != 0 || unread == 0;
        });
    }
}

void closeInput(Process& p) {
    if (p.in >= 0) close(p.in);
    p.in = -1;
}

static void drainErr(Process& p) {
    char buf[4096];
    while (p.err >= 0) {
        ssize_t n = ::read(p.err, buf, sizeof buf);
        if (n > 0)
            p.errText.append(buf, static_cast<size_t>(n));
        else
            break;
    }
}

std::optional<std::string> readLine(Process& p, std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    for (;;) {
        // Buffered lines come first, so they are still returned after stdout has closed or the
        // timeout has run out.
        auto nl = p.outPending.find('\n');
        if (nl != std::string::npos) {
            std::string line = p.outPending.substr(0, nl);
            p.outPending.erase(0, nl + 1);
            if (!p.textOutput) recordLine(p.program, line);
            return line;
        }
        if (p.out < 0) return std::nullopt;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return std::nullopt;
        pollfd fds[2] = {{p.out, POLLIN, 0}, {p.err, POLLIN, 0}};
        int r = poll(fds, p.err >= 0 ? 2 : 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (p.err >= 0 && (fds[1].revents & (POLLIN | POLLHUP))) drainErr(p);
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            char buf[65536];
            ssize_t n = ::read(p.out, buf, sizeof buf);
            if (n > 0)
                p.outPending.append(buf, static_cast<size_t>(n));
            else if (n == 0) {
                // Only end of file closes our end. Text after the last line feed stays in
                // outPending, where run picks it up.
                close(p.out);
                p.out = -1;
            }
        }
    }
}

std::vector<std::string> readAll(Process& p, std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    std::vector<std::string> lines;
    for (;;) {
        // One deadline covers all the lines together; each readLine gets only what remains of it.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        auto line = readLine(p, left);
        if (!line) break;
        lines.push_back(*line);
    }
    return lines;
}

std::optional<int> wait(Process& p, std::chrono::milliseconds timeout) {
    // A child can be reaped only once, so later calls answer from the kept status.
    if (p.status) return p.status;
    auto deadline = Clock::now() + timeout;
    for (;;) {
        // Emptied on each round, because a child blocked on a full stderr pipe would never exit.
        drainErr(p);
        int st = 0;
        pid_t r = waitpid(p.pid, &st, WNOHANG);
        if (r == p.pid) {
            drainErr(p);
            // An exit with 3 gives 3; death by SIGKILL gives -9.
            p.status = WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
            return p.status;
        }
        if (Clock::now() >= deadline) return std::nullopt;
        usleep(2000);
    }
}

void stop(Process& p) {
    // The host goes first, so that a program started under it becomes ours to reap below.
    killHost(p);
    // The pid check matters: kill with -1 would signal every process we may signal.
    if (!p.status && p.pid > 0) {
        kill(p.pid, SIGKILL);
        wait(p, std::chrono::seconds(5));
    }
    drainErr(p);
    for (int* fd : {&p.in, &p.out, &p.err}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

RunResult run(const std::string& program, const ProcessOptions& options, std::chrono::milliseconds timeout) {
    Process p = start(program, options);
    closeInput(p);
    RunResult r;
    // The timeout applies to reading and again to waiting, so a hanging program can take about
    // twice as long.
    r.lines = readAll(p, timeout);
    for (auto& l : r.lines) r.stdoutText += l + "\n";
    // Adds an unterminated last line: for "a\nb" lines holds only "a", while stdoutText holds
    // both.
    r.stdoutText += p.outPending;
    r.status = wait(p, timeout);
    stop(p);
    r.stderrText = p.errText;
    return r;
}

}  // namespace decktest
