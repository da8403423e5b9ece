// The model of macOS's own workings, shared with the layers built on it and
// used by the simulated desktop's own tests (tests/sim) where they test
// those parts; the programs' tests use sim.h only.
#pragma once

#include <functional>
#include <string>

#include "platform/runloop.h"

namespace sim::internal {

// Every seam function of the simulated desktop begins with one of these
// (except mainQueueAsync, threadAsync and the process calls, which any thread
// may make): the first call of a process run loads its world (DECKSIM_WORLD
// or the default world), and in real time the world's events that have come
// due take effect. Each holds the caller to the thread its header names, so
// that a call on the wrong thread fails (std::logic_error) where it is made:
// enter() for the main thread only, enterAny() for any thread that runs a run
// loop (the main thread, or one of threadCreate, while it has its turn).
void enter();
void enterAny();

// Time passes inside a call on the calling thread; the other threads go on.
void spend(double seconds);

// Whether the clock is virtual (in-process tests) or real (a process run).
bool isVirtual();

// A callout for the main thread in any run-loop mode: an input event for the
// monitors, a workspace notification. Runs in order with the other callouts.
void queueCallout(std::function<void()> callout);

// A callout through a run-loop source: it runs on the main thread once the
// source is in the run loop and the loop runs in a mode the source is in.
void signalSource(const sys::RunLoopSource& source, std::function<void()> callout);
sys::RunLoopSource makeSource();

// Wipes the run loop (timers, sources, queue, scheduled events) and puts the
// clock at sim::startTime in virtual mode. Called by sim::reset().
void resetLoop();

// Puts the process seam back to its start: parent pid 4242.
void resetProcess();

// Adds an entry to the record of calls when tests have asked for one.
void record(const std::string& entry);
bool recording();

// Run-loop sources currently in the main run loop, in any mode.
int attachedSources();

// What a process run's world is made of is not the model's to know: the
// scenario layer (platform/sim/scenario/) defines loadProcessWorld and the
// dump's calls below, which the model calls at the run's first platform
// call and at its exit.
//
// Loads the process world (called once by enter() in a process run). A
// scenario that cannot be used ends the process with this status, after
// one line on standard error.
inline constexpr int scenarioRefused = 2;
void loadProcessWorld();

// DECKSIM_DUMP: remembers the file (and the main thread) once the world is
// loaded; writeDump writes the world's state there, if asked for, and
// answers whether it could (a failure is reported on standard error).
// Called by exitProcess in a process run, on the main thread;
// dumpUnderWay tells another thread that the main thread has begun it.
void startDump();
bool dumpWanted();
bool onMainThread();
bool writeDump();
bool dumpUnderWay();
// A process run's thread that ends the process lets go of the world it
// holds, if any, so that the main thread can write the dump.
void leaveWorldForExit();

}  // namespace sim::internal
