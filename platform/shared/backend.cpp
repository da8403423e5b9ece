#include "platform/shared/backend.h"

#include <unistd.h>

#if defined(__APPLE__)
#include <sys/event.h>
#endif

namespace sys::shared {

double timerInterval(double requested) { return requested > 0 ? requested : 0.0001; }

int watchExitWithKqueue(std::int32_t pid) {
#if defined(__APPLE__)
    // A kqueue is readable while an event waits in it: the exit, once.
    const int queue = kqueue();
    if (queue < 0) return -1;
    struct kevent change;
    EV_SET(&change, static_cast<uintptr_t>(pid), EVFILT_PROC, EV_ADD | EV_ONESHOT, NOTE_EXIT, 0, nullptr);
    if (kevent(queue, &change, 1, nullptr, 0, nullptr) != 0) {  // ESRCH: gone already
        close(queue);
        return -1;
    }
    return queue;
#else
    (void)pid;
    return -1;
#endif
}

}  // namespace sys::shared
