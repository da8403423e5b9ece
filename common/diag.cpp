// The diagnostics file: lines are made on the thread that notes them and
// queued; a writer thread of the log's own appends them to the file, all
// that is queued in one write, so that no caller ever waits on the disk and
// processes sharing the file do not cut into each other's lines. A line the
// file takes only in part (a full disk) is cut off again: each line is in
// the file whole or not at all.
#include "common/diag.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <system_error>
#include <thread>

#include "common/channel.h"
#include "common/cli.h"
#include "common/locks.h"

namespace deck {

namespace {

// A line waiting to be written, and the lines it stands for should it be
// lost: one, or for a "log-dropped" line the lines it tells of, which the
// next one then tells of again.
struct Queued {
    std::string text;  // with its line feed
    std::size_t counts = 1;
};

struct Log {
    Mutex lock;
    std::condition_variable_any changed;             // lines queued or written, or the log closing
    std::deque<Queued> queue DECK_GUARDED_BY(lock);  // whole lines
    std::deque<Queued> taken;                        // the lines being written: the writer's alone while `writing`
    std::size_t queuedBytes DECK_GUARDED_BY(lock) = 0;
    std::size_t dropped DECK_GUARDED_BY(lock) = 0;  // lines lost since the last "log-dropped"
    bool writing DECK_GUARDED_BY(lock) = false;     // the writer holds lines taken off the queue
    bool closing DECK_GUARDED_BY(lock) = false;
    std::string program DECK_GUARDED_BY(lock);
    long pid DECK_GUARDED_BY(lock) = 0;
    std::map<std::string, std::string> lastOf DECK_GUARDED_BY(lock);  // diagChange: each topic's last line, "at" aside
    std::thread writer;  // openLog and closeLog only, which one thread calls
};

// Never destroyed: the process may end while the writer is inside a write.
Log& theLog() {
    static Log* log = new Log;
    return *log;
}

// Whether a log is open: all that a program without --log ever reads here.
std::atomic<bool> active = false;

double wallClockMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The line's fields, "at" aside; details that cannot be written as JSON
// (text that is not UTF-8) are left out rather than the line.
Json fields(const Log& log, const char* event, Json details) DECK_REQUIRES(log.lock) {
    if (!details.is_object() || !compactText(details)) details = Json::object();
    details["event"] = event;
    details["pid"] = log.pid;
    details["program"] = log.program;
    return details;
}

void enqueue(Log& log, Json line) DECK_REQUIRES(log.lock) {
    const double at = wallClockMs();
    line["at"] = at;
    std::optional<std::string> text = compactText(line);
    if (!text) return;
    text->push_back('\n');
    if (log.queue.size() >= maxLogLines || log.queuedBytes + text->size() > maxLogBytes) {
        ++log.dropped;
        return;
    }
    if (log.dropped != 0) {
        // Said before the line that found room again, so that the file
        // tells where the gap is.
        Json gap = fields(log, "log-dropped", {{"lines", log.dropped}});
        gap["at"] = at;
        if (std::optional<std::string> note = compactText(gap)) {
            note->push_back('\n');
            log.queuedBytes += note->size();
            log.queue.push_back({std::move(*note), log.dropped});
        }
        log.dropped = 0;
    }
    log.queuedBytes += text->size();
    log.queue.push_back({std::move(*text)});
    log.changed.notify_all();
}

// Cuts the file back to `length` when nothing was appended after us:
// what a write left of a line it did not take whole goes again.
void cutBack(int fd, off_t end, off_t length) {
    struct stat file = {};
    if (::fstat(fd, &file) == 0 && S_ISREG(file.st_mode) && file.st_size == end) (void)!::ftruncate(fd, length);
}

// Appends `lines` in as few writes as it can, allocating nothing; the
// number of lines not in the file whole (what they stand for). A write
// that the file takes in part (a full disk) ends the batch there, the
// line it cut cut off again; a write it refuses (an I/O error, a reader of
// a FIFO that went) loses the rest.
std::size_t appendLines(int fd, const std::deque<Queued>& lines) {
    constexpr std::size_t perWrite = 64;
    auto lost = [&](std::size_t from) {
        std::size_t count = 0;
        for (std::size_t i = from; i < lines.size(); ++i) count += lines[i].counts;
        return count;
    };
    std::size_t next = 0;
    while (next < lines.size()) {
        iovec pieces[perWrite];
        std::size_t count = 0, bytes = 0;
        for (; count < perWrite && next + count < lines.size(); ++count) {
            const std::string& line = lines[next + count].text;
            pieces[count] = {const_cast<char*>(line.data()), line.size()};
            bytes += line.size();
        }
        ssize_t n = ::writev(fd, pieces, static_cast<int>(count));
        while (n < 0 && errno == EINTR) n = ::writev(fd, pieces, static_cast<int>(count));
        if (n < 0) return lost(next);
        if (static_cast<std::size_t>(n) == bytes) {
            next += count;
            continue;
        }
        // Whole lines before the cut stay; the one cut goes, and the rest.
        auto written = static_cast<std::size_t>(n);
        while (written >= lines[next].text.size()) written -= lines[next++].text.size();
        if (written > 0) {
            const off_t end = ::lseek(fd, 0, SEEK_CUR);
            if (end >= 0) cutBack(fd, end, end - static_cast<off_t>(written));
        }
        return lost(next);
    }
    return 0;
}

// The writer thread: waits for lines, writes all that are queued at once,
// outside the lock, and ends once the log closes with nothing left.
void writeLoop(Log& log, int fd) {
    log.lock.lock();
    for (;;) {
        while (log.queue.empty() && !log.closing) log.changed.wait(log.lock);
        if (log.queue.empty()) break;
        log.taken.swap(log.queue);
        log.queuedBytes = 0;
        log.writing = true;
        log.lock.unlock();
        const std::size_t lost = appendLines(fd, log.taken);
        log.taken.clear();
        log.lock.lock();
        log.writing = false;
        log.dropped += lost;
        log.changed.notify_all();
    }
    log.lock.unlock();
    ::close(fd);
}

// Whether `fd` is the same file as standard output or standard error: the
// log never goes into the host's stream of lines, nor on standard error,
// which stays empty.
bool isStandardOutput(int fd) {
    struct stat log = {};
    if (::fstat(fd, &log) != 0) return false;
    for (int standard : {1, 2}) {
        struct stat out = {};
        if (::fstat(standard, &out) == 0 && out.st_dev == log.st_dev && out.st_ino == log.st_ino) return true;
    }
    return false;
}

}  // namespace

bool openLog(const std::string& path, const std::string& program) {
    closeLog();
    // Not waiting to open: a FIFO that nobody reads is a file that cannot
    // be opened, not one that holds the start. The writes wait, on the
    // writer's thread.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) return false;
    if (isStandardOutput(fd)) {
        ::close(fd);
        return false;
    }
    if (const int flags = ::fcntl(fd, F_GETFL); flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    Log& log = theLog();
    {
        Lock<Mutex> hold(log.lock);
        log.program = program;
        log.pid = static_cast<long>(::getpid());
    }
    try {
        log.writer = std::thread(writeLoop, std::ref(log), fd);
    } catch (const std::system_error&) {
        ::close(fd);
        return false;
    }
    active = true;
    diag("started", buildInfo());
    return true;
}

bool logging() { return active; }

void diag(const char* event, Json details) {
    if (!active) return;
    Log& log = theLog();
    Lock<Mutex> hold(log.lock);
    try {
        enqueue(log, fields(log, event, std::move(details)));
    } catch (const std::bad_alloc&) {
        ++log.dropped;  // no memory to make the line: counted as one that found no room
    }
}

void diagChange(const char* topic, const char* event, Json details) {
    if (!active) return;
    Log& log = theLog();
    Lock<Mutex> hold(log.lock);
    try {
        Json line = fields(log, event, std::move(details));
        std::optional<std::string> text = compactText(line);
        if (!text) return;
        std::string& last = log.lastOf[topic];
        if (last == *text) return;
        last = std::move(*text);
        enqueue(log, std::move(line));
    } catch (const std::bad_alloc&) {
        ++log.dropped;
    }
}

void endForHostGone() {
    // As a state of its own topic: a second path that notices the death
    // while the first is ending writes nothing more.
    diagChange("host", "host-gone");
    endProcess();
}

bool drainLog(std::chrono::milliseconds limit) {
    if (!active) return true;
    Log& log = theLog();
    const auto until = std::chrono::steady_clock::now() + limit;
    Lock<Mutex> hold(log.lock);
    while (!log.queue.empty() || log.writing)
        if (log.changed.wait_until(log.lock, until) == std::cv_status::timeout) break;
    return log.queue.empty() && !log.writing;
}

void closeLog() {
    Log& log = theLog();
    if (!log.writer.joinable()) return;
    {
        Lock<Mutex> hold(log.lock);
        active = false;
        log.closing = true;
        log.changed.notify_all();
    }
    log.writer.join();
    Lock<Mutex> hold(log.lock);
    log.closing = false;
    log.dropped = 0;
    log.lastOf.clear();
}

}  // namespace deck
