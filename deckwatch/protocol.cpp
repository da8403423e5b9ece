// What passes between the host and the agent: the hello message and the
// command lines.
#include <cstdint>
#include <string_view>

#include "common/channel.h"
#include "common/json.h"
#include "deckwatch/deckwatch.h"
#include "platform/runloop.h"

namespace deckwatch {

void sendHello() {
    Json hello = {{"t", "hello"}, {"trusted", trusted}, {"keys", trusted}};
    deck::emit(hello);
}

void handleCommand(const std::string& line) {
    std::optional<Json> command = deck::parseJson(line.data(), line.size());
    if (!command || !command->is_object()) return;
    auto interest = command->find("interest");
    if (interest == command->end()) return;
    if (interest->is_object())
        setInterest(*interest);
    else
        setInterest(std::nullopt);
}

// Well-formed UTF-8: no stray continuation bytes, no overlong forms, no
// surrogates, nothing above U+10FFFF.
static bool isUtf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        auto b = static_cast<std::uint8_t>(bytes[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        int extra;
        std::uint32_t cp;
        if ((b & 0xE0) == 0xC0) {
            extra = 1;
            cp = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2;
            cp = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3;
            cp = b & 0x07;
        } else {
            return false;
        }
        if (bytes.size() - i <= static_cast<std::size_t>(extra)) return false;
        for (int k = 1; k <= extra; ++k) {
            auto c = static_cast<std::uint8_t>(bytes[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        static constexpr std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (cp < least[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

void queueCommandLine(std::string line) {
    if (!isUtf8(line)) return;
    const std::size_t bytes = line.size();
    deck::queueLine(bytes, [text = std::move(line)] { handleCommand(text); });
}

}  // namespace deckwatch
