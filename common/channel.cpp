#include "common/channel.h"
#include "common/json.h"

#include <fcntl.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <map>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <type_traits>

#include "common/diag.h"
#include "common/locks.h"
#include "platform/process.h"
#include "platform/runloop.h"

namespace deck {

// The canonical form relies on the library writing every object in ascending
// key order, which it does because its object type is an ordered std::map.
// Should the object type ever keep insertion order instead, this stops the
// build rather than letting canonicalText silently lose its sorting.
static_assert(std::is_same_v<Json::object_t,
                             std::map<std::string, Json, Json::object_comparator_t, Json::object_t::allocator_type>>,
              "canonicalText needs an object type that keeps its keys sorted");

namespace {

// How often the line reader looks for a host that has gone, in milliseconds,
// where the platform cannot tell it of the host's death.
constexpr int parentLookMs = 500;

// Held by the main thread while it writes a line; the process ends only
// once the line being written is whole (or writeGraceMs has passed).
TimedMutex writeLock;
// Set once the process is ending: no new line is started.
std::atomic<bool> ending = false;

// What waits on the main queue, counted by queueLine.
std::atomic<std::size_t> linesQueued = 0;
std::atomic<std::size_t> bytesQueued = 0;
// The line reader sleeps while the queue is full; a task that makes room
// wakes it through this pipe.
int wakeRead = -1, wakeWrite = -1;
std::atomic<bool> readerWaiting = false;

// A line this long leaves memory behind that the allocator may keep for
// itself (glibc raises its thresholds after big blocks); it is handed back
// to the system once the line is done with.
constexpr std::size_t longLine = std::size_t{1} << 20;

void giveBackMemory() {
#ifdef __GLIBC__
    ::malloc_trim(0);
#endif
}

// Buffers of a long line's size are mapped each on their own, and so go
// back to the system when freed: glibc otherwise raises its threshold to
// the size of the first one freed, and keeps later ones in its heap, where
// a long line's memory outlives it.
void mapLongBuffersApart() {
#ifdef __GLIBC__
    ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(longLine));
#endif
}

// The line reader's loop, on a thread of its own (std::system_error when
// none can be made).
void readOnThread(PendingInput& pending, std::function<void(std::string line)> perLine, std::function<void()> atEnd,
                  std::int32_t parentAtStart);

// Set by SIGTERM, SIGINT or SIGHUP: the reader ends as at the end of input.
std::atomic<bool> stopSignalled = false;
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void onStopSignal(int) {
    const int saved = errno;
    stopSignalled = true;
    if (wakeWrite >= 0) {
        char byte = 0;
        (void)!::write(wakeWrite, &byte, 1);
    }
    errno = saved;
}

// A host (or a user at a terminal) that asks us to stop gets what closing
// our input gives: the same end, status 0, lines whole, from the reader.
void catchStopSignals() {
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

// The bytes of the unfinished line the reader holds (PendingInput), which
// count with the queue's: while a long line is handled, the next one is not
// read, so that the two are never held at once beside what the first makes.
std::atomic<std::size_t> bytesPending = 0;

// Full: as many lines as it may hold, or lines waiting and with the line
// being read as many bytes (one line alone may be as long as its own bound).
bool queueFull() {
    return linesQueued >= maxQueuedLines || (linesQueued > 0 && bytesQueued + bytesPending >= maxQueuedBytes);
}

// A reader that waits for room is woken once the queue is down to half its
// lines (and below its bytes): it then reads much at once, rather than a
// line at each one answered.
bool roomToRead() {
    return linesQueued <= maxQueuedLines / 2 && (linesQueued == 0 || bytesQueued + bytesPending < maxQueuedBytes);
}

// Everything in the value can be written as JSON: no non-finite number, no
// value of a kind that JSON has no text for. Text is checked when written.
bool writable(const Json& value) {
    switch (value.type()) {
    case Json::value_t::number_float: return std::isfinite(value.get_ref<const Json::number_float_t&>());
    case Json::value_t::array:
        for (const auto& item : value.get_ref<const Json::array_t&>())
            if (!writable(item)) return false;
        return true;
    case Json::value_t::object:
        for (const auto& [key, item] : value.get_ref<const Json::object_t&>())
            if (!writable(item)) return false;
        return true;
    case Json::value_t::discarded:
    case Json::value_t::binary: return false;
    default: return true;
    }
}

// The one serialisation both forms share: no indentation (one line, no
// spaces), UTF-8 as is, and a throw on invalid UTF-8 in any text or key.
// Running out of memory is passed on when `memoryThrows`, else taken for a
// message that cannot be written.
std::optional<std::string> writeText(const Json& message, bool memoryThrows = false) {
    if (!message.is_object() && !message.is_array()) return std::nullopt;
    if (!writable(message)) return std::nullopt;
    try {
        return message.dump(-1, ' ', false, Json::error_handler_t::strict);
    } catch (const std::bad_alloc&) {
        if (memoryThrows) throw;
        return std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

// Writes all of the pieces, in order. A stdout in non-blocking mode
// (inherited so from the host) refuses what its pipe cannot take at once; we
// wait until it can take more rather than drop the rest. Any other failure
// (the host closed its end) loses the line, unnoticed. Nothing is allocated,
// so that a line can still be written when memory has run out.
void writeAll(iovec* pieces, int count) DECK_REQUIRES(writeLock) {
    while (count > 0) {
        ssize_t n = ::writev(1, pieces, count);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd out = {1, POLLOUT, 0};
            ::poll(&out, 1, -1);
            continue;
        }
        if (n <= 0) return;
        auto written = static_cast<std::size_t>(n);
        while (count > 0 && written >= pieces->iov_len) {
            written -= pieces->iov_len;
            ++pieces;
            --count;
        }
        if (count > 0) {
            pieces->iov_base = static_cast<char*>(pieces->iov_base) + written;
            pieces->iov_len -= written;
        }
    }
}

// Writes the pieces under the writer's lock. The process is ending
// (another thread holds the lock and is about to exit): start no new line,
// and end here, so that what the platform does at the end on the main
// thread (the simulated desktop's dump) is done.
void writeLocked(iovec* pieces, int count) {
    for (;;) {
        if (writeLock.tryLockFor(std::chrono::milliseconds(20))) break;
        if (ending) sys::exitProcess(0);
    }
    if (ending) {
        writeLock.unlock();
        sys::exitProcess(0);
    }
    writeAll(pieces, count);
    writeLock.unlock();
}

void writeLineToStdout(const std::string& line) {
    // The text and its line feed in one call, so that the line reaches the
    // host in as few pieces as it can, without a copy of a long line.
    char lineFeed = '\n';
    iovec pieces[2] = {{const_cast<char*>(line.data()), line.size()}, {&lineFeed, 1}};
    writeLocked(pieces, 2);
}

// A batch's lines, each with its line feed, in one call (as many as one
// call takes).
void writeLinesToStdout(const std::vector<std::string>& lines) {
    constexpr std::size_t perCall = 256;  // pieces: a line and its line feed each, well inside IOV_MAX
    char lineFeed = '\n';
    iovec pieces[2 * perCall];
    for (std::size_t first = 0; first < lines.size(); first += perCall) {
        int count = 0;
        for (std::size_t i = first; i < lines.size() && i < first + perCall; ++i) {
            pieces[count++] = {const_cast<char*>(lines[i].data()), lines[i].size()};
            pieces[count++] = {&lineFeed, 1};
        }
        writeLocked(pieces, count);
    }
}

// The lines of this thread's open batch (depth 0: none open).
thread_local int batchDepth = 0;
thread_local std::vector<std::string> batchLines;

void sendLine(const std::string& line) {
    if (batchDepth > 0)
        batchLines.push_back(line);
    else
        lineSink(line);
}

// A task of queueLine has run (or failed): its line no longer counts, and a
// reader waiting for room may go on.
void lineDone(std::size_t bytes) {
    linesQueued -= 1;
    bytesQueued -= bytes;
    if (roomToRead() && readerWaiting.exchange(false) && wakeWrite >= 0) {
        char byte = 0;
        (void)!::write(wakeWrite, &byte, 1);
    }
}

}  // namespace

std::function<void(const std::string& line)> lineSink = writeLineToStdout;

void openStandardStreams() {
    // A host may start us with any of them closed. The first descriptor we
    // open would then take its number: the reader's wake-up pipe read as our
    // input, a file written as our output. Each closed one is held by
    // /dev/null instead, so a closed stdin reads as the end of input and a
    // closed stdout or stderr swallows what goes there.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        // open() takes the lowest free number, which is this one; if it
        // could not open even that, nothing better is left to do.
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

void prepareStdout() {
    openStandardStreams();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // A host that closes its end of our stdout must not kill us; writes that
    // fail are simply not noticed.
    std::signal(SIGPIPE, SIG_IGN);
}

std::optional<std::string> compactText(const Json& message) { return writeText(message); }

std::optional<std::string> compactTextOrNoMemory(const Json& message) { return writeText(message, true); }

std::optional<std::string> canonicalText(const Json& message) {
    // Objects are written in key order (see the static_assert above), so the
    // compact form already is the canonical one.
    return writeText(message);
}

void emit(const Json& message) {
    if (auto text = compactText(message)) sendLine(*text);
}

void emitText(const std::string& compact) { sendLine(compact); }

LineBatch::LineBatch() { ++batchDepth; }

LineBatch::~LineBatch() {
    if (--batchDepth > 0 || batchLines.empty()) return;
    std::vector<std::string> lines;
    lines.swap(batchLines);
    auto* stdoutWriter = lineSink.target<void (*)(const std::string&)>();
    if (stdoutWriter && *stdoutWriter == writeLineToStdout) {
        writeLinesToStdout(lines);
        return;
    }
    for (const std::string& line : lines) lineSink(line);
}

void emitPieces(std::initializer_list<std::string_view> pieces) {
    constexpr std::size_t most = 8;
    using Writer = void (*)(const std::string&);
    const Writer* writer = lineSink.target<Writer>();
    if (batchDepth == 0 && writer && *writer == writeLineToStdout && pieces.size() <= most) {
        char lineFeed = '\n';
        iovec vector[most + 1];
        int count = 0;
        for (std::string_view piece : pieces) vector[count++] = {const_cast<char*>(piece.data()), piece.size()};
        vector[count++] = {&lineFeed, 1};
        return writeLocked(vector, count);
    }
    // A batch, or a test's sink, takes the line whole.
    std::string line;
    for (std::string_view piece : pieces) line.append(piece);
    sendLine(line);
}

void PendingInput::clear() {
    std::string().swap(bytes);
    overlong = false;
}

// A line dropped for its length, in the diagnostics: said once per line.
static void droppedTooLong() { diag("line-dropped", {{"why", "too-long"}}); }

std::vector<std::string> cutLines(PendingInput& pending, std::string_view bytes, std::size_t maxLine) {
    std::vector<std::string> lines;
    // The rest of a line that passed the bound goes, up to its line feed.
    if (pending.overlong) {
        std::size_t lf = bytes.find('\n');
        if (lf == std::string_view::npos) return lines;
        pending.overlong = false;
        bytes.remove_prefix(lf + 1);
    }
    std::string& held = pending.bytes;
    // What was pending holds no line feed, so only the new bytes need a scan;
    // the lines wholly inside them are taken from them, not copied into
    // `held` first.
    const std::size_t firstLf = bytes.find('\n');
    if (firstLf == std::string_view::npos) {
        if (held.size() + bytes.size() > maxLine) {
            droppedTooLong();
            pending.clear();
            pending.overlong = true;
        } else {
            held.append(bytes);
        }
        return lines;
    }
    if (held.size() + firstLf <= maxLine) {
        held.append(bytes.substr(0, firstLf));
        lines.push_back(std::move(held));
    } else {
        droppedTooLong();
    }
    held.clear();
    std::size_t start = firstLf + 1;
    while (start <= bytes.size()) {
        std::size_t lf = bytes.find('\n', start);
        if (lf == std::string_view::npos) break;
        if (lf - start <= maxLine)
            lines.emplace_back(bytes.substr(start, lf - start));
        else
            droppedTooLong();
        start = lf + 1;
    }
    std::string_view rest = bytes.substr(start);
    if (rest.size() > maxLine) {
        droppedTooLong();
        pending.clear();
        pending.overlong = true;
    } else {
        // A long line gone, its buffer goes with it.
        if (held.capacity() > longLine) std::string().swap(held);
        held.assign(rest);
    }
    return lines;
}

void queueLine(std::size_t bytes, std::function<void()> task) {
    linesQueued += 1;
    bytesQueued += bytes;
    sys::mainQueueAsync([bytes, task = std::move(task)]() mutable {
        struct Done {
            std::size_t bytes;
            // What a long line took is given back before the reader may read
            // the next, so that the two are not held at once.
            ~Done() {
                if (bytes >= longLine) giveBackMemory();
                lineDone(bytes);
            }
        } done{bytes};
        // Gone (with the request it holds) before the memory is given back.
        std::function<void()> run;
        run.swap(task);
        run();
    });
}

void lineRefused(std::size_t bytes) {
    if (bytes >= longLine) giveBackMemory();
}

std::size_t queuedLines() { return linesQueued; }
std::size_t queuedBytes() { return bytesQueued; }

void endProcess() {
    drainLog();
    ending = true;
    // The main thread may be inside a write: let it finish the line, for a
    // short while. A host that reads nothing gets the fragment; nothing
    // else can be done for it.
    const bool whole = writeLock.tryLockFor(std::chrono::milliseconds(writeGraceMs));
    // Only where the end is simulated (in-process tests) does the exit
    // return, by throwing: the channel is then as it was.
    struct Simulated {
        bool held;
        // Left unanalysed: the lock is held only on the path that ends the
        // process, and let go here only when that path has thrown instead.
        ~Simulated() DECK_NO_THREAD_SAFETY_ANALYSIS {
            ending = false;
            if (held) writeLock.unlock();
        }
    } simulated{whole};
    sys::exitProcess(0);
}

void endOnQuit() {
    sys::enableSuddenTermination();
    sys::onWillTerminate([] {
        diag("quit");
        endProcess();
    });
}

void startLineReader(PendingInput& pending, std::function<void(std::string line)> perLine) {
    startLineReader(pending, std::move(perLine), [] { endProcess(); });
}

void startLineReader(PendingInput& pending, std::function<void(std::string line)> perLine,
                     std::function<void()> atEnd) {
    const std::int32_t parentAtStart = sys::parentProcessId();
    if (wakeRead < 0) {
        int fds[2];
        if (::pipe(fds) == 0) {
            for (int fd : fds) {
                ::fcntl(fd, F_SETFD, FD_CLOEXEC);
                ::fcntl(fd, F_SETFL, O_NONBLOCK);
            }
            wakeRead = fds[0];
            wakeWrite = fds[1];
        }
    }
    catchStopSignals();
    mapLongBuffersApart();
    try {
        readOnThread(pending, std::move(perLine), std::move(atEnd), parentAtStart);
    } catch (const std::system_error&) {
        // No thread can be made (a process limit, no address space left):
        // nothing could ever be read, so the process ends as at the end of
        // input, before it has read or written anything.
        endProcess();
    }
}

namespace {

// The lines that `bytes` complete, each to `perLine`. A line that memory
// runs out on before it is held whole is lost, with those of the same read
// after it, and the rest of the line then pending: no line is ever handed
// on with a part missing.
void readLines(PendingInput& pending, std::string_view bytes, const std::function<void(std::string line)>& perLine) {
    std::vector<std::string> lines;
    try {
        lines = cutLines(pending, bytes);
    } catch (const std::bad_alloc&) {
        pending.clear();
        pending.overlong = true;
    }
    bytesPending = pending.bytes.size();
    for (auto& line : lines) {
        try {
            perLine(std::move(line));
        } catch (const std::bad_alloc&) {
            // the step could not hold it: dropped
        }
    }
}

// What the host wrote before it closed its end of a pipe: read to the end
// now, the queue's bound aside (no more can come, and no more than the
// pipe holds is left).
void readToTheEnd(PendingInput& pending, std::vector<char>& buffer,
                  const std::function<void(std::string line)>& perLine) {
    for (;;) {
        const ssize_t n = ::read(0, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        readLines(pending, std::string_view(buffer.data(), static_cast<std::size_t>(n)), perLine);
    }
}

// The line reader's loop, until the end of input or a stop signal.
void readUntilTheEnd(PendingInput& pending, std::vector<char>& buffer,
                     const std::function<void(std::string line)>& perLine, std::int32_t parentAtStart) {
    // The host that died while something else holds our stdin open:
    // no end of input comes, and the main thread may be busy for long
    // (a script, a slow application, a write to a full pipe). Its death
    // wakes the reader where the platform can watch it; otherwise the
    // reader looks every parentLookMs.
    const int parentGone = sys::watchParent(parentAtStart);
    if (sys::parentHasGone(parentAtStart)) endForHostGone();  // before the watch began
    auto lastLook = std::chrono::steady_clock::now();
    bool unreadWhileFull = false;  // bytes wait in stdin while the queue is full
    for (;;) {
        if (stopSignalled) return;
        // While the queue is full nothing is read, so that the host's
        // writes wait in the pipe; the end of input still shows, as a
        // hang-up.
        const bool full = queueFull();
        readerWaiting = full;
        if (full && roomToRead()) continue;  // room made just now
        if (!full) unreadWhileFull = false;
        // While full, stdin is watched for its end only. A hang-up is
        // not reported for every closed pipe (macOS may report it only
        // as readable), so readability is asked for too, until bytes are
        // seen waiting: those are left in the pipe (that is what holds
        // the host back), and only a hang-up is watched for then.
        const short watch = !full ? POLLIN : unreadWhileFull ? short{0} : POLLIN;
        // (poll passes over the entries of descriptors that are -1.)
        pollfd fds[3] = {{0, watch, 0}, {wakeRead, POLLIN, 0}, {parentGone, POLLIN, 0}};
        const auto now = std::chrono::steady_clock::now();
        const int sinceLook = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(now - lastLook).count());
        int ready = ::poll(fds, 3, parentGone >= 0 ? -1 : std::max(0, parentLookMs - sinceLook));
        if (ready > 0 && fds[2].revents != 0) endForHostGone();
        if (parentGone < 0 && std::chrono::steady_clock::now() - lastLook >= std::chrono::milliseconds(parentLookMs)) {
            lastLook = std::chrono::steady_clock::now();
            if (sys::parentHasGone(parentAtStart)) endForHostGone();
        }
        if (ready < 0 && errno == EINTR) continue;
        if (ready > 0 && (fds[1].revents & POLLIN)) {
            char drain[64];
            while (::read(wakeRead, drain, sizeof drain) > 0) {
            }
        }
        if (ready <= 0) continue;
        if (full) {
            // The host has closed its end: what it wrote before is read
            // all the same, so that every line it sent reaches the program.
            if (fds[0].revents & POLLHUP) return readToTheEnd(pending, buffer, perLine);
            if (fds[0].revents & (POLLERR | POLLNVAL)) return;
            if (fds[0].revents & POLLIN) {
                // Readable with nothing to read is the end of input.
                int unread = 0;
                if (::ioctl(0, FIONREAD, &unread) != 0 || unread <= 0) return;
                unreadWhileFull = true;
            }
            continue;
        }
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) continue;
        ssize_t n = ::read(0, buffer.data(), buffer.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // The end of input, and any other read error, which we cannot
        // recover from. An unfinished last line is dropped.
        if (n <= 0) return;
        readLines(pending, std::string_view(buffer.data(), static_cast<std::size_t>(n)), perLine);
    }
}

void readOnThread(PendingInput& pending, std::function<void(std::string line)> perLine, std::function<void()> atEnd,
                  std::int32_t parentAtStart) {
    std::thread([&pending, perLine = std::move(perLine), atEnd = std::move(atEnd), parentAtStart] {
        // Memory that runs out in the reader's own work (not in a line's,
        // which readLines answers for) ends the input as its end does: a
        // reader that cannot hold what it reads cannot go on.
        try {
            std::vector<char> buffer(65536);
            readUntilTheEnd(pending, buffer, perLine, parentAtStart);
        } catch (const std::bad_alloc&) {
        }
        readerWaiting = false;
        if (logging()) diag("input-ended", {{"why", stopSignalled ? "signal" : "end-of-input"}});
        atEnd();
    }).detach();
}

}  // namespace

}  // namespace deck
