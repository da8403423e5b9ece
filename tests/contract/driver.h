// What the seam's contract suite needs from a backend to set up a world. One
// implementation per backend: the simulated desktop (sim_driver.cpp), the
// macOS backend over the fake Apple functions (mac_fake_driver.cpp); on a Mac
// one over real applications can stand beside them (platform/mac/README.md).
#pragma once

#include <cstdint>
#include <string>

#include "platform/values.h"

namespace contract {

// A fresh world before each test, and the backend's own checks after it
// (the fake: nothing left referenced, nothing released too often).
void reset();
void finish();

// A running application and its tree:
//   application
//     AXWindow  AXTitle "Deck.pptx", AXMain true, AXMinimized false,
//               frame {{100, 80}, {1280, 800}}, AXFocused settable; linked
//               to a window-server window
//       AXButton  AXTitle "150%", AXEnabled false
// Returns its pid.
std::int32_t launchApp();

// From now on each request to the application takes `seconds`; a request
// whose time-out is shorter fails with -25204.
void setDelay(std::int32_t pid, double seconds);

// Accessibility access is withdrawn while the trust query may go on saying
// yes (as it does for a while after a toggle, a re-sign or an update).
void refuseAccess();

// The application posts a notification about its application element, and
// its window moves (posting "AXWindowMoved" about the window).
void post(std::int32_t pid, const std::string& notification);
void moveWindow(std::int32_t pid);

// The application's window is minimised, as by its title bar's button: its
// "AXMinimized" turns true and it leaves the screen; it returns once done.
void minimize(std::int32_t pid);

// The main run loop runs in its default mode for `seconds` (0: what is due
// now): due timers, observer callbacks, main-queue tasks.
void run(double seconds);

// Time passes inside a callout: nothing else runs meanwhile.
void spend(double seconds);

// The system's date is set `seconds` on (back, when negative); false where
// a test cannot set it (a real Mac).
bool shiftDate(double seconds);

// Lets the threads of sys::threadCreate do what they have been given (and
// what that causes), and the main thread run what they handed back, until
// neither has more to do. Nothing else on the main thread runs meanwhile.
void settle();

// A window in the window server (front of the list); its number.
std::uint32_t addWindow(std::int32_t pid, sys::Rect bounds, std::int64_t layer, bool onscreen);

// For the rules of application_tests.cpp, which the fake's world has no
// workspace for: the launched application's bundle identifier; it hides
// (or shows again); it quits, and its process has ended on return.
std::string bundleId();
void setHidden(std::int32_t pid, bool hidden);
void quit(std::int32_t pid);

}  // namespace contract
