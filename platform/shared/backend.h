// What the two backends share where they stand on the same system: each
// rule written once and compiled into both, the macOS backend and the
// simulated desktop (which also runs on a Mac, for the fixture application
// and DECK_SIMULATED builds). Not part of the seam: nothing above it
// includes this.
#pragma once

#include <cstdint>

namespace sys::shared {

// The interval a repeating timer runs at: NSTimer's rule, a non-positive
// interval chooses 0.1 ms instead (a CF timer of interval 0 would fire only
// once), so that it fires as often as the platform allows.
double timerInterval(double requested);

// A kqueue that becomes readable once process `pid` has ended (EVFILT_PROC,
// NOTE_EXIT, delivered once): the host's death seen at once on macOS. -1
// when no kqueue can be made, when the process has already gone (ESRCH), or
// on a system without kqueue. The caller owns the descriptor.
int watchExitWithKqueue(std::int32_t pid);

}  // namespace sys::shared
