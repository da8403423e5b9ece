// The accessibility snapshot of PowerPoint's windows, with the per-window
// caches of slide panes and zoom controls, sent as "ax" when changed.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/ax.h"
#include "common/channel.h"
#include "common/json.h"
#include "common/names.h"
#include "deckwatch/deckwatch.h"
#include "deckwatch/state.h"

namespace deckwatch {

// The time one sample may spend reading: four messaging time-outs. A
// PowerPoint that answers in a millisecond or so reads even a cold snapshot
// of several windows (some ninety reads each) well within it, and a few
// reads that time out still leave room; one that has used it all up is not
// answering, and reading on would only hold the main thread (window
// samples, input, the heartbeat) for tens of seconds. A read that has begun
// may still take its time-out, and a frame is two reads, so a sample ends at
// most two time-outs after its budget.
constexpr double sampleBudget = 4 * messagingTimeout;

// Whether the sample under way may still read; once it may not, it is cut
// short.
static bool mayRead() {
    if (!axDeadline || sys::now() < *axDeadline) return true;
    axCutShort = true;
    return false;
}

sys::AXValue readAttr(const sys::AXElement& element, const std::string& name) {
    return mayRead() ? deck::attr(element, name) : sys::AXValue();
}

std::string readRole(const sys::AXElement& element) { return mayRead() ? deck::role(element) : std::string(); }

std::vector<sys::AXElement> readChildren(const sys::AXElement& element) {
    return mayRead() ? deck::children(element) : std::vector<sys::AXElement>();
}

std::optional<deck::Frame> readFrame(const sys::AXElement& element) {
    return mayRead() ? deck::frame(element) : std::nullopt;
}

static std::int64_t windowKey(const sys::AXElement& window) {
    return static_cast<std::int64_t>(sys::axHash(window));
}

void dropSnapshot() {
    axApp = {};
    watched.clear();
}

static void ensureAppElement() {
    if (axApp) return;
    axApp = sys::axCreateApplication(axTarget.pid);
    sys::axSetMessagingTimeout(axApp, messagingTimeout);
}

// PowerPoint's windows, or nothing when the list cannot be read (no answer,
// a failed read, no value, a value that is not a list of elements): a
// PowerPoint that does not answer is not one without windows.
static std::optional<std::vector<sys::AXElement>> windowElements() {
    return deck::elementList(readAttr(axApp, ppt::attrWindows));
}

// The records of windows that are no longer among PowerPoint's go, so that
// they do not grow with every window opened while PowerPoint runs.
static void forgetClosedWindows(const std::vector<sys::AXElement>& windows) {
    std::unordered_set<std::int64_t> open;
    for (const sys::AXElement& w : windows) open.insert(windowKey(w));
    std::erase_if(watched, [&open](const auto& entry) { return !open.contains(entry.first); });
}

static bool hasSheet(const std::vector<sys::AXElement>& children) {
    for (const sys::AXElement& c : children)
        if (readRole(c) == ppt::roleSheet) return true;
    return false;
}

// A search that found nothing is worth repeating only after this, unless
// the window changes first: the heartbeat's interval.
constexpr double paneMissSpan = 1.0;

// The window as a pane search that finds nothing records it.
static PaneMiss paneMiss(const std::vector<sys::AXElement>& children, const deck::Frame& bounds) {
    PaneMiss miss{sys::now(), {}, bounds.w, bounds.h};
    miss.children.reserve(children.size());
    for (const sys::AXElement& c : children) miss.children.push_back(sys::axHash(c));
    return miss;
}

// Whether the last search of this window found nothing and the window is
// still as it was then.
static bool stillWithoutPane(const WatchedWindow& record, const std::vector<sys::AXElement>& children,
                             const deck::Frame& bounds) {
    if (!record.paneMiss) return false;
    const PaneMiss& m = *record.paneMiss;
    if (sys::now() - m.at >= paneMissSpan || m.w != bounds.w || m.h != bounds.h) return false;
    if (m.children.size() != children.size()) return false;
    for (std::size_t i = 0; i < children.size(); ++i)
        if (m.children[i] != sys::axHash(children[i])) return false;
    return true;
}

// The cached pane while it still has a frame (handed back too), else a new
// search, unless the last one found nothing and the window has not changed
// since; the caches follow the outcome, unless the sample was cut short,
// when a failed check or search proves nothing.
static sys::AXElement currentPane(const sys::AXElement& window, WatchedWindow& record,
                                  const std::vector<sys::AXElement>& children, const deck::Frame& bounds,
                                  std::optional<deck::Frame>& paneFrame) {
    if (record.pane && (paneFrame = readFrame(record.pane))) return record.pane;
    if (!record.pane && stillWithoutPane(record, children, bounds)) return {};
    sys::AXElement pane = findPane(window);
    if (pane) paneFrame = readFrame(pane);
    if (axCutShort) return {};
    record.pane = pane;
    if (pane)
        record.paneMiss.reset();
    else
        record.paneMiss = paneMiss(children, bounds);
    return pane;
}

// The zoom shown by the cached control while its title can be read, else by
// a newly found one. Only a title that ends in "%" gives a zoom; a control
// whose title gives none is no longer taken for the zoom control, and the
// next snapshot searches again. The cache follows the outcome, unless the
// sample was cut short.
static std::optional<std::int64_t> currentZoom(const sys::AXElement& window, WatchedWindow& record) {
    sys::AXElement button;
    sys::AXValue title;
    if (record.zoomButton && !(title = readAttr(record.zoomButton, ppt::attrTitle)).isNone()) {
        button = record.zoomButton;
    } else {
        button = findZoomButton(window);
        if (button) title = readAttr(button, ppt::attrTitle);
    }
    if (axCutShort) return std::nullopt;
    std::optional<std::int64_t> zoom = title.text() ? zoomPercent(*title.text()) : std::nullopt;
    record.zoomButton = button && zoom ? button : sys::AXElement{};
    return zoom;
}

static sys::AXElement scrollBar(const sys::AXElement& pane, const char* attribute) {
    sys::AXValue v = readAttr(pane, attribute);
    const sys::AXElement* e = v.element();
    return e ? *e : sys::AXElement{};
}

static void addCanvas(Json::object_t& record, const sys::AXElement& pane, const deck::Frame& paneFrame) {
    sys::AXElement layout;
    for (const sys::AXElement& c : readChildren(pane)) {
        if (readRole(c) != ppt::roleLayoutArea) continue;
        layout = c;
        break;
    }
    if (!layout) return;
    std::optional<deck::Frame> canvas = readFrame(layout);
    if (!canvas) return;
    record.emplace("pane", deck::frameJson(paneFrame));
    record.emplace("canvas", deck::frameJson(*canvas));
    if (sys::AXElement h = scrollBar(pane, ppt::attrHorizontalScrollBar))
        if (auto f = readFrame(h)) record.emplace("h", deck::frameJson(*f));
    if (sys::AXElement v = scrollBar(pane, ppt::attrVerticalScrollBar))
        if (auto f = readFrame(v)) record.emplace("v", deck::frameJson(*f));
}

// One window's record, or nothing for a window without a text title or a
// frame (whose cache entries are then left alone).
static std::optional<Json> windowRecord(const sys::AXElement& window, std::optional<deck::Frame>& bounds) {
    sys::AXValue title = readAttr(window, ppt::attrTitle);
    if (!title.text()) return std::nullopt;
    bounds = readFrame(window);
    if (!bounds) return std::nullopt;
    std::int64_t key = windowKey(window);

    sys::AXValue main = readAttr(window, ppt::attrMain);
    Json::object_t record;
    record.emplace("title", *title.text());
    record.emplace("window", deck::frameJson(*bounds));
    record.emplace("main", main.boolean() ? *main.boolean() : false);
    const std::vector<sys::AXElement> children = readChildren(window);
    if (hasSheet(children)) record.emplace("sheet", true);

    // The window's record, made on its first visit; a sample cut short
    // leaves what it held as it was.
    WatchedWindow& cached = watched[key];
    std::optional<deck::Frame> paneFrame;
    sys::AXElement pane = currentPane(window, cached, children, *bounds, paneFrame);
    if (auto zoom = currentZoom(window, cached)) record.emplace("zoom", *zoom);
    if (pane && paneFrame) addCanvas(record, pane, *paneFrame);
    return Json(std::move(record));
}

// A window record with the window's key and frame, for placing it.
struct PlacedRecord {
    Json record;
    std::int64_t key = 0;
    deck::Frame frame;
};

static bool sameFrame(const deck::Frame& f, const WindowSample& w) {
    return f.x == w.x && f.y == w.y && f.w == w.width && f.h == w.height;
}

// Which of PowerPoint's on-screen windows each record is: the one it was
// last found to be while the window server still lists that one, else the
// first not yet taken with the same frame (document windows, layer 0,
// first). Each record so found gets that window's number ("id"), and the
// records go front to back as the window server lists the windows; those
// not on screen (minimised, hidden, not yet seen by a window sample)
// follow in PowerPoint's order, without "id".
static Json placeWindows(std::vector<PlacedRecord>& records, const std::vector<WindowSample>& server) {
    const std::size_t none = server.size();
    std::vector<std::size_t> place(records.size(), none);
    std::vector<bool> taken(server.size(), false);
    auto take = [&](std::size_t i, std::size_t j) {
        place[i] = j;
        taken[j] = true;
    };
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::optional<std::uint32_t>& known = watched[records[i].key].number;
        for (std::size_t j = 0; known && j < server.size() && place[i] == none; ++j)
            if (!taken[j] && server[j].id == *known) take(i, j);
    }
    for (bool documents : {true, false})
        for (std::size_t i = 0; i < records.size(); ++i)
            for (std::size_t j = 0; j < server.size() && place[i] == none; ++j)
                if (!taken[j] && (server[j].layer == 0) == documents && sameFrame(records[i].frame, server[j]))
                    take(i, j);
    std::vector<std::size_t> order(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        order[i] = i;
        std::optional<std::uint32_t>& number = watched[records[i].key].number;
        if (place[i] == none) {
            number.reset();
            continue;
        }
        number = server[place[i]].id;
        records[i].record["id"] = *number;
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return place[a] < place[b]; });
    Json windows = Json::array();
    for (std::size_t i : order) windows.push_back(std::move(records[i].record));
    return windows;
}

// The window records, or nothing when the list could not be read or the
// sample ran out of time before the last record was complete.
static std::optional<Json> windowRecords(const std::vector<WindowSample>& server) {
    std::optional<std::vector<sys::AXElement>> listed = windowElements();
    if (!listed) return std::nullopt;
    forgetClosedWindows(*listed);
    std::vector<PlacedRecord> records;
    for (const sys::AXElement& w : *listed) {
        std::optional<deck::Frame> frame;
        std::optional<Json> record = windowRecord(w, frame);
        if (axCutShort) return std::nullopt;
        if (record) records.push_back({std::move(*record), windowKey(w), *frame});
    }
    return placeWindows(records, server);
}

// Without a window sample of this PowerPoint process (one-shot mode) one is
// taken first, for the windows' numbers and order.
Json axSnapshot() {
    if (pid() != 0 && sampledWindowsPid != pid()) sampleWindows(true);
    return snapshotFor(currentTarget());
}

Json snapshotFor(const AxTarget& target) {
    axTarget = target;
    Json::object_t snapshot;
    snapshot.emplace("trusted", target.trusted);
    if (!target.trusted) return snapshot;
    Json windows = Json::array();
    if (target.pid != 0) {
        ensureAppElement();
        axDeadline = sys::now() + sampleBudget;
        axCutShort = false;
        std::optional<Json> records = windowRecords(target.windows);
        axDeadline.reset();
        if (!records) return Json();
        windows = std::move(*records);
    }
    snapshot.emplace("windows", std::move(windows));
    return snapshot;
}

// The line of a new snapshot (ax). A snapshot that could not be taken sends
// nothing: the last one sent stands until PowerPoint answers again.
static std::optional<std::string> axSampleLine(const AxTarget& target) {
    Json snapshot = snapshotFor(target);
    if (snapshot.is_null()) return std::nullopt;
    // "t" is the same in every snapshot, so the text compared can hold it and
    // be the line itself, less the time.
    snapshot["t"] = "ax";
    std::optional<std::string> text = deck::compactText(snapshot);
    if (!text || *text == lastAx) return std::nullopt;
    std::optional<std::string> line = withTime(*text, nowMs());
    lastAx = std::move(*text);
    return line;
}

void probeAccess(const AxTarget& target) {
    if (target.pid == 0) return;
    axTarget = target;
    ensureAppElement();
    deck::attr(axApp, ppt::attrRole);
}

// A snapshot taken under the access that has since changed is not sent:
// the host has had the new hello, and a fresh sample follows. One whose
// reads were refused access while the trust query still said yes is not a
// snapshot of PowerPoint: the agent says at once that access has gone, and
// the snapshot of no access follows.
static void axSampleDone(const AxTarget& target, const std::optional<std::string>& line) {
    axInFlight = false;
    if (target.trusted && deck::accessRefused() && setTrusted(false)) axAgain = true;
    if (line && target.trusted == trusted) deck::emitText(*line);
    for (const std::string& held : linesAfterAx)
        if (std::optional<std::string> timed = withTime(held, nowMs())) deck::emitText(*timed);
    linesAfterAx.clear();
    if (!axAgain) return;
    axAgain = false;
    sampleAx();
}

void emitAfterAx(const Json& message) {
    if (!axInFlight) return send(message);
    if (std::optional<std::string> line = deck::compactText(message)) linesAfterAx.push_back(std::move(*line));
}

// Requests that come while PowerPoint keeps a sample waiting make one more,
// not a queue of them.
void sampleAx() {
    if (axInFlight) {
        axAgain = true;
        return;
    }
    axInFlight = true;
    // The windows are matched with the last window sample: one of an earlier
    // PowerPoint process (a relaunch that no sample has seen yet) is taken
    // afresh first, so that the windows' numbers come in a "track" line
    // before the "ax" line that names them.
    if (pid() != 0 && sampledWindowsPid != pid()) sampleTrack(true);
    onAxThread([target = currentTarget()] {
        std::optional<std::string> line = axSampleLine(target);
        onMainThread([target, line = std::move(line)] { axSampleDone(target, line); });
    });
}

}  // namespace deckwatch
