#include "common/channel.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <poll.h>
#include <thread>
#include <type_traits>
#include <unistd.h>

#include "platform/process.h"

namespace deck {

// The canonical form relies on the library writing every object in ascending
// key order, which it does because its object type is an ordered std::map.
// Should the object type ever keep insertion order instead, this stops the
// build rather than letting canonicalText silently lose its sorting.
static_assert(std::is_same_v<Json::object_t,
                             std::map<std::string, Json, Json::object_comparator_t,
                                      Json::object_t::allocator_type>>,
              "canonicalText needs an object type that keeps its keys sorted");

namespace {

// Whether the main thread is inside a write to standard output. While the
// host reads nothing, that write never returns, and the main thread's own
// check for a host that has gone never runs; the line reader looks instead.
std::atomic<bool> writingStdout = false;

// How often the line reader looks for that, in milliseconds.
constexpr int stuckWriterLook = 500;

// Everything in the value can be written as JSON: no non-finite number, no
// value of a kind that JSON has no text for. Text is checked when written.
bool writable(const Json& value) {
    switch (value.type()) {
    case Json::value_t::number_float:
        return std::isfinite(value.get_ref<const Json::number_float_t&>());
    case Json::value_t::array:
        for (const auto& item : value.get_ref<const Json::array_t&>())
            if (!writable(item)) return false;
        return true;
    case Json::value_t::object:
        for (const auto& [key, item] : value.get_ref<const Json::object_t&>())
            if (!writable(item)) return false;
        return true;
    case Json::value_t::discarded:
    case Json::value_t::binary:
        return false;
    default:
        return true;
    }
}

// The one serialisation both forms share: no indentation (one line, no
// spaces), UTF-8 as is, and a throw on invalid UTF-8 in any text or key.
std::optional<std::string> writeText(const Json& message) {
    if (!message.is_object() && !message.is_array()) return std::nullopt;
    if (!writable(message)) return std::nullopt;
    try {
        return message.dump(-1, ' ', false, Json::error_handler_t::strict);
    } catch (...) {
        return std::nullopt;
    }
}

void writeLineToStdout(const std::string& line) {
    // One write of the text and its line feed, so that the line-buffered
    // stream hands the whole line on in as few pieces as it can.
    std::string out;
    out.reserve(line.size() + 1);
    out.append(line);
    out.push_back('\n');
    writingStdout = true;
    std::fwrite(out.data(), 1, out.size(), stdout);
    writingStdout = false;
}

}  // namespace

std::function<void(const std::string& line)> lineSink = writeLineToStdout;

void prepareStdout() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // A host that closes its end of our stdout must not kill us; writes that
    // fail are simply not noticed.
    std::signal(SIGPIPE, SIG_IGN);
}

std::optional<std::string> compactText(const Json& message) { return writeText(message); }

std::optional<std::string> canonicalText(const Json& message) {
    // Objects are written in key order (see the static_assert above), so the
    // compact form already is the canonical one.
    return writeText(message);
}

void emit(const Json& message) {
    if (auto text = compactText(message)) lineSink(*text);
}

std::vector<std::string> cutLines(std::string& pending, std::string_view bytes) {
    std::vector<std::string> lines;
    // What was pending holds no line feed, so only the new bytes need a scan.
    std::size_t scan = pending.size();
    pending.append(bytes);
    std::size_t start = 0;
    const char* base = pending.data();
    while (scan < pending.size()) {
        const void* hit = std::memchr(base + scan, '\n', pending.size() - scan);
        if (hit == nullptr) break;
        std::size_t lf = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
        lines.emplace_back(base + start, lf - start);
        start = lf + 1;
        scan = start;
    }
    // One erase per call keeps a read of many lines linear.
    pending.erase(0, start);
    return lines;
}

void startLineReader(std::string& pending, std::function<void(std::string line)> perLine) {
    startLineReader(pending, std::move(perLine), [] { sys::exitProcess(0); });
}

void startLineReader(std::string& pending, std::function<void(std::string line)> perLine,
                     std::function<void()> atEnd) {
    const std::int32_t parentAtStart = sys::parentProcessId();
    std::thread([&pending, perLine = std::move(perLine), atEnd = std::move(atEnd), parentAtStart] {
        char buffer[65536];
        auto lastLook = std::chrono::steady_clock::now();
        for (;;) {
            // A host that died while something else holds both our pipes
            // leaves the main thread stuck in its write for good: end the
            // process for it, as its own parent check would.
            pollfd in = {0, POLLIN, 0};
            int ready = ::poll(&in, 1, stuckWriterLook);
            if (auto now = std::chrono::steady_clock::now();
                now - lastLook >= std::chrono::milliseconds(stuckWriterLook)) {
                lastLook = now;
                if (writingStdout && sys::parentHasGone(parentAtStart)) sys::exitProcess(0);
            }
            if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
            ssize_t n = ::read(0, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            // The end of input, and any other read error, which we cannot
            // recover from: by default the process ends at once, whatever
            // the main thread is doing. An unfinished last line is dropped.
            if (n <= 0) {
                atEnd();
                return;
            }
            for (auto& line : cutLines(pending, std::string_view(buffer, static_cast<std::size_t>(n))))
                perLine(std::move(line));
        }
    }).detach();
}

}  // namespace deck
