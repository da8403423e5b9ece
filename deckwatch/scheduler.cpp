// When sampling happens: a fast-sampling period after each event, and the
// fallback poll while the agent has no accessibility access.
//
// A period has one one-shot deadline, for whichever sample is due first: a
// window sample trackInterval after the last one (of any kind), and the
// accessibility sample of each axInterval slot. An event that samples the
// windows pushes the deadline back, and an accessibility sample due soon is
// taken on a wake-up the agent has anyway, so that a drag wakes the agent
// once per event rather than at the ticks of free-running timers as well.
#include <algorithm>
#include <cmath>
#include <utility>

#include "deckwatch/deckwatch.h"
#include "deckwatch/state.h"
#include "platform/runloop.h"

namespace deckwatch {

constexpr double axInterval = 0.033;
constexpr double pollInterval = 0.02;
// While the button is held, drag events whose samples come at least this
// often carry the window sampling (one quick sample each, at once): the
// window moves only with them, and the next event comes before a sample of
// our own would. A drag at 42 moves a second or more.
constexpr double dragCarriesSampling = 2 * trackInterval;
// An accessibility sample due within this is taken at a wake-up that comes
// first: the samples keep one per slot, only earlier in it.
constexpr double axRide = axInterval / 2;
// A deadline reached this close to a sample's due time takes that sample.
constexpr double dueSlack = 0.0005;

// When the next window sample of the period is due: one interval after the
// last, or, while a drag's events sample the windows themselves, once they
// stop. (Samples at other moments count too: a heartbeat's is as fresh as a
// tick's.)
static sys::Time windowDue() DECK_REQUIRES(mainRole) {
    sys::Time due = lastWindowSample + (windowsMayMove ? trackInterval : axInterval);
    if (mouseHeld()) due = std::max(due, lastQuickSample + dragCarriesSampling);
    return due;
}

// A held button keeps the period open however late it is.
static bool periodOver() DECK_REQUIRES(mainRole) { return !mouseHeld() && sys::now() >= activeUntil; }
static void deadlineReached(const sys::Timer& timer);

// The deadline of the period as it now stands, or none once it is over. A
// timer's date cannot be moved through the seam, so one whose date moves is
// invalidated and another made; each fires once.
static void scheduleDeadline() DECK_REQUIRES(mainRole) {
    sys::Time due = INFINITY;
    if (windowSampling) due = windowDue();
    if (nextAxSample) due = std::min(due, *nextAxSample);
    if (sampleTimer && sampleDeadline == due) return;
    if (sampleTimer) sys::timerInvalidate(sampleTimer);
    sampleTimer = nullptr;
    if (std::isinf(due)) return;
    sampleDeadline = due;
    sampleTimer = sys::timerCreate(std::max(due - sys::now(), 0.0), deadlineReached);
    // Common modes, so that sampling goes on while the system tracks a drag
    // or runs a modal loop.
    sys::runLoopAddTimer(sampleTimer, sys::RunLoopMode::commonModes);
}

// The accessibility sample of the current slot, and the next slot: one
// interval on, or from now when the agent fell behind.
static void takeAxSample(sys::Time t) DECK_REQUIRES(mainRole) {
    sampleAx();
    sys::Time next = *nextAxSample + axInterval;
    if (next <= t) next = t + axInterval;
    nextAxSample = next;
}

// Whether the slot's accessibility sample may be taken at this wake-up.
static bool axDueSoon(sys::Time t) DECK_REQUIRES(mainRole) { return nextAxSample && t >= *nextAxSample - axRide; }
// The geometry notifications parked for a drag come back once the button
// is up, whether or not its release reached the input filter; and the
// window list, left to quick scans while it was held, is read whole.
static void unparkAfterRelease() DECK_REQUIRES(mainRole) {
    if (mouseHeld()) {
        heldSinceScan = true;
        return;
    }
    if (std::exchange(heldSinceScan, false)) fullScanWanted = true;
    if (geometryParkAsked) parkGeometryNotifications(false);
}

// After the handler of an event that woke the agent: its own samples are
// taken, so the deadline follows from them, and an accessibility sample due
// soon goes now, after that moment's window line.
static void afterEvent() {
    mainRole.enter();
    afterEventQueued = false;
    afterEventPending = false;
    unparkAfterRelease();
    if (!windowSampling && !nextAxSample) return;
    if (axDueSoon(sys::now())) takeAxSample(sys::now());
    scheduleDeadline();
}

// The finest timer precision for the period's deadlines (a few
// milliseconds apart while the user moves something), and only for them:
// the agent's life activity keeps it out of App Nap the rest of the time.
static void holdPeriodActivity(bool held) DECK_REQUIRES(mainRole) {
    if (held == static_cast<bool>(periodActivity)) return;
    if (held)
        periodActivity = sys::beginActivity("sampling PowerPoint's windows while they change",
                                            sys::ActivityKind::latencyCritical);
    else
        sys::endActivity(std::exchange(periodActivity, nullptr));
}

void wake(double seconds, bool ax, bool windowsMove) {
    const sys::Time t = sys::now();
    activeUntil = std::max(activeUntil, t + seconds);  // never shortened
    // From idle, both samples are taken at once.
    if (!windowSampling) {
        holdPeriodActivity(true);
        windowSampling = true;
        windowsMayMove = false;
        sampleTrack(true);
    }
    windowsMayMove = windowsMayMove || windowsMove;
    if (ax && trusted && !nextAxSample) {
        sampleAx();
        nextAxSample = t + axInterval;
    }
    // Within a wake-up, at its end; else (a caller outside any) on the main
    // queue.
    if (wakeUpDepth > 0) {
        afterEventPending = true;
        return;
    }
    if (afterEventQueued) return;
    afterEventQueued = true;
    sys::mainQueueAsync(afterEvent);
}

WakeUp::WakeUp() { ++wakeUpDepth; }

WakeUp::~WakeUp() {
    if (--wakeUpDepth == 0 && afterEventPending) afterEvent();
}

// A deadline samples first, so the last one of a period still samples; the
// window and the accessibility sampling each end at their first sample past
// the period.
static void deadlineReached(const sys::Timer& timer) {
    mainRole.enter();
    WakeUp wakeUp;
    sys::timerInvalidate(timer);
    if (timer == sampleTimer) sampleTimer = nullptr;
    unparkAfterRelease();
    const sys::Time t = sys::now();
    if (windowSampling && t + dueSlack >= windowDue()) {
        sampleTrack(fullScanWanted);
        if (periodOver()) windowSampling = false;
    }
    if (nextAxSample && (t + dueSlack >= *nextAxSample || axDueSoon(t))) {
        takeAxSample(t);
        if (periodOver()) nextAxSample.reset();
    }
    scheduleDeadline();
    if (!windowSampling && !nextAxSample) holdPeriodActivity(false);
}

// Quick window samples, as a fast period takes them: a full scan at most
// every 0.25 s, the known windows in between.
static void pollUntrusted(const sys::Timer&) {
    mainRole.enter();
    WakeUp wakeUp;
    sampleTrack(false);
    checkPointer(false);
}

void configurePolling() {
    if (untrustedPoll) sys::timerInvalidate(untrustedPoll);
    untrustedPoll = nullptr;
    if (trusted) return;
    untrustedPoll = sys::timerCreate(pollInterval, pollUntrusted);
    sys::runLoopAddTimer(untrustedPoll, sys::RunLoopMode::commonModes);
}

}  // namespace deckwatch
