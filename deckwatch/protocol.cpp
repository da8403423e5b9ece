// What passes between the host and the agent: the hello message and the
// command lines.
#include <optional>
#include <string>
#include <utility>

#include "common/ax.h"
#include "common/channel.h"
#include "common/cli.h"
#include "common/diag.h"
#include "common/json.h"
#include "common/text.h"
#include "deckwatch/deckwatch.h"
#include "deckwatch/state.h"
#include "platform/runloop.h"

namespace deckwatch {

void sendHello() {
    Json hello = deck::buildInfo();
    hello["t"] = "hello";
    hello["trusted"] = trusted;
    hello["keys"] = trusted;
    send(std::move(hello));
    deck::diagChange("access", trusted ? "access-granted" : "access-refused",
                     trusted ? Json() : Json{{"why", deck::accessRefused() ? "request-refused" : "not-granted"}});
}

void send(Json message) {
    message["at"] = nowMs();
    deck::emit(message);
}

void handleCommand(const std::string& line) {
    WakeUp wakeUp;
    std::optional<Json> command = deck::parseJson(line.data(), line.size());
    if (!command || !command->is_object())
        return deck::diag("command-refused", {{"why", command ? "not-object" : "not-json"}});
    auto interest = command->find("interest");
    if (interest == command->end()) return deck::diag("command-refused", {{"why", "no-interest"}});
    if (interest->is_object())
        setInterest(*interest);
    else
        setInterest(std::nullopt);
}

void queueCommandLine(std::string line) {
    if (!deck::isValidUtf8(line)) return deck::diag("command-refused", {{"why", "not-utf8"}});
    const std::size_t bytes = line.size();
    deck::queueLine(bytes, [text = std::move(line)] {
        mainRole.enter();
        handleCommand(text);
    });
}

}  // namespace deckwatch
