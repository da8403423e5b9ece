#include "tests/support/process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace decktest {

using Clock = std::chrono::steady_clock;

std::string binary(const std::string& name) { return std::string(DECK_BIN_DIR) + "/" + name; }
std::string sourcePath(const std::string& relative) { return std::string(DECK_SOURCE_DIR) + "/" + relative; }

Process start(const std::string& program, const ProcessOptions& options) {
    ::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) return {};
    pid_t pid = fork();
    if (pid == 0) {
        if (options.ownProcessGroup) setpgid(0, 0);
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        if (options.world) setenv("DECKSIM_WORLD", options.world->c_str(), 1);
        else unsetenv("DECKSIM_WORLD");
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (auto& a : options.args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    Process p;
    p.pid = pid;
    p.in = in[1];
    p.out = out[0];
    p.err = err[0];
    fcntl(p.out, F_SETFL, O_NONBLOCK);
    fcntl(p.err, F_SETFL, O_NONBLOCK);
    return p;
}

void send(Process& p, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size() && p.in >= 0) {
        ssize_t n = ::write(p.in, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        done += static_cast<size_t>(n);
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
        if (n > 0) p.errText.append(buf, static_cast<size_t>(n));
        else break;
    }
}

std::optional<std::string> readLine(Process& p, std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    for (;;) {
        auto nl = p.outPending.find('\n');
        if (nl != std::string::npos) {
            std::string line = p.outPending.substr(0, nl);
            p.outPending.erase(0, nl + 1);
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
            if (n > 0) p.outPending.append(buf, static_cast<size_t>(n));
            else if (n == 0) {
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
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        auto line = readLine(p, left);
        if (!line) break;
        lines.push_back(*line);
    }
    return lines;
}

std::optional<int> wait(Process& p, std::chrono::milliseconds timeout) {
    if (p.status) return p.status;
    auto deadline = Clock::now() + timeout;
    for (;;) {
        drainErr(p);
        int st = 0;
        pid_t r = waitpid(p.pid, &st, WNOHANG);
        if (r == p.pid) {
            drainErr(p);
            p.status = WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
            return p.status;
        }
        if (Clock::now() >= deadline) return std::nullopt;
        usleep(2000);
    }
}

void stop(Process& p) {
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
    r.lines = readAll(p, timeout);
    for (auto& l : r.lines) r.stdoutText += l + "\n";
    r.stdoutText += p.outPending;
    r.status = wait(p, timeout);
    stop(p);
    r.stderrText = p.errText;
    return r;
}

}  // namespace decktest
