// The accessibility observer on PowerPoint and the workspace watch: the two
// ways the agent hears that something happened, each opening a fast-sampling
// period.
#include <iterator>
#include <string>
#include <vector>

#include "common/channel.h"
#include "common/names.h"
#include "deckwatch/deckwatch.h"

namespace deckwatch {

namespace {

// The workspace notifications that make us look for PowerPoint again. They
// are not filtered by application: any launch, quit, activation, hide or
// space change may have moved or covered PowerPoint's windows.
constexpr const char* workspaceNotifications[] = {
    sys::kDidLaunchApplication, sys::kDidTerminateApplication, sys::kDidActivateApplication,
    sys::kDidDeactivateApplication, sys::kDidHideApplication, sys::kDidUnhideApplication,
    sys::kActiveSpaceDidChange,
};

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

// Registers each of `names`, in order, whatever the earlier ones answered;
// returns how many took, and leaves in `missing` those that may yet take.
int registerNotifications(const sys::AXObserver& target, const std::vector<std::string>& names,
                          std::vector<std::string>& missing) {
    const sys::AXElement app = registrationElement(pid());
    int count = 0;
    missing.clear();
    for (const std::string& name : names) {
        int code = sys::axObserverAddNotification(target, app, name, nullptr);
        if (took(code))
            ++count;
        else if (!refused(code))
            missing.push_back(name);
    }
    return count;
}

}  // namespace

void syncObserver() {
    const std::int32_t current = pid();
    if (!trusted || !pptApp || current == 0) {
        dropObserver();
        return;
    }
    if (observer && observedPid == current) return;
    dropObserver();  // one left over from an earlier PowerPoint process

    sys::AXObserver created;
    if (sys::axObserverCreate(current, axCallback, created) != sys::axSuccess || !created) return;
    // With no registration at all (PowerPoint still starting), `created` is
    // released here and the next heartbeat tries again.
    const std::vector<std::string> all(std::begin(ppt::observedNotifications), std::end(ppt::observedNotifications));
    std::vector<std::string> missing;
    if (registerNotifications(created, all, missing) == 0) return;

    // Default mode only: callbacks wait while the loop tracks a drag or runs
    // a modal mode; the fast timers keep sampling meanwhile.
    sys::runLoopAddSource(sys::axObserverGetRunLoopSource(created), sys::RunLoopMode::defaultMode);
    observer = created;
    observedPid = current;
    unregistered = std::move(missing);  // registerMissing asks again at the heartbeats
}

// An observer attached to a PowerPoint that was still starting may lack
// some registrations; they are asked for again once a beat until they take
// or PowerPoint refuses them.
void registerMissing() {
    if (!trusted || !observer || observedPid != pid() || unregistered.empty()) return;
    std::vector<std::string> missing;
    registerNotifications(observer, unregistered, missing);
    unregistered = std::move(missing);
}

void dropObserver() {
    if (observer)
        sys::runLoopRemoveSource(sys::axObserverGetRunLoopSource(observer), sys::RunLoopMode::defaultMode);
    observer = nullptr;
    observedPid = 0;
    unregistered.clear();
}

void observerCallback(sys::AXObserverRef*, const sys::AXElement&, const std::string& notification, void*) {
    wake(0.5, true);
    if (notification == ppt::windowMoved || notification == ppt::windowResized) {
        // The move that a drag event has just sampled is reported already.
        if (dragSampleUnclaimed && sys::now() - lastWindowSample < freshSample) {
            dragSampleUnclaimed = false;
            return;
        }
        lastEventSample = sys::now();
        sampleTrack(false);  // geometry only: the known windows are enough
        return;
    }
    lastEventSample = sys::now();
    sampleTrack(true);
    if (notification == ppt::valueChanged) return;  // a value change is not a change of focus
    deck::emit(Json{{"t", "input"}, {"kind", "focus"}});
}

void monitorWorkspace() {
    for (const char* name : workspaceNotifications) sys::workspaceAddObserver(name, workspaceChanged);
}

void workspaceChanged() {
    findPowerPoint();
    syncObserver();
    wake(0.5, true);
}

}  // namespace deckwatch
