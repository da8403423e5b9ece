// The agent's state (listed by owner in state.h), and the one way to
// start it afresh.
#include "deckwatch/state.h"
#include "common/ax.h"
#include "common/names.h"
#include "deckwatch/deckwatch.h"
#include "platform/process.h"

namespace deckwatch {

// Holds the agent's shared state at its load-time values and puts nearly all of it back in one
// function. The main thread and the accessibility thread each own part of it, and the few values
// they share sit behind locks. Some load-time values are only placeholders: the bundle identifier,
// access, the parent process, the button check and the observer callback get their working values
// from resetState(), so it has to run before the agent does anything else.
deck::ThreadRole mainRole;
deck::ThreadRole axRole;

std::string bundleId;
sys::RunningApp pptApp;
sys::Thread axThread;
AxTarget axTarget;
bool observerAttached = false;
std::int32_t observerPid = 0;
bool observerMissing = false;
deck::Mutex snapshotRequestLock;
SnapshotRequest snapshotRequest;
deck::Mutex accessChangeLock;
std::uint64_t accessChanges = 0;
deck::Mutex observerRequestLock;
ObserverRequest observerRequest;
sys::AXElement axApp;
std::unordered_map<std::int64_t, WatchedWindow> watched;
bool trusted = false;
std::unordered_map<std::size_t, SeenElement> seenElements;
std::optional<std::vector<sys::AXElement>> roundWindows;
std::uint64_t axRound = 0;
std::uint64_t axSamples = 0;
std::uint64_t roundStart = 0;
std::uint64_t axSerial = 0;
bool roundOpen = false;
bool windowNumbersMissing = false;
deck::Mutex axLineLock;
std::optional<Snapshot> lastAx;
std::uint64_t shiftedLines = 0;
bool powerPointAnswering = true;
std::optional<sys::Time> axDeadline;
bool axCutShort = false;
bool axRegistrationsHeld = false;
std::int32_t windowsListedPid = 0;
std::optional<TrackSample> lastTrack;
std::vector<WindowSample> sampledWindows;
std::int32_t sampledWindowsPid = 0;
std::vector<std::uint32_t> knownWindowIds;
bool unnumberedWindow = false;
// Far enough back that the first age test in powerPointWindows() exceeds quickScanSpan.
sys::Time lastFullScan = sys::distantPast;
bool fullScanWanted = false;
bool heldSinceScan = false;
sys::Time lastQuickSample = sys::distantPast;
sys::Time lastWindowSample = sys::distantPast;
bool dragSampleUnclaimed = false;
sys::Time dragSampleAt = sys::distantPast;
sys::Time activeUntil = sys::distantPast;
bool windowSampling = false;
bool windowsMayMove = true;
std::optional<sys::Time> nextAxSample;
sys::Timer sampleTimer;
sys::Time sampleDeadline = 0;
bool afterEventQueued = false;
int wakeUpDepth = 0;
bool afterEventPending = false;
// Empty until resetState() fills it. Calling an empty std::function throws, and
// powerPointWindows() calls this one as soon as it knows window numbers.
std::function<bool()> mouseHeld;
sys::Timer untrustedPoll;
sys::Activity periodActivity;
sys::AXObserver observer;
std::int32_t observedPid = 0;
std::int32_t launchWaitPid = 0;
sys::Time launchWaitSince = 0;
std::vector<std::string> unregistered;
std::uint64_t observerGeneration = 0;
sys::AXObserverCallback axCallback = nullptr;
std::vector<std::string> geometryRegistered;
std::vector<std::string> geometryParked;
bool geometryParkAsked = false;
sys::Time focusChangeAt = sys::distantPast;
std::vector<sys::Rect> zones;
bool zonesActive = false;
bool pointerInside = false;
bool byRegion = false;
std::vector<std::size_t> zoneRegions;
std::optional<std::size_t> pointerRegion;
sys::Monitor moveMonitor;
sys::Monitor keyMonitor;
std::int32_t parentPid = 0;
bool application = false;
deck::PendingInput stdinBuffer;
sys::Timer beat;
sys::Activity activity;

// Before any other thread runs (at start, between tests): in both roles.
void resetState() {
    mainRole.enter();
    axRole.enter();
    axThread = nullptr;  // first: what follows runs in place
    axTarget = {};
    observerAttached = false;
    observerPid = 0;
    observerMissing = false;
    {
        deck::Lock<deck::Mutex> g(snapshotRequestLock);
        // Also clears inFlight: left true, later asks would be folded into a sample that is no
        // longer coming.
        snapshotRequest = {};
    }
    {
        deck::Lock<deck::Mutex> g(observerRequestLock);
        observerRequest = {};
    }
    bundleId = ppt::bundleId;
    pptApp = nullptr;
    // axApp, watched, seenElements, roundWindows and roundOpen get no assignment of their own in
    // this function.
    dropSnapshot();
    trusted = sys::axIsProcessTrusted();
    {
        deck::Lock<deck::Mutex> g(accessChangeLock);
        // Has to agree with the count in axTarget, zeroed above: with 2 here and 0 there, a
        // snapshot's line would be withheld.
        accessChanges = 0;
    }
    deck::forgetAccess();
    powerPointAnswering = true;
    axRound = 0;
    axSamples = 0;
    roundStart = 0;
    // Records in watched keep serials from this counter, so none may outlive its restart: a read
    // kept at serial 40 would seem newer than a mark made at 3.
    axSerial = 0;
    windowNumbersMissing = false;
    {
        deck::Lock<deck::Mutex> g(axLineLock);
        lastAx.reset();
        shiftedLines = 0;
    }
    axDeadline.reset();
    axCutShort = false;
    axRegistrationsHeld = false;
    windowsListedPid = 0;
    // With nothing to compare against, sampleTrack() sends its next writable sample whatever it
    // holds.
    lastTrack.reset();
    sampledWindows.clear();
    sampledWindowsPid = 0;
    // An empty list makes powerPointWindows() scan in full, even with a button held, when the
    // scan's age is not considered.
    knownWindowIds.clear();
    unnumberedWindow = false;
    lastFullScan = sys::distantPast;
    fullScanWanted = false;
    heldSinceScan = false;
    lastQuickSample = sys::distantPast;
    lastWindowSample = sys::distantPast;
    dragSampleUnclaimed = false;
    dragSampleAt = sys::distantPast;
    activeUntil = sys::distantPast;
    windowSampling = false;
    windowsMayMove = true;
    nextAxSample.reset();
    sampleTimer = nullptr;
    sampleDeadline = 0;
    afterEventQueued = false;
    wakeUpDepth = 0;
    afterEventPending = false;
    mouseHeld = buttonsPressed;
    untrustedPoll = nullptr;
    periodActivity = nullptr;
    observer = nullptr;
    observedPid = 0;
    launchWaitPid = 0;
    launchWaitSince = 0;
    unregistered.clear();
    observerGeneration = 0;
    axCallback = observerCallback;
    geometryRegistered.clear();
    geometryParked.clear();
    geometryParkAsked = false;
    focusChangeAt = sys::distantPast;
    zones.clear();
    zonesActive = false;
    pointerInside = false;
    byRegion = false;
    // Runs parallel to zones, so both are emptied together. If region 1 of three were skipped,
    // this would hold 0 and 2.
    zoneRegions.clear();
    pointerRegion.reset();
    moveMonitor = nullptr;
    keyMonitor = nullptr;
    parentPid = sys::parentProcessId();
    application = false;
    // Allowed only because the line reader has not started; afterwards the buffer is its thread's,
    // and no lock guards it.
    stdinBuffer.clear();
    beat = nullptr;
    activity = nullptr;
}

}  // namespace deckwatch
