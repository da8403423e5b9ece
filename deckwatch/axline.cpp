// The "ax" line: asking for snapshots, comparing each with the last line
// sent, writing the line, and, while a window is dragged, the line made from
// the last one by moving it with the window.
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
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

// ---------------------------------------------------------------- comparison and text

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

// A key of a window's record: whether the record has it, and its value.
struct RecordKey {
    std::string_view key;
    bool (*present)(const SnapshotWindow&);
    void (*write)(deck::JsonText&, const SnapshotWindow&);
};

static bool always(const SnapshotWindow&) { return true; }

// The keys of a window's record, in the order the line gives them (checked
// here): the table drives the writer.
constexpr RecordKey recordKeys[] = {
    {"canvas", [](const SnapshotWindow& w) { return w.canvas.has_value(); },
     [](deck::JsonText& out, const SnapshotWindow& w) { deck::writeFrame(out, *w.canvas); }},
    {"h", [](const SnapshotWindow& w) { return w.h.has_value(); },
     [](deck::JsonText& out, const SnapshotWindow& w) { deck::writeFrame(out, *w.h); }},
    {"id", [](const SnapshotWindow& w) { return w.id.has_value(); },
     [](deck::JsonText& out, const SnapshotWindow& w) { deck::writeUnsigned(out, *w.id); }},
    {"main", always, [](deck::JsonText& out, const SnapshotWindow& w) { deck::writeBool(out, w.main); }},
    {"pane", [](const SnapshotWindow& w) { return w.pane.has_value(); },
     [](deck::JsonText& out, const SnapshotWindow& w) { deck::writeFrame(out, *w.pane); }},
    {"sheet", [](const SnapshotWindow& w) { return w.sheet; },
     [](deck::JsonText& out, const SnapshotWindow&) { deck::writeBool(out, true); }},
    {"title", always, [](deck::JsonText& out, const SnapshotWindow& w) { deck::writeString(out, w.title); }},
    {"v", [](const SnapshotWindow& w) { return w.v.has_value(); },
     [](deck::JsonText& out, const SnapshotWindow& w) { deck::writeFrame(out, *w.v); }},
    {"window", always, [](deck::JsonText& out, const SnapshotWindow& w) { deck::writeFrame(out, w.window); }},
    {"zoom", [](const SnapshotWindow& w) { return w.zoom.has_value(); },
     [](deck::JsonText& out, const SnapshotWindow& w) { deck::writeInteger(out, *w.zoom); }},
};

constexpr bool recordKeysInLineOrder() {
    for (std::size_t i = 1; i < std::size(recordKeys); ++i)
        if (!(recordKeys[i - 1].key < recordKeys[i].key)) return false;
    return true;
}
static_assert(recordKeysInLineOrder());
static_assert(deck::keysAscending({"at", "t", "trusted", "windows"}));  // the line's own, as snapshotLine writes them

// A window's record in the ax line, written as it goes out.
static void writeSnapshotWindow(deck::JsonText& out, const SnapshotWindow& w) {
    deck::openObject(out);
    for (const RecordKey& k : recordKeys) {
        if (!k.present(w)) continue;
        deck::writeKey(out, k.key);
        k.write(out, w);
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

// ---------------------------------------------------------------- one-shot mode

// Without a window sample of this PowerPoint process one is taken first,
// for the windows' numbers and order. The snapshot is read whole, over as
// many budgets as PowerPoint's speed takes, for as long as it answers.
std::optional<std::string> axSnapshotLine() {
    if (pid() != 0 && sampledWindowsPid != pid()) sampleWindows(true);
    const AxTarget target = currentTarget();
    SnapshotOutcome outcome = sampleSnapshot(target, SampleKind::oneShot);
    while (outcome.unfinished) outcome = sampleSnapshot(target, SampleKind::quick);
    // Requests refused while the system's query says yes (as inside a
    // sandbox) are access not granted, as the agent reports them.
    if (!outcome.snapshot && deck::accessRefused()) outcome.snapshot = Snapshot{false, {}};
    return outcome.snapshot ? snapshotLine(*outcome.snapshot, std::nullopt) : std::nullopt;
}

// ---------------------------------------------------------------- the agent's snapshots (ax)

// The line of a new snapshot, written unless it is what the last line said,
// a line has been made by moving the last one with a dragged window since
// the sample was asked for (it would show the window where it was), or
// access has changed since (the host has had the new hello, and a fresh
// sample follows). One that cannot be written (a title that is not UTF-8)
// sends nothing and is not remembered, so the next one is compared with the
// last line actually sent.
static void sendSnapshot(const AxTarget& target, std::uint64_t shifted, Snapshot snapshot) {
    deck::Lock<deck::Mutex> g(axLineLock);
    if (shiftedLines != shifted) return;
    if (lastAx && sameSnapshot(snapshot, *lastAx)) {
        deck::diagChange("samples", "samples-taken");
        return;
    }
    std::optional<std::string> line = snapshotLine(snapshot, nowMs());
    deck::diagChange("samples", line ? "samples-taken" : "samples-withheld",
                     line ? Json() : Json{{"why", "not-writable"}});
    if (!line) return;
    deck::Lock<deck::Mutex> a(accessChangeLock);
    if (target.accessChanges != accessChanges) return;
    lastAx = std::move(snapshot);
    deck::emitText(*line);
}

void probeAccess(const AxTarget& target) {
    if (target.pid == 0) return;
    axTarget = target;
    if (!axApp) {
        axApp = sys::axCreateApplication(target.pid);
        sys::axSetMessagingTimeout(axApp, messagingTimeout);
    }
    deck::attr(axApp, ppt::attrRole);
    // Access that is back counts at once, not at the next beat.
    if (!deck::accessRefused())
        onMainThread([] {
            mainRole.enter();
            if (setTrusted(true)) sampleAx();
        });
}

// What the main thread asked for, taken as a sample begins.
struct SampleAsk {
    AxTarget target;
    bool focus = false;
    SampleKind kind = SampleKind::quick;
    std::uint64_t shifted = 0;
};

static SampleAsk takeAsk() DECK_REQUIRES(axRole) {
    SampleAsk ask;
    std::vector<std::size_t> marks;
    bool markAll = false;
    {
        deck::Lock<deck::Mutex> g(snapshotRequestLock);
        ask.target = std::move(snapshotRequest.target);  // an ask meanwhile gives its own
        ask.focus = std::exchange(snapshotRequest.focus, false);
        if (std::exchange(snapshotRequest.full, false)) ask.kind = SampleKind::full;
        ask.shifted = snapshotRequest.shifted;
        marks = std::move(snapshotRequest.marks);
        snapshotRequest.marks.clear();
        markAll = std::exchange(snapshotRequest.markAll, false);
        snapshotRequest.again = false;
    }
    markWindows(marks, markAll);
    return ask;
}

// Whether PowerPoint answers the samples, told to the host once as it
// changes: a sample of a running PowerPoint with access in which not one
// request was answered says it does not; the first answered again says it
// does.
static void reportAnswering(const AxTarget& target, const SnapshotOutcome& outcome) DECK_REQUIRES(axRole) {
    // Refused access is no answer, but not PowerPoint's: the hello says it.
    if (!target.trusted || target.pid == 0 || deck::accessRefused() || outcome.answered == powerPointAnswering) return;
    powerPointAnswering = outcome.answered;
    send(Json{{"t", "powerpoint"}, {"answering", powerPointAnswering}});
}

// The snapshots asked for, one after the other, on the accessibility thread
// (in place without it), each with its line and the focus change it was
// begun after; the main thread hears nothing of them. One whose reads were
// refused access while the trust query still said yes is not a snapshot of
// PowerPoint: the main thread says at once that access has gone, and the
// snapshot of no access follows. A round that ran out of its budget while
// PowerPoint answers goes on in a task of its own, so that other work on
// the thread (the observer's) can come in between.
static void takeSnapshots() {
    axRole.enter();
    for (;;) {
        SampleAsk ask = takeAsk();
        SnapshotOutcome outcome = sampleSnapshot(ask.target, ask.kind);
        if (ask.target.trusted && deck::accessRefused()) {
            outcome.snapshot.reset();
            onMainThread([] {
                mainRole.enter();
                if (setTrusted(false)) sampleAx();
            });
        }
        {
            deck::LineBatch batch;  // the line and its focus in one write
            if (outcome.snapshot) sendSnapshot(ask.target, ask.shifted, std::move(*outcome.snapshot));
            if (ask.focus) send(Json{{"t", "input"}, {"kind", "focus"}});
            reportAnswering(ask.target, outcome);
        }
        deck::Lock<deck::Mutex> g(snapshotRequestLock);
        if (snapshotRequest.again) continue;
        if (outcome.unfinished && axThread) {
            snapshotRequest.target = std::move(ask.target);  // the round goes on for the same target
            onAxThread(takeSnapshots);
            return;
        }
        snapshotRequest.inFlight = false;
        return;
    }
}

// ---------------------------------------------------------------- asking (main)

// While a window is dragged, the line follows from the last one sent: each
// window that the window server shows moved, at the size the last line gave
// it, moves with everything inside it; nothing is asked of PowerPoint, the
// heartbeat's sample included (one read while the window moves would show
// it where it was, and be dropped). None when the button is not held,
// nothing moved, a window changed its size, left the screen or is new to
// the lines, or a notification or a change of focus waits for its sample:
// a sample is taken then, and at the release.
static bool sendShifted() DECK_REQUIRES(mainRole) {
    if (!mouseHeld() || !trusted) return false;
    {
        // A notification (other than the window's own moves) may have
        // changed what a shift cannot show.
        deck::Lock<deck::Mutex> g(snapshotRequestLock);
        if (snapshotRequest.focus || snapshotRequest.markAll || !snapshotRequest.marks.empty()) return false;
    }
    deck::Lock<deck::Mutex> g(axLineLock);
    if (!lastAx || !lastAx->trusted) return false;
    std::optional<Snapshot> shifted = shiftedSnapshot(*lastAx, sampledWindows);
    if (!shifted) return false;
    std::optional<std::string> line = snapshotLine(*shifted, nowMs());
    if (!line) return false;
    lastAx = std::move(shifted);
    ++shiftedLines;
    deck::emitText(*line);
    return true;
}

static void moveFrame(std::optional<deck::Frame>& f, double dx, double dy) {
    if (!f) return;
    f->x += dx;
    f->y += dy;
}

std::optional<Snapshot> shiftedSnapshot(const Snapshot& last, const std::vector<WindowSample>& server) {
    Snapshot out = last;
    bool moved = false;
    for (SnapshotWindow& w : out.windows) {
        if (!w.id) continue;
        const WindowSample* s = nullptr;
        for (const WindowSample& candidate : server)
            if (candidate.id == *w.id) s = &candidate;
        if (!s || s->width != w.window.w || s->height != w.window.h) return std::nullopt;
        const double dx = s->x - w.window.x, dy = s->y - w.window.y;
        if (dx == 0 && dy == 0) continue;
        moved = true;
        w.window.x = s->x;
        w.window.y = s->y;
        for (std::optional<deck::Frame>* f : {&w.pane, &w.canvas, &w.h, &w.v}) moveFrame(*f, dx, dy);
    }
    // A document window the lines have not named yet is read first.
    for (const WindowSample& s : server) {
        if (s.layer != 0) continue;
        bool named = false;
        for (const SnapshotWindow& w : out.windows) named = named || w.id == s.id;
        if (!named) return std::nullopt;
    }
    if (!moved) return std::nullopt;
    return out;
}

// Requests that come while PowerPoint keeps a sample waiting make one more,
// not a queue of them.
static void askForSample(SampleKind kind) DECK_REQUIRES(mainRole) {
    // The windows are matched with the last window sample: one of an earlier
    // PowerPoint process (a relaunch that no sample has seen yet) is taken
    // afresh first, so that the windows' numbers come in a "track" line
    // before the "ax" line that names them.
    if (const std::int32_t current = pid(); current != 0 && sampledWindowsPid != current) sampleTrack(true);
    if (sendShifted()) return;
    AxTarget target = currentTarget();
    std::uint64_t shifted;
    {
        deck::Lock<deck::Mutex> g(axLineLock);
        shifted = shiftedLines;
    }
    {
        deck::Lock<deck::Mutex> g(snapshotRequestLock);
        snapshotRequest.target = std::move(target);
        snapshotRequest.shifted = shifted;
        if (kind == SampleKind::full) snapshotRequest.full = true;
        if (snapshotRequest.inFlight) {
            snapshotRequest.again = true;
            return;
        }
        snapshotRequest.inFlight = true;
    }
    onAxThread(takeSnapshots);
}

void sampleAx() { askForSample(SampleKind::quick); }

void sampleAxAtHeartbeat() { askForSample(SampleKind::full); }

void focusAfterNextSample() {
    deck::Lock<deck::Mutex> g(snapshotRequestLock);
    snapshotRequest.focus = true;
}

void noteNotification(const sys::AXElement& subject, bool anyWindow) {
    deck::Lock<deck::Mutex> g(snapshotRequestLock);
    if (anyWindow || !subject)
        snapshotRequest.markAll = true;
    else
        snapshotRequest.marks.push_back(sys::axHash(subject));
}

}  // namespace deckwatch
