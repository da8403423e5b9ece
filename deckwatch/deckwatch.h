// deckwatch: the agent that watches PowerPoint's windows and streams what
// they do to the host as JSON lines. A flat set of functions over the
// state below.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/ax.h"
#include "common/channel.h"
#include "common/json.h"
#include "common/locks.h"
#include "platform/accessibility.h"
#include "platform/input.h"
#include "platform/process.h"
#include "platform/runloop.h"
#include "platform/workspace.h"

namespace deckwatch {

using deck::Json;

// Requests to a busy PowerPoint give up after this, so that it cannot stall
// the agent for long: set process-wide first thing, and on the elements the
// agent makes (the snapshot's and the observer's application element).
constexpr float messagingTimeout = 0.25f;

// ---------------------------------------------------------------- state
// Defined in state.cpp and put back to their initial values by resetState().
// Each is listed under the file that writes it. Threads: in agent mode the
// accessibility work (the snapshot and the observer: the state of
// snapshot.cpp and observer.cpp marked "ax") runs on a thread of its own,
// axThread, so that a PowerPoint that is slow to answer cannot delay the
// window samples, input, the pointer, commands or the lines, which stay on
// the main thread with the rest of the state. The two hand each other work
// (onAxThread, onMainThread) and share nothing else; the main thread writes
// every line. stdinBuffer belongs to the line reader's thread once the
// reader has started.

// agent.cpp: the watched PowerPoint, access, and the process.
extern std::string bundleId;        // the bundle identifier of the application watched
extern sys::RunningApp pptApp;      // the watched PowerPoint, or null
extern bool trusted;                // accessibility access, as last seen
extern std::int32_t parentPid;      // the host, as our parent at start
extern bool application;            // the shared application object has been set up
extern deck::PendingInput stdinBuffer;  // the line reader's unfinished input (reader thread)
extern sys::Timer beat;             // the one-second heartbeat
extern sys::Activity activity;      // held for the agent's life: no App Nap

// axthread.cpp: the accessibility thread and what it works for.
// What accessibility work is for, as the main thread saw it when it asked.
struct AxTarget {
    std::int32_t pid = 0;  // PowerPoint's, 0 without one
    bool trusted = false;
    bool launched = true;  // PowerPoint has finished launching
};
extern sys::Thread axThread;    // agent mode only; without it the work runs in place
extern AxTarget axTarget;       // ax: that of the work under way
extern bool axInFlight;         // a snapshot has been asked for and has not come back
extern bool axAgain;            // another was asked for meanwhile
extern bool observerAttached;   // the accessibility thread's last word on `observer`
extern std::vector<std::string> linesAfterAx;  // lines that go out after the snapshot under way

// The observer work the main thread has asked for and the accessibility
// thread has not yet begun: requests made meanwhile join it, so that a
// PowerPoint that keeps each attempt waiting does not pile them up.
struct ObserverRequest {
    bool queued = false;   // a task is on its way to the accessibility thread
    bool retry = false;    // registerMissing was asked for
    AxTarget target;       // as of the last request
};
extern deck::Mutex observerRequestLock;
extern ObserverRequest observerRequest DECK_GUARDED_BY(observerRequestLock);

// snapshot.cpp (ax; agent.cpp drops them when PowerPoint goes): the snapshot.
extern sys::AXElement axApp;  // its application element, or null
// A window whose slide-pane search found nothing, as it was then: it is not
// searched again until its children or its size change or paneMissSpan
// passes.
struct PaneMiss {
    sys::Time at = 0;
    std::vector<std::size_t> children;  // the window's children (their hashes)
    double w = 0, h = 0;                // the window's size
};
// What the snapshot keeps of one of PowerPoint's windows between samples:
// one record per window key, dropped with the window (one prune step) or
// with the application element.
struct WatchedWindow {
    sys::AXElement pane;               // the slide pane last found or confirmed, or null
    sys::AXElement zoomButton;         // the zoom control likewise
    std::optional<PaneMiss> paneMiss;  // the last pane search found nothing
};
extern std::unordered_map<std::int64_t, WatchedWindow> watched;
extern std::string lastAx;                   // canonical text of the last snapshot sent, "t" included
extern std::optional<sys::Time> axDeadline;  // end of the time budget of the sample under way
extern bool axCutShort;                      // that sample ran out of time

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
    std::optional<std::string> bundleId;  // of the frontmost application
    std::optional<std::int32_t> pid;      // likewise; none without one
    std::vector<WindowSample> windows;
    std::uint64_t buttons = 0;
    std::uint32_t downs = 0;
    bool running = false;
    bool hidden = false;
};
extern std::optional<TrackSample> lastTrack;  // the last sample sent
extern std::vector<std::uint32_t> knownWindowIds;
extern bool unnumberedWindow;  // the last full scan kept a window without a usable number
extern sys::Time lastFullScan;
extern sys::Time lastWindowSample;  // when the last window sample (any) began
extern bool dragSampleUnclaimed;    // the last window sample was a drag event's, and no notification took it as its own

// scheduler.cpp: the sampling timers.
extern sys::Time skippedWindowTick;  // when a window tick last left its sample to the events
extern sys::Time activeUntil;
extern sys::Timer trackTimer;
extern sys::Timer axTimer;
extern sys::Timer untrustedPoll;
extern std::function<bool()> mouseHeld;  // whether a button is held (tests may replace it)

// observer.cpp (ax): the accessibility observer.
extern sys::AXObserver observer;
extern std::int32_t observedPid;
extern std::vector<std::string> unregistered;  // notifications the observer still lacks
extern sys::AXObserverCallback axCallback;     // what the observer calls (tests may replace it)

// input.cpp and pointer.cpp: the interest and the input monitors.
extern sys::Time lastQuickSample;  // when a drag last took a window sample
extern sys::Time lastEventSample;  // when an event (a drag, a notification: observer.cpp too) last had a window sample
extern std::vector<sys::Rect> zones;
extern bool zonesActive;
extern bool pointerInside;
extern sys::Monitor moveMonitor;
extern sys::Monitor keyMonitor;  // installed anew whenever access changes

// Every global at its initial value, access and the parent read afresh:
// start-up's first step, and how a test starts the agent afresh.
void resetState();

// ---------------------------------------------------------------- process (agent.cpp)

// The whole program; returns the exit status (always 0).
// Options first: --once, --version, --help; anything else is a usage error,
// answered with one "usage" line.
int deckwatchMain(int argc, char** argv);
void runOnce();          // one-shot mode, ends with the process exit
// Agent mode: startReader (so that input is read before the first line is
// written), then prepareAgent and startHeartbeat.
void startAgent();
// The process-wide time-out, the activation policy, PowerPoint found, the
// hello sent, the observer, workspace and input monitors installed, the
// timers configured and the first samples taken: everything but the reader
// and the beat (tests stop here and drive the clock themselves).
void prepareAgent();
void startReader();      // the line reader on standard input
void startHeartbeat();   // the one-second beat
void findPowerPoint();
// Records a change of access: the hello, a snapshot sent even if unchanged,
// the fallback poll. False when `now` is what the agent had.
bool setTrusted(bool now);
void heartbeat();
std::int32_t pid();      // PowerPoint's pid, 0 without pptApp
double nowMs();
bool buttonsPressed();   // the default mouseHeld predicate

// ---------------------------------------------------------------- threads (axthread.cpp)

// Starts the accessibility thread (agent mode); where none can be made, the
// work stays on the main thread.
void startAxThread();
// Work for the accessibility thread, in the order given; without the thread
// (one-shot mode, a test that drives one step) it runs at once.
void onAxThread(std::function<void()> task);
// From the accessibility thread: work for the main thread (the main queue);
// without the thread, at once.
void onMainThread(std::function<void()> task);
// PowerPoint and access as the main thread sees them now.
AxTarget currentTarget();

// ---------------------------------------------------------------- protocol (protocol.cpp)

void sendHello();
void handleCommand(const std::string& line);
// The line reader's per-line step (reader thread): a line that is valid
// UTF-8 is queued for handleCommand on the main queue, any other dropped.
void queueCommandLine(std::string line);

// ---------------------------------------------------------------- windows (track.cpp)

std::vector<sys::Dictionary> powerPointWindows(bool full);
void sampleTrack(bool full = true);

// ---------------------------------------------------------------- snapshot (snapshot.cpp)

// The snapshot, or null when there is none to report: PowerPoint's window
// list could not be read, or the sample ran out of time. Read on the calling
// thread: axSnapshot for PowerPoint as the main thread sees it (one-shot
// mode), snapshotFor on the accessibility thread.
Json axSnapshot();
Json snapshotFor(const AxTarget& target);
// Forgets the application element and every cache of the snapshot: when
// PowerPoint goes or another process takes its place. (ax)
void dropSnapshot();
// Asks for an accessibility sample (main): it is taken on the accessibility
// thread and its line, if any, written on the main thread. One is under way
// at a time; asking meanwhile takes one more when it is done.
void sampleAx();
// A line that goes out once the snapshot under way, if any, has been written
// (main): a notification's "focus" follows the lines of its samples.
void emitAfterAx(const Json& message);
// One read of PowerPoint's application element, noted as every read is: how
// the heartbeat learns that access refused by a request is back. (ax)
void probeAccess(const AxTarget& target);

// The readers of common/ax.h for the reads of an accessibility sample: once
// the sample's time budget is spent, a read is no longer made, gives what a
// failed read gives and marks the sample cut short. Outside a sample they
// read as common/ax.h does.
sys::AXValue readAttr(const sys::AXElement& element, const std::string& name);
std::string readRole(const sys::AXElement& element);
std::vector<sys::AXElement> readChildren(const sys::AXElement& element);
std::optional<deck::Frame> readFrame(const sys::AXElement& element);

// ---------------------------------------------------------------- searches (search.cpp)

sys::AXElement findPane(const sys::AXElement& window);
sys::AXElement findZoomButton(const sys::AXElement& window);
// The zoom that a control's title shows: a decimal integer (optional sign,
// ASCII digits, signed 64-bit) followed by "%"; nothing for any other title.
std::optional<std::int64_t> zoomPercent(const std::string& title);

// ---------------------------------------------------------------- scheduler (scheduler.cpp)

// A window sample younger than this stands in for a tick's, or a move
// notification's after a drag event: most of the window timer's interval.
constexpr double freshSample = 0.008;
// Samples less than this apart are taken at the same moment.
constexpr double sameMoment = 0.001;

void wake(double seconds = 0.5, bool ax = true);
void trackTick(const sys::Timer& timer);
void axTick(const sys::Timer& timer);
void configurePolling();

// ---------------------------------------------------------------- observer (observer.cpp)

// Main: attach, keep or drop the observer for PowerPoint as it is now, and
// (registerMissing) first the heartbeat's retry of what `observer` lacks;
// both done on the accessibility thread.
void syncObserver();
void registerMissing();
void dropObserver();  // (ax)
// Arrives on the accessibility thread; hands the notification to the main
// thread's notificationArrived.
void observerCallback(sys::AXObserverRef* observer, const sys::AXElement& element,
                      const std::string& notification, void* context);
void notificationArrived(const std::string& notification);
void monitorWorkspace();
void workspaceChanged();

// ---------------------------------------------------------------- input (input.cpp)

void setInterest(const std::optional<Json>& interest);
bool inputMatters();
void monitorInput();
void installKeyMonitor();
void mouseEvent(const sys::Event& event);
void keyEvent(const sys::Event& event);

// ---------------------------------------------------------------- pointer (pointer.cpp)

sys::Point pointer();
bool zoneContains(const sys::Rect& zone, sys::Point p);
void checkPointer(bool force = false);

}  // namespace deckwatch
