// Mutexes and thread roles that clang's thread-safety analysis
// (-Wthread-safety, on in the clang build) can follow: the data a lock
// guards or a thread owns, and the functions that must hold the lock or run
// on the thread, are annotated where they are declared, so that a use
// without the lock, or from another thread, fails the build. The standard
// library's own mutexes carry no such annotations here, hence these thin
// wrappers.
#pragma once

#include <chrono>
#include <mutex>

#if defined(__clang__)
#define DECK_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define DECK_THREAD_ANNOTATION(x)
#endif

#define DECK_CAPABILITY(x) DECK_THREAD_ANNOTATION(capability(x))
#define DECK_SCOPED_CAPABILITY DECK_THREAD_ANNOTATION(scoped_lockable)
#define DECK_GUARDED_BY(x) DECK_THREAD_ANNOTATION(guarded_by(x))
#define DECK_REQUIRES(...) DECK_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define DECK_ACQUIRE(...) DECK_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define DECK_RELEASE(...) DECK_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define DECK_TRY_ACQUIRE(...) DECK_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define DECK_ASSERT_CAPABILITY(x) DECK_THREAD_ANNOTATION(assert_capability(x))
#define DECK_NO_THREAD_SAFETY_ANALYSIS DECK_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace deck {

class DECK_CAPABILITY("mutex") Mutex {
public:
    void lock() DECK_ACQUIRE() { m_.lock(); }
    void unlock() DECK_RELEASE() { m_.unlock(); }

private:
    std::mutex m_;
};

// A mutex that can also be waited for with a limit.
class DECK_CAPABILITY("mutex") TimedMutex {
public:
    void lock() DECK_ACQUIRE() { m_.lock(); }
    void unlock() DECK_RELEASE() { m_.unlock(); }
    bool tryLockFor(std::chrono::milliseconds limit) DECK_TRY_ACQUIRE(true) { return m_.try_lock_for(limit); }

private:
    std::timed_mutex m_;
};

// The role of one thread, for data that only that thread touches: the data
// is DECK_GUARDED_BY the role, the functions that run there DECK_REQUIRES
// it, and each task handed to the thread (a timer's action, a queued task,
// a callback the platform makes) says at its entry that it runs in the role
// (enter()), from where the analysis follows the calls. Nothing is locked or
// checked at run time: a role only tells the analysis which thread the code
// is on, so that a read of another thread's data fails the clang build.
class DECK_CAPABILITY("role") ThreadRole {
public:
    void enter() const DECK_ASSERT_CAPABILITY(this) {}
};

// Holds `M` for its scope; unlock() lets go early.
template <class M>
class DECK_SCOPED_CAPABILITY Lock {
public:
    explicit Lock(M& m) DECK_ACQUIRE(m) : m_(m) { m_.lock(); }
    ~Lock() DECK_RELEASE() {
        if (held_) m_.unlock();
    }
    void unlock() DECK_RELEASE() {
        held_ = false;
        m_.unlock();
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    M& m_;
    bool held_ = true;
};

}  // namespace deck
