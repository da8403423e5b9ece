// The simulated desktop: the world behind the platform seam on machines
// without macOS. Tests drive it in-process on a virtual clock; a process run
// loads its world from the scenario file named by DECKSIM_WORLD (or the
// built-in default world) and runs in real time.
//
// Everything here is for tests, benchmarks, scenarios and tools; the programs
// themselves only ever call the seam (platform/*.h). Its parts, each in a
// folder of its own (platform/sim/README.md): the model of macOS, the model
// of PowerPoint, worlds and scenarios, the fault schedule; the AppleScript
// subset has its own header (applescript/applescript.h).
#pragma once

#include "platform/sim/faults/faults.h"
#include "platform/sim/macos/desktop.h"
#include "platform/sim/powerpoint/powerpoint.h"
#include "platform/sim/scenario/worlds.h"

namespace sim {

// A fresh, empty world on the virtual clock, for one in-process test:
// time starts at `startTime` (2027-01-01 00:00:00 UTC); no applications, no
// windows, no timers, nothing queued; trusted; one primary screen 1920 x 1080
// at the origin; pointer at (0, 0) top-left; no button held; press counter 0;
// parent pid 4242; no recorded calls; read counts zero; no process-wide
// messaging time-out (elements without their own wait the platform's 6 s);
// no document windows, no fault schedule.
void reset();

}  // namespace sim
