// deckscript's requests, in-process on the simulated desktop's virtual clock
// with the script stand-in. Input that starts with "{" is request lines, each
// through the per-line step (parse, the main queue, run); any other input is
// one script's source, run as the request {"id": 1, "script": source} and
// then once more, from the cache. Delays are cut short, so that one costs
// little virtual time; what a run makes is bounded by the stand-in's own
// bound in bytes, which the fuzzer reaches by doubling texts and lists; the
// cache holds only a few scripts, so that lines evict one another.
//
// Every request with an "id" and a text "script" gets exactly one reply of
// one of the three shapes, with its own id; any other gets none; the cache
// keeps its invariants. A long reply (a script's long result) is checked
// by its shape and its bytes, not parsed: parsing tens of megabytes into a
// value costs the harness many times what the program spent making them,
// and only the program's time should count against the fuzzer's time-out.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/channel.h"
#include "common/json.h"
#include "common/text.h"
#include "deckscript/deckscript.h"
#include "deckscript/state.h"
#include "fuzz/check.h"
#include "platform/sim/applescript/applescript.h"
#include "platform/sim/sim.h"

namespace {

using deck::Json;

constexpr std::int64_t smallCache = 3;

void freshService() {
    sim::reset();
    sim::resetScripts();
    // Delays cut short, so that a run costs little virtual time; the size of
    // what a run makes has the stand-in's own bound.
    sim::setScriptLimits({/*maxDelay=*/0.5, sim::ScriptLimits{}.maxBytes});
    fuzz::captureLines();
    deckscript::resetState();
    deckscript::capacity = smallCache;
}

// A version request, or a script request (no "request", or "script") with
// a text script; any other kind of request gets no reply.
bool answerable(const Json& request) {
    auto kind = request.find("request");
    if (kind != request.end() && *kind == "version") return request.contains("id");
    if (kind != request.end() && *kind != "script") return false;
    auto script = request.find("script");
    return request.contains("id") && script != request.end() && script->is_string();
}

void checkCache() {
    using namespace deckscript;
    const std::set<std::string> inOrder(order.begin(), order.end());
    FUZZ_CHECK(inOrder.size() == order.size());
    FUZZ_CHECK(compiled.size() == order.size());
    for (const std::string& source : order) {
        auto hit = compiled.find(source);
        FUZZ_CHECK(hit != compiled.end() && hit->second);
    }
    FUZZ_CHECK(static_cast<std::int64_t>(order.size()) <= capacity);
}

// Replies up to this long are parsed and checked whole.
constexpr std::size_t parsedInFull = std::size_t{1} << 16;

// A long reply is a script's result: its id as the request wrote it first,
// then the keys of a result, one line of UTF-8 within the programs' bound.
void checkLongReply(const std::string& line, const std::string& idText) {
    FUZZ_CHECK(line.size() <= deck::maxLineBytes + idText.size());
    FUZZ_CHECK(line.starts_with("{\"id\":" + idText + ","));
    FUZZ_CHECK(line.ends_with("\"}"));
    FUZZ_CHECK(line.find('\n') == std::string::npos);
    FUZZ_CHECK(line.find(",\"ok\":true,\"result\":\"") != std::string::npos);
    FUZZ_CHECK(deck::isValidUtf8(line));
}

// The id's text as a reply gives it back for a request built in memory: its
// compact form (one read from a line gets it as the host wrote it).
std::string compactIdText(const Json& id) {
    const std::optional<std::string> text = deck::compactText(Json::array({id}));
    FUZZ_CHECK(text);
    return text->substr(1, text->size() - 2);
}

void checkReply(const std::string& line, const Json& id, const std::string& idText) {
    if (line.size() > parsedInFull) return checkLongReply(line, idText);
    std::optional<Json> reply = deck::parseJson(line.data(), line.size());
    FUZZ_CHECK(reply && reply->is_object());
    FUZZ_CHECK(reply->contains("id") && reply->at("id") == id);
    FUZZ_CHECK(reply->contains("ok") && reply->at("ok").is_boolean());
    if (reply->at("ok") == true && reply->contains("protocol")) {
        FUZZ_CHECK(reply->size() == 5 && reply->contains("platform") && reply->contains("version"));
        return;
    }
    if (reply->at("ok") == true) {
        FUZZ_CHECK(reply->contains("result") && reply->at("result").is_string());
        FUZZ_CHECK(reply->contains("kind") && reply->at("kind").is_string());
        const bool list = reply->at("kind") == "list";
        FUZZ_CHECK(reply->size() == (list ? 5u : 4u));
        if (list) FUZZ_CHECK(reply->contains("items") && reply->at("items").is_array());
        return;
    }
    FUZZ_CHECK(reply->size() == 5);
    FUZZ_CHECK(reply->contains("code") && reply->at("code").is_string());
    FUZZ_CHECK(reply->contains("error") && reply->at("error").is_string());
    FUZZ_CHECK(reply->at("error").get_ref<const std::string&>().starts_with("execution error: "));
    FUZZ_CHECK(reply->contains("number") && reply->at("number").is_number_integer());
}

// Runs one request as the main thread would and checks its replies.
void ask(const Json& request) {
    fuzz::captured().clear();
    deckscript::run(request);
    const bool wanted = answerable(request);
    FUZZ_CHECK(fuzz::captured().size() == (wanted ? 1u : 0u));
    if (wanted) checkReply(fuzz::captured().front(), request.at("id"), compactIdText(request.at("id")));
    checkCache();
}

void requestLines(std::string_view bytes) {
    for (std::string& line : fuzz::split(bytes, '\n')) {
        // The per-line step queues what parses as an object; `run` then
        // sees it on the main thread.
        std::optional<Json> parsed = deck::parseJson(line.data(), line.size());
        fuzz::captured().clear();
        deckscript::queueRequestLine(line);
        if (!parsed || !parsed->is_object()) {
            sim::runPending();
            FUZZ_CHECK(fuzz::captured().empty());
            continue;
        }
        sim::runPending();
        const bool wanted = answerable(*parsed);
        FUZZ_CHECK(fuzz::captured().size() == (wanted ? 1u : 0u));
        FUZZ_CHECK(deck::queuedLines() == 0 && deck::queuedBytes() == 0);
        if (wanted) {
            const std::optional<std::string> written = deck::memberText(line, "id");
            FUZZ_CHECK(written);
            checkReply(fuzz::captured().front(), parsed->at("id"), *written);
        }
        checkCache();
    }
}

// A text that is not UTF-8 cannot be in a parsed request, but a request
// built in memory may hold one; it must still get its one reply.
void runSource(std::string_view source) {
    const Json request = {{"id", 1}, {"script", std::string(source)}};
    ask(request);
    const std::string first = fuzz::captured().front();
    ask(request);
    // The same source gives the same reply, cached or not.
    FUZZ_CHECK(fuzz::captured().front() == first);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    freshService();
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (bytes.starts_with("{")) {
        requestLines(bytes);
    } else {
        runSource(bytes);
    }
    // Nothing of this input outlives it: what it still holds now is a leak.
    sim::reset();
    sim::resetScripts();
    deckscript::resetState();
    fuzz::captured().clear();
    return 0;
}
