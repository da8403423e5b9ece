// deckwatch's command lines, in-process on the simulated desktop's virtual
// clock: a fresh agent beside PowerPoint with one document window takes the
// input's lines one by one, each through the per-line step (UTF-8 check, the
// main queue, handleCommand, setInterest). A line "@x,y" instead moves the
// pointer there, and "~x,y" drags it there, so that the zones meet a moving
// pointer.
//
// Beside the agent runs a model of the interest written from its rules: the
// zones an interest object gives, whether it is in force, and when a
// "pointer" message is due. After every line the agent must agree with the
// model, and every line it wrote must be one well-formed message.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/names.h"
#include "deckwatch/deckwatch.h"
#include "deckwatch/state.h"
#include "fuzz/check.h"
#include "platform/sim/sim.h"

namespace {

using deck::Json;

void freshAgent() {
    sim::reset();
    sim::setTrusted(true);
    fuzz::captureLines();
    deckwatch::resetState();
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

// ---------------------------------------------------------------- the model

struct Model {
    bool active = false;
    std::vector<sys::Rect> zones;
    std::vector<std::size_t> regions;  // each zone's index in the interest's "regions"
    bool byRegion = false;
    bool inside = false;
    std::optional<std::size_t> region;  // with byRegion, the first region that holds the pointer
};

bool numbersOnly(const Json& value) {
    if (!value.is_object()) return false;
    return std::all_of(value.begin(), value.end(), [](const Json& v) { return v.is_number(); });
}

bool hasKeys(const Json& object, std::initializer_list<const char*> keys) {
    return std::all_of(keys.begin(), keys.end(), [&](const char* k) { return object.contains(k); });
}

// The interest as the rules read it: nothing when it clears the interest,
// else the model of it in force (its zones possibly none).
std::optional<Model> interestOf(const Json& interest) {
    if (!interest.is_object() || interest.empty() || !interest.contains("bounds")) return std::nullopt;
    const Json& bounds = interest.at("bounds");
    if (!numbersOnly(bounds) || !hasKeys(bounds, {"x", "y"})) return std::nullopt;
    const double bx = bounds.at("x").get<double>(), by = bounds.at("y").get<double>();

    Model model;
    model.active = true;
    model.byRegion = interest.contains("byRegion") && interest.at("byRegion") == Json(true);
    if (!interest.contains("regions") || !interest.at("regions").is_array()) return model;
    const Json& regions = interest.at("regions");
    if (!std::all_of(regions.begin(), regions.end(), numbersOnly)) return model;
    for (std::size_t i = 0; i < regions.size(); ++i) {
        const Json& r = regions[i];
        if (!hasKeys(r, {"x", "y", "width", "height"})) continue;
        model.zones.push_back({{bx + r.at("x").get<double>(), by + r.at("y").get<double>()},
                               {r.at("width").get<double>(), r.at("height").get<double>()}});
        model.regions.push_back(i);
    }
    return model;
}

bool same(const std::vector<sys::Rect>& a, const std::vector<sys::Rect>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const sys::Rect& p, const sys::Rect& q) {
        return p.origin.x == q.origin.x && p.origin.y == q.origin.y && p.size.width == q.size.width &&
               p.size.height == q.size.height;
    });
}

// Where the pointer is now: inside or not, and with byRegion in which region.
void look(Model& model) {
    const sys::Point p = deckwatch::pointer();
    model.inside = false;
    model.region.reset();
    for (std::size_t i = 0; i < model.zones.size(); ++i)
        if (deckwatch::zoneContains(model.zones[i], p)) {
            model.inside = true;
            if (model.byRegion) model.region = model.regions[i];
            return;
        }
}

// What a command line does to the model; whether it checks the pointer.
bool command(Model& model, const std::string& line) {
    std::optional<Json> parsed = deck::parseJson(line.data(), line.size());
    if (!parsed || !parsed->is_object() || !parsed->contains("interest")) return false;
    std::optional<Model> taken = interestOf(parsed->at("interest"));
    if (!taken) {
        model = Model{};  // cleared, silently
        return false;
    }
    // The pointer's place stays what was last seen until the check.
    taken->inside = model.inside;
    taken->region = model.region;
    model = std::move(*taken);
    return true;
}

// The agent after one line: the model's state, and the one "pointer"
// message due when the inside state changed (or with byRegion the region),
// or none.
void agree(const Model& model, const Model& was, std::size_t firstNewLine) {
    FUZZ_CHECK(deckwatch::zonesActive == model.active);
    FUZZ_CHECK(same(deckwatch::zones, model.zones));
    FUZZ_CHECK(deckwatch::zoneRegions == model.regions);
    FUZZ_CHECK(deckwatch::byRegion == model.byRegion);
    FUZZ_CHECK(deckwatch::pointerInside == model.inside);
    FUZZ_CHECK(deckwatch::pointerRegion == model.region);
    // The pointer-move monitor exists while there are zones (and only one).
    if (model.active) FUZZ_CHECK((deckwatch::moveMonitor != nullptr) == !model.zones.empty());
    FUZZ_CHECK(sim::monitors(32) == (deckwatch::moveMonitor ? 1 : 0));

    std::vector<Json> pointerMessages;
    const auto& lines = fuzz::captured();
    for (std::size_t i = firstNewLine; i < lines.size(); ++i) {
        std::optional<Json> message = deck::parseJson(lines[i].data(), lines[i].size());
        FUZZ_CHECK(message && message->is_object());
        if (message->value("t", "") == "pointer") pointerMessages.push_back(*message);
    }
    const bool due = model.inside != was.inside || (model.byRegion && model.region != was.region);
    if (!due || !model.active) {
        FUZZ_CHECK(pointerMessages.empty());
        return;
    }
    FUZZ_CHECK(pointerMessages.size() == 1);
    const Json& m = pointerMessages.front();
    const sys::Point p = deckwatch::pointer();
    FUZZ_CHECK(m.size() == (model.byRegion ? 6u : 5u) && m.at("inside") == model.inside && m.at("at").is_number());
    if (model.byRegion) FUZZ_CHECK(m.at("region") == (model.region ? Json(*model.region) : Json(nullptr)));
    FUZZ_CHECK(m.at("x").is_number() && m.at("x").get<double>() == p.x);
    FUZZ_CHECK(m.at("y").is_number() && m.at("y").get<double>() == p.y);
}

void checkMessage(const std::string& line) {
    std::optional<Json> message = deck::parseJson(line.data(), line.size());
    FUZZ_CHECK(message && message->is_object());
    auto type = message->find("t");
    FUZZ_CHECK(type != message->end() && type->is_string());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    freshAgent();
    fuzz::captured().clear();  // hello and the first samples

    Model model;
    for (const std::string& line : fuzz::split({reinterpret_cast<const char*>(data), size}, '\n')) {
        const Model was = model;
        const std::size_t firstNewLine = fuzz::captured().size();
        std::optional<sys::Point> to;
        if (!line.empty() && (line[0] == '@' || line[0] == '~')) to = pointFrom(std::string_view(line).substr(1));
        bool checked = false;
        if (to && line[0] == '@') {
            sim::movePointer(*to);
            checked = model.active && !model.zones.empty();  // only the move monitor looks
        } else if (to) {
            sim::drag(*to);
            checked = model.active;  // a drag always looks
        } else {
            deckwatch::queueCommandLine(line);
            checked = command(model, line);
        }
        sim::advance(0.02);
        if (checked) look(model);
        agree(model, was, firstNewLine);
    }
    for (const std::string& line : fuzz::captured()) checkMessage(line);
    // Everything this input built goes again before it ends, so that memory
    // it still holds is a leak and not the next input's world.
    sim::reset();
    deckwatch::resetState();
    fuzz::captured().clear();
    return 0;
}
