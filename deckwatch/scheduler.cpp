// When sampling happens: a fast-sampling period after each event, and the
// fallback poll while the agent has no accessibility access.
#include <algorithm>

#include "deckwatch/deckwatch.h"
#include "deckwatch/state.h"
#include "platform/runloop.h"

namespace deckwatch {

constexpr double trackInterval = 0.012;
constexpr double axInterval = 0.033;
constexpr double pollInterval = 0.02;
// Drag events whose samples come at least this often carry the window
// sampling while the button is held (one quick sample each, at once).
constexpr double dragCarriesSampling = trackInterval + 0.004;

// Whether a window tick's sample would repeat what events have read: an
// event's sample is younger than most of the interval (freshSample), or a
// drag is sampling on its own. Either way a change since comes with an event
// that samples at once. (Samples at other moments, a heartbeat's, do not
// count: a tick is what reports a change that falls between them. The
// release of the button is such a change, hence the held button.)
static bool eventsCarrySampling(sys::Time t) {
    if (t - lastEventSample < freshSample) return true;
    return t - lastQuickSample < dragCarriesSampling && mouseHeld();
}

// Common modes, so that sampling goes on while the system tracks a drag or
// runs a modal loop.
static sys::Timer startTimer(double interval, std::function<void(const sys::Timer&)> tick) {
    sys::Timer timer = sys::timerCreate(interval, std::move(tick));
    sys::runLoopAddTimer(timer, sys::RunLoopMode::commonModes);
    return timer;
}

void wake(double seconds, bool ax) {
    activeUntil = std::max(activeUntil, sys::now() + seconds);  // never shortened
    if (!trackTimer) {
        sampleTrack(true);
        trackTimer = startTimer(trackInterval, trackTick);
    }
    if (ax && trusted && !axTimer) {
        sampleAx();
        axTimer = startTimer(axInterval, axTick);
    }
}

// A tick samples first, so the last tick of a period still samples; a held
// button keeps the period open however late it is.
static bool periodOver() { return !mouseHeld() && sys::now() >= activeUntil; }

void trackTick(const sys::Timer& timer) {
    const sys::Time t = sys::now();
    if (eventsCarrySampling(t))
        skippedWindowTick = t;
    else
        sampleTrack(false);
    if (!periodOver()) return;
    sys::timerInvalidate(timer);
    trackTimer = nullptr;
}

// Accessibility ticks always sample: a change inside a window (a zoom, a
// pane) has no event of its own. A window tick that left its sample to the
// events at this same moment takes it here after all, unless one came since,
// so that the window line of a moment still goes before its ax line.
void axTick(const sys::Timer& timer) {
    if (sys::now() - skippedWindowTick < sameMoment && lastWindowSample < skippedWindowTick) sampleTrack(false);
    sampleAx();
    if (!periodOver()) return;
    sys::timerInvalidate(timer);
    axTimer = nullptr;
}

// Quick window samples, as a fast period takes them: a full scan at most
// every 0.25 s, the known windows in between.
static void pollUntrusted(const sys::Timer&) {
    sampleTrack(false);
    checkPointer(false);
}

void configurePolling() {
    if (untrustedPoll) sys::timerInvalidate(untrustedPoll);
    untrustedPoll = nullptr;
    if (trusted) return;
    untrustedPoll = startTimer(pollInterval, pollUntrusted);
}

}  // namespace deckwatch
