// The accessibility observer on PowerPoint and the workspace watch: the two
// ways the agent hears that something happened, each opening a fast-sampling
// period.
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

// Registers every observed notification, in order, whatever the earlier
// ones answered; returns how many took.
int registerNotifications(const sys::AXObserver& created, const sys::AXElement& app) {
    int took = 0;
    for (const char* name : ppt::observedNotifications)
        if (sys::axObserverAddNotification(created, app, name, nullptr) == sys::axSuccess) ++took;
    return took;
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
    if (registerNotifications(created, sys::axCreateApplication(current)) == 0) return;

    // Default mode only: callbacks wait while the loop tracks a drag or runs
    // a modal mode; the fast timers keep sampling meanwhile.
    sys::runLoopAddSource(sys::axObserverGetRunLoopSource(created), sys::RunLoopMode::defaultMode);
    observer = created;
    observedPid = current;
}

void dropObserver() {
    if (observer)
        sys::runLoopRemoveSource(sys::axObserverGetRunLoopSource(observer), sys::RunLoopMode::defaultMode);
    observer = nullptr;
    observedPid = 0;
}

void observerCallback(sys::AXObserverRef*, const sys::AXElement&, const std::string& notification, void*) {
    wake(0.5, true);
    if (notification == ppt::windowMoved || notification == ppt::windowResized) {
        sampleTrack(false);  // geometry only: the known windows are enough
        return;
    }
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
