// The accessibility snapshot of PowerPoint's windows, with the per-window
// caches of slide panes and zoom controls, sent as "ax" when changed.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/ax.h"
#include "common/channel.h"
#include "common/diag.h"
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

static std::int64_t windowKey(const sys::AXElement& window) { return static_cast<std::int64_t>(sys::axHash(window)); }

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

static sys::AXElement sheetAmong(const std::vector<sys::AXElement>& children) {
    for (const sys::AXElement& c : children)
        if (readRole(c) == ppt::roleSheet) return c;
    return {};
}

// Whether the element is still there once its own notifications are
// registered with the attached observer: once per observer (a new one
// registers every window again), and a window before it is read, so that
// its closing is heard from then on. Each registration messages PowerPoint,
// within the sample's time budget. One that PowerPoint does not answer in
// time (or refused access) ends the registrations of this sample; those
// left, and any that failed, are asked for at the next one.
static bool watchedNow(const sys::AXElement& element, bool sheet, std::uint64_t& registeredWith) {
    if (!observer || observedPid != axTarget.pid || registeredWith == observerGeneration || axRegistrationsHeld ||
        !mayRead())
        return true;
    switch (watchElement(element, sheet)) {
    case ElementWatch::inPlace: registeredWith = observerGeneration; return true;
    case ElementWatch::again: return true;
    case ElementWatch::stopped: axRegistrationsHeld = true; return true;
    case ElementWatch::gone: return false;
    }
    return true;
}

void watchWindows() {
    if (!observer || observedPid != axTarget.pid) return;
    ensureAppElement();
    axRegistrationsHeld = false;
    std::optional<std::vector<sys::AXElement>> listed = windowElements();
    if (!listed) return;
    forgetClosedWindows(*listed);
    for (const sys::AXElement& w : *listed) {
        WatchedWindow& cached = watched[windowKey(w)];
        if (watchedNow(w, false, cached.registeredWith) && cached.sheet)
            watchedNow(cached.sheet, true, cached.sheetRegisteredWith);
    }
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

static void addCanvas(SnapshotWindow& record, const sys::AXElement& pane, const deck::Frame& paneFrame) {
    sys::AXElement layout;
    for (const sys::AXElement& c : readChildren(pane)) {
        if (readRole(c) != ppt::roleLayoutArea) continue;
        layout = c;
        break;
    }
    if (!layout) return;
    std::optional<deck::Frame> canvas = readFrame(layout);
    if (!canvas) return;
    record.pane = paneFrame;
    record.canvas = canvas;
    if (sys::AXElement h = scrollBar(pane, ppt::attrHorizontalScrollBar)) record.h = readFrame(h);
    if (sys::AXElement v = scrollBar(pane, ppt::attrVerticalScrollBar)) record.v = readFrame(v);
}

// One window's record, or nothing for a window without a text title or a
// frame (whose cache entries are then left alone).
static std::optional<SnapshotWindow> windowRecord(const sys::AXElement& window) {
    // The window's record, made on its first visit; a sample cut short
    // leaves what it held as it was. A window found closed as it is
    // registered is left out.
    WatchedWindow& cached = watched[windowKey(window)];
    if (!watchedNow(window, false, cached.registeredWith)) return std::nullopt;
    sys::AXValue title = readAttr(window, ppt::attrTitle);
    if (!title.text()) return std::nullopt;
    std::optional<deck::Frame> bounds = readFrame(window);
    if (!bounds) return std::nullopt;

    sys::AXValue main = readAttr(window, ppt::attrMain);
    SnapshotWindow record;
    record.title = *title.text();
    record.window = *bounds;
    record.main = main.boolean() ? *main.boolean() : false;
    const std::vector<sys::AXElement> children = readChildren(window);
    // A sheet is registered for its closing as it is first seen.
    sys::AXElement sheet = sheetAmong(children);
    if (!sys::axEqual(sheet, cached.sheet)) {
        cached.sheet = sheet;
        cached.sheetRegisteredWith = 0;
    }
    record.sheet = sheet && watchedNow(sheet, true, cached.sheetRegisteredWith);

    std::optional<deck::Frame> paneFrame;
    sys::AXElement pane = currentPane(window, cached, children, *bounds, paneFrame);
    record.zoom = currentZoom(window, cached);
    if (pane && paneFrame) addCanvas(record, pane, *paneFrame);
    return record;
}

static bool onBounds(const deck::Frame& f, const WindowSample& w) {
    return f.x == w.x && f.y == w.y && f.w == w.width && f.h == w.height;
}

// Which of PowerPoint's on-screen windows each record (of the window with
// the same place in `keys`) is: the one it was last found to be while the
// window server still lists that one, else the first not yet taken with
// the same frame (document windows, layer 0, first). Each record so found
// gets that window's number, and the records go front to back as the
// window server lists the windows; those not on screen (minimised, hidden,
// not yet seen by a window sample) follow in PowerPoint's order, without a
// number.
static std::vector<SnapshotWindow> placeWindows(std::vector<SnapshotWindow>& records,
                                                const std::vector<std::int64_t>& keys,
                                                const std::vector<WindowSample>& server) {
    const std::size_t none = server.size();
    std::vector<std::size_t> place(records.size(), none);
    std::vector<bool> taken(server.size(), false);
    auto take = [&](std::size_t i, std::size_t j) {
        place[i] = j;
        taken[j] = true;
    };
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::optional<std::uint32_t>& known = watched[keys[i]].number;
        for (std::size_t j = 0; known && j < server.size() && place[i] == none; ++j)
            if (!taken[j] && server[j].id == *known) take(i, j);
    }
    for (bool documents : {true, false})
        for (std::size_t i = 0; i < records.size(); ++i)
            for (std::size_t j = 0; j < server.size() && place[i] == none; ++j)
                if (!taken[j] && (server[j].layer == 0) == documents && onBounds(records[i].window, server[j]))
                    take(i, j);
    std::vector<std::size_t> order(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        order[i] = i;
        std::optional<std::uint32_t>& number = watched[keys[i]].number;
        if (place[i] == none)
            number.reset();
        else
            number = server[place[i]].id;
        records[i].id = number;
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return place[a] < place[b]; });
    std::vector<SnapshotWindow> windows;
    windows.reserve(records.size());
    for (std::size_t i : order) windows.push_back(std::move(records[i]));
    return windows;
}

// The window records, or nothing when the list could not be read or the
// sample ran out of time before the last record was complete.
static std::optional<std::vector<SnapshotWindow>> windowRecords(const std::vector<WindowSample>& server) {
    std::optional<std::vector<sys::AXElement>> listed = windowElements();
    if (!listed) return std::nullopt;
    forgetClosedWindows(*listed);
    std::vector<SnapshotWindow> records;
    std::vector<std::int64_t> keys;
    for (const sys::AXElement& w : *listed) {
        std::optional<SnapshotWindow> record = windowRecord(w);
        if (axCutShort) return std::nullopt;
        if (!record) continue;
        records.push_back(std::move(*record));
        keys.push_back(windowKey(w));
    }
    return placeWindows(records, keys, server);
}

// Why a sample gave no snapshot, as the diagnostics say it.
static const char* withheldWhy() {
    if (deck::accessRefused()) return "access-refused";
    if (axCutShort || deck::lastAnswerTimedOut()) return "not-answering";
    return "windows-unreadable";
}

std::optional<Snapshot> sampleSnapshot(const AxTarget& target) {
    axTarget = target;
    Snapshot snapshot{target.trusted, {}};
    if (!target.trusted || target.pid == 0) return snapshot;
    ensureAppElement();
    axDeadline = sys::now() + sampleBudget;
    axCutShort = false;
    axRegistrationsHeld = false;
    std::optional<std::vector<SnapshotWindow>> records = windowRecords(target.windows);
    axDeadline.reset();
    if (!records) {
        deck::diagChange("samples", "samples-withheld", {{"why", withheldWhy()}});
        return std::nullopt;
    }
    snapshot.windows = std::move(*records);
    return snapshot;
}

// Without a window sample of this PowerPoint process (one-shot mode) one is
// taken first, for the windows' numbers and order.
std::optional<std::string> axSnapshotLine() {
    if (pid() != 0 && sampledWindowsPid != pid()) sampleWindows(true);
    std::optional<Snapshot> snapshot = sampleSnapshot(currentTarget());
    return snapshot ? snapshotLine(*snapshot, std::nullopt) : std::nullopt;
}

static bool sameFrame(const deck::Frame& a, const deck::Frame& b) {
    return sameNumber(a.x, b.x) && sameNumber(a.y, b.y) && sameNumber(a.w, b.w) && sameNumber(a.h, b.h);
}

static bool sameFrame(const std::optional<deck::Frame>& a, const std::optional<deck::Frame>& b) {
    return a.has_value() == b.has_value() && (!a || sameFrame(*a, *b));
}

// Whether two windows would be written as the same record.
static bool sameWindow(const SnapshotWindow& a, const SnapshotWindow& b) {
    return a.id == b.id && a.title == b.title && sameFrame(a.window, b.window) && a.main == b.main &&
           a.sheet == b.sheet && a.zoom == b.zoom && sameFrame(a.pane, b.pane) && sameFrame(a.canvas, b.canvas) &&
           sameFrame(a.h, b.h) && sameFrame(a.v, b.v);
}

// Whether two snapshots would be written as the same line.
static bool sameSnapshot(const Snapshot& a, const Snapshot& b) {
    if (a.trusted != b.trusted) return false;
    if (!a.trusted) return true;
    if (a.windows.size() != b.windows.size()) return false;
    for (std::size_t i = 0; i < a.windows.size(); ++i)
        if (!sameWindow(a.windows[i], b.windows[i])) return false;
    return true;
}

static void writeFrameMember(deck::JsonText& out, const char* key, const std::optional<deck::Frame>& frame) {
    if (!frame) return;
    deck::writeKey(out, key);
    deck::writeFrame(out, *frame);
}

// A window's record in the ax line, written as it goes out.
static void writeSnapshotWindow(deck::JsonText& out, const SnapshotWindow& w) {
    deck::openObject(out);
    writeFrameMember(out, "canvas", w.canvas);
    writeFrameMember(out, "h", w.h);
    if (w.id) {
        deck::writeKey(out, "id");
        deck::writeUnsigned(out, *w.id);
    }
    deck::writeKey(out, "main");
    deck::writeBool(out, w.main);
    writeFrameMember(out, "pane", w.pane);
    if (w.sheet) {
        deck::writeKey(out, "sheet");
        deck::writeBool(out, true);
    }
    deck::writeKey(out, "title");
    deck::writeString(out, w.title);
    writeFrameMember(out, "v", w.v);
    deck::writeKey(out, "window");
    deck::writeFrame(out, w.window);
    if (w.zoom) {
        deck::writeKey(out, "zoom");
        deck::writeInteger(out, *w.zoom);
    }
    deck::closeObject(out);
}

// Written as it goes out: no value is built, since a drag changes every
// sample.
std::optional<std::string> snapshotLine(const Snapshot& snapshot, std::optional<double> at) {
    deck::JsonText out;
    deck::openObject(out);
    if (at) {
        deck::writeKey(out, "at");
        deck::writeNumber(out, *at);
    }
    deck::writeKey(out, "t");
    deck::writeString(out, "ax");
    deck::writeKey(out, "trusted");
    deck::writeBool(out, snapshot.trusted);
    if (snapshot.trusted) {
        deck::writeKey(out, "windows");
        deck::openArray(out);
        for (const SnapshotWindow& w : snapshot.windows) {
            deck::nextElement(out);
            writeSnapshotWindow(out, w);
        }
        deck::closeArray(out);
    }
    deck::closeObject(out);
    return deck::finishText(out);
}

// The line of a new snapshot (ax). A snapshot that could not be taken sends
// nothing: the last one sent stands until PowerPoint answers again. The
// sample is compared with the last one sent before anything is serialised,
// and only a line that goes out is written. One that cannot be written (a
// title that is not UTF-8) sends nothing and is not remembered, so the next
// one is compared with the last line actually sent.
static std::optional<std::string> axSampleLine(const AxTarget& target) {
    std::optional<Snapshot> snapshot = sampleSnapshot(target);
    if (!snapshot) return std::nullopt;
    if (lastAx && sameSnapshot(*snapshot, *lastAx)) {
        deck::diagChange("samples", "samples-taken");
        return std::nullopt;
    }
    std::optional<std::string> line = snapshotLine(*snapshot, nowMs());
    deck::diagChange("samples", line ? "samples-taken" : "samples-withheld",
                     line ? Json() : Json{{"why", "not-writable"}});
    if (!line) return std::nullopt;
    lastAx = std::move(*snapshot);
    return line;
}

void probeAccess(const AxTarget& target) {
    if (target.pid == 0) return;
    axTarget = target;
    ensureAppElement();
    deck::attr(axApp, ppt::attrRole);
}

// A snapshot taken under the access that has since changed is not sent:
// the host has had the new hello, and a fresh sample follows. (The lock
// keeps setTrusted from counting a change between the check and the write.)
static void writeSnapshotLine(const AxTarget& target, const std::optional<std::string>& line) {
    if (!line) return;
    deck::Lock<deck::Mutex> g(accessChangeLock);
    if (target.accessChanges == accessChanges) deck::emitText(*line);
}

// The snapshots asked for, one after the other, on the accessibility thread
// (in place without it), each with its line and the focus change it was
// begun after; the main thread hears nothing of them. One whose reads were
// refused access while the trust query still said yes is not a snapshot of
// PowerPoint: the main thread says at once that access has gone, and the
// snapshot of no access follows.
static void takeSnapshots() {
    for (;;) {
        AxTarget target;
        bool focus = false;
        {
            deck::Lock<deck::Mutex> g(snapshotRequestLock);
            target = std::move(snapshotRequest.target);  // an ask meanwhile gives its own
            focus = std::exchange(snapshotRequest.focus, false);
            snapshotRequest.again = false;
        }
        std::optional<std::string> line = axSampleLine(target);
        if (target.trusted && deck::accessRefused()) {
            line.reset();
            onMainThread([] {
                if (setTrusted(false)) sampleAx();
            });
        }
        writeSnapshotLine(target, line);
        if (focus) send(Json{{"t", "input"}, {"kind", "focus"}});
        deck::Lock<deck::Mutex> g(snapshotRequestLock);
        if (snapshotRequest.again) continue;
        snapshotRequest.inFlight = false;
        return;
    }
}

// Requests that come while PowerPoint keeps a sample waiting make one more,
// not a queue of them.
void sampleAx() {
    // The windows are matched with the last window sample: one of an earlier
    // PowerPoint process (a relaunch that no sample has seen yet) is taken
    // afresh first, so that the windows' numbers come in a "track" line
    // before the "ax" line that names them.
    if (const std::int32_t current = pid(); current != 0 && sampledWindowsPid != current) sampleTrack(true);
    AxTarget target = currentTarget();
    {
        deck::Lock<deck::Mutex> g(snapshotRequestLock);
        snapshotRequest.target = std::move(target);
        if (snapshotRequest.inFlight) {
            snapshotRequest.again = true;
            return;
        }
        snapshotRequest.inFlight = true;
    }
    onAxThread(takeSnapshots);
}

void focusAfterNextSample() {
    deck::Lock<deck::Mutex> g(snapshotRequestLock);
    snapshotRequest.focus = true;
}

}  // namespace deckwatch
