// deckwatch's command lines, in-process on the simulated desktop's virtual
// clock: a fresh agent beside PowerPoint with one document window takes the
// input's lines one by one, each through the per-line step (UTF-8 check, the
// main queue, handleCommand, setInterest). A line "@x,y" instead moves the
// pointer there, and "~x,y" drags it there, so that the zones meet a moving
// pointer. After every line the interest state must agree with itself and
// every line written must be one well-formed message.
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/names.h"
#include "deckwatch/deckwatch.h"
#include "fuzz/check.h"
#include "platform/sim/sim.h"

namespace {

using deck::Json;

void freshAgent() {
    sim::reset();
    sim::setTrusted(true);
    fuzz::captureLines();
    deckwatch::bundleId = ppt::bundleId;
    deckwatch::createGlobals();
    const std::int32_t pid = sim::launchPowerPoint();
    sim::addDocWindow(pid, sim::DocWindowSpec{});
    sim::setFrontmost(pid);
    // Start-up without the line reader and the event loop: the clock moves
    // only when we advance it.
    deckwatch::prepareAgent();
    deckwatch::startHeartbeat();
}

// "x,y" as two finite numbers, or nothing.
std::optional<sys::Point> pointFrom(std::string_view text) {
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    double x = 0, y = 0;
    auto [xend, xerr] = std::from_chars(text.data(), text.data() + comma, x);
    auto [yend, yerr] = std::from_chars(text.data() + comma + 1, text.data() + text.size(), y);
    if (xerr != std::errc() || yerr != std::errc() || !std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    return sys::Point{x, y};
}

bool insideSomeZone() {
    const sys::Point p = deckwatch::pointer();
    for (const sys::Rect& zone : deckwatch::zones)
        if (deckwatch::zoneContains(zone, p)) return true;
    return false;
}

void checkInterestState() {
    using namespace deckwatch;
    if (!zonesActive) {
        FUZZ_CHECK(zones.empty());
        FUZZ_CHECK(!pointerInside);
    } else {
        // Every way the pointer moves reaches the pointer check while there
        // are zones, so the state always matches where it is now.
        FUZZ_CHECK(pointerInside == insideSomeZone());
        if (!zones.empty()) FUZZ_CHECK(moveMonitor != nullptr);
    }
    // Never a second pointer-move monitor.
    FUZZ_CHECK(sim::monitors(32) == (moveMonitor ? 1 : 0));
}

void checkMessage(const std::string& line) {
    std::optional<Json> message = deck::parseJson(line.data(), line.size());
    FUZZ_CHECK(message && message->is_object());
    auto type = message->find("t");
    FUZZ_CHECK(type != message->end() && type->is_string());
    if (*type != "pointer") return;
    FUZZ_CHECK(message->size() == 4);
    FUZZ_CHECK(message->contains("inside") && message->at("inside").is_boolean());
    FUZZ_CHECK(message->contains("x") && message->at("x").is_number());
    FUZZ_CHECK(message->contains("y") && message->at("y").is_number());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    freshAgent();
    fuzz::captured().clear();  // hello and the first samples

    for (const std::string& line : fuzz::split({reinterpret_cast<const char*>(data), size}, '\n')) {
        std::optional<sys::Point> to;
        if (!line.empty() && (line[0] == '@' || line[0] == '~')) to = pointFrom(std::string_view(line).substr(1));
        if (to && line[0] == '@')
            sim::movePointer(*to);
        else if (to)
            sim::drag(*to);
        else
            deckwatch::queueCommandLine(line);
        sim::advance(0.02);
        checkInterestState();
    }
    for (const std::string& line : fuzz::captured()) checkMessage(line);
    // Everything this input built goes again before it ends, so that memory
    // it still holds is a leak and not the next input's world.
    sim::reset();
    deckwatch::createGlobals();
    fuzz::captured().clear();
    return 0;
}
