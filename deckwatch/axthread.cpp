// The accessibility thread: where the snapshot and the observer do their
// work in agent mode, with its own run loop for the observer's callbacks, so
// that a PowerPoint that answers slowly holds only this thread.
#include "deckwatch/deckwatch.h"
#include "platform/runloop.h"

namespace deckwatch {

void startAxThread() { axThread = sys::threadCreate(); }

void onAxThread(std::function<void()> task) {
    if (axThread)
        sys::threadAsync(axThread, std::move(task));
    else
        task();
}

void onMainThread(std::function<void()> task) {
    if (axThread)
        sys::mainQueueAsync(std::move(task));
    else
        task();
}

AxTarget currentTarget() { return {pid(), trusted}; }

}  // namespace deckwatch
