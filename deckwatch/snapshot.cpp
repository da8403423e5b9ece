// The accessibility snapshot of PowerPoint's windows, built from reads kept
// between samples. PowerPoint answers one request at a time, taking
// milliseconds to tens of milliseconds each while it works, so a sample
// reads what an element needs in one request and reads again only what may
// have changed: each window's own attributes once a round, its slide pane,
// canvas, scroll bars and zoom when a notification or a change of the window
// has made them stale, and, a few at a time, when they are older than
// keptReadSpan. A round that runs out of its time budget keeps what it read,
// and the next sample goes on from there.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/ax.h"
#include "common/diag.h"
#include "common/json.h"
#include "common/names.h"
#include "deckwatch/deckwatch.h"
#include "deckwatch/state.h"

namespace deckwatch {

// The time one sample may spend reading: four messaging time-outs. A
// PowerPoint that answers in a millisecond or so reads even a cold snapshot
// of several windows well within it; a slower one builds its snapshot over
// several samples (a round), each of which leaves the thread free for other
// work in between. A read that has begun may still take its time-out, so a
// sample ends at most one time-out after its budget.
constexpr double sampleBudget = 4 * messagingTimeout;

// A kept read that nothing has made stale is read again once it is this
// old: a little less than the heartbeat's interval, so that each heartbeat
// reads again what the one before read, and a change PowerPoint does not
// announce shows within a second while it is in front.
constexpr double keptReadSpan = 0.9;
// A sample other than the heartbeat's reads again at most this many of a
// window's aged reads: the rest wait for the next samples.
constexpr int agedReadsPerSample = 2;

// A search that found nothing is worth repeating only after this, unless
// the window changes first: the heartbeat's interval.
constexpr double paneMissSpan = 1.0;

// What one request reads of each kind of element.
constexpr const char* ownAttributes[] = {ppt::attrTitle, ppt::attrPosition, ppt::attrSize, ppt::attrMain,
                                         ppt::attrChildren};
constexpr const char* paneAttributes[] = {ppt::attrPosition, ppt::attrSize, ppt::attrChildren,
                                          ppt::attrHorizontalScrollBar, ppt::attrVerticalScrollBar};
constexpr const char* frameAttributes[] = {ppt::attrPosition, ppt::attrSize};

// Whether the sample under way may still read; once it may not, it is cut
// short.
static bool mayRead() DECK_REQUIRES(axRole) {
    if (!axDeadline || sys::now() < *axDeadline) return true;
    axCutShort = true;
    return false;
}

sys::AXValue readAttr(const sys::AXElement& element, const std::string& name) {
    return mayRead() ? deck::attr(element, name) : sys::AXValue();
}

std::string readRole(const sys::AXElement& element) { return mayRead() ? deck::role(element) : std::string(); }

std::optional<std::vector<sys::AXValue>> readAttrs(const sys::AXElement& element, std::span<const char* const> names) {
    if (!mayRead()) return std::nullopt;
    std::optional<std::vector<sys::AXValue>> values = deck::attrs(element, names);
    // A request PowerPoint does not answer in time ends the sample: the
    // round goes on from here at the next one.
    if (!values && deck::lastAnswerTimedOut()) axCutShort = true;
    return values;
}

static std::optional<deck::Frame> readFrame(const sys::AXElement& element) DECK_REQUIRES(axRole) {
    std::optional<std::vector<sys::AXValue>> v = readAttrs(element, frameAttributes);
    return v ? deck::frameOf((*v)[0], (*v)[1]) : std::nullopt;
}

static std::int64_t windowKey(const sys::AXElement& window) { return static_cast<std::int64_t>(sys::axHash(window)); }

void dropSnapshot() {
    axApp = {};
    watched.clear();
    seenElements.clear();
    roundOpen = false;
    roundWindows.reset();
}

static void ensureAppElement() DECK_REQUIRES(axRole) {
    if (axApp) return;
    axApp = sys::axCreateApplication(axTarget.pid);
    sys::axSetMessagingTimeout(axApp, messagingTimeout);
}

// ---------------------------------------------------------------- marks

// A read is stale once a mark (a notification about its window, a change of
// the window's size or children) came after it: the last mark before the
// round began, or the first one during it. Later marks in the same round
// wait for the next one, so that a window PowerPoint keeps announcing
// cannot keep a round from ending.
static void mark(WatchedWindow& w) DECK_REQUIRES(axRole) {
    w.lastMark = ++axSerial;
    if (roundOpen && !w.markDuring) w.markDuring = w.lastMark;
}

static bool stale(const WatchedWindow& w, const ReadMark& read) {
    return read.serial == 0 || read.serial < w.markBefore || (w.markDuring && read.serial < *w.markDuring);
}

// A read begins: its mark.
static ReadMark reading() DECK_REQUIRES(axRole) { return {sys::now(), ++axSerial}; }
// The window a notification's element belongs to, as far as the reads kept
// of it tell.
static bool elementOf(const WatchedWindow& w, std::size_t hash) {
    for (const sys::AXElement* e : {&w.pane, &w.layout, &w.hbar, &w.vbar, &w.zoomButton, &w.sheet})
        if (*e && sys::axHash(*e) == hash) return true;
    for (const sys::AXElement& c : w.own.children)
        if (sys::axHash(c) == hash) return true;
    return false;
}

// Marks are taken as a sample begins, before it reads anything: every
// read made before then is older than the notifications they stand for.
void markWindows(const std::vector<std::size_t>& elements, bool all) {
    if (all)
        for (auto& [key, w] : watched) mark(w);
    for (const std::size_t hash : elements) {
        bool known = false;
        for (auto& [key, w] : watched)
            if (static_cast<std::size_t>(key) == hash || elementOf(w, hash)) {
                mark(w);
                known = true;
            }
        // An element the kept reads do not know may be in any window.
        if (!known)
            for (auto& [key, w] : watched) mark(w);
    }
}

// ---------------------------------------------------------------- what each sample reads

// What the sample under way may still read of the current window besides
// what is stale.
struct SampleReads {
    bool full = false;  // every aged read (the heartbeat's sample)
    int agedLeft = 0;   // else this many
};

// What a round has read is not aged within it: a slow PowerPoint's round
// would otherwise read again what it read a second ago instead of going on.
static bool wanted(const WatchedWindow& w, const ReadMark& read, SampleReads& s) DECK_REQUIRES(axRole) {
    if (stale(w, read)) return true;
    if (read.serial > roundStart || sys::now() - read.at < keptReadSpan) return false;
    if (s.full) return true;
    if (s.agedLeft <= 0) return false;
    --s.agedLeft;
    return true;
}

// Which of a window's parts a sample reads.
struct Parts {
    bool pane = false, zoom = false, canvas = false, h = false, v = false;
    bool any() const { return pane || zoom || canvas || h || v; }
    Parts operator|(const Parts& o) const {
        return {pane || o.pane, zoom || o.zoom, canvas || o.canvas, h || o.h, v || o.v};
    }
};

// Each time from the sample's allowance for the window as it was at first,
// so that reading anew never takes more aged reads than it allows.
static Parts partsWanted(const WatchedWindow& w, SampleReads reads) DECK_REQUIRES(axRole) {
    Parts p;
    p.pane = wanted(w, w.paneRead, reads);
    p.zoom = wanted(w, w.zoomRead, reads);
    p.canvas = w.layout && wanted(w, w.canvasRead, reads);
    p.h = w.hbar && wanted(w, w.hRead, reads);
    p.v = w.vbar && wanted(w, w.vRead, reads);
    return p;
}

static void shiftFrame(std::optional<deck::Frame>& f, double dx, double dy) {
    if (!f) return;
    f->x += dx;
    f->y += dy;
}

// What a new read of the window's own attributes says of the reads kept
// inside it: a move carries them along, a new size or new children make them
// stale.
static void compareOwn(WatchedWindow& w, const WindowRead& now) DECK_REQUIRES(axRole) {
    if (w.ownRound == 0 || !w.own.frame || !now.frame) return;
    const deck::Frame& was = *w.own.frame;
    if (was.w != now.frame->w || was.h != now.frame->h || w.own.children != now.children) {
        mark(w);
        return;
    }
    const double dx = now.frame->x - was.x, dy = now.frame->y - was.y;
    if (dx == 0 && dy == 0) return;
    for (std::optional<deck::Frame>* f : {&w.paneFrame, &w.canvas, &w.h, &w.v}) shiftFrame(*f, dx, dy);
}

// The window's own attributes in one request. False when the window has
// gone or PowerPoint did not answer (the window is then left out, or the
// sample cut short).
static bool readOwn(const sys::AXElement& window, WatchedWindow& w) DECK_REQUIRES(axRole) {
    std::optional<std::vector<sys::AXValue>> v = readAttrs(window, ownAttributes);
    if (!v) return false;
    WindowRead now;
    if (const std::string* title = (*v)[0].text()) now.title = *title;
    now.frame = deck::frameOf((*v)[1], (*v)[2]);
    now.main = (*v)[3].boolean() && *(*v)[3].boolean();
    now.children = deck::elementList((*v)[4]).value_or(std::vector<sys::AXElement>{});
    compareOwn(w, now);
    w.own = std::move(now);
    w.ownRound = axRound;
    w.ownSample = axSamples;
    return true;
}

// An element's role, read once while it is a child of the window or its
// pane; the empty text while it cannot be read.
static std::string roleOf(WatchedWindow& w, const sys::AXElement& element) DECK_REQUIRES(axRole) {
    const std::size_t hash = sys::axHash(element);
    if (auto it = w.roles.find(hash); it != w.roles.end()) return it->second;
    std::string role = readRole(element);
    if (!role.empty()) w.roles.emplace(hash, role);
    return role;
}

static void forgetRolesOfFormerChildren(WatchedWindow& w, const std::vector<sys::AXElement>& paneChildren) {
    std::unordered_set<std::size_t> current;
    for (const std::vector<sys::AXElement>* list : {&std::as_const(w.own.children), &paneChildren})
        for (const sys::AXElement& c : *list) current.insert(sys::axHash(c));
    std::erase_if(w.roles, [&current](const auto& entry) { return !current.contains(entry.first); });
}

// The window-server number of its window, asked for once. Where the system
// has no such call, the windows are paired by their frames instead.
static void askNumber(const sys::AXElement& window, WatchedWindow& w) DECK_REQUIRES(axRole) {
    if (w.numberAsked || windowNumbersMissing || !mayRead()) return;
    std::uint32_t number = 0;
    const int code = sys::axWindowNumber(window, number);
    deck::noteAccess(code);
    if (code == sys::axNotImplemented) {
        windowNumbersMissing = true;
        return;
    }
    if (code == sys::axCannotComplete) return;  // asked again at the next sample
    w.numberAsked = true;
    if (code == sys::axSuccess) w.number = number;
}

// Whether the element is still there once its own notifications are
// registered with the attached observer: once per observer (a new one
// registers every window again), and a window before it is read, so that
// its closing is heard from then on. Each registration messages PowerPoint,
// within the sample's time budget. One that PowerPoint does not answer in
// time (or refused access) ends the registrations of this sample; those
// left, and any that failed, are asked for at the next one.
static bool watchedNow(const sys::AXElement& element, bool sheet, std::uint64_t& registeredWith) DECK_REQUIRES(axRole) {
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

// The window as a pane search that finds nothing records it.
static PaneMiss paneMiss(const WatchedWindow& w) {
    PaneMiss miss{sys::now(), {}, w.own.frame->w, w.own.frame->h};
    miss.children.reserve(w.own.children.size());
    for (const sys::AXElement& c : w.own.children) miss.children.push_back(sys::axHash(c));
    return miss;
}

// Whether the last search of this window found nothing and the window is
// still as it was then.
static bool stillWithoutPane(const WatchedWindow& w) {
    if (!w.paneMiss) return false;
    const PaneMiss& m = *w.paneMiss;
    if (sys::now() - m.at >= paneMissSpan || m.w != w.own.frame->w || m.h != w.own.frame->h) return false;
    if (m.children.size() != w.own.children.size()) return false;
    for (std::size_t i = 0; i < m.children.size(); ++i)
        if (m.children[i] != sys::axHash(w.own.children[i])) return false;
    return true;
}

static sys::AXElement elementIn(const sys::AXValue& value) {
    const sys::AXElement* e = value.element();
    return e ? *e : sys::AXElement{};
}

// The pane's frame, its layout area and scroll bars in one request (and
// the roles of children not seen before). False when the pane has gone or
// has no frame: it is searched for again.
static bool readPane(WatchedWindow& w, const ReadMark& at) DECK_REQUIRES(axRole) {
    std::optional<std::vector<sys::AXValue>> v = readAttrs(w.pane, paneAttributes);
    if (!v) return false;
    std::optional<deck::Frame> frame = deck::frameOf((*v)[0], (*v)[1]);
    if (!frame) return false;
    const std::vector<sys::AXElement> children = deck::elementList((*v)[2]).value_or(std::vector<sys::AXElement>{});
    sys::AXElement layout;
    for (const sys::AXElement& c : children)
        if (roleOf(w, c) == ppt::roleLayoutArea) {
            layout = c;
            break;
        }
    if (axCutShort) return true;  // the round reads the rest at the next sample
    forgetRolesOfFormerChildren(w, children);
    const sys::AXElement hbar = elementIn((*v)[3]), vbar = elementIn((*v)[4]);
    // Another element in a place: its frame is read anew.
    if (!sys::axEqual(layout, w.layout)) w.canvasRead = {};
    if (!sys::axEqual(hbar, w.hbar)) w.hRead = {};
    if (!sys::axEqual(vbar, w.vbar)) w.vRead = {};
    w.paneFrame = frame;
    w.layout = layout;
    w.hbar = hbar;
    w.vbar = vbar;
    w.paneRead = at;
    return true;
}

// The slide pane: the kept one while it still has a frame, else a new
// search, unless the last one found nothing and the window has not changed
// since. The records follow the outcome, unless the sample was cut short,
// when a failed check or search proves nothing.
static void readPanePart(WatchedWindow& w, const ReadMark& at) DECK_REQUIRES(axRole) {
    if (w.pane && readPane(w, at)) return;
    if (axCutShort) return;
    if (!w.pane && stillWithoutPane(w)) {
        w.paneRead = at;
        return;
    }
    sys::AXElement pane = findPane(w.own.children);
    if (axCutShort) return;
    w.pane = pane;
    w.layout = w.hbar = w.vbar = {};
    w.paneFrame.reset();
    w.canvasRead = w.hRead = w.vRead = {};
    if (!pane) {
        w.paneMiss = paneMiss(w);
        w.paneRead = at;
        return;
    }
    w.paneMiss.reset();
    if (!readPane(w, at) && !axCutShort) {
        // Found, but without a frame: kept all the same, and looked at again
        // at the next read.
        w.paneFrame.reset();
        w.paneRead = at;
    }
}

// The zoom shown by the kept control while its title can be read, else by a
// newly found one. Only a title that ends in "%" gives a zoom; a control
// whose title gives none is no longer taken for the zoom control, and the
// next read searches again.
static void readZoomPart(WatchedWindow& w, const ReadMark& at) DECK_REQUIRES(axRole) {
    sys::AXElement button;
    sys::AXValue title;
    if (w.zoomButton && !(title = readAttr(w.zoomButton, ppt::attrTitle)).isNone()) {
        button = w.zoomButton;
    } else if (!axCutShort) {
        button = findZoomButton(w.own.children);
        if (button) title = foundTitle(button);
    }
    if (axCutShort) return;
    w.zoom = title.text() ? zoomPercent(*title.text()) : std::nullopt;
    w.zoomButton = button && w.zoom ? button : sys::AXElement{};
    w.zoomRead = at;
}

static void readFramePart(const sys::AXElement& element, std::optional<deck::Frame>& frame, ReadMark& read,
                          const ReadMark& at) DECK_REQUIRES(axRole) {
    std::optional<deck::Frame> f = element ? readFrame(element) : std::nullopt;
    if (axCutShort) return;
    frame = f;
    read = at;
}

// Reads of the window what the sample wants, keeping each read; false for
// a window that has gone or has no text title or frame (its kept reads are
// then left alone), and when the sample was cut short (the rest is left for
// the next one).
static bool readWindow(const sys::AXElement& window, WatchedWindow& w, SampleReads reads) DECK_REQUIRES(axRole) {
    if (!watchedNow(window, false, w.registeredWith)) return false;
    // The window's own attributes once a round.
    if (w.ownRound != axRound && !readOwn(window, w)) return false;
    if (!w.own.title || !w.own.frame) return false;
    askNumber(window, w);

    // A sheet is registered for its closing as it is first seen.
    sys::AXElement sheet;
    for (const sys::AXElement& c : w.own.children)
        if (roleOf(w, c) == ppt::roleSheet) {
            sheet = c;
            break;
        }
    if (axCutShort) return false;
    if (!sys::axEqual(sheet, w.sheet)) {
        w.sheet = sheet;
        w.sheetRegisteredWith = 0;
    }
    if (w.sheet && !watchedNow(w.sheet, true, w.sheetRegisteredWith)) w.sheet = {};

    Parts parts = partsWanted(w, reads);
    // Parts read in a later sample of the round than the window's own
    // attributes are read with those attributes anew, so that the record
    // holds the window and its content as one moment showed them (the
    // reads kept from before move with the window).
    if (parts.any() && w.ownSample != axSamples) {
        if (!readOwn(window, w)) return false;
        if (!w.own.title || !w.own.frame) return false;
        parts = partsWanted(w, reads);
    }
    const ReadMark at = reading();
    if (parts.pane) readPanePart(w, at);
    if (axCutShort) return false;
    // A pane read anew may bring other elements, whose frames are read too.
    if (parts.pane) parts = partsWanted(w, reads) | parts;
    if (parts.zoom) readZoomPart(w, at);
    if (parts.canvas && w.layout) readFramePart(w.layout, w.canvas, w.canvasRead, at);
    if (parts.h && w.hbar) readFramePart(w.hbar, w.h, w.hRead, at);
    if (parts.v && w.vbar) readFramePart(w.vbar, w.v, w.vRead, at);
    return !axCutShort;
}

// The window's record, from its kept reads.
static SnapshotWindow recordOf(const WatchedWindow& w) {
    SnapshotWindow record;
    record.title = *w.own.title;
    record.window = *w.own.frame;
    record.main = w.own.main;
    record.sheet = static_cast<bool>(w.sheet);
    record.zoom = w.zoom;
    if (w.pane && w.paneFrame && w.layout && w.canvas) {
        record.pane = w.paneFrame;
        record.canvas = w.canvas;
        if (w.hbar) record.h = w.h;
        if (w.vbar) record.v = w.v;
    }
    return record;
}

// ---------------------------------------------------------------- windows and their numbers

// PowerPoint's windows, or nothing when the list cannot be read (no answer,
// a failed read, no value, a value that is not a list of elements): a
// PowerPoint that does not answer is not one without windows. The records
// of windows that are no longer among them go, so that they do not grow
// with every window opened while PowerPoint runs.
static std::optional<std::vector<sys::AXElement>> listWindows() DECK_REQUIRES(axRole) {
    std::optional<std::vector<sys::AXElement>> listed = deck::elementList(readAttr(axApp, ppt::attrWindows));
    if (!listed) {
        if (deck::lastAnswerTimedOut()) axCutShort = true;
        return std::nullopt;
    }
    windowsListedPid = axTarget.pid;
    std::unordered_set<std::int64_t> open;
    for (const sys::AXElement& w : *listed) open.insert(windowKey(w));
    std::erase_if(watched, [&open](const auto& entry) { return !open.contains(entry.first); });
    return listed;
}

// The list, read once a round.
static const std::vector<sys::AXElement>* windowElements() DECK_REQUIRES(axRole) {
    if (!roundWindows) roundWindows = listWindows();
    return roundWindows ? &*roundWindows : nullptr;
}

void watchWindows() {
    if (!observer || observedPid != axTarget.pid) return;
    ensureAppElement();
    axRegistrationsHeld = false;
    std::optional<std::vector<sys::AXElement>> listed = listWindows();
    if (!listed) return;
    for (const sys::AXElement& w : *listed) {
        WatchedWindow& kept = watched[windowKey(w)];
        if (watchedNow(w, false, kept.registeredWith) && kept.sheet)
            watchedNow(kept.sheet, true, kept.sheetRegisteredWith);
    }
}

static bool onBounds(const deck::Frame& f, const WindowSample& w) {
    return f.x == w.x && f.y == w.y && f.w == w.width && f.h == w.height;
}

// Which of PowerPoint's on-screen windows each record (of the window with
// the same place in `keys`) is: the one whose number the platform gave,
// while the window server lists it. Where the platform cannot say, the one
// the record was last paired with while their frames still agree, else the
// first not yet taken with the same frame (document windows, layer 0,
// first), else the last one while it is listed. The records go front to
// back as the window server lists the windows; those not on screen
// (minimised, hidden, not yet seen by a window sample) follow in
// PowerPoint's order, without a number.
static std::vector<SnapshotWindow> placeWindows(std::vector<SnapshotWindow>& records,
                                                const std::vector<std::int64_t>& keys,
                                                const std::vector<WindowSample>& server) DECK_REQUIRES(axRole) {
    const std::size_t none = server.size();
    std::vector<std::size_t> place(records.size(), none);
    std::vector<bool> taken(server.size(), false);
    auto take = [&](std::size_t i, std::size_t j) {
        place[i] = j;
        taken[j] = true;
    };
    auto takeNumber = [&](std::size_t i, std::uint32_t number, bool framesAgree) {
        for (std::size_t j = 0; j < server.size() && place[i] == none; ++j)
            if (!taken[j] && server[j].id == number && (!framesAgree || onBounds(records[i].window, server[j])))
                take(i, j);
    };
    for (std::size_t i = 0; i < records.size(); ++i)
        if (const WatchedWindow& w = watched[keys[i]]; w.number) takeNumber(i, *w.number, false);
    for (std::size_t i = 0; i < records.size(); ++i)
        if (const WatchedWindow& w = watched[keys[i]]; !w.number && w.paired) takeNumber(i, *w.paired, true);
    for (bool documents : {true, false})
        for (std::size_t i = 0; i < records.size(); ++i)
            for (std::size_t j = 0; j < server.size() && place[i] == none; ++j)
                if (!watched[keys[i]].number && !taken[j] && (server[j].layer == 0) == documents &&
                    onBounds(records[i].window, server[j]))
                    take(i, j);
    for (std::size_t i = 0; i < records.size(); ++i)
        if (const WatchedWindow& w = watched[keys[i]]; !w.number && w.paired) takeNumber(i, *w.paired, false);
    std::vector<std::size_t> order(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        order[i] = i;
        WatchedWindow& w = watched[keys[i]];
        if (place[i] == none) {
            w.paired.reset();
            records[i].id.reset();
            continue;
        }
        records[i].id = server[place[i]].id;
        if (!w.number) w.paired = records[i].id;
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return place[a] < place[b]; });
    std::vector<SnapshotWindow> windows;
    windows.reserve(records.size());
    for (std::size_t i : order) windows.push_back(std::move(records[i]));
    return windows;
}

// ---------------------------------------------------------------- rounds

// A round reads each window's own attributes anew; one-shot mode reads
// everything anew (through the elements kept), as it has nothing else to go
// by.
static void beginRound(bool readAll) DECK_REQUIRES(axRole) {
    ++axRound;
    roundStart = ++axSerial;
    roundOpen = true;
    roundWindows.reset();
    seenElements.clear();
    for (auto& [key, w] : watched) {
        w.markBefore = w.lastMark;
        w.markDuring.reset();
        if (readAll) w.paneRead = w.canvasRead = w.hRead = w.vRead = w.zoomRead = {};
    }
}

// The window records of the round, or nothing while it is not whole: the
// list could not be read, or the sample ran out of time first. Once every
// window has what it needs, the time left reads again what has aged (a
// few reads a window, all at the heartbeat): a change PowerPoint did not
// announce then shows in this line, and the refresh never holds the line
// back, since running out of time there ends only the refresh.
static std::optional<std::vector<SnapshotWindow>> windowRecords(const std::vector<WindowSample>& server, bool full)
    DECK_REQUIRES(axRole) {
    const std::vector<sys::AXElement>* listed = windowElements();
    if (!listed) return std::nullopt;
    std::vector<const sys::AXElement*> kept;
    for (const sys::AXElement& window : *listed) {
        if (readWindow(window, watched[windowKey(window)], SampleReads{false, 0})) kept.push_back(&window);
        if (axCutShort) return std::nullopt;
    }
    for (auto it = kept.begin(); it != kept.end();) {
        if (readWindow(**it, watched[windowKey(**it)], SampleReads{full, agedReadsPerSample})) {
            ++it;
            continue;
        }
        if (axCutShort) break;
        it = kept.erase(it);  // gone since
    }
    axCutShort = false;
    std::vector<SnapshotWindow> records;
    std::vector<std::int64_t> keys;
    for (const sys::AXElement* window : kept) {
        records.push_back(recordOf(watched[windowKey(*window)]));
        keys.push_back(windowKey(*window));
    }
    return placeWindows(records, keys, server);
}

// Why a sample gave no snapshot, as the diagnostics say it.
static const char* withheldWhy() DECK_REQUIRES(axRole) {
    if (deck::accessRefused()) return "access-refused";
    if (axCutShort || deck::lastAnswerTimedOut()) return "not-answering";
    return "windows-unreadable";
}

SnapshotOutcome sampleSnapshot(const AxTarget& target, SampleKind kind) {
    axTarget = target;
    SnapshotOutcome outcome;
    if (!target.trusted || target.pid == 0) {
        outcome.snapshot = Snapshot{target.trusted, {}};
        return outcome;
    }
    ensureAppElement();
    if (!roundOpen || kind == SampleKind::oneShot) beginRound(kind == SampleKind::oneShot);
    // Without an observer that hears every notification, nothing tells
    // what has changed: every read is stale.
    if (!observer || observedPid != target.pid || !unregistered.empty()) markWindows({}, true);
    const long before = deck::answersNoted();
    axDeadline = sys::now() + sampleBudget;
    axCutShort = false;
    axRegistrationsHeld = false;
    ++axSamples;
    std::optional<std::vector<SnapshotWindow>> records = windowRecords(target.windows, kind != SampleKind::quick);
    axDeadline.reset();
    outcome.answered = deck::answersNoted() != before;
    if (!records) {
        // A round that PowerPoint answers goes on at the next sample; one it
        // did not answer at all begins again with the next one asked for.
        outcome.unfinished = axCutShort && outcome.answered;
        if (!outcome.unfinished) roundOpen = false;
        deck::diagChange("samples", "samples-withheld", {{"why", outcome.unfinished ? "building" : withheldWhy()}});
        return outcome;
    }
    roundOpen = false;
    outcome.snapshot = Snapshot{true, std::move(*records)};
    return outcome;
}

}  // namespace deckwatch
