// The request service: start-up, the per-line step, and `run` with its three
// reply shapes.
#include <algorithm>
#include <chrono>
#include <exception>
#include <new>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "common/channel.h"
#include "common/cli.h"
#include "common/diag.h"
#include "common/json.h"
#include "common/text.h"
#include "deckscript/deckscript.h"
#include "deckscript/state.h"
#include "platform/process.h"

namespace deckscript {

namespace {

constexpr int activationPolicyProhibited = 2;
constexpr double watchdogInterval = 2.0;
constexpr std::int64_t compileFailure = -2741;
// What a run that could not be carried out at all answers, as the
// platform's "Out of memory." error would.
constexpr std::int64_t outOfMemory = -108;
constexpr const char* memoryCode = "out-of-memory";

const char* const usage = "usage: deckscript [--log FILE] [--version] [--help]";

const char* const helpText =
    "usage: deckscript [--log FILE] [--version] [--help]\n"
    "Runs the AppleScript of each JSON request line on standard input and writes\n"
    "one JSON reply line for it, until standard input ends.\n"
    "  --log FILE  append diagnostics to FILE: requests that get no reply, and\n"
    "              why (JSON lines)\n"
    "  --version   write one line naming the build and exit\n"
    "  --help      write this text and exit\n"
    "See docs/protocol.md for the requests and replies.\n";

// The failure codes, stable beside the texts.
constexpr const char* compileCode = "compile-error";
constexpr const char* runCode = "run-error";
constexpr const char* unknownCode = "unknown-error";
constexpr const char* tooLongCode = "result-too-long";

// The out of memory answer around the id's text: the same for every
// request, so nothing is made for it before a run, and writing it needs no
// memory.
constexpr std::string_view memoryHead =
    R"j({"code":"out-of-memory","error":"execution error: Out of memory. (-108)","id":)j";
constexpr std::string_view memoryTail = R"j(,"number":-108,"ok":false})j";

// What a request is answered, its id aside: a failure (code, message,
// number) or the outcome of a script that ran.
struct Answer {
    const char* code = nullptr;  // null: the script ran
    std::string message;
    std::int64_t number = 0;
    sys::ScriptOutcome outcome;
};

Answer failure(const char* code, std::string message, std::int64_t number) {
    return {code, std::move(message), number, {}};
}

// The error number when it is an integer, else 0; the message when it is
// text, else "unknown error". A dictionary with neither is the unknown error.
Answer failure(const sys::Dictionary& error) {
    std::int64_t number = 0;
    std::optional<std::string> message;
    if (auto n = error.find(sys::kScriptErrorNumber); n != error.end() && n->second.integer())
        number = *n->second.integer();
    if (auto m = error.find(sys::kScriptErrorMessage); m != error.end() && m->second.text())
        message = *m->second.text();
    const char* code = number == outOfMemory ? memoryCode : (message || number != 0) ? runCode : unknownCode;
    return failure(code, message.value_or("unknown error"), number);
}

// What a result is, by its descriptor's type: text, number, boolean, list,
// record, none (a script that returns nothing) or other (a date, a file, a
// reference: its text form, if any, is in "result").
const char* resultKind(std::uint32_t type) {
    using sys::typeCode;
    for (std::string_view code : {"utxt", "TEXT", "utf8", "STXT", "itxt"})
        if (type == typeCode(code)) return "text";
    for (std::string_view code : {"long", "shor", "comp", "doub", "sing", "exte", "magn", "ldbl", "ucom", "uint"})
        if (type == typeCode(code)) return "number";
    if (type == typeCode("true") || type == typeCode("fals") || type == typeCode("bool")) return "boolean";
    if (type == typeCode("list")) return "list";
    if (type == typeCode("reco")) return "record";
    if (type == typeCode("null")) return "none";
    return "other";
}

// Finds or compiles the script and runs it.
Answer outcomeOf(const std::string& source) {
    bool kept = false;
    sys::Script script = scriptFor(source, &kept);
    if (!script) return failure(compileCode, "the script did not compile", compileFailure);
    const std::size_t bytesBefore = entryBytes(source, script);
    // While a script runs the process is not napped: a script waits on other
    // applications, and its delays and time-outs would stretch.
    static const std::string why = "running a script for the host";
    const sys::Activity running = sys::beginActivity(why);
    Answer answer;
    answer.outcome = sys::scriptExecute(script);
    sys::endActivity(running);
    const std::size_t bytesAfter = entryBytes(source, script);
    script = nullptr;  // an entry the cache now lets go goes at once
    if (kept) afterRun(bytesBefore, bytesAfter);
    // No descriptor is a failed run even when the platform left the error
    // dictionary out: it is answered as one with nothing in it.
    if (answer.outcome.error || !answer.outcome.hasDescriptor)
        return failure(answer.outcome.error.value_or(sys::Dictionary{}));
    return answer;
}

// What a request asks: a script run (no "request", or "script"), the build
// ("version"), or nothing known (no reply, as for any unusable request).
enum class Kind { script, version, unknown };

Kind askedFor(const Json& request) {
    auto kind = request.find("request");
    if (kind == request.end()) return Kind::script;
    if (*kind == "script") return Kind::script;
    if (*kind == "version") return Kind::version;
    return Kind::unknown;
}

// A request with an id that gets no reply, in the diagnostics: the id
// as well, when it is short enough to be worth a line.
void refused(const char* why, const Json& id) {
    if (!deck::logging()) return;
    Json details = {{"why", why}};
    if (std::optional<std::string> text = deck::compactText(Json::array({id})); text && text->size() <= 258)
        details["id"] = id;
    deck::diag("request-refused", std::move(details));
}

// The bytes a text takes in a line, quotes and escapes included, as
// deck::writeString writes it.
std::size_t writtenLength(std::string_view text) {
    std::size_t bytes = 2;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        bytes += c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t' ? 2
                 : u < 0x20                                                                             ? 6
                                                                                                        : 1;
    }
    return bytes;
}

// The reply's keys, in the sorted order of every line: those before "id"
// (code, error), the id as the host wrote it, then the others.
void writeId(deck::JsonText& line, std::string_view idText) {
    deck::writeKey(line, "id");
    line.text.append(idText);
}

std::optional<std::string> failureLine(std::string_view idText, const Answer& answer) {
    deck::JsonText line;
    deck::openObject(line);
    deck::writeKey(line, "code");
    deck::writeString(line, answer.code);
    deck::writeKey(line, "error");
    deck::writeString(line, "execution error: " + answer.message + " (" + std::to_string(answer.number) + ")");
    writeId(line, idText);
    deck::writeKey(line, "number");
    deck::writeInteger(line, answer.number);
    deck::writeKey(line, "ok");
    deck::writeBool(line, false);
    deck::closeObject(line);
    return deck::finishText(line);
}

const std::string noText;

bool isList(const sys::ScriptOutcome& outcome) { return outcome.descriptorType == sys::typeCode("list"); }

// The most bytes a script's result takes in its line, the id's text aside.
std::size_t resultLength(const sys::ScriptOutcome& outcome) {
    std::size_t length = 64 + writtenLength(outcome.stringValue ? *outcome.stringValue : noText);
    if (isList(outcome))
        for (const std::optional<std::string>& item : outcome.items) length += 1 + writtenLength(item ? *item : noText);
    return length;
}

std::optional<std::string> resultLine(std::string_view idText, const sys::ScriptOutcome& outcome, std::size_t length) {
    const bool list = isList(outcome);
    const std::string& result = outcome.stringValue ? *outcome.stringValue : noText;
    deck::JsonText line;
    line.text.reserve(length);
    deck::openObject(line);
    writeId(line, idText);
    if (list) {
        deck::writeKey(line, "items");
        deck::openArray(line);
        for (const std::optional<std::string>& item : outcome.items) {
            deck::nextElement(line);
            deck::writeString(line, item ? *item : noText);
        }
        deck::closeArray(line);
    }
    deck::writeKey(line, "kind");
    deck::writeString(line, resultKind(outcome.descriptorType));
    deck::writeKey(line, "ok");
    deck::writeBool(line, true);
    deck::writeKey(line, "result");
    deck::writeString(line, result);
    deck::closeObject(line);
    return deck::finishText(line);
}

std::optional<std::string> buildLine(std::string_view idText) {
    const Json build = deck::buildInfo();
    deck::JsonText line;
    deck::openObject(line);
    writeId(line, idText);
    deck::writeKey(line, "ok");
    deck::writeBool(line, true);
    for (const auto& [key, value] : build.items()) {
        deck::writeKey(line, key);
        if (value.is_string())
            deck::writeString(line, value.get_ref<const std::string&>());
        else
            deck::writeInteger(line, value.get<std::int64_t>());
    }
    deck::closeObject(line);
    return deck::finishText(line);
}

// Writes the answer's line; nothing when it cannot be written (a text that
// is not UTF-8). Running out of memory on the way is thrown.
void answerWith(std::string_view idText, const Answer& answer) {
    std::optional<std::string> line;
    if (answer.code) {
        line = failureLine(idText, answer);
    } else if (const std::size_t length = idText.size() + resultLength(answer.outcome); length > deck::maxLineBytes) {
        // No line is longer than what the programs read.
        line = failureLine(idText, failure(tooLongCode, "the result is too long to be written", 0));
    } else {
        line = resultLine(idText, answer.outcome, length);
    }
    if (line) deck::lineSink(*line);
}

// Empties a value from its leaves up: the library's own release of an
// array or an object allocates (a list of what it holds), which fails when
// memory has run out; this one allocates nothing.
void emptyInPlace(Json& value) {
    if (value.is_array()) {
        auto& items = value.get_ref<Json::array_t&>();
        while (!items.empty()) {
            emptyInPlace(items.back());
            items.pop_back();
        }
    } else if (value.is_object()) {
        auto& members = value.get_ref<Json::object_t&>();
        while (!members.empty()) {
            emptyInPlace(members.begin()->second);
            members.erase(members.begin());
        }
    }
}

// The id's text of a request built in memory (not read from a line): its
// compact form, or none when it cannot be written.
std::optional<std::string> idTextOf(const Json& id) {
    std::optional<std::string> text = deck::compactText(Json::array({id}));
    if (text) *text = text->substr(1, text->size() - 2);  // the id inside [ ]
    return text;
}

}  // namespace

int deckscriptMain(const std::vector<std::string>& arguments) {
    deck::prepareStdout();
    const deck::CommandLine line = deck::readCommandLine(arguments, {}, false);
    if (line.fault) {
        deck::emit(deck::usageLine(*line.fault, usage));
        return 0;
    }
    if (line.help) {
        deck::writeText(helpText);
        return 0;
    }
    if (line.version) {
        deck::emit(deck::versionLine("deckscript"));
        return 0;
    }
    deck::openLogOf(line, "deckscript");
    resetState();
    startReader();
    startWatchdog();
    startApplication();
    sys::runEventLoop();
    return 0;
}

void startReader() { deck::startLineReader(buffer, queueRequestLine, endOfInput); }

void endOfInput() {
    // Behind every request already queued: once they are answered, the
    // process ends at once.
    try {
        sys::mainQueueAsync([] { deck::endProcess(); });
    } catch (const std::bad_alloc&) {
        // then at the end of the time below
    }
    // The host has closed our input and waits for us to go; what is not
    // answered in this time (a long delay, a long queue) gets no reply.
    std::this_thread::sleep_for(std::chrono::milliseconds(answerAfterEndMs));
    if (deck::logging() && deck::queuedLines() != 0) {
        try {
            deck::diag("requests-unanswered", {{"requests", deck::queuedLines()}});
        } catch (const std::bad_alloc&) {
        }
    }
    deck::endProcess();
}

void startWatchdog() {
    watchdog = sys::timerCreate(watchdogInterval, [](const sys::Timer&) {
        if (sys::parentHasGone(parentAtStart)) deck::endForHostGone();
    });
    sys::runLoopAddTimer(watchdog, sys::RunLoopMode::commonModes);
}

void startApplication() {
    sys::setActivationPolicy(activationPolicyProhibited);
    application = true;
    deck::endOnQuit();
}

void queueRequestLine(std::string line) {
    std::size_t memory = 0;
    bool memoryRanOut = false;
    auto parsed = deck::parseJson(line.data(), line.size(), &memory, &memoryRanOut);
    if (memoryRanOut) return queueOutOfMemory(line);
    if (!parsed || !parsed->is_object()) {
        if (deck::logging())  // the UTF-8 check reads the whole line: only when it is said
            deck::diag("request-refused", {{"why", parsed                    ? "not-object"
                                                   : deck::isValidUtf8(line) ? "not-json"
                                                                             : "not-utf8"}});
        parsed.reset();
        deck::lineRefused(line.size());
        return;
    }
    // The id goes back as the host wrote it, which the parsed value cannot
    // always hold (an integer beyond 64 bits becomes a double).
    std::optional<std::string> idText = deck::memberText(line, "id");
    // What waits on the queue is the parsed request, counted as what it takes.
    deck::queueLine(std::max(line.size(), memory),
                    [request = std::move(*parsed), idText = std::move(idText)]() mutable {
                        run(request, idText);
                        emptyInPlace(request);
                    });
}

// A request that memory ran out on while it was read still gets its one
// line, in its turn: the Out of memory answer, to the id as it is written
// (found by scanning the text, which needs no more memory than the id).
void queueOutOfMemory(const std::string& line) {
    try {
        std::optional<std::string> idText = deck::memberText(line, "id");
        if (!idText || !deck::parseJson(idText->data(), idText->size()))
            return deck::diag("request-refused", {{"why", "no-id"}});
        deck::queueLine(line.size(), [idText = std::move(*idText)] { answerOutOfMemory(idText); });
    } catch (const std::bad_alloc&) {
        // not even the id could be held: nothing to answer with
    }
}

void run(const Json& request, const std::optional<std::string>& idText) {
    keepMemoryReserve();
    auto id = request.find("id");
    if (id == request.end()) return deck::diag("request-refused", {{"why", "no-id"}});
    const Kind kind = askedFor(request);
    if (kind == Kind::unknown) return refused("unknown-request", *id);
    auto source = request.find("script");
    if (kind == Kind::script && (source == request.end() || !source->is_string())) return refused("no-script", *id);
    // A request read from a line has its id's text; one built in memory (a
    // test's) has it made now, or gets no reply when it cannot be written.
    std::optional<std::string> made;
    if (!idText) {
        try {
            made = idTextOf(*id);
        } catch (const std::exception&) {
            return;  // not even the id's text could be made: nothing to answer with
        }
        if (!made) return deck::diag("request-refused", {{"why", "id-not-writable"}});
    }
    const std::string& idLine = idText ? *idText : *made;

    // Whatever the script does, the request gets its reply and the service
    // goes on: running out of memory, in the run or while its reply is made
    // or written, is answered as the platform answers it; any other failure
    // to carry out the run as a run without error details.
    try {
        if (kind == Kind::version) {
            if (std::optional<std::string> line = buildLine(idLine)) deck::lineSink(*line);
        } else {
            answerWith(idLine, outcomeOf(source->get_ref<const std::string&>()));
        }
    } catch (const std::bad_alloc&) {
        answerOutOfMemory(idLine);
    } catch (const std::exception&) {
        try {
            answerWith(idLine, failure(sys::Dictionary{}));
        } catch (const std::exception&) {
            answerOutOfMemory(idLine);
        }
    }
    keepMemoryReserve();  // for the next request, if this one used it
}

void answerOutOfMemory(std::string_view idText) { deck::emitPieces({memoryHead, idText, memoryTail}); }

void keepMemoryReserve() {
    if (memoryReserve.load() != nullptr) return;
    std::set_new_handler(onMemoryShort);
    void* block = nullptr;
    try {
        block = ::operator new(memoryReserveBytes);
    } catch (const std::bad_alloc&) {
        return;  // taken again before the next request
    }
    if (void* before = memoryReserve.exchange(block)) ::operator delete(before);
}

void onMemoryShort() {
    void* block = memoryReserve.exchange(nullptr);
    if (!block) throw std::bad_alloc();
    ::operator delete(block);
    // While a failure unwinds, the allocation is made again from what was
    // given back: a destructor cannot fail. Elsewhere it fails, and what the
    // failure unwinds finds memory.
    if (std::uncaught_exceptions() > 0) return;
    throw std::bad_alloc();
}

}  // namespace deckscript
