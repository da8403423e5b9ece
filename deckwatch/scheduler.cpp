// When sampling happens: a fast-sampling period after each event, and the
// fallback poll while the agent has no accessibility access.
#include <algorithm>

#include "deckwatch/deckwatch.h"
#include "platform/runloop.h"

namespace deckwatch {

constexpr double trackInterval = 0.012;
constexpr double axInterval = 0.033;
constexpr double pollInterval = 0.02;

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
    sampleTrack(false);
    if (!periodOver()) return;
    sys::timerInvalidate(timer);
    trackTimer = nullptr;
}

void axTick(const sys::Timer& timer) {
    sampleAx();
    if (!periodOver()) return;
    sys::timerInvalidate(timer);
    axTimer = nullptr;
}

static void pollUntrusted(const sys::Timer&) {
    sampleTrack(true);
    checkPointer(false);
}

void configurePolling() {
    if (untrustedPoll) sys::timerInvalidate(untrustedPoll);
    untrustedPoll = nullptr;
    if (trusted) return;
    untrustedPoll = startTimer(pollInterval, pollUntrusted);
}

}  // namespace deckwatch
