// The agent process: start-up in both modes, following PowerPoint's process,
// and the one-second heartbeat.
#include <string>
#include <vector>

#include "common/ax.h"
#include "common/channel.h"
#include "common/cli.h"
#include "common/diag.h"
#include "common/names.h"
#include "common/text.h"
#include "deckwatch/deckwatch.h"
#include "deckwatch/state.h"
#include "platform/input.h"
#include "platform/process.h"
#include "platform/runloop.h"
#include "platform/workspace.h"

namespace deckwatch {

// Activation policy "prohibited": no Dock icon, no menu bar, no windows.
constexpr int activationProhibited = 2;
constexpr double beatInterval = 1.0;

const char* const usage = "usage: deckwatch [--once] [--log FILE] [--version] [--help]";

const char* const helpText =
    "usage: deckwatch [--once] [--log FILE] [--version] [--help]\n"
    "Streams what PowerPoint's windows do as JSON lines on standard output until\n"
    "standard input ends; the host may write interest lines to standard input.\n"
    "  --once      write one \"ax\" snapshot line and exit\n"
    "  --log FILE  append diagnostics to FILE: what the agent waits on, commands\n"
    "              taken or refused (JSON lines)\n"
    "  --version   write one line naming the build and exit\n"
    "  --help      write this text and exit\n"
    "See docs/protocol.md for the lines.\n";

int deckwatchMain(int argc, char** argv) {
    mainRole.enter();
    deck::prepareStdout();
    resetState();
    const deck::CommandLine line = deck::readCommandLine(std::vector<std::string>(argv + 1, argv + argc), {{"--once"}},
                                                         false);
    if (line.fault) {
        deck::emit(deck::usageLine(*line.fault, usage));
        sys::exitProcess(0);
    }
    if (line.help) {
        deck::writeText(helpText);
        sys::exitProcess(0);
    }
    if (line.version) {
        deck::emit(deck::versionLine("deckwatch"));
        sys::exitProcess(0);
    }
    deck::openLogOf(line, "deckwatch");
    if (line.has("--once")) runOnce();
    startAgent();
    sys::runEventLoop();
    sys::exitProcess(0);
}

void runOnce() {
    mainRole.enter();
    axRole.enter();
    sys::axSetGlobalMessagingTimeout(messagingTimeout);
    findPowerPoint();
    // None while PowerPoint does not answer: no line.
    if (std::optional<std::string> line = axSnapshotLine()) deck::emitText(*line);
    deck::drainLog();
    sys::exitProcess(0);
}

void startAgent() {
    // Listening first: the start-up lines can fill a pipe that the host does
    // not read yet, and the end of input must still be seen then.
    startReader();
    prepareAgent();
    startHeartbeat();
}

void prepareAgent() {
    // Before any request: every element, the observer's included, then gives
    // up on a busy PowerPoint after the agent's time-out, not the platform's.
    sys::axSetGlobalMessagingTimeout(messagingTimeout);
    startAxThread();
    application = true;
    sys::setActivationPolicy(activationProhibited);
    // For the whole life of the agent: a background process that is never
    // in front would otherwise be napped, its sampling deadlines and its
    // 20 ms poll without access coalesced into seconds. (A fast period
    // holds a latency-critical one besides.)
    activity = sys::beginActivity("following PowerPoint's windows for the host");
    deck::endOnQuit();
    findPowerPoint();
    sendHello();
    syncObserver();
    monitorWorkspace();
    monitorInput();
    configurePolling();
    sampleTrack(true);
    sampleAx();
}

void startReader() {
    stdinBuffer.clear();
    deck::startLineReader(stdinBuffer, queueCommandLine);
}

void startHeartbeat() {
    beat = sys::timerCreate(beatInterval, [](const sys::Timer&) {
        mainRole.enter();
        heartbeat();
    });
    sys::runLoopAddTimer(beat, sys::RunLoopMode::commonModes);
}

// A task for the accessibility thread.
static void dropSnapshotTask() {
    axRole.enter();
    dropSnapshot();
}

void findPowerPoint() {
    if (pptApp && !sys::isTerminated(pptApp)) return;
    if (pptApp) {
        pptApp = nullptr;
        onAxThread(dropSnapshotTask);
    }
    for (const sys::RunningApp& app : sys::runningApplicationsWithBundleIdentifier(bundleId)) {
        if (sys::isTerminated(app)) continue;
        pptApp = app;
        onAxThread(dropSnapshotTask);  // the next snapshot makes the new process's element
        deck::diagChange("powerpoint", "powerpoint-running", {{"powerPointPid", pid()}});
        return;
    }
    deck::diagChange("powerpoint", "powerpoint-not-running");
}

// Whether this beat takes a sample: PowerPoint in front, or nothing else
// (no process, no observer) would tell us that it changed.
static bool beatShouldSample() DECK_REQUIRES(mainRole) {
    sys::RunningApp front = sys::frontmostApplication();
    if (front) {
        std::optional<std::string> id = sys::bundleIdentifier(front);
        if (id && deck::textEqual(*id, bundleId)) return true;
    }
    return !pptApp || !observerAttached;
}

// Access as the platform grants it: the trust query says yes and no request
// since has been refused. While refused and the query still says yes, one
// read of PowerPoint's application element (on the accessibility thread:
// its answer counts from the next beat) tells whether access is back. A
// query that says no clears the refusal: its next yes is a new grant.
static bool accessGranted() DECK_REQUIRES(mainRole) {
    if (!sys::axIsProcessTrusted()) {
        deck::forgetAccess();
        return false;
    }
    if (deck::accessRefused())
        onAxThread([target = currentTarget()] {
            axRole.enter();
            probeAccess(target);
        });
    return !deck::accessRefused();
}

bool setTrusted(bool now) {
    if (now == trusted) return false;
    trusted = now;
    {
        // Before the hello: a snapshot of the access before is written
        // ahead of it or not at all.
        deck::Lock<deck::Mutex> g(accessChangeLock);
        ++accessChanges;
    }
    {
        deck::Lock<deck::Mutex> g(axLineLock);
        lastAx.reset();  // the next snapshot goes out even if unchanged
    }
    sendHello();
    configurePolling();
    if (application) installKeyMonitor();
    return true;
}

void heartbeat() {
    WakeUp wakeUp;
    if (sys::parentHasGone(parentPid)) deck::endForHostGone();
    const bool trustChanged = setTrusted(accessGranted());
    findPowerPoint();
    registerMissing();  // and the observer brought in line: one task for both
    // A change of access changes what a snapshot holds: take it now rather
    // than at some later event. (An observer attached at this beat keeps
    // only the next beats from sampling while another application is in
    // front: the accessibility thread says so once it has.)
    if (trustChanged || beatShouldSample()) {
        sampleTrack(true);
        sampleAxAtHeartbeat();
    } else if (!windowSampling && knownWindowsChanged()) {
        wake(0.5, true);  // from idle: a full window sample and an accessibility sample
    }
}

std::int32_t pid() { return pptApp ? sys::processIdentifier(pptApp) : 0; }

// The one reading of the date: every other time is a duration's, on the
// monotonic clock.
double nowMs() { return sys::wallClock() * 1000.0; }

bool buttonsPressed() { return sys::pressedMouseButtons() != 0; }

}  // namespace deckwatch
