// The accessibility observer on PowerPoint and the workspace watch: the two
// ways the agent hears that something happened, each opening a fast-sampling
// period.
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "common/ax.h"
#include "common/channel.h"
#include "common/diag.h"
#include "common/json.h"
#include "common/names.h"
#include "deckwatch/deckwatch.h"
#include "deckwatch/state.h"

namespace deckwatch {

namespace {

// The workspace notifications that make us look for PowerPoint again. They
// are not filtered by application: any launch, quit, activation, hide or
// space change may have moved or covered PowerPoint's windows.
constexpr const char* workspaceNotifications[] = {
    sys::kDidLaunchApplication,     sys::kDidTerminateApplication, sys::kDidActivateApplication,
    sys::kDidDeactivateApplication, sys::kDidHideApplication,      sys::kDidUnhideApplication,
    sys::kActiveSpaceDidChange,
};

constexpr double launchWait = 10.0;

// Whether a registration holds. "Already registered" answers a retry of one
// that timed out and yet was carried out.
bool took(int code) { return code == sys::axSuccess || code == sys::axNotificationAlreadyRegistered; }

// PowerPoint's definite answer that it will never deliver the notification,
// as opposed to not answering in time or not being ready: not worth asking
// again at every heartbeat.
bool refused(int code) { return code == sys::axNotificationUnsupported || code == sys::axNotImplemented; }

// Each registration messages PowerPoint and waits for its answer, so the
// element it is made on carries the agent's time-out.
sys::AXElement registrationElement(std::int32_t pid) {
    sys::AXElement app = sys::axCreateApplication(pid);
    sys::axSetMessagingTimeout(app, messagingTimeout);
    return app;
}

// How a batch of registrations went.
struct Batch {
    int took = 0;                      // registrations in place
    std::vector<std::string> inPlace;  // their names
    std::vector<std::string> missing;  // those that failed but may yet take (and, past a stop, the rest)
    bool timedOut = false;             // the batch stopped at one PowerPoint did not answer in time
    bool refused = false;              // or at one refused access (the next heartbeat notes it)
};

// Registers each of `names`, in order, whatever the earlier ones answered,
// up to the first that PowerPoint does not answer in time. The rest would
// each wait as long; and the one that timed out may still be carried out,
// so the observer is not one to retry it on: a retry would be told
// "already registered" about a registration nobody can vouch for. The
// caller drops such an observer and makes a fresh one.
Batch registerNotifications(const sys::AXObserver& target, const std::vector<std::string>& names)
    DECK_REQUIRES(axRole) {
    const sys::AXElement app = registrationElement(axTarget.pid);
    Batch batch;
    for (auto name = names.begin(); name != names.end(); ++name) {
        int code = sys::axObserverAddNotification(target, app, *name, nullptr);
        deck::noteAccess(code);
        batch.timedOut = code == sys::axCannotComplete;
        batch.refused = code == sys::axAPIDisabled;
        if (batch.timedOut || batch.refused) {
            batch.missing.insert(batch.missing.end(), name, names.end());
            break;
        }
        if (took(code)) {
            ++batch.took;
            batch.inPlace.push_back(*name);
        } else if (!refused(code)) {
            batch.missing.push_back(*name);
        }
    }
    return batch;
}

bool isGeometry(const std::string& notification) {
    return notification == ppt::windowMoved || notification == ppt::windowResized;
}

// The geometry registrations among those that took: what a drag parks.
void noteGeometry(const std::vector<std::string>& inPlace) DECK_REQUIRES(axRole) {
    for (const std::string& name : inPlace)
        if (isGeometry(name)) geometryRegistered.push_back(name);
}

// Why a batch left no registrations to go on with, for the diagnostics.
const char* batchFailure(const Batch& batch) {
    return batch.timedOut ? "timed-out" : batch.refused ? "access-refused" : "nothing-registered";
}

// The main thread's mirror of the observer: attached, to which process,
// and whether registrations are missing (the heartbeat asks again only
// then).
void reportObserver() DECK_REQUIRES(axRole) {
    const bool attached = observer != nullptr;
    const std::int32_t attachedTo = observedPid;
    const bool missing = !unregistered.empty();
    onMainThread([attached, attachedTo, missing] {
        mainRole.enter();
        observerAttached = attached;
        observerPid = attachedTo;
        observerMissing = missing;
    });
}

// Callbacks come on the main thread, through the observer's source in its
// run loop (the default mode): a notification reaches its window sample
// there whatever the accessibility thread is waiting for. The run loop's
// source is added and taken out by the thread that runs it.
void attachSource(const sys::AXObserver& attached) {
    onMainThread([attached] {
        sys::runLoopAddSource(sys::axObserverGetRunLoopSource(attached), sys::RunLoopMode::defaultMode);
    });
}

void detachSource(sys::AXObserver dropped) {
    onMainThread([dropped = std::move(dropped)] {
        sys::runLoopRemoveSource(sys::axObserverGetRunLoopSource(dropped), sys::RunLoopMode::defaultMode);
    });
}

// A PowerPoint still launching answers no registration in time: each
// attempt would only wait out the time-out (and leave registrations it may
// carry out later), so the heartbeat asks again once it has finished. Some
// applications never say so: one whose window list has been read answers,
// and one silent for launchWait is tried all the same.
bool readyForRegistrations(std::int32_t current) DECK_REQUIRES(axRole) {
    if (axTarget.launched || windowsListedPid == current) return true;
    if (launchWaitPid != current) {
        launchWaitPid = current;
        launchWaitSince = sys::now();
    }
    return sys::now() - launchWaitSince >= launchWait;
}

void attachObserver() DECK_REQUIRES(axRole) {
    const std::int32_t current = axTarget.pid;
    if (!axTarget.trusted || current == 0) {
        dropObserver();
        return;
    }
    if (observer && observedPid == current) return;
    dropObserver();  // one left over from an earlier PowerPoint process
    if (!readyForRegistrations(current))
        return deck::diagChange("observer", "observer-waiting", {{"why", "launching"}});

    sys::AXObserver created;
    if (sys::axObserverCreate(current, axCallback, created) != sys::axSuccess || !created)
        return deck::diagChange("observer", "observer-not-attached", {{"why", "not-created"}});
    // With no registration at all, or one that timed out (PowerPoint still
    // starting or busy), `created` is released here, with every
    // registration it may hold, and the next heartbeat tries afresh.
    const std::vector<std::string> all(std::begin(ppt::applicationNotifications),
                                       std::end(ppt::applicationNotifications));
    Batch batch = registerNotifications(created, all);
    if (batch.timedOut || batch.refused || batch.took == 0)
        return deck::diagChange("observer", "observer-not-attached", {{"why", batchFailure(batch)}});

    attachSource(created);
    observer = created;
    observedPid = current;
    ++observerGeneration;                     // every window registers again with this one
    unregistered = std::move(batch.missing);  // registerMissing asks again at the heartbeats
    noteGeometry(batch.inPlace);
    reportObserver();
    deck::diagChange("observer", "observer-attached", {{"registered", batch.took}, {"missing", unregistered}});
    watchWindows();  // at once: a window that closes before the next sample is heard
}

// An observer attached to a PowerPoint that was still starting may lack
// some registrations; they are asked for again once a beat until they take
// or PowerPoint refuses them. One that times out costs the observer: the
// attachment that follows makes a fresh one.
void retryRegistrations() DECK_REQUIRES(axRole) {
    if (!axTarget.trusted || !observer || observedPid != axTarget.pid || unregistered.empty()) return;
    Batch batch = registerNotifications(observer, unregistered);
    if (batch.timedOut || batch.refused) {
        deck::diag("observer-registrations", {{"why", batchFailure(batch)}});
        dropObserver();
        return;
    }
    unregistered = std::move(batch.missing);
    noteGeometry(batch.inPlace);
    reportObserver();
    deck::diagChange("observer", "observer-registrations", {{"registered", batch.took}, {"missing", unregistered}});
}

}  // namespace

// A registration of a window's (or a sheet's) own notifications that
// PowerPoint does not answer in time may still be carried out, as one of a
// batch may; unlike one of a batch, it does not cost the observer. It is
// asked for again at the next sample, on the same observer, and "already
// registered" then is the one that timed out, in force: each backend keeps
// every registration's record until its observer goes, so a late one
// delivers through a live record (and the agent gives no context of its
// own). Dropping the observer instead would lose the application's
// registrations while PowerPoint is busy, and have every window register
// again with a PowerPoint that is already slow to answer.
ElementWatch watchElement(const sys::AXElement& element, bool sheet) {
    const auto names = sheet ? std::span<const char* const>(ppt::sheetNotifications)
                             : std::span<const char* const>(ppt::windowNotifications);
    ElementWatch result = ElementWatch::inPlace;
    for (const char* name : names) {
        int code = sys::axObserverAddNotification(observer, element, name, nullptr);
        deck::noteAccess(code);
        if (code == sys::axCannotComplete || code == sys::axAPIDisabled) return ElementWatch::stopped;
        if (code == sys::axInvalidUIElement) return ElementWatch::gone;
        if (!took(code) && !refused(code)) result = ElementWatch::again;
    }
    return result;
}

namespace {

// The observer work asked for so far, on the accessibility thread.
void doObserverWork() {
    axRole.enter();
    ObserverRequest request;
    {
        deck::Lock<deck::Mutex> g(observerRequestLock);
        request = observerRequest;
        observerRequest = {};
    }
    axTarget = request.target;
    if (request.retry) retryRegistrations();  // for an observer of an earlier beat; a new one tries them all
    attachObserver();
}

void requestObserverWork(bool retry) DECK_REQUIRES(mainRole) {
    bool post;
    {
        deck::Lock<deck::Mutex> g(observerRequestLock);
        observerRequest.target = currentTarget();
        observerRequest.retry = observerRequest.retry || retry;
        post = !observerRequest.queued;
        observerRequest.queued = true;
    }
    if (post) onAxThread(doObserverWork);
}

// While drag events sample the windows, PowerPoint's move and resize
// notifications on the application only wake the accessibility thread to
// be claimed (observerCallback): they are removed for the drag. Nothing is
// missed meanwhile: each drag event samples the windows, a held button
// keeps the period going, and the release opens one.
void parkGeometry() {
    axRole.enter();
    if (!observer || geometryRegistered.empty()) return;
    const sys::AXElement app = registrationElement(observedPid);
    for (const std::string& name : geometryRegistered) {
        // One that times out may have been carried out all the same: it is
        // made again at the release either way, and whatever still comes
        // meanwhile is claimed as before.
        deck::noteAccess(sys::axObserverRemoveNotification(observer, app, name));
    }
    geometryParked = std::move(geometryRegistered);
    geometryRegistered.clear();
}

// At the release, the parked registrations are made again. Those that do
// not take join `unregistered`, for the heartbeat to ask again by its
// rules ("already registered" is one in place). An observer of an earlier
// PowerPoint process is left for attachObserver to drop.
void unparkGeometry() {
    axRole.enter();
    if (!observer || observedPid != axTarget.pid || geometryParked.empty()) return;
    Batch batch = registerNotifications(observer, geometryParked);
    geometryParked.clear();
    noteGeometry(batch.inPlace);
    unregistered.insert(unregistered.end(), batch.missing.begin(), batch.missing.end());
    if (batch.missing.empty()) return;
    reportObserver();  // for the heartbeat to ask again
    deck::diagChange("observer", "observer-registrations", {{"registered", batch.took}, {"missing", unregistered}});
}

}  // namespace

void syncObserver() { requestObserverWork(false); }

void parkGeometryNotifications(bool parked) {
    if (geometryParkAsked == parked || (parked && !observerAttached)) return;
    geometryParkAsked = parked;
    onAxThread(parked ? parkGeometry : unparkGeometry);
}

// Only when there is something to do: an observer to attach, drop or
// complete. A heartbeat with nothing for it leaves the accessibility thread
// asleep.
void registerMissing() {
    const std::int32_t current = pid();
    const bool wanted = trusted && current != 0;
    if (wanted ? observerAttached && observerPid == current && !observerMissing : !observerAttached) return;
    requestObserverWork(true);
}

void dropObserver() {
    if (!observer) return;
    detachSource(std::move(observer));
    observer = nullptr;
    observedPid = 0;
    unregistered.clear();
    geometryRegistered.clear();
    geometryParked.clear();
    reportObserver();
    deck::diagChange("observer", "observer-dropped");
}

// A move that a drag event has just sampled is reported already: it needs
// no sample of its own.
void observerCallback(sys::AXObserverRef*, const sys::AXElement& subject, const std::string& notification, void*) {
    mainRole.enter();
    WakeUp wakeUp;
    if (isGeometry(notification) && dragSampleUnclaimed && sys::now() - dragSampleAt < freshSample) {
        dragSampleUnclaimed = false;
        return;
    }
    notificationArrived(notification, subject);
}

void notificationArrived(const std::string& notification, const sys::AXElement& subject) {
    // A move or resize needs no mark: the window's own attributes, read
    // each round, tell of it.
    if (!isGeometry(notification)) noteNotification(subject, false);
    if (isGeometry(notification)) {
        wake(0.5, true);
        sampleTrack(false);  // geometry only: the known windows are enough
        return;
    }
    // Anything but a value change is a change of focus, announced once
    // behind the samples that show it (noted before the wake takes them).
    // The notifications of one moment are one change: a minimise announces
    // the window's, then the focused and the main window's.
    if (notification != ppt::valueChanged) {
        const sys::Time t = sys::now();
        if (t - focusChangeAt >= oneChange) {
            focusChangeAt = t;
            focusAfterNextSample();
        }
    }
    wake(0.5, true);
    // Office applications announce in bursts: one full scan per window
    // interval whatever their number, the rest left to the period's next
    // window sample (within that interval), which then scans in full. The
    // wake from idle has just scanned.
    if (sys::now() - lastFullScan < trackInterval) {
        fullScanWanted = true;
        return;
    }
    sampleTrack(true);
}

void monitorWorkspace() {
    for (const char* name : workspaceNotifications) sys::workspaceAddObserver(name, workspaceChanged);
}

void workspaceChanged() {
    mainRole.enter();
    WakeUp wakeUp;
    findPowerPoint();
    syncObserver();
    wake(0.5, true);
}

}  // namespace deckwatch
