// deckwatch: the agent that watches PowerPoint's windows and streams what
// they do to the host as JSON lines. A flat set of functions over the
// state in deckwatch/state.h.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/channel.h"
#include "common/json_fwd.h"
#include "common/locks.h"
#include "deckwatch/roles.h"
#include "platform/runloop.h"
#include "platform/values.h"

// Only named here: a file that uses one includes its header
// (platform/accessibility.h, platform/input.h, common/ax.h).
namespace sys {
struct AXElement;
struct AXObserverRef;
struct AXValue;
struct Event;
}  // namespace sys
namespace deck {
struct Frame;
}  // namespace deck

namespace deckwatch {

using deck::Json;

struct AxTarget;  // in deckwatch/state.h
struct Snapshot;
struct SnapshotOutcome;
struct WindowSample;

// Requests to a busy PowerPoint give up after this, so that it cannot stall
// the agent for long: set process-wide first thing, and on the elements the
// agent makes (the snapshot's and the observer's application element).
constexpr float messagingTimeout = 0.25f;

// ---------------------------------------------------------------- process (agent.cpp)

// The whole program; returns the exit status (always 0).
// Options first: --once, --version, --help; anything else is a usage error,
// answered with one "usage" line.
int deckwatchMain(int argc, char** argv);
void runOnce();  // one-shot mode, ends with the process exit
// Agent mode: startReader (so that input is read before the first line is
// written), then prepareAgent and startHeartbeat.
void startAgent() DECK_REQUIRES(mainRole);
// The process-wide time-out, the activation policy, PowerPoint found, the
// hello sent, the observer, workspace and input monitors installed, the
// timers configured and the first samples taken: everything but the reader
// and the beat (tests stop here and drive the clock themselves).
void prepareAgent() DECK_REQUIRES(mainRole);
void startReader() DECK_REQUIRES(mainRole);     // the line reader on standard input
void startHeartbeat() DECK_REQUIRES(mainRole);  // the one-second beat
void findPowerPoint() DECK_REQUIRES(mainRole);
// Records a change of access: the hello, a snapshot sent even if unchanged,
// the fallback poll. False when `now` is what the agent had.
bool setTrusted(bool now) DECK_REQUIRES(mainRole);
void heartbeat() DECK_REQUIRES(mainRole);
std::int32_t pid() DECK_REQUIRES(mainRole);  // PowerPoint's pid, 0 without pptApp
// The wall-clock time in milliseconds, a line's "at": every "at" is read here.
double nowMs();
bool buttonsPressed();  // the default mouseHeld predicate

// ---------------------------------------------------------------- threads (axthread.cpp)

// Starts the accessibility thread (agent mode); where none can be made, the
// work stays on the main thread.
void startAxThread() DECK_REQUIRES(mainRole);
// Work for the accessibility thread, in the order given; without the thread
// (one-shot mode, a test that drives one step) it runs at once.
void onAxThread(std::function<void()> task);
// From the accessibility thread: work for the main thread (the main queue);
// without the thread, at once.
void onMainThread(std::function<void()> task);
// PowerPoint and access as the main thread sees them now.
AxTarget currentTarget() DECK_REQUIRES(mainRole);

// ---------------------------------------------------------------- protocol (protocol.cpp)

void sendHello() DECK_REQUIRES(mainRole);
// Writes one line of the agent's stream with its "at" (nowMs).
void send(Json message);
void handleCommand(const std::string& line) DECK_REQUIRES(mainRole);
// The line reader's per-line step (reader thread): a line that is valid
// UTF-8 is queued for handleCommand on the main queue, any other dropped.
void queueCommandLine(std::string line);

// ---------------------------------------------------------------- windows (track.cpp)

std::vector<sys::Dictionary> powerPointWindows(bool full) DECK_REQUIRES(mainRole);
// A window sample without a line: PowerPoint's windows into sampledWindows.
void sampleWindows(bool full) DECK_REQUIRES(mainRole);
// Whether two sampled numbers would be written as the same text: by their
// bits (0.0 and -0.0 are written apart, and no sample holds a NaN).
bool sameNumber(double a, double b);
void sampleTrack(bool full = true) DECK_REQUIRES(mainRole);
// Whether the known windows, described again, differ from the last sample's.
bool knownWindowsChanged() DECK_REQUIRES(mainRole);

// ---------------------------------------------------------------- snapshot (snapshot.cpp, axline.cpp)

// What a sample reads besides each window's own attributes and what a
// notification or a change of the window made stale: a few of its aged reads
// (quick, the fast period's), all of them (full, the heartbeat's), or
// everything anew until the snapshot is whole (oneShot, --once's).
enum class SampleKind { quick, full, oneShot };
// One sample of the snapshot's round, on the calling thread: the
// accessibility thread's in agent mode. (ax)
SnapshotOutcome sampleSnapshot(const AxTarget& target, SampleKind kind) DECK_REQUIRES(axRole);
// One-shot mode's line, without "at", for PowerPoint as the main thread sees
// it (it takes a window sample first when it has none of this process): the
// snapshot read whole for as long as PowerPoint answers; none when it does
// not; untrusted when its requests were refused access.
std::optional<std::string> axSnapshotLine() DECK_REQUIRES(mainRole, axRole);
// A snapshot's "ax" line, with "at" when given (the stream's lines) or
// without (one-shot mode's); none when a text in it is not UTF-8.
std::optional<std::string> snapshotLine(const Snapshot& snapshot, std::optional<double> at);
// The last line's snapshot moved with the windows that the window server
// shows moved, each at the size the line gave it: none when nothing moved,
// a window changed its size or left the screen, or a document window is new
// to the lines.
std::optional<Snapshot> shiftedSnapshot(const Snapshot& last, const std::vector<WindowSample>& server);
// Forgets the application element and every kept read: when PowerPoint goes
// or another process takes its place. (ax)
void dropSnapshot() DECK_REQUIRES(axRole);
// Registers each of PowerPoint's windows (and the sheets last seen on them)
// with a newly attached observer, as the samples do for a window they see
// first. (ax)
void watchWindows() DECK_REQUIRES(axRole);
// Marks the kept reads of the windows the elements (by hash) belong to
// stale: every window for one the reads do not know, or with `all`. (ax)
void markWindows(const std::vector<std::size_t>& elements, bool all) DECK_REQUIRES(axRole);
// Asks for an accessibility sample (main): it is taken, and its line, if
// any, written, on the accessibility thread. One is under way at a time;
// asking meanwhile takes one more when it is done. While a window is
// dragged, the line is made from the last one instead, at once, and nothing
// is asked of PowerPoint. The heartbeat's reads again all that is old.
void sampleAx() DECK_REQUIRES(mainRole);
void sampleAxAtHeartbeat() DECK_REQUIRES(mainRole);
// A notification from PowerPoint about `subject` (main): the reads kept of
// its window, or of every window, are stale for the next sample.
void noteNotification(const sys::AXElement& subject, bool anyWindow) DECK_REQUIRES(mainRole);
// A change of focus (main): its "focus" goes out after the line of the
// first sample that begins from now on, the one the event's wake takes or
// the next of the period: one "focus" per change, behind the "track" and
// "ax" lines that show it, however many notifications announced it.
void focusAfterNextSample() DECK_REQUIRES(mainRole);
// One read of PowerPoint's application element, noted as every read is: how
// the heartbeat learns that access refused by a request is back, told to
// the main thread at once. (ax)
void probeAccess(const AxTarget& target) DECK_REQUIRES(axRole);

// The readers of common/ax.h for the reads of an accessibility sample: once
// the sample's time budget is spent, a read is no longer made, gives what a
// failed read gives and marks the sample cut short, as does a request
// PowerPoint does not answer in time. Outside a sample they read as
// common/ax.h does.
sys::AXValue readAttr(const sys::AXElement& element, const std::string& name) DECK_REQUIRES(axRole);
std::string readRole(const sys::AXElement& element) DECK_REQUIRES(axRole);
std::optional<std::vector<sys::AXValue>> readAttrs(const sys::AXElement& element, std::span<const char* const> names)
    DECK_REQUIRES(axRole);

// ---------------------------------------------------------------- searches (search.cpp)

// The slide pane and the zoom control among a window's children and below
// them; what each element visited gave is kept for the round
// (seenElements), so that the two walks read it once. (ax)
sys::AXElement findPane(const std::vector<sys::AXElement>& windowChildren) DECK_REQUIRES(axRole);
sys::AXElement findZoomButton(const std::vector<sys::AXElement>& windowChildren) DECK_REQUIRES(axRole);
// The title an element visited by a search had.
sys::AXValue foundTitle(const sys::AXElement& element) DECK_REQUIRES(axRole);
// The zoom that a control's title shows: a decimal integer (optional sign,
// ASCII digits, signed 64-bit) followed by "%"; nothing for any other title.
std::optional<std::int64_t> zoomPercent(const std::string& title);

// ---------------------------------------------------------------- scheduler (scheduler.cpp)

// A fast period samples the windows this long after the last sample; a
// full scan (the whole window list) comes at most this often for
// notifications, however many arrive.
constexpr double trackInterval = 0.012;
// A window sample younger than this stands in for a move notification's
// after a drag event: most of the window sampling interval.
constexpr double freshSample = 0.008;
// Notifications of a change of focus that come within this of the first
// are of the same change: one "focus" line for them all.
constexpr double oneChange = 0.008;

// An event: opens or extends a fast-sampling period (from idle, both
// samples at once); once its handler is done, the deadline follows from the
// samples it took. An event that moves no window (a key, a scroll, a
// pinch: `windowsMove` false) has the period sample the windows only with
// each accessibility sample, unless an event of the period may move one.
void wake(double seconds = 0.5, bool ax = true, bool windowsMove = true) DECK_REQUIRES(mainRole);
// One wake-up of the main thread, held by each handler the platform calls:
// its lines go out in one write when it ends, after the follow-up of a
// wake() made in it (the period's deadline, an accessibility sample due
// soon).
struct WakeUp {
    WakeUp() DECK_REQUIRES(mainRole);
    ~WakeUp() DECK_REQUIRES(mainRole);
    WakeUp(const WakeUp&) = delete;
    WakeUp& operator=(const WakeUp&) = delete;
    deck::LineBatch lines;
};
void configurePolling() DECK_REQUIRES(mainRole);

// ---------------------------------------------------------------- observer (observer.cpp)

// Main: attach, keep or drop the observer for PowerPoint as it is now, and
// (registerMissing) first the heartbeat's retry of what `observer` lacks;
// both done on the accessibility thread.
void syncObserver() DECK_REQUIRES(mainRole);
void registerMissing() DECK_REQUIRES(mainRole);
void dropObserver() DECK_REQUIRES(axRole);
// Main: PowerPoint's move and resize notifications on the application are
// removed while a drag's events sample the windows (true) and made again at
// the release (false), on the accessibility thread, with an observer that
// has them.
void parkGeometryNotifications(bool parked) DECK_REQUIRES(mainRole);
// How registering an element's own notifications (ppt::windowNotifications
// on a window, ppt::sheetNotifications on a sheet) with the attached
// observer went. (ax)
enum class ElementWatch {
    inPlace,  // each took, or was refused for good: not asked for again with this observer
    again,    // some failed and may yet take: asked for again at the next sample
    stopped,  // one was not answered in time, or access was refused: the sample asks for no more
    gone,     // the element no longer exists
};
ElementWatch watchElement(const sys::AXElement& element, bool sheet) DECK_REQUIRES(axRole);
// Arrives on the main thread (the observer's source is in its run loop).
void observerCallback(sys::AXObserverRef* observer, const sys::AXElement& element, const std::string& notification,
                      void* context);
void notificationArrived(const std::string& notification, const sys::AXElement& subject) DECK_REQUIRES(mainRole);
void monitorWorkspace() DECK_REQUIRES(mainRole);
void workspaceChanged();

// ---------------------------------------------------------------- input (input.cpp)

void setInterest(const std::optional<Json>& interest) DECK_REQUIRES(mainRole);
bool inputMatters() DECK_REQUIRES(mainRole);
void monitorInput() DECK_REQUIRES(mainRole);
void installKeyMonitor() DECK_REQUIRES(mainRole);
void mouseEvent(const sys::Event& event);
void keyEvent(const sys::Event& event);

// ---------------------------------------------------------------- pointer (pointer.cpp)

sys::Point pointer() DECK_REQUIRES(mainRole);
bool zoneContains(const sys::Rect& zone, sys::Point p);
void checkPointer(bool force = false) DECK_REQUIRES(mainRole);

}  // namespace deckwatch
