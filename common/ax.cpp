/*
 * Reads attributes of accessibility elements and turns the loosely typed values into text, element
 * lists and frames. Requests go out only through `attr` and `attrs`, which pass each request's
 * code to `noteAccess` before looking at it, so failures are counted too. The converters
 * (`textOf`, `elementList`, `frameOf`) make no request, so they work equally on values fetched in
 * bulk. What `noteAccess` keeps is shared by the whole process in separate atomics: each is
 * consistent alone, not the three together.
 */
#include "common/ax.h"

#include <atomic>
#include <cmath>

#include "common/json.h"
#include "common/names.h"
#include "platform/accessibility.h"

namespace deck {

namespace {
std::atomic<bool> refused{false};   // the last answer noted was -25211
std::atomic<bool> timedOut{false};  // it was -25204
std::atomic<long> answers{0};       // answers noted, of any kind but those two
}  // namespace

// A refusal sticks until a success or `forgetAccess`, while the time-out flag follows each code.
// After -25211 and then -25204 both flags are true; a further error of another kind clears
// `timedOut` and adds one to `answers`, but leaves `refused` set.
void noteAccess(int code) {
    timedOut = code == sys::axCannotComplete;
    if (code != sys::axCannotComplete && code != sys::axAPIDisabled) ++answers;
    if (code == sys::axAPIDisabled)
        refused = true;
    else if (code == sys::axSuccess)
        refused = false;
}

bool accessRefused() { return refused; }

void forgetAccess() { refused = false; }

bool lastAnswerTimedOut() { return timedOut; }

long answersNoted() { return answers; }

sys::AXValue attr(const sys::AXElement& element, const std::string& name) {
    sys::AXValue value;
    const int code = sys::axCopyAttributeValue(element, name, value);
    noteAccess(code);
    if (code != sys::axSuccess) return {};
    return value;
}

std::optional<std::vector<sys::AXValue>> attrs(const sys::AXElement& element, std::span<const char* const> names) {
    std::vector<sys::AXAttributeResult> results;
    const int code = sys::axCopyMultipleAttributeValues(element, names, results);
    noteAccess(code);
    if (code != sys::axSuccess) return std::nullopt;
    std::vector<sys::AXValue> values;
    values.reserve(results.size());
    // A failed attribute keeps its place as none, so later values don't shift to another index.
    // Its own code is not noted, only the request's.
    for (sys::AXAttributeResult& r : results)
        values.push_back(r.code == sys::axSuccess ? std::move(r.value) : sys::AXValue());
    return values;
}

std::string textOf(const sys::AXValue& value) {
    const std::string* text = value.text();
    return text ? *text : std::string();
}

std::string role(const sys::AXElement& element) { return textOf(attr(element, ppt::attrRole)); }

std::optional<std::vector<sys::AXElement>> elementList(const sys::AXValue& value) {
    const sys::AXList* list = value.list();
    if (list == nullptr) return std::nullopt;
    std::vector<sys::AXElement> out;
    out.reserve(list->size());
    for (const sys::AXValue& item : *list) {
        const sys::AXElement* child = item.element();
        // An empty element handle spoils the list just as a wrong kind does.
        if (child == nullptr || !*child) return std::nullopt;
        out.push_back(*child);
    }
    return out;
}

std::vector<sys::AXElement> elements(const sys::AXElement& element, const std::string& name) {
    return elementList(attr(element, name)).value_or(std::vector<sys::AXElement>());
}

std::vector<sys::AXElement> children(const sys::AXElement& element) { return elements(element, ppt::attrChildren); }

std::optional<Frame> frame(const sys::AXElement& element) {
    // The position first; without one the size is not even asked for.
    sys::AXValue position = attr(element, ppt::attrPosition);
    // Only none stops here: a position of the wrong kind still costs the second request before
    // `frameOf` turns it down.
    if (position.isNone()) return std::nullopt;
    return frameOf(position, attr(element, ppt::attrSize));
}

std::optional<Frame> frameOf(const sys::AXValue& position, const sys::AXValue& size) {
    const sys::Point* p = position.point();
    const sys::Size* s = size.size();
    if (p == nullptr || s == nullptr) return std::nullopt;
    // JSON has no text for NaN or infinity, and `compactText` gives up a whole message over one.
    // Zero and negative sizes pass.
    if (!std::isfinite(p->x) || !std::isfinite(p->y) || !std::isfinite(s->width) || !std::isfinite(s->height))
        return std::nullopt;
    return Frame{p->x, p->y, s->width, s->height};
}

// Filled key by key: a brace list of pairs costs several times as much, and
// the agent builds a handful of frames per window many times a second.
Json frameJson(const Frame& f) {
    Json::object_t o;
    o.emplace("x", f.x);
    o.emplace("y", f.y);
    o.emplace("w", f.w);
    o.emplace("h", f.h);
    return Json(std::move(o));
}

// Keys go out in ascending order, as the sorted object of `frameJson` is written.
void writeFrame(JsonText& out, const Frame& f) {
    openObject(out);
    writeKey(out, "h");
    writeNumber(out, f.h);
    writeKey(out, "w");
    writeNumber(out, f.w);
    writeKey(out, "x");
    writeNumber(out, f.x);
    writeKey(out, "y");
    writeNumber(out, f.y);
    closeObject(out);
}

}  // namespace deck
