// deckwatch's state: every global of the agent, in one place, with the one
// way to put it back to its start. The functions are in deckwatch/deckwatch.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/channel.h"
#include "common/frame.h"
#include "common/locks.h"
#include "deckwatch/roles.h"
#include "platform/accessibility.h"
#include "platform/input.h"
#include "platform/process.h"
#include "platform/runloop.h"
#include "platform/workspace.h"

namespace deckwatch {

// Defined in state.cpp and put back to their initial values by resetState().
// Each is listed under the file that writes it, guarded by the role of the
// thread that owns it (deckwatch/roles.h) or by its lock. Threads: in agent
// mode the accessibility work (the snapshot and the observer: axRole) runs
// on a thread of its own, axThread, so that a PowerPoint that is slow to
// answer cannot delay the window samples, input, the pointer, commands or
// the lines, which stay on the main thread with the rest of the state. The
// two hand each other work (onAxThread, onMainThread) and share only the
// requests, the count of access changes and the last "ax" line, under their
// locks; axThread is set before the thread starts. The main thread writes
// every line but the accessibility thread's own: "ax", the "focus" behind
// it (snapshotRequest) and "powerpoint". stdinBuffer belongs to the line
// reader's thread once the reader has started.

// agent.cpp: the watched PowerPoint, access, and the process.
extern std::string bundleId DECK_GUARDED_BY(mainRole);    // the bundle identifier of the application watched
extern sys::RunningApp pptApp DECK_GUARDED_BY(mainRole);  // the watched PowerPoint, or null
extern bool trusted DECK_GUARDED_BY(mainRole);            // accessibility access, as last seen
extern std::int32_t parentPid DECK_GUARDED_BY(mainRole);  // the host, as our parent at start
extern bool application DECK_GUARDED_BY(mainRole);        // the shared application object has been set up
extern deck::PendingInput stdinBuffer;                    // the line reader's unfinished input (reader thread)
extern sys::Timer beat DECK_GUARDED_BY(mainRole);         // the one-second heartbeat
extern sys::Activity activity DECK_GUARDED_BY(mainRole);  // held for the agent's life: no App Nap

// track.cpp: the window sample.
// One window of a window sample, and the whole sample, as the track line
// gives them.
struct WindowSample {
    std::uint32_t id = 0;
    std::int64_t layer = 0;
    bool onscreen = true;
    double x = 0, y = 0, width = 0, height = 0;
};
struct TrackSample {
    std::optional<std::string> bundleId;        // of the frontmost application
    std::optional<std::int32_t> pid;            // likewise; none without one
    std::optional<std::int32_t> powerPointPid;  // the watched PowerPoint's; none while none runs
    std::vector<WindowSample> windows;
    std::uint64_t buttons = 0;
    std::uint32_t downs = 0;
    bool running = false;
    bool hidden = false;
};
extern std::optional<TrackSample> lastTrack DECK_GUARDED_BY(mainRole);  // the last sample sent
// PowerPoint's windows as the last window sample found them (sent or not),
// front to back, and the process they are of (0 for none): what the
// snapshot matches its windows with.
extern std::vector<WindowSample> sampledWindows DECK_GUARDED_BY(mainRole);
extern std::int32_t sampledWindowsPid DECK_GUARDED_BY(mainRole);
extern std::vector<std::uint32_t> knownWindowIds DECK_GUARDED_BY(mainRole);
extern bool unnumberedWindow DECK_GUARDED_BY(mainRole);  // the last full scan kept a window without a usable number
extern sys::Time lastFullScan DECK_GUARDED_BY(mainRole);
extern bool
    fullScanWanted DECK_GUARDED_BY(mainRole);  // a notification's full scan waits for the period's next window sample
extern bool
    heldSinceScan DECK_GUARDED_BY(mainRole);  // a button was held since the last full scan: the release asks for one
extern sys::Time lastWindowSample DECK_GUARDED_BY(mainRole);  // when the last window sample (any) began
// The last window sample was a drag event's, taken at dragSampleAt, and no
// move notification has taken it as its own: the notification then needs no
// sample of its own.
extern bool dragSampleUnclaimed DECK_GUARDED_BY(mainRole);
extern sys::Time dragSampleAt DECK_GUARDED_BY(mainRole);

// axthread.cpp: the accessibility thread and what it works for.
// What accessibility work is for, as the main thread saw it when it asked.
struct AxTarget {
    std::int32_t pid = 0;  // PowerPoint's, 0 without one
    bool trusted = false;
    bool launched = true;               // PowerPoint has finished launching
    std::vector<WindowSample> windows;  // its on-screen windows as last sampled, front to back
    std::uint64_t accessChanges = 0;    // as counted then
};
extern sys::Thread axThread;                       // agent mode only; without it the work runs in place
extern AxTarget axTarget DECK_GUARDED_BY(axRole);  // ax: that of the work under way
// The accessibility thread's last word on `observer`: attached, to which
// process, and whether registrations are missing.
extern bool observerAttached DECK_GUARDED_BY(mainRole);
extern std::int32_t observerPid DECK_GUARDED_BY(mainRole);
extern bool observerMissing DECK_GUARDED_BY(mainRole);

// The snapshots the main thread has asked for. One is taken at a time, on
// the accessibility thread, which writes its line itself (the main thread
// is not woken for it); asks made meanwhile become one more sample when it
// ends, for the target of the last ask.
struct SnapshotRequest {
    bool inFlight = false;      // a sample is under way, or on its way to the thread
    bool again = false;         // another was asked for meanwhile
    bool focus = false;         // a change of focus waits for the next sample to begin
    bool full = false;          // read again all that is older than keptReadSpan (the heartbeat's)
    bool oneShot = false;       // read everything anew and go on until the snapshot is whole (--once)
    AxTarget target;            // as of the last ask
    std::uint64_t shifted = 0;  // shiftedLines when it was asked for
    // What notifications since the last sample made stale: the windows of
    // these elements (by hash), or every window.
    std::vector<std::size_t> marks;
    bool markAll = false;
};
extern deck::Mutex snapshotRequestLock;
extern SnapshotRequest snapshotRequest DECK_GUARDED_BY(snapshotRequestLock);
// How many times access has changed (setTrusted counts one before its hello
// goes out); the accessibility thread writes a snapshot's line only while
// the count is still that of the sample's target, both under the lock, so
// that no snapshot of the access before goes out after the hello of the
// access after.
extern deck::Mutex accessChangeLock;
extern std::uint64_t accessChanges DECK_GUARDED_BY(accessChangeLock);

// The observer work the main thread has asked for and the accessibility
// thread has not yet begun: requests made meanwhile join it, so that a
// PowerPoint that keeps each attempt waiting does not pile them up.
struct ObserverRequest {
    bool queued = false;  // a task is on its way to the accessibility thread
    bool retry = false;   // registerMissing was asked for
    AxTarget target;      // as of the last request
};
extern deck::Mutex observerRequestLock;
extern ObserverRequest observerRequest DECK_GUARDED_BY(observerRequestLock);

// snapshot.cpp (ax; agent.cpp drops them when PowerPoint goes): the snapshot.
extern sys::AXElement axApp DECK_GUARDED_BY(axRole);  // its application element, or null
// A window whose slide-pane search found nothing, as it was then: it is not
// searched again until its children or its size change or paneMissSpan
// passes.
struct PaneMiss {
    sys::Time at = 0;
    std::vector<std::size_t> children;  // the window's children (their hashes)
    double w = 0, h = 0;                // the window's size
};
// When a kept read was made: the time its request began (for its age) and
// its place among the reads and marks of the snapshot (for whether a mark
// came after it; on the virtual clock the two can share one moment). 0:
// never made.
struct ReadMark {
    sys::Time at = 0;
    std::uint64_t serial = 0;
};
// A window's own attributes as one request last gave them.
struct WindowRead {
    std::optional<std::string> title;  // none when it is not text
    std::optional<deck::Frame> frame;
    bool main = false;
    std::vector<sys::AXElement> children;
};
// What the snapshot keeps of one of PowerPoint's windows between samples:
// one record per window key, dropped with the window (one prune step) or
// with the application element. Each read is kept with the time its request
// began (0: never read): a later sample reads again only what is missing,
// what a notification about the window (or a change of its size or of its
// children) has made stale, and, a few at a time, what is older than
// keptReadSpan.
struct WatchedWindow {
    WindowRead own;               // its own attributes,
    std::uint64_t ownRound = 0;   // read in this round of the snapshot,
    std::uint64_t ownSample = 0;  // and this sample
    // Marks (serials of the snapshot's reads and marks): reads before the
    // last mark before the round began are stale, and reads before the first
    // mark since, once; later marks wait for the next round.
    std::uint64_t markBefore = 0;
    std::optional<std::uint64_t> markDuring;
    std::uint64_t lastMark = 0;
    // The slide pane last found or confirmed, or null, with its frame, its
    // layout area and scroll bars (elements), read in one request.
    sys::AXElement pane;
    std::optional<deck::Frame> paneFrame;
    sys::AXElement layout, hbar, vbar;
    ReadMark paneRead;
    std::optional<deck::Frame> canvas, h, v;  // their frames
    ReadMark canvasRead, hRead, vRead;
    sys::AXElement zoomButton;  // the zoom control likewise, and the zoom its title gave
    std::optional<std::int64_t> zoom;
    ReadMark zoomRead;
    std::optional<PaneMiss> paneMiss;  // the last pane search found nothing
    // The roles of the window's and the pane's children, by their hashes:
    // read once per element, kept while it is a child.
    std::unordered_map<std::size_t, std::string> roles;
    // The window-server number of its window: asked for once
    // (sys::axWindowNumber); where the system cannot say, the one it was
    // last paired with by frame, kept while the frames agree.
    std::optional<std::uint32_t> number;
    bool numberAsked = false;
    std::optional<std::uint32_t> paired;
    // The observer (its observerGeneration; 0: none) that the window's own
    // notifications are registered with, and the sheet last seen on it and
    // the observer its closing is registered with.
    std::uint64_t registeredWith = 0;
    sys::AXElement sheet;
    std::uint64_t sheetRegisteredWith = 0;
};
extern std::unordered_map<std::int64_t, WatchedWindow> watched DECK_GUARDED_BY(axRole);
// What the searches of the round read of each element they visited, by its
// hash (search.cpp).
struct SeenElement {
    std::string role;
    std::vector<sys::AXElement> children;
    sys::AXValue title;
    std::string description;
    std::optional<deck::Frame> frame;
};
extern std::unordered_map<std::size_t, SeenElement> seenElements DECK_GUARDED_BY(axRole);
// PowerPoint's windows as the round read them (none: not yet read).
extern std::optional<std::vector<sys::AXElement>> roundWindows DECK_GUARDED_BY(axRole);
// One round of the snapshot: the reads that make one "ax" line, over as
// many samples as PowerPoint's speed takes (each within its time budget).
extern std::uint64_t axRound DECK_GUARDED_BY(axRole);     // counts rounds; 0: none begun yet
extern std::uint64_t axSamples DECK_GUARDED_BY(axRole);   // counts samples
extern std::uint64_t roundStart DECK_GUARDED_BY(axRole);  // the serial at which the round under way began
extern std::uint64_t axSerial DECK_GUARDED_BY(axRole);    // counts the snapshot's reads and marks
extern bool roundOpen DECK_GUARDED_BY(axRole);            // a round is under way (a sample ran out of time in it)
extern bool
    windowNumbersMissing DECK_GUARDED_BY(axRole);  // sys::axWindowNumber is not there: windows are paired by frame
// One window of a snapshot, and the whole snapshot, as the ax line gives
// them: a sample is compared with the last one sent before anything is
// serialised.
struct SnapshotWindow {
    std::optional<std::uint32_t> id;  // its window-server number, while on screen
    std::string title;
    deck::Frame window;
    bool main = false;
    bool sheet = false;
    std::optional<std::int64_t> zoom;
    std::optional<deck::Frame> pane, canvas;  // both or neither (addCanvas)
    std::optional<deck::Frame> h, v;          // only with them
};
struct Snapshot {
    bool trusted = false;
    std::vector<SnapshotWindow> windows;  // written only with access
};
// What one sample came to: the snapshot once its round is whole (none while
// it is not, or when PowerPoint's window list cannot be read); whether the
// round ran out of time while PowerPoint answers (it goes on at the next
// sample); whether PowerPoint answered any of its requests.
struct SnapshotOutcome {
    std::optional<Snapshot> snapshot;
    bool unfinished = false;
    bool answered = false;
};
// The last snapshot sent (none: the next goes out whatever it holds), and
// how many lines the main thread has made from it by shifting it with a
// dragged window: a sample begun before the last of them is not sent.
extern deck::Mutex axLineLock;
extern std::optional<Snapshot> lastAx DECK_GUARDED_BY(axLineLock);
extern std::uint64_t shiftedLines DECK_GUARDED_BY(axLineLock);
extern bool powerPointAnswering DECK_GUARDED_BY(axRole);             // as the host was last told (axline.cpp)
extern std::optional<sys::Time> axDeadline DECK_GUARDED_BY(axRole);  // end of the time budget of the sample under way
extern bool axCutShort DECK_GUARDED_BY(axRole);                      // that sample ran out of time
extern bool axRegistrationsHeld DECK_GUARDED_BY(axRole);  // that sample (or attachment) asks for no more registrations
extern std::int32_t windowsListedPid DECK_GUARDED_BY(axRole);  // the process whose window list was last read (0: none)

// scheduler.cpp: the fast-sampling period and its one deadline.
extern sys::Time activeUntil DECK_GUARDED_BY(mainRole);
extern bool windowSampling DECK_GUARDED_BY(mainRole);  // the period samples the windows
extern bool windowsMayMove DECK_GUARDED_BY(mainRole);  // every trackInterval (else with each accessibility sample)
extern std::optional<sys::Time>
    nextAxSample DECK_GUARDED_BY(mainRole);  // when its next accessibility sample is due; none: not sampling them
extern sys::Timer sampleTimer DECK_GUARDED_BY(mainRole);  // fires once, at sampleDeadline
extern sys::Time sampleDeadline DECK_GUARDED_BY(mainRole);
extern bool afterEventQueued DECK_GUARDED_BY(mainRole);   // an event's follow-up is on the main queue
extern int wakeUpDepth DECK_GUARDED_BY(mainRole);         // WakeUp scopes open (deckwatch.h)
extern bool afterEventPending DECK_GUARDED_BY(mainRole);  // an event's follow-up waits for the end of its wake-up
extern sys::Timer untrustedPoll DECK_GUARDED_BY(mainRole);
extern sys::Activity periodActivity DECK_GUARDED_BY(mainRole);     // latency-critical, held while a period lasts
extern std::function<bool()> mouseHeld DECK_GUARDED_BY(mainRole);  // whether a button is held (tests may replace it)

// observer.cpp (ax): the accessibility observer.
extern sys::AXObserver observer DECK_GUARDED_BY(axRole);
extern std::int32_t observedPid DECK_GUARDED_BY(axRole);
extern std::vector<std::string> unregistered DECK_GUARDED_BY(axRole);  // notifications the observer still lacks
extern std::uint64_t
    observerGeneration DECK_GUARDED_BY(axRole);  // counts the observers attached: which one a window is registered with
extern sys::AXObserverCallback axCallback DECK_GUARDED_BY(axRole);  // what the observer calls (tests may replace it)
// The PowerPoint process that has not said it finished launching, and since
// when the observer has waited for it.
extern std::int32_t launchWaitPid DECK_GUARDED_BY(axRole);
extern sys::Time launchWaitSince DECK_GUARDED_BY(axRole);
// The geometry notifications (moved, resized) registered on the
// application, and those removed while a drag's events carry the sampling.
extern std::vector<std::string> geometryRegistered DECK_GUARDED_BY(axRole);
extern std::vector<std::string> geometryParked DECK_GUARDED_BY(axRole);
extern bool geometryParkAsked DECK_GUARDED_BY(mainRole);   // main: the parking last asked of the accessibility thread
extern sys::Time focusChangeAt DECK_GUARDED_BY(mainRole);  // main: when the last change of focus began

// input.cpp and pointer.cpp: the interest and the input monitors.
extern sys::Time lastQuickSample DECK_GUARDED_BY(mainRole);  // when a drag last took a window sample
extern std::vector<sys::Rect> zones DECK_GUARDED_BY(mainRole);
extern bool zonesActive DECK_GUARDED_BY(mainRole);
extern bool pointerInside DECK_GUARDED_BY(mainRole);
// The interest's "byRegion": pointer lines say which region. zoneRegions
// gives each zone's place in the host's "regions" array (a skipped region
// keeps its place), pointerRegion the region the last check found the
// pointer in when it said which (none: outside, or not said).
extern bool byRegion DECK_GUARDED_BY(mainRole);
extern std::vector<std::size_t> zoneRegions DECK_GUARDED_BY(mainRole);
extern std::optional<std::size_t> pointerRegion DECK_GUARDED_BY(mainRole);
extern sys::Monitor moveMonitor DECK_GUARDED_BY(mainRole);
extern sys::Monitor keyMonitor DECK_GUARDED_BY(mainRole);  // installed anew whenever access changes

// Every global at its initial value, access and the parent read afresh:
// start-up's first step, and how a test starts the agent afresh.
void resetState();

}  // namespace deckwatch
