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
constexpr const char* memoryCode = "out-of-memory";

Json runFailure(const char* code, const std::string& message, std::int64_t number) {
    return {{"ok", false},
            {"code", code},
            {"error", "execution error: " + message + " (" + std::to_string(number) + ")"},
            {"number", number}};
}

// The error number when it is an integer, else 0; the message when it is
// text, else "unknown error". A dictionary with neither is the unknown error.
Json runFailure(const sys::Dictionary& error) {
    std::int64_t number = 0;
    std::optional<std::string> message;
    if (auto n = error.find(sys::kScriptErrorNumber); n != error.end() && n->second.integer())
        number = *n->second.integer();
    if (auto m = error.find(sys::kScriptErrorMessage); m != error.end() && m->second.text())
        message = *m->second.text();
    const char* code = number == outOfMemory ? memoryCode : (message || number != 0) ? runCode : unknownCode;
    return runFailure(code, message.value_or("unknown error"), number);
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

// A run that gave a result: its text form, its kind, and for a list the
// text form of each item ("" for one without).
Json success(sys::ScriptOutcome& outcome) {
    Json reply = {{"ok", true},
                  {"kind", resultKind(outcome.descriptorType)},
                  {"result", outcome.stringValue ? std::move(*outcome.stringValue) : std::string()}};
    if (outcome.descriptorType == sys::typeCode("list")) {
        Json items = Json::array();
        for (std::optional<std::string>& item : outcome.items) items.push_back(item ? std::move(*item) : std::string());
        reply["items"] = std::move(items);
    }
    return reply;
}

// Finds or compiles the script and runs it: the reply without its id.
Json outcomeOf(const std::string& source) {
    sys::Script script = scriptFor(source);
    if (!script) {
        return {{"ok", false},
                {"code", compileCode},
                {"error", "execution error: the script did not compile (-2741)"},
                {"number", compileFailure}};
    }
    // While a script runs the process is not napped: a script waits on other
    // applications, and its delays and time-outs would stretch.
    const sys::Activity running = sys::beginActivity("running a script for the host");
    sys::ScriptOutcome outcome = sys::scriptExecute(script);
    sys::endActivity(running);
    script = nullptr;  // an entry the cache now lets go goes at once
    afterRun();
    // No descriptor is a failed run even when the platform left the error
    // dictionary out: it is answered as one with nothing in it.
    if (outcome.error || !outcome.hasDescriptor) return runFailure(outcome.error.value_or(sys::Dictionary{}));
    return success(outcome);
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

// One reply line: the id's own text in its place among the sorted keys (the
// keys before "id", such as "code" and "error", then it, then the others),
// or nothing when the rest cannot be written. Running out of memory while
// it is made is thrown.
std::optional<std::string> replyLine(const std::string& idText, Json rest) {
    Json before = Json::object();
    for (auto it = rest.begin(); it != rest.end() && it.key() < "id";) {
        before[it.key()] = std::move(it.value());
        it = rest.erase(it);
    }
    auto head = deck::compactTextOrNoMemory(before);
    auto tail = deck::compactTextOrNoMemory(rest);
    if (!head || !tail) return std::nullopt;
    rest = Json();  // a long result goes before the line is put together
    std::string line;
    line.reserve(head->size() + idText.size() + tail->size() + 8);
    line.append(*head, 0, head->size() - 1);
    if (line.size() > 1) line.append(",");
    line.append("\"id\":").append(idText);
    if (tail->size() > 2)
        line.append(",").append(*tail, 1);
    else
        line.append("}");
    return line;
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
    sys::mainQueueAsync([] { deck::endProcess(); });
    // The host has closed our input and waits for us to go; what is not
    // answered in this time (a long delay, a long queue) gets no reply.
    std::this_thread::sleep_for(std::chrono::milliseconds(answerAfterEndMs));
    if (deck::queuedLines() != 0) deck::diag("requests-unanswered", {{"requests", deck::queuedLines()}});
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
                    [request = std::move(*parsed), idText = std::move(idText)] { run(request, idText); });
}

// A request that memory ran out on while it was read still gets its one
// line, in its turn: the Out of memory answer, to the id as it is written
// (found by scanning the text, which needs no more memory than the id).
void queueOutOfMemory(const std::string& line) {
    try {
        std::optional<std::string> idText = deck::memberText(line, "id");
        if (!idText || !deck::parseJson(idText->data(), idText->size()))
            return deck::diag("request-refused", {{"why", "no-id"}});
        std::optional<std::string> answer = replyLine(*idText, runFailure(memoryCode, "Out of memory.", outOfMemory));
        if (!answer) return deck::diag("request-refused", {{"why", "id-not-writable"}});
        deck::queueLine(line.size(), [answer = std::move(*answer)] { deck::lineSink(answer); });
    } catch (const std::bad_alloc&) {
        // not even the id could be held: nothing to answer with
    }
}

void run(const Json& request, const std::optional<std::string>& idText) {
    auto id = request.find("id");
    if (id == request.end()) return deck::diag("request-refused", {{"why", "no-id"}});
    const Kind kind = askedFor(request);
    if (kind == Kind::unknown) return refused("unknown-request", *id);
    auto source = request.find("script");
    if (kind == Kind::script && (source == request.end() || !source->is_string())) return refused("no-script", *id);
    // The out of memory answer is made now, while there is memory for it, so
    // that a run or a reply that runs out of memory still gets its line:
    // writing it needs no more.
    std::optional<std::string> idLine, outOfMemoryLine;
    try {
        idLine = idText ? idText : deck::compactText(Json::array({*id}));
        if (!idText && idLine) *idLine = idLine->substr(1, idLine->size() - 2);  // the id inside [ ]
        if (idLine) outOfMemoryLine = replyLine(*idLine, runFailure(memoryCode, "Out of memory.", outOfMemory));
    } catch (const std::exception&) {
        return;  // not even the id's text could be made: nothing to answer with
    }
    if (!outOfMemoryLine)
        return deck::diag("request-refused",
                          {{"why", "id-not-writable"}});  // an id built in memory that cannot be written

    // Whatever the script does, the request gets its reply and the service
    // goes on: running out of memory is answered as the platform answers it,
    // any other failure to carry out the run as a run without error details.
    Json rest;
    try {
        if (kind == Kind::version) {
            rest = deck::buildInfo();
            rest["ok"] = true;
        } else {
            rest = outcomeOf(source->get_ref<const std::string&>());
        }
    } catch (const std::bad_alloc&) {
        deck::lineSink(*outOfMemoryLine);
        return;
    } catch (const std::exception&) {
        rest = runFailure(sys::Dictionary{});
    }
    try {
        reply(*idLine, std::move(rest));
    } catch (const std::exception&) {
        // The reply could not be made (or written): memory ran out on the way.
        deck::lineSink(*outOfMemoryLine);
    }
}

void reply(const std::string& idText, Json rest) {
    if (auto line = replyLine(idText, std::move(rest))) deck::lineSink(*line);
}

}  // namespace deckscript
