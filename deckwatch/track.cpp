// Window tracking: PowerPoint's on-screen windows from the window server,
// the frontmost application and the mouse, sent as "track" when changed.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

#include "common/channel.h"
#include "common/json.h"
#include "deckwatch/deckwatch.h"
#include "deckwatch/state.h"
#include "platform/input.h"
#include "platform/windowserver.h"
#include "platform/workspace.h"

namespace deckwatch {

// How long after a full scan a quick scan may stand in for one; bounds how
// long a newly opened window can go unreported.
constexpr double quickScanSpan = 0.25;
constexpr std::uint32_t onScreenWindows = sys::kWindowListOptionOnScreenOnly | sys::kWindowListExcludeDesktopElements;
constexpr int combinedSessionState = 0;
constexpr int leftMouseDown = 1;

// The items of a list of maps, or null when the value is anything else.
static sys::Array* descriptionList(std::optional<sys::Value>& value) {
    if (!value) return nullptr;
    auto* items = std::get_if<sys::Array>(&value->v);
    if (!items) return nullptr;
    for (const sys::Value& item : *items)
        if (!item.dictionary()) return nullptr;
    return items;
}

static sys::Dictionary& asDictionary(sys::Value& item) { return std::get<sys::Dictionary>(item.v); }

static const sys::Value* entry(const sys::Dictionary& d, const char* key) {
    auto it = d.find(key);
    return it == d.end() ? nullptr : &it->second;
}

// An integer entry within [lo, hi]; missing, mistyped or out of range is absent.
static std::optional<std::int64_t> integerEntry(const sys::Dictionary& d, const char* key, std::int64_t lo,
                                                std::int64_t hi) {
    const sys::Value* v = entry(d, key);
    const std::int64_t* i = v ? v->integer() : nullptr;
    if (!i || *i < lo || *i > hi) return std::nullopt;
    return *i;
}

static std::optional<std::int32_t> ownerPid(const sys::Dictionary& d) {
    auto v = integerEntry(d, sys::kWindowOwnerPID, std::numeric_limits<std::int32_t>::min(),
                          std::numeric_limits<std::int32_t>::max());
    if (!v) return std::nullopt;
    return static_cast<std::int32_t>(*v);
}

static std::optional<std::uint32_t> windowNumber(const sys::Dictionary& d) {
    auto v = integerEntry(d, sys::kWindowNumber, 0, std::numeric_limits<std::uint32_t>::max());
    if (!v) return std::nullopt;
    return static_cast<std::uint32_t>(*v);
}

static std::optional<std::int64_t> layer(const sys::Dictionary& d) {
    return integerEntry(d, sys::kWindowLayer, std::numeric_limits<std::int64_t>::min(),
                        std::numeric_limits<std::int64_t>::max());
}

static std::optional<bool> onscreen(const sys::Dictionary& d) {
    const sys::Value* v = entry(d, sys::kWindowIsOnscreen);
    const bool* b = v ? v->boolean() : nullptr;
    if (!b) return std::nullopt;
    return *b;
}

static std::optional<std::vector<sys::Dictionary>> quickScan(std::int32_t owner) DECK_REQUIRES(mainRole) {
    std::optional<sys::Value> answer = sys::windowListCreateDescriptionFromArray(knownWindowIds);
    sys::Array* described = descriptionList(answer);
    if (!described) return std::nullopt;
    std::vector<sys::Dictionary> kept;
    for (sys::Value& item : *described) {
        sys::Dictionary& d = asDictionary(item);
        if (onscreen(d) == true && ownerPid(d) == owner) kept.push_back(std::move(d));
    }
    return kept;
}

static std::vector<sys::Dictionary> fullScan(std::int32_t owner) DECK_REQUIRES(mainRole) {
    lastFullScan = sys::now();
    fullScanWanted = false;
    std::optional<sys::Value> answer = sys::windowListCopyWindowInfo(onScreenWindows, 0);
    sys::Array* listed = descriptionList(answer);
    std::vector<sys::Dictionary> kept;
    knownWindowIds.clear();
    unnumberedWindow = false;
    if (!listed) return kept;
    for (sys::Value& item : *listed) {
        sys::Dictionary& d = asDictionary(item);
        if (ownerPid(d) != owner) continue;
        if (auto number = windowNumber(d))
            knownWindowIds.push_back(*number);
        else
            unnumberedWindow = true;
        kept.push_back(std::move(d));
    }
    return kept;
}

std::vector<sys::Dictionary> powerPointWindows(bool full) {
    std::int32_t owner = pid();
    if (!pptApp || owner == 0) {
        knownWindowIds.clear();
        return {};
    }
    // A quick scan can ask only for numbered windows: with one that has no
    // number, it would drop that window until the next full scan. While a
    // button is held, no scan of the whole list comes for its age: a drag
    // opens no window (a new one announces itself), and the release asks
    // for one.
    if (!full && !knownWindowIds.empty() && !unnumberedWindow &&
        (mouseHeld() || sys::now() - lastFullScan < quickScanSpan)) {
        if (auto quick = quickScan(owner)) return std::move(*quick);
    }
    return fullScan(owner);
}

// The bounds when they are a map whose every value is a finite number. A
// non-finite one would make the whole body unwritable, and so hide every
// other change; the window is left out instead.
static const sys::Dictionary* bounds(const sys::Dictionary& d) {
    const sys::Value* v = entry(d, sys::kWindowBounds);
    const sys::Dictionary* b = v ? v->dictionary() : nullptr;
    if (!b) return nullptr;
    for (const auto& [key, value] : *b) {
        std::optional<double> n = value.number();
        if (!n || !std::isfinite(*n)) return nullptr;
    }
    return b;
}

static double boundsValue(const sys::Dictionary& b, const char* key) {
    const sys::Value* v = entry(b, key);
    return v ? v->number().value_or(0.0) : 0.0;
}

// A window as sampled, or nothing when it has no usable bounds.
static std::optional<WindowSample> windowSample(const sys::Dictionary& d) {
    const sys::Dictionary* b = bounds(d);
    if (!b) return std::nullopt;
    return WindowSample{windowNumber(d).value_or(0), layer(d).value_or(0), onscreen(d).value_or(true),
                        boundsValue(*b, "X"),        boundsValue(*b, "Y"), boundsValue(*b, "Width"),
                        boundsValue(*b, "Height")};
}

bool sameNumber(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

static bool sameWindow(const WindowSample& a, const WindowSample& b) {
    return a.id == b.id && a.layer == b.layer && a.onscreen == b.onscreen && sameNumber(a.x, b.x) &&
           sameNumber(a.y, b.y) && sameNumber(a.width, b.width) && sameNumber(a.height, b.height);
}

// Whether two lists of windows hold the same windows in the same order.
static bool sameWindows(std::span<const WindowSample> a, std::span<const WindowSample> b) {
    return std::ranges::equal(a, b, sameWindow);
}

// Whether two samples would be written as the same line.
static bool sameTrack(const TrackSample& a, const TrackSample& b) {
    if (a.bundleId != b.bundleId || a.pid != b.pid || a.powerPointPid != b.powerPointPid || a.buttons != b.buttons ||
        a.downs != b.downs || a.running != b.running || a.hidden != b.hidden)
        return false;
    return sameWindows(a.windows, b.windows);
}

// The key of one piece of a line's fixed text: the name between its first
// two quotes.
constexpr std::string_view keyOf(std::string_view fixed) {
    const std::size_t open = fixed.find('"');
    return fixed.substr(open + 1, fixed.find('"', open + 1) - open - 1);
}

template <std::size_t N>
constexpr bool inLineOrder(const std::string_view (&fixed)[N]) {
    for (std::size_t i = 1; i < N; ++i)
        if (!(keyOf(fixed[i - 1]) < keyOf(fixed[i]))) return false;
    return true;
}

// The track line's fixed text, once: each key with what comes before its
// value, in the order the line gives them (checked here), written in turn
// by the writer below between the values.
constexpr std::string_view trackText[] = {
    "{\"at\":",
    ",\"bundleId\":",
    ",\"buttons\":",
    ",\"downs\":",
    ",\"hidden\":",
    ",\"pid\":",
    ",\"powerPointPid\":",
    ",\"running\":",
    ",\"t\":\"track\",\"windows\":[",
};
constexpr std::string_view windowText[] = {
    "{\"height\":", ",\"id\":", ",\"layer\":", ",\"onscreen\":", ",\"width\":", ",\"x\":", ",\"y\":",
};
static_assert(inLineOrder(trackText) && inLineOrder(windowText));

// The pieces of a fixed text, written one after the other.
struct FixedText {
    std::span<const std::string_view> pieces;
    std::size_t next = 0;
    void write(deck::JsonText& out) { deck::writeFixed(out, pieces[next++]); }
};

static void writeWindow(deck::JsonText& out, const WindowSample& w) {
    FixedText text{windowText};
    text.write(out);
    deck::writeNumber(out, w.height);
    text.write(out);
    deck::writeUnsigned(out, w.id);
    text.write(out);
    deck::writeInteger(out, w.layer);
    text.write(out);
    deck::writeBool(out, w.onscreen);
    text.write(out);
    deck::writeNumber(out, w.width);
    text.write(out);
    deck::writeNumber(out, w.x);
    text.write(out);
    deck::writeNumber(out, w.y);
    deck::writeFixed(out, "}");
}

static void writeOptional(deck::JsonText& out, const std::optional<std::int32_t>& value) {
    if (value)
        deck::writeInteger(out, *value);
    else
        deck::writeNull(out);
}

// The line of a sample at `at`, written as it goes out (no value is built:
// at a drag's rate the building cost more than the rest of the sample).
static std::optional<std::string> trackLine(const TrackSample& sample, double at) {
    deck::JsonText out;
    FixedText text{trackText};
    text.write(out);
    deck::writeNumber(out, at);
    text.write(out);
    if (sample.bundleId)
        deck::writeString(out, *sample.bundleId);
    else
        deck::writeNull(out);
    text.write(out);
    deck::writeUnsigned(out, sample.buttons);
    text.write(out);
    deck::writeUnsigned(out, sample.downs);
    text.write(out);
    deck::writeBool(out, sample.hidden);
    text.write(out);
    writeOptional(out, sample.pid);
    text.write(out);
    writeOptional(out, sample.powerPointPid);
    text.write(out);
    deck::writeBool(out, sample.running);
    text.write(out);
    for (std::size_t i = 0; i < sample.windows.size(); ++i) {
        if (i > 0) deck::writeFixed(out, ",");
        writeWindow(out, sample.windows[i]);
    }
    deck::writeFixed(out, "]}");
    return deck::finishText(out);
}

void sampleWindows(bool full) {
    sampledWindows.clear();
    sampledWindowsPid = pptApp ? pid() : 0;
    for (const sys::Dictionary& d : powerPointWindows(full))
        if (auto w = windowSample(d)) sampledWindows.push_back(*w);
}

// macOS does not always announce a window that closes, so while the
// observer stands in for sampling, the known windows are described again
// (one window-server request, no accessibility read): a document closed
// behind another application (by a script, say) shows as a difference from
// the last sample. A window without a number cannot be asked for and is
// left out of the comparison; new windows announce themselves.
bool knownWindowsChanged() {
    if (!pptApp || pid() != sampledWindowsPid || knownWindowIds.empty()) return false;
    std::optional<std::vector<sys::Dictionary>> described = quickScan(pid());
    if (!described) return false;
    std::vector<WindowSample> now, numbered;
    for (const sys::Dictionary& d : *described)
        if (auto w = windowSample(d)) now.push_back(*w);
    for (const WindowSample& w : sampledWindows)
        if (w.id != 0) numbered.push_back(w);
    return !sameWindows(now, numbered);
}

// The sample is compared with the last one sent before anything is
// serialised: at 83 samples a second nearly all are the same, and only the
// line that goes out is written. A sample that cannot
// be written (text that is not UTF-8) sends nothing and is not remembered,
// so the next one is compared with the last line actually sent.
void sampleTrack(bool full) {
    lastWindowSample = sys::now();
    dragSampleUnclaimed = false;
    sys::RunningApp front = sys::frontmostApplication();
    sampleWindows(full);
    TrackSample sample;
    sample.windows = sampledWindows;
    if (front) {
        sample.bundleId = sys::bundleIdentifier(front);
        sample.pid = sys::processIdentifier(front);
    }
    sample.buttons = sys::pressedMouseButtons();
    sample.downs = sys::eventSourceCounterForEventType(combinedSessionState, leftMouseDown);
    sample.running = pptApp != nullptr && pid() != 0;
    // PowerPoint's own process beside the frontmost one: a relaunch shows as
    // this number changing.
    if (sample.running) sample.powerPointPid = pid();
    sample.hidden = pptApp ? sys::isHidden(pptApp) : false;
    if (lastTrack && sameTrack(sample, *lastTrack)) return;
    std::optional<std::string> line = trackLine(sample, nowMs());
    if (!line) return;
    lastTrack = std::move(sample);
    deck::emitText(*line);
}

}  // namespace deckwatch
