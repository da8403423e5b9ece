// The request service: start-up, the per-line step, and `run` with its three
// reply shapes.
#include <chrono>
#include <thread>
#include <utility>

#include "common/channel.h"
#include "deckscript/deckscript.h"
#include "platform/process.h"

namespace deckscript {

namespace {

constexpr int activationPolicyProhibited = 2;
constexpr double watchdogInterval = 2.0;
constexpr std::int64_t compileFailure = -2741;
// How long a request may keep running after the end of input.
constexpr auto abandonAfter = std::chrono::milliseconds(200);

// The error number when it is an integer, else 0; the message when it is
// text, else "unknown error".
Json runFailure(const Json& id, const sys::Dictionary& error) {
    std::int64_t number = 0;
    std::string message = "unknown error";
    if (auto n = error.find(sys::kScriptErrorNumber); n != error.end() && n->second.integer()) number = *n->second.integer();
    if (auto m = error.find(sys::kScriptErrorMessage); m != error.end() && m->second.text()) message = *m->second.text();
    return {{"id", id},
            {"ok", false},
            {"error", "execution error: " + message + " (" + std::to_string(number) + ")"},
            {"number", number}};
}

// Finds or compiles the script, runs it and replies, exactly once.
void answer(const Json& id, const std::string& source) {
    sys::Script script = scriptFor(source);
    if (!script) {
        reply({{"id", id},
               {"ok", false},
               {"error", "execution error: the script did not compile (-2741)"},
               {"number", compileFailure}});
        return;
    }
    sys::ScriptOutcome outcome = sys::scriptExecute(script);
    if (outcome.error) {
        reply(runFailure(id, *outcome.error));
        return;
    }
    reply({{"id", id}, {"ok", true}, {"result", outcome.stringValue.value_or("")}});
}

}  // namespace

int deckscriptMain() {
    deck::prepareStdout();
    createGlobals();
    startReader();
    startWatchdog();
    startApplication();
    sys::runEventLoop();
    return 0;
}

void startReader() { deck::startLineReader(buffer, queueRequestLine, endOfInput); }

void endOfInput() {
    // Behind every request already queued, so that each still gets its reply.
    sys::mainQueueAsync([] { sys::exitProcess(0); });
    // The host has closed our input and will send nothing more; a script
    // that keeps running (a long delay) is not worth waiting for. The same
    // request seen running at two looks in a row has run at least that long.
    long seen = -1;
    for (;;) {
        std::this_thread::sleep_for(abandonAfter);
        long begun = requestsBegun;
        if (requestRunning && begun == seen) sys::exitProcess(0);
        seen = requestRunning ? begun : -1;
    }
}

void startWatchdog() {
    watchdog = sys::timerCreate(watchdogInterval, [](const sys::Timer&) {
        if (sys::parentHasGone(parentAtStart)) sys::exitProcess(0);
    });
    sys::runLoopAddTimer(watchdog, sys::RunLoopMode::commonModes);
}

void startApplication() {
    sys::setActivationPolicy(activationPolicyProhibited);
    application = true;
}

void queueRequestLine(std::string line) {
    auto parsed = deck::parseJson(line.data(), line.size());
    if (!parsed || !parsed->is_object()) return;
    sys::mainQueueAsync([request = std::move(*parsed)] { run(request); });
}

void run(const Json& request) {
    auto id = request.find("id");
    if (id == request.end()) return;
    auto source = request.find("script");
    if (source == request.end() || !source->is_string()) return;

    ++requestsBegun;
    requestRunning = true;
    answer(*id, source->get_ref<const std::string&>());
    requestRunning = false;
}

void reply(const Json& message) { deck::emit(message); }

}  // namespace deckscript
