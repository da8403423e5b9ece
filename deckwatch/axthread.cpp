// The accessibility thread: where the snapshot and the observer do their
// work in agent mode, with its own run loop for the observer's callbacks, so
// that a PowerPoint that answers slowly holds only this thread.
#include <system_error>

#include "deckwatch/deckwatch.h"
#include "deckwatch/state.h"
#include "platform/runloop.h"

namespace deckwatch {

void startAxThread() {
    // Where no thread can be made (a process limit, no address space left)
    // the work stays on the main thread, as in one-shot mode: the agent goes
    // on, only a slow PowerPoint then holds it as a whole.
    try {
        axThread = sys::threadCreate();
    } catch (const std::system_error&) {
        axThread = nullptr;
    }
}

void onAxThread(std::function<void()> task) {
    if (axThread)
        sys::threadAsync(axThread, std::move(task));
    else
        task();
}

void onMainThread(std::function<void()> task) {
    if (!axThread) return task();
    sys::mainQueueAsync([task = std::move(task)] {
        mainRole.enter();
        WakeUp wakeUp;
        task();
    });
}

AxTarget currentTarget() {
    const std::int32_t current = pid();
    AxTarget target{current, trusted, !pptApp || sys::isFinishedLaunching(pptApp), {}, 0};
    // Windows of another process (sampled before a relaunch) are not this one's.
    if (current != 0 && sampledWindowsPid == current) target.windows = sampledWindows;
    deck::Lock<deck::Mutex> g(accessChangeLock);
    target.accessChanges = accessChanges;
    return target;
}

}  // namespace deckwatch
