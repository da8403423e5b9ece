// The counting fake of the Apple C functions (see fake_platform.h).
#include "tests/mac/fake_platform.h"

#include <dispatch/dispatch.h>
#include <mach/mach_time.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "tests/mac/fake_icu.h"

// The main queue's identity (the type is opaque in the SDK).
struct dispatch_queue_s {};

namespace fake {
namespace {

// Only the address matters: dispatch_get_main_queue hands it out and dispatch_async_f compares
// against it. The queued work itself is in mainQueue.
dispatch_queue_s mainQueueObject;

// The values double as CFTypeIDs, so the ...GetTypeID functions and CFGetTypeID agree without a
// table. They start at 1 because CFGetTypeID answers 0 for null or a pointer the fake did not
// make.
enum class Kind : CFTypeID {
    string = 1,
    number,
    boolean,
    array,
    dictionary,
    element,
    axvalue,
    observer,
    source,
    timer,
    loop,
    opaque,
    null
};

// The names end up in Report::liveKinds and in lastSetKind, so changing one changes what tests
// compare with. The switch has no default, which lets the compiler warn when a new kind is left
// out.
const char* kindName(Kind k) {
    switch (k) {
    case Kind::string: return "string";
    case Kind::number: return "number";
    case Kind::boolean: return "boolean";
    case Kind::array: return "array";
    case Kind::dictionary: return "dictionary";
    case Kind::element: return "element";
    case Kind::axvalue: return "axvalue";
    case Kind::observer: return "observer";
    case Kind::source: return "source";
    case Kind::timer: return "timer";
    case Kind::loop: return "loop";
    case Kind::opaque: return "opaque";
    case Kind::null: return "null";
    }
    return "?";
}

// The base of whatever the fake hands out as a CF reference. The count starts at 1, the reference
// the creator owns. An object whose count reaches zero is emptied by dispose() but its memory
// stays in State::objects until finish(), so a late release can be counted instead of touching
// freed memory.
struct Object {
    explicit Object(Kind k, bool constant = false) : kind(k), immortal(constant) {}
    virtual ~Object() = default;
    Kind kind;
    bool immortal;
    long refs = 1;
};

// The text is kept as UTF-8, while the CF interface measures strings in UTF-16 units; utf16Length
// converts between the two.
struct String : Object {
    explicit String(std::string s) : Object(Kind::string), text(std::move(s)) {}
    std::string text;
};
// Both i and d are filled whichever way the number was made, so CFNumberGetValue can read either
// one; isFloat tells which of them is exact.
struct Number : Object {
    Number() : Object(Kind::number) {}
    bool isFloat = false;
    std::int64_t i = 0;
    double d = 0;
};
// There is one object for true and one for false, so CFEqual can compare booleans by address.
struct Boolean_ : Object {
    explicit Boolean_(bool b) : Object(Kind::boolean, true), value(b) {}
    bool value;
};
// With retains set, the array owns one reference to each value. Without it the values may not be
// objects at all, such as window ids cast to pointers, so nothing may look inside them or release
// them.
struct Array : Object {
    Array() : Object(Kind::array) {}
    std::vector<const void*> values;
    bool retains = false;
};
// Each entry owns a reference to its key and one to its value, given back by dispose(). Entries
// keep the order they were added in.
struct Dictionary : Object {
    Dictionary() : Object(Kind::dictionary) {}
    std::vector<std::pair<const void*, const void*>> entries;
};
// A handle on a node, not the node itself: many handles can name the same node, and CFEqual treats
// them as equal. Node 0 stands for no node, since ids start at 1. A timeout of 0 means none of its
// own, and effectiveTimeout then looks further.
struct ElementObject : Object {
    explicit ElementObject(int n) : Object(Kind::element), node(n) {}
    int node;  // -1: system-wide
    float timeout = 0;
};
// The buffer has the size of CGRect, the largest type AXValueCreate copies in. A larger type added
// there needs a larger buffer here.
struct AXValueObject : Object {
    AXValueObject() : Object(Kind::axvalue) {}
    AXValueType type = kAXValueTypeIllegal;
    unsigned char bytes[sizeof(CGRect)] = {};
};
// A notification waiting for its callout. It owns one reference to the element and one to the
// name, which must be released after delivery or when the queue is dropped; refcon is the caller's
// pointer, passed through untouched.
struct Pending {
    CFTypeRef element;
    CFTypeRef name;
    void* refcon;
};
// The node is the one the caller registered on. If that is the application's own node, post()
// matches notifications about its other nodes as well.
struct Registration {
    int node;
    std::string name;
    void* refcon;
};
struct Source;
// Owns one reference to its source, the one create() gave it. The pointer back from the source is
// not counted, so the two do not keep each other alive, and dispose() clears it.
struct Observer : Object {
    Observer() : Object(Kind::observer) {}
    Source* source = nullptr;
};
// Serves two sorts of source. One made by AXObserverCreate uses callback, registrations and
// pending; one made by CFRunLoopSourceCreate uses perform, info and signalled. CFRunLoopRun tells
// them apart by whether perform is set.
struct Source : Object {
    Source() : Object(Kind::source) {}
    pid_t pid = 0;
    AXObserverCallback callback = nullptr;
    Observer* observer = nullptr;
    std::vector<Registration> registrations;
    std::deque<Pending> pending;
    bool valid = true;
    void (*perform)(void*) = nullptr;  // a version 0 source of CFRunLoopSourceCreate
    void* info = nullptr;
    bool signalled = false;
};
// The fire date is on the fake's monotonic clock, State::now, and not on the calendar date a
// caller passes in. The loop holds a reference while the timer is in loopTimers.
struct Timer : Object {
    Timer() : Object(Kind::timer) {}
    CFAbsoluteTime fireDate = 0;
    CFTimeInterval interval = 0;
    CFRunLoopTimerCallBack callout = nullptr;
    void* info = nullptr;
    bool valid = true;
};
struct Loop : Object {
    Loop() : Object(Kind::loop, true) {}
};
struct Null : Object {
    Null() : Object(Kind::null, true) {}
};
struct OpaqueObject : Object {
    OpaqueObject() : Object(Kind::opaque) {}
};

// An element in the pretend application, kept as plain values so that no CF object is alive on its
// behalf. In failures the pair holds the error code and whether a value is handed out along with
// it.
struct Node {
    pid_t pid = 0;
    int parent = 0;
    std::vector<int> children;
    std::map<std::string, Val> attributes;
    std::map<std::string, std::pair<int, bool>> failures;
    std::set<std::string> settable, actions;
    bool destroyed = false;
};

struct WindowEntry {
    std::uint32_t number;
    Window w;
    int node = 0;  // the accessibility window it stands for (linkWindow)
};

// What the fake remembers between calls. finish() replaces it whole, so a field added here is
// reset for the next test without further work. The main queue and the thread loops live outside
// it, under locks of their own.
struct State {
    std::vector<std::unique_ptr<Object>> objects;  // every object made, until finish()
    // The addresses create() has handed out. obj() looks a pointer up here before reading through
    // it, so a foreign pointer is recognised without being touched.
    std::set<const void*> known;
    long badReleases = 0;
    long danglingRegistrations = 0;
    bool trusted = true;  // what AXIsProcessTrusted answers
    bool access = true;   // what requests find: without it they answer -25211
    long requests = 0;    // messages to an application
    std::map<int, Node> nodes;
    std::map<pid_t, int> apps;
    std::map<pid_t, double> delays;
    int nextNode = 1;
    float global = 0;
    std::vector<std::pair<int, float>> timeoutCalls;
    std::string lastSetKind;
    long setCalls = 0;
    std::vector<std::string> actions;
    std::map<pid_t, int> observerCreateFailures;
    std::map<std::pair<pid_t, std::string>, int> registrationFailures;
    long invalidatedSources = 0;
    long removals = 0;
    // Each entry holds one reference to its source. The mode is part of the entry, so a source
    // added in two modes is listed twice and counted twice.
    std::vector<std::pair<Source*, std::string>> loopSources;
    std::vector<Timer*> loopTimers;
    CFAbsoluteTime now = 800000000.0;  // the monotonic clock, in the date's terms until the date is set
    double dateShift = 0;              // shiftDate: how far the date is from it
    std::deque<WindowEntry> windows;
    std::uint32_t nextWindow = 100;
    bool failList = false;
    std::vector<std::uint32_t> idsGiven;
    bool idsAsObjects = false;
    std::map<std::pair<CGEventSourceStateID, CGEventType>, std::uint32_t> counters;
};

// The state is made on first use, so it does not matter which static object or source file asks
// for it first.
State& st() {
    static State s;
    return s;
}

// Constants: never counted, never freed.
Boolean_ trueObject(true), falseObject(false);
Loop mainLoop;
Null nullObject;
String defaultModeObject("kCFRunLoopDefaultMode"), commonModesObject("kCFRunLoopCommonModes");

// Guards mainQueue alone. It is separate from threadLock so that a callout on any thread can queue
// work whatever the run loops are doing.
std::mutex queueLock;
std::deque<std::pair<void*, dispatch_function_t>> mainQueue;

// Run loops of threads other than the main one (CFRunLoopGetCurrent there).
// They run for real, on their threads; what they hold and whether they are
// at work is guarded by threadLock, so that the main thread can wait until
// they have nothing left to do (settle) or have ended (finish).
struct ThreadLoop {
    // Each entry holds one reference, released on removal, on invalidation or when the thread
    // ends.
    std::vector<Source*> sources;  // observer and version 0 sources, default mode
    // True from the moment a callout is chosen until the loop comes back to wait, so settle() does
    // not take a loop in the middle of a callout for an idle one.
    bool busy = false;
    bool stopped = false;
};
std::mutex threadLock;
// One condition serves both directions: threads wait on it for work, and the main thread waits on
// it for them to fall idle or end. With such different waiters it has to be notify_all; notify_one
// could wake the wrong one.
std::condition_variable threadSignal;
std::vector<ThreadLoop*> threadLoops;  // of threads that have not yet ended
// Taken during static initialisation, which runs on the thread that goes on to enter main.
// CFRunLoopGetCurrent uses it to decide which kind of loop to answer with.
const std::thread::id mainThread = std::this_thread::get_id();

// A thread's loop, made on first use and gone when the thread ends.
struct ThreadLoopHolder {
    ThreadLoop* loop = nullptr;
    ~ThreadLoopHolder();
};
thread_local ThreadLoopHolder threadLoop;

// Compares addresses and reads nothing through rl, so any reference may be passed in. The main
// loop is not in the list and gives null, on which callers go on to their main-loop branch.
ThreadLoop* asThreadLoop(CFRunLoopRef rl) {
    for (auto* l : threadLoops)
        if (reinterpret_cast<CFRunLoopRef>(l) == rl) return l;
    return nullptr;
}

// Whether a thread's loop has a callout to make (threadLock held).
bool hasCallout(const ThreadLoop& l) {
    // An invalid source is passed over even if it is still signalled. CFRunLoopRun picks its
    // source by the same test, and the two must stay in step: it relies on finding one whenever
    // this answers true.
    for (auto* s : l.sources)
        if (s->valid && (s->signalled || !s->pending.empty())) return true;
    return false;
}

// The returned pointer carries the caller's reference, the count of 1 from the constructor, while
// the memory belongs to State::objects. Registering the address in known is what makes obj()
// accept it later.
template <class T, class... A>
T* create(A&&... args) {
    auto o = std::make_unique<T>(std::forward<A>(args)...);
    T* p = o.get();
    st().objects.push_back(std::move(o));
    st().known.insert(p);
    return p;
}

// Turns a reference into an object, or null if it is null or was not made here. The constants are
// matched by address because they never pass through create(). An object whose count is zero is
// still returned, so callers that care must look at refs, as as() does.
Object* obj(CFTypeRef p) {
    if (!p) return nullptr;
    auto* o = static_cast<Object*>(const_cast<void*>(p));
    if (o == &trueObject || o == &falseObject || o == &mainLoop || o == &nullObject || o == &defaultModeObject ||
        o == &commonModesObject)
        return o;
    return st().known.count(p) ? o : nullptr;
}

// The stricter look-up: the object must be known, of the expected kind and still referenced. A
// released object therefore looks like a wrong argument, and the C functions answer it with their
// error or empty result.
template <class T>
T* as(CFTypeRef p, Kind k) {
    Object* o = obj(p);
    return o && o->kind == k && (o->immortal || o->refs > 0) ? static_cast<T*>(o) : nullptr;
}

void retainObject(Object* o) {
    if (o && !o->immortal) ++o->refs;
}
void releaseObject(CFTypeRef p);

// What an object holds goes when its count reaches zero.
void dispose(Object* o) {
    // Called by releaseObject at zero and calling it in turn, so nested containers unwind. For an
    // array holding the last reference to two strings, both strings reach zero before its list is
    // cleared. The object itself stays allocated.
    switch (o->kind) {
    case Kind::array: {
        auto* a = static_cast<Array*>(o);
        // Values of an array that does not retain may be bare integers, and releasing those would
        // be counted as bad releases.
        if (a->retains)
            for (auto v : a->values) releaseObject(v);
        a->values.clear();
        break;
    }
    case Kind::dictionary: {
        auto* d = static_cast<Dictionary*>(o);
        for (auto& [k, v] : d->entries) {
            releaseObject(k);
            releaseObject(v);
        }
        d->entries.clear();
        break;
    }
    case Kind::observer: {
        auto* ob = static_cast<Observer*>(o);
        // The observer's registrations end with it in the application; the
        // run loop may still deliver those pending, with their refcons, unless
        // the source was invalidated first.
        if (ob->source->valid) st().danglingRegistrations += static_cast<long>(ob->source->registrations.size());
        ob->source->registrations.clear();
        ob->source->observer = nullptr;
        // The source may outlive its observer. With one reference from the observer and one from a
        // run loop the count goes from 2 to 1, and the source stays with its observer pointer
        // null.
        releaseObject(ob->source);
        break;
    }
    case Kind::source: {
        auto* s = static_cast<Source*>(o);
        for (auto& p : s->pending) {
            releaseObject(p.element);
            releaseObject(p.name);
        }
        s->pending.clear();
        s->registrations.clear();
        break;
    }
    default: break;
    }
}

// Null is ignored. A pointer the fake did not make, or an object already at zero, is counted in
// badReleases and otherwise left alone, so a test runs on and learns of it from finish().
void releaseObject(CFTypeRef p) {
    if (!p) return;
    Object* o = obj(p);
    if (!o || (!o->immortal && o->refs <= 0)) {
        ++st().badReleases;
        return;
    }
    if (o->immortal) return;
    if (--o->refs == 0) dispose(o);
}

CFStringRef newString(const std::string& s) { return reinterpret_cast<CFStringRef>(create<String>(s)); }

CFNumberRef newInteger(std::int64_t i) {
    auto* n = create<Number>();
    n->i = i;
    n->d = static_cast<double>(i);
    return reinterpret_cast<CFNumberRef>(n);
}

// The integer side is cut towards zero: 2.5 is stored as d = 2.5 and i = 2. CFNumberGetValue later
// compares the two to tell whether an integer reading is exact.
CFNumberRef newReal(double d) {
    auto* n = create<Number>();
    n->isFloat = true;
    n->d = d;
    n->i = static_cast<std::int64_t>(d);
    return reinterpret_cast<CFNumberRef>(n);
}

// The array takes over the references in the list, so the caller must not release the items
// afterwards. CFArrayCreate differs: it retains the values and leaves the caller's own references
// alone.
CFArrayRef newArray(const std::vector<CFTypeRef>& owned) {
    auto* a = create<Array>();
    a->retains = true;
    a->values.assign(owned.begin(), owned.end());  // adopts the +1 of each
    return reinterpret_cast<CFArrayRef>(a);
}

// Checks that each lead byte is followed by the continuation bytes it announces. For C3 A9, C3
// shifted right by 5 is 6, so the length is 2, and A9 has the top bits 10 it needs. A stray
// continuation byte gets length 0 and a sequence cut off at the end runs past n; both give false.
// No bytes at all is valid.
bool validUtf8(const unsigned char* s, std::size_t n) {
    for (std::size_t i = 0; i < n;) {
        unsigned c = s[i];
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (!len || i + len > n) return false;
        for (std::size_t k = 1; k < len; ++k)
            if ((s[i + k] & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

// Counts one unit for each byte that starts a character and one more for a four-byte lead. The
// letter a followed by a four-byte character is 5 bytes and gives 1 + 2 = 3. Relies on well-formed
// UTF-8.
CFIndex utf16Length(const std::string& s) {
    CFIndex n = 0;
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c & 0xC0) != 0x80) ++n;
        if ((c >> 3) == 30) ++n;  // a surrogate pair
    }
    return n;
}

// Null for a destroyed node and for the ids 0 and -1, which are never in the map because numbering
// starts at 1. The pointer stays good while other nodes are added, since std::map does not move
// its elements.
Node* liveNode(int id) {
    auto it = st().nodes.find(id);
    return it == st().nodes.end() || it->second.destroyed ? nullptr : &it->second;
}

// The element's own timeout comes first, then the one set through the system-wide element, then 6
// seconds. Zero means not set at both levels.
float effectiveTimeout(const ElementObject* e) {
    if (e->timeout > 0) return e->timeout;
    return st().global > 0 ? st().global : 6.0f;
}

// Whether a request through the element comes back in time.
bool answersInTime(const ElementObject* e, const Node& node) {
    auto it = st().delays.find(node.pid);
    return it == st().delays.end() || it->second <= effectiveTimeout(e);
}

// Empty if the node has no role or if a test has set the role to something other than a string.
std::string roleOf(const Node& n) {
    auto it = n.attributes.find("AXRole");
    if (it == n.attributes.end()) return {};
    auto s = std::get_if<std::string>(&it->second.v);
    return s ? *s : std::string();
}

// The reverse of make(), used to store what a caller sets. The contents are copied out,
// recursively for arrays, so the node keeps no reference and the caller's object can go. Kinds
// without a case of their own become Opaque.
Val fromCF(CFTypeRef p) {
    Object* o = obj(p);
    if (!o) return {};
    switch (o->kind) {
    case Kind::string: return {static_cast<String*>(o)->text};
    case Kind::number: {
        auto* n = static_cast<Number*>(o);
        if (n->isFloat) return {n->d};
        return {static_cast<std::int32_t>(n->i)};
    }
    case Kind::boolean: return {static_cast<Boolean_*>(o)->value};
    case Kind::element: return {Element{static_cast<ElementObject*>(o)->node}};
    case Kind::array: {
        Vals out;
        for (auto v : static_cast<Array*>(o)->values) out.push_back(fromCF(v));
        return {out};
    }
    case Kind::axvalue: {
        auto* a = static_cast<AXValueObject*>(o);
        if (a->type == kAXValueTypeCGPoint) {
            CGPoint pt;
            std::memcpy(&pt, a->bytes, sizeof pt);
            return {pt};
        }
        if (a->type == kAXValueTypeCGSize) {
            CGSize sz;
            std::memcpy(&sz, a->bytes, sizeof sz);
            return {sz};
        }
        // Only points and sizes come back as themselves; a rectangle or a range that is set on a
        // node reads back as an opaque object.
        return {Opaque{}};
    }
    default: return {Opaque{}};
    }
}

// Runs the callouts of the main loop's sources. The search starts again from the first source
// after each callout, because a callout may add, remove or invalidate sources and so change the
// list. A source's queue is therefore emptied before a later source in the list gets its turn.
void deliverPending() {
    for (;;) {
        Source* chosen = nullptr;
        for (auto& [s, mode] : st().loopSources)
            if (s->valid && !s->pending.empty()) {
                chosen = s;
                break;
            }
        if (!chosen) return;
        Pending p = chosen->pending.front();
        // Taken off the queue before the callout, so the references in p belong to this function.
        // If the callout invalidates the source, which releases what is still pending, this
        // delivery is not released twice.
        chosen->pending.pop_front();
        // Without this reference a callout that drops the observer and the source could bring the
        // count to zero while the source is still in use here.
        ++chosen->refs;  // the run loop holds the source during the callout
        chosen->callback(reinterpret_cast<AXObserverRef>(chosen->observer), static_cast<AXUIElementRef>(p.element),
                         static_cast<CFStringRef>(p.name), p.refcon);
        releaseObject(p.element);
        releaseObject(p.name);
        releaseObject(chosen);
    }
}

// Runs the oldest task of the main queue and tells whether there was one. The lock is given up
// before the task runs, because a task may call dispatch_async_f, which takes the same
// non-recursive lock.
bool runOneTask() {
    std::pair<void*, dispatch_function_t> task;
    {
        std::lock_guard<std::mutex> g(queueLock);
        if (mainQueue.empty()) return false;
        task = mainQueue.front();
        mainQueue.pop_front();
    }
    task.second(task.first);
    return true;
}

// The valid timer with the earliest fire date, or null. The comparison is strict, so of two timers
// due at the same time the one added first wins.
Timer* nextTimer() {
    Timer* best = nullptr;
    for (auto* t : st().loopTimers)
        if (t->valid && (!best || t->fireDate < best->fireDate)) best = t;
    return best;
}

// The extra reference keeps the timer alive if the callout invalidates and releases it. Afterwards
// valid tells whether there is a next date to work out. With an interval of 1, a fire date of 10
// and a callout that spends 2.5, the clock is at 12.5 and the date steps through 11 and 12 to 13.
void fire(Timer* t) {
    ++t->refs;
    t->callout(reinterpret_cast<CFRunLoopTimerRef>(t), t->info);
    if (t->valid) {
        // Fire dates missed during the callout are skipped.
        do t->fireDate += t->interval;
        while (t->fireDate <= st().now);
    }
    releaseObject(t);
}

// Does nothing if the timer is not scheduled, so invalidating twice releases the loop's reference
// once.
void removeTimer(Timer* t) {
    auto& list = st().loopTimers;
    auto it = std::find(list.begin(), list.end(), t);
    if (it == list.end()) return;
    list.erase(it);
    releaseObject(t);
}

}  // namespace

// ---------------------------------------------------------------- fake API

// A thread's end: the sources its loop still holds are let go.
ThreadLoopHolder::~ThreadLoopHolder() {
    // The thread never asked for its loop, so there is nothing in the list to take out.
    if (!loop) return;
    std::lock_guard<std::mutex> g(threadLock);
    for (auto* src : loop->sources) releaseObject(src);
    threadLoops.erase(std::find(threadLoops.begin(), threadLoops.end(), loop));
    delete loop;
    // finish() may be waiting for the list of loops to become empty, and the removal above can be
    // what it waits for.
    threadSignal.notify_all();
}

// Brings threads and main queue to rest together. A thread's callout may queue a main task and a
// main task may give a thread work, so neither can be emptied once and forgotten: it waits until
// the threads are idle, runs the queued tasks, and goes round until the queue is found empty
// straight after such a wait.
void settle() {
    for (;;) {
        {
            std::unique_lock<std::mutex> g(threadLock);
            threadSignal.wait(g, [] {
                for (auto* l : threadLoops)
                    if (l->busy || hasCallout(*l)) return false;
                return true;
            });
        }
        if (!runOneTask()) return;
        while (runOneTask()) {
        }
    }
}

// Ends the test and reports what was left. The order matters: first the threads stop, so nothing
// else touches the objects; then the references held by the fake itself are given up; only then
// are live objects counted, so that what remains is held by the code under test.
Report finish() {
    {
        std::unique_lock<std::mutex> g(threadLock);
        for (auto* l : threadLoops) l->stopped = true;
        threadSignal.notify_all();
        // A loop leaves the list when its thread ends, not when CFRunLoopRun returns. A thread
        // that has asked for a loop must therefore run to its end, or this waits for good.
        threadSignal.wait(g, [] { return threadLoops.empty(); });
    }
    State& s = st();
    Report r;
    {
        std::lock_guard<std::mutex> g(queueLock);
        r.queuedTasks = static_cast<long>(mainQueue.size());
        mainQueue.clear();
    }
    // The lists are copied and cleared before anything is released, so code reached through
    // releaseObject sees loops that are already empty.
    auto sources = s.loopSources;
    s.loopSources.clear();
    for (auto& [src, mode] : sources) releaseObject(src);
    auto timers = s.loopTimers;
    s.loopTimers.clear();
    for (auto* t : timers) releaseObject(t);
    // A source that was leaked may still have deliveries queued. Their element and name belong to
    // the fake, so they are released here and only the source itself shows up in the report.
    for (auto& o : s.objects)
        if (o->kind == Kind::source && o->refs > 0) {
            auto* src = static_cast<Source*>(o.get());
            for (auto& p : src->pending) {
                releaseObject(p.element);
                releaseObject(p.name);
            }
            src->pending.clear();
        }
    for (auto& o : s.objects)
        if (o->refs > 0) {
            ++r.live;
            r.liveKinds.push_back(kindName(o->kind));
        }
    // Read after the releases above, since those can still raise the count.
    r.badReleases = s.badReleases;
    r.danglingRegistrations = s.danglingRegistrations;
    // Frees all objects the fake made and restarts the numbering of nodes and windows. References
    // and ids kept from before mean nothing from here on.
    s = State{};
    return r;
}

// Counts the objects still referenced, including those held only by a run loop or a pending
// delivery. The constants are not in the list and so are not counted.
long liveObjects() {
    long n = 0;
    for (auto& o : st().objects) n += o->refs > 0;
    return n;
}

// Builds the CF object for a test value, the way an application's answer arrives. The result
// carries a reference the caller must release, except that booleans are the shared constants,
// which are not counted. An empty Val gives null.
CFTypeRef make(const Val& value) {
    return std::visit(
        [](const auto& v) -> CFTypeRef {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::string>)
                return newString(v);
            else if constexpr (std::is_same_v<V, double>)
                return newReal(v);
            else if constexpr (std::is_same_v<V, std::int32_t>)
                return newInteger(v);
            else if constexpr (std::is_same_v<V, bool>)
                return v ? kCFBooleanTrue : kCFBooleanFalse;
            else if constexpr (std::is_same_v<V, Vals>) {
                std::vector<CFTypeRef> items;
                for (auto& item : v) items.push_back(make(item));
                // The items are handed over with the references make() gave them, so nothing is
                // released here.
                return newArray(items);
            } else if constexpr (std::is_same_v<V, Element>)
                return create<ElementObject>(v.node);
            else if constexpr (std::is_same_v<V, CGPoint>)
                return AXValueCreate(kAXValueTypeCGPoint, &v);
            else if constexpr (std::is_same_v<V, CGSize>)
                return AXValueCreate(kAXValueTypeCGSize, &v);
            else if constexpr (std::is_same_v<V, CGRect>)
                return AXValueCreate(kAXValueTypeCGRect, &v);
            else if constexpr (std::is_same_v<V, CFRange>)
                return AXValueCreate(kAXValueTypeCFRange, &v);
            else if constexpr (std::is_same_v<V, Opaque>)
                return create<OpaqueObject>();
            else
                return nullptr;
        },
        value.v);
}

// Makes the keys itself and takes over the caller's references to the values, so one release of
// the dictionary frees the lot, nested dictionaries included.
CFDictionaryRef makeDictionary(const std::vector<std::pair<std::string, CFTypeRef>>& entries) {
    auto* d = create<Dictionary>();
    for (auto& [k, v] : entries) d->entries.emplace_back(newString(k), v);
    return reinterpret_cast<CFDictionaryRef>(d);
}

// Sets both what the process is told and what its requests meet. setAccess changes the second
// alone, which lets a test have AXIsProcessTrusted say yes while requests answer that the
// interface is disabled.
void setTrusted(bool trusted) { st().trusted = st().access = trusted; }
void setAccess(bool granted) { st().access = granted; }

// The application's node is the root of its tree and gets the role that readAttribute looks for
// before it answers AXWindows. Adding a pid again points the pid at a new node.
int addApp(pid_t pid) {
    int id = st().nextNode++;
    Node& n = st().nodes[id];
    n.pid = pid;
    n.attributes["AXRole"] = {std::string("AXApplication")};
    st().apps[pid] = id;
    return id;
}

// The process comes from the parent, so a whole tree shares its application's pid. The parent must
// exist, as at() throws otherwise. The role argument replaces an AXRole given among the
// attributes. Children are listed in the order they were added.
int addNode(int parent, const std::string& role, std::map<std::string, Val> attributes) {
    int id = st().nextNode++;
    Node& n = st().nodes[id];
    n.pid = st().nodes.at(parent).pid;
    n.parent = parent;
    n.attributes = std::move(attributes);
    n.attributes["AXRole"] = {role};
    st().nodes.at(parent).children.push_back(id);
    return id;
}

// An empty value removes the attribute, so that a later read finds it unsupported. Setting
// AXChildren or AXWindows here overrides the list readAttribute would otherwise build from the
// tree.
void set(int node, const std::string& attribute, Val value) {
    auto& attrs = st().nodes.at(node).attributes;
    if (std::holds_alternative<std::monostate>(value.v))
        attrs.erase(attribute);
    else
        attrs[attribute] = std::move(value);
}

void settable(int node, const std::string& attribute) { st().nodes.at(node).settable.insert(attribute); }
void addAction(int node, const std::string& action) { st().nodes.at(node).actions.insert(action); }

// Takes the whole subtree with it. The nodes stay in the map, marked, so that post() can still
// find the pid of an element whose destruction it announces.
void destroy(int node) {
    Node& n = st().nodes.at(node);
    n.destroyed = true;
    for (int c : n.children) destroy(c);
}

// Comes before the attribute's real value in readAttribute. With withValue a string is handed out
// along with the error, which the caller then owns and has to release.
void fail(int node, const std::string& attribute, int code, bool withValue) {
    st().nodes.at(node).failures[attribute] = {code, withValue};
}

void setDelay(pid_t pid, double seconds) { st().delays[pid] = seconds; }

// Gives 0 for anything that is not a live element reference, and -1 for the system-wide element.
int nodeOf(AXUIElementRef element) {
    auto* e = as<ElementObject>(element, Kind::element);
    return e ? e->node : 0;
}

float timeoutOf(AXUIElementRef element) {
    auto* e = as<ElementObject>(element, Kind::element);
    return e ? e->timeout : 0;
}

float globalTimeout() { return st().global; }
std::vector<std::pair<int, float>> timeoutCalls() { return st().timeoutCalls; }
std::string lastSetKind() { return st().lastSetKind; }

Val valueOf(int node, const std::string& attribute) {
    auto& attrs = st().nodes.at(node).attributes;
    auto it = attrs.find(attribute);
    return it == attrs.end() ? Val{} : it->second;
}

long setCalls() { return st().setCalls; }
std::vector<std::string> actions() { return st().actions; }

// A code of 0 takes the failure back, since AXObserverCreate acts only on codes other than zero.
// failRegistration works the same way.
void failObserverCreate(pid_t pid, int code) { st().observerCreateFailures[pid] = code; }

void failRegistration(pid_t pid, const std::string& notification, int code) {
    st().registrationFailures[{pid, notification}] = code;
}

// Queues a notification for each matching registration; the callouts come later, from runLoop for
// the main loop or from the thread's own loop. Nothing is queued about a node that is gone, apart
// from its destruction.
void post(int node, const std::string& notification) {
    // An element's destruction is announced about it once it has gone.
    auto it = st().nodes.find(node);
    Node* subject = notification == "AXUIElementDestroyed" && it != st().nodes.end() ? &it->second : liveNode(node);
    if (!subject) return;
    std::lock_guard<std::mutex> g(threadLock);  // a thread's loop may be looking at the sources
    // Notified before the queues are filled, which is in order because the lock is held: a woken
    // thread cannot look at its sources until this function has returned.
    threadSignal.notify_all();
    int app = st().apps.count(subject->pid) ? st().apps[subject->pid] : 0;
    std::vector<Source*> sources;  // collected first: posting makes objects
    for (auto& o : st().objects)
        if (o->kind == Kind::source && o->refs > 0) sources.push_back(static_cast<Source*>(o.get()));
    // A registration matches if it was made on the node itself or on its application. An observer
    // registered on both gets two deliveries, each with the refcon of its own registration. Each
    // delivery has its own element and string, released after the callout.
    for (auto* s : sources) {
        if (!s->valid || s->pid != subject->pid) continue;
        for (auto& r : s->registrations)
            if (r.name == notification && (r.node == node || r.node == app))
                s->pending.push_back({create<ElementObject>(node), newString(notification), r.refcon});
    }
}

long registrations() {
    long n = 0;
    for (auto& o : st().objects)
        if (o->kind == Kind::source && o->refs > 0)
            n += static_cast<long>(static_cast<Source*>(o.get())->registrations.size());
    return n;
}

long attachedSources() { return static_cast<long>(st().loopSources.size()); }
long invalidatedSources() { return st().invalidatedSources; }
long removals() { return st().removals; }

CFAbsoluteTime clock() { return st().now; }

// Plays a stretch of time without waiting. Notifications and queued tasks go first, then the clock
// jumps to the next timer that is due. Starting at 0 with 10 seconds to run, a timer every 3
// seconds fires at 3, 6 and 9 and the clock ends at 10.
void runLoop(double seconds) {
    State& s = st();
    CFAbsoluteTime target = s.now + seconds;
    for (;;) {
        deliverPending();
        while (runOneTask()) deliverPending();
        Timer* t = nextTimer();
        // The last test is for callouts that call spend(): once the clock is past the target no
        // more timers fire, even overdue ones.
        if (!t || t->fireDate > target || s.now > target) break;
        // A timer that is already overdue fires at the current time; the clock is not turned back
        // to its date.
        if (t->fireDate > s.now) s.now = t->fireDate;
        fire(t);
    }
    if (s.now < target) s.now = target;
    deliverPending();
    while (runOneTask()) deliverPending();
}

// Moves the clock and runs nothing, like work that takes time. Timers whose date is passed this
// way fire in the next runLoop, once each, because fire() skips the dates that were missed.
void spend(double seconds) { st().now += seconds; }

// Moves only the calendar date, as when a user sets the clock. The monotonic time and the timers
// already created stay where they are, and repeated shifts add up.
void shiftDate(double seconds) { st().dateShift += seconds; }

long scheduledTimers() { return static_cast<long>(st().loopTimers.size()); }

// Also runs the tasks queued by the tasks it runs. Unlike settle() it does not wait for other
// threads.
void drainMainQueue() {
    while (runOneTask()) {
    }
}

long queuedTasks() {
    std::lock_guard<std::mutex> g(queueLock);
    return static_cast<long>(mainQueue.size());
}

// New windows go to the front of the list, so CGWindowListCopyWindowInfo lists the latest first.
// Numbers start at 100 and are not reused before finish().
std::uint32_t addWindow(const Window& window) {
    std::uint32_t n = st().nextWindow++;
    st().windows.push_front({n, window});
    return n;
}

void linkWindow(std::uint32_t number, int node) {
    for (auto& entry : st().windows)
        if (entry.number == number) entry.node = node;
}

long requests() { return st().requests; }

void failWindowList(bool fail) { st().failList = fail; }
std::vector<std::uint32_t> idsGiven() { return st().idsGiven; }
bool idsGivenAsObjects() { return st().idsAsObjects; }

void setCounter(int state, int type, std::uint32_t count) {
    st().counters[{static_cast<CGEventSourceStateID>(state), static_cast<CGEventType>(type)}] = count;
}

namespace {

// Builds the dictionary for a window, with the bounds as a dictionary of their own inside it. Each
// value is made with one reference and handed over, so the caller has just the outer dictionary to
// release.
CFDictionaryRef describe(const WindowEntry& e) {
    std::vector<std::pair<std::string, CFTypeRef>> entries{
        {"kCGWindowNumber", newInteger(e.number)},
        {"kCGWindowOwnerPID", newInteger(e.w.pid)},
        {"kCGWindowLayer", newInteger(e.w.layer)},
        {"kCGWindowBounds", makeDictionary({{"X", newReal(e.w.bounds.origin.x)},
                                            {"Y", newReal(e.w.bounds.origin.y)},
                                            {"Width", newReal(e.w.bounds.size.width)},
                                            {"Height", newReal(e.w.bounds.size.height)}})},
        {"kCGWindowAlpha", newReal(1.0)},
    };
    // Present only when true, as the window server does.
    if (e.w.onscreen) entries.emplace_back("kCGWindowIsOnscreen", kCFBooleanTrue);
    return makeDictionary(entries);
}

}  // namespace
}  // namespace fake

// ---------------------------------------------------------------- the C functions

using namespace fake;

extern "C" {

const CFAllocatorRef kCFAllocatorDefault = nullptr;
const CFBooleanRef kCFBooleanTrue = reinterpret_cast<CFBooleanRef>(&trueObject);
const CFBooleanRef kCFBooleanFalse = reinterpret_cast<CFBooleanRef>(&falseObject);
const CFNullRef kCFNull = reinterpret_cast<CFNullRef>(&nullObject);
// The callbacks are not called. CFArrayCreate only looks at whether it was given a pointer to
// them, and takes that to mean the values are objects to retain.
const CFArrayCallBacks kCFTypeArrayCallBacks = {0, nullptr, nullptr, nullptr, nullptr};
// The seconds from the start of 1970 to the start of 2001: 31 years with 8 leap days are 11323
// days, times 86400.
const CFTimeInterval kCFAbsoluteTimeIntervalSince1970 = 978307200.0;
const CFRunLoopMode kCFRunLoopDefaultMode = reinterpret_cast<CFStringRef>(&defaultModeObject);
const CFRunLoopMode kCFRunLoopCommonModes = reinterpret_cast<CFStringRef>(&commonModesObject);

// Retaining null, a foreign pointer or an object already at zero is a fault of the same sort as a
// bad release and goes into the same count. The object is not brought back to life.
CFTypeRef CFRetain(CFTypeRef cf) {
    Object* o = obj(cf);
    if (!o || (!o->immortal && o->refs <= 0))
        ++st().badReleases;
    else
        retainObject(o);
    return cf;
}

void CFRelease(CFTypeRef cf) { releaseObject(cf); }

CFTypeID CFGetTypeID(CFTypeRef cf) {
    Object* o = obj(cf);
    return o ? static_cast<CFTypeID>(o->kind) : 0;
}

// Numbers are compared by their double, so an integer 2 equals a real 2.0. Elements are equal if
// they name the same node, whichever calls made them. Kinds without a case of their own are equal
// only to themselves.
Boolean CFEqual(CFTypeRef a, CFTypeRef b) {
    Object *x = obj(a), *y = obj(b);
    if (!x || !y || x->kind != y->kind) return false;
    if (x == y) return true;
    switch (x->kind) {
    case Kind::string: return static_cast<String*>(x)->text == static_cast<String*>(y)->text;
    case Kind::number: return static_cast<Number*>(x)->d == static_cast<Number*>(y)->d;
    case Kind::element: return static_cast<ElementObject*>(x)->node == static_cast<ElementObject*>(y)->node;
    default: return false;
    }
}

// What CFEqual calls equal has to hash alike to be found in a hash table, so elements hash by node
// and strings by text and not by address.
CFHashCode CFHash(CFTypeRef cf) {
    Object* o = obj(cf);
    if (!o) return 0;
    if (o->kind == Kind::element) return static_cast<CFHashCode>(static_cast<ElementObject*>(o)->node) * 2654435761u;
    if (o->kind == Kind::string) return std::hash<std::string>()(static_cast<String*>(o)->text);
    return reinterpret_cast<CFHashCode>(cf);
}

CFTypeID CFStringGetTypeID(void) { return static_cast<CFTypeID>(Kind::string); }

// Null for another encoding, a negative length or malformed bytes, so callers must be ready for no
// string at all.
CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8* bytes, CFIndex numBytes, CFStringEncoding encoding,
                                    Boolean) {
    if (encoding != kCFStringEncodingUTF8 || numBytes < 0) return nullptr;
    if (!validUtf8(bytes, static_cast<std::size_t>(numBytes))) return nullptr;
    return newString(std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(numBytes)));
}

CFIndex CFStringGetLength(CFStringRef s) {
    auto* str = as<String>(s, Kind::string);
    return str ? utf16Length(str->text) : 0;
}

// With a null buffer this only measures: usedBufLen gets the number of bytes needed. The result
// counts UTF-16 units, not bytes; for an é of two bytes the range length is 1, usedBufLen is 2 and
// the answer is 1. An empty string or a buffer that is too small gives 0.
CFIndex CFStringGetBytes(CFStringRef s, CFRange range, CFStringEncoding encoding, UInt8, Boolean, UInt8* buffer,
                         CFIndex maxBufLen, CFIndex* usedBufLen) {
    auto* str = as<String>(s, Kind::string);
    // The fake converts whole strings to UTF-8 only.
    if (!str || encoding != kCFStringEncodingUTF8 || range.location != 0 || range.length != utf16Length(str->text)) {
        if (usedBufLen) *usedBufLen = 0;
        return 0;
    }
    auto size = static_cast<CFIndex>(str->text.size());
    if (buffer) {
        if (maxBufLen < size) size = 0;  // keeps the fake simple: all or nothing
        std::memcpy(buffer, str->text.data(), static_cast<std::size_t>(size));
    }
    if (usedBufLen) *usedBufLen = size;
    return size ? range.length : 0;
}

// The fake has one kind of string, so a mutable one is an ordinary String that CFStringNormalize
// may change. The copy has a reference of its own and leaves the original as it was.
CFMutableStringRef CFStringCreateMutableCopy(CFAllocatorRef, CFIndex, CFStringRef s) {
    auto* str = as<String>(s, Kind::string);
    return str ? const_cast<CFMutableStringRef>(newString(str->text)) : nullptr;
}

// Debian's ICU stands in for the platform's normalisation.
void CFStringNormalize(CFMutableStringRef s, CFStringNormalizationForm form) {
    auto* str = as<String>(s, Kind::string);
    if (!str) return;
    // The text is replaced inside the same object, so references stay good while the length may
    // change: é takes two bytes in form C and three in form D. Other forms leave the text alone.
    if (form == kCFStringNormalizationFormC) str->text = fakeicu::composed(str->text);
    if (form == kCFStringNormalizationFormD) str->text = fakeicu::decomposed(str->text);
}

// Combining classes lie between 0 and 254, so the narrowing loses nothing.
uint8_t u_getCombiningClass(UChar32 c) { return static_cast<uint8_t>(fakeicu::combiningClass(c)); }
UBool u_isUWhiteSpace(UChar32 c) { return fakeicu::isWhiteSpace(c) ? 1 : 0; }
// The fake knows the one property the backend asks for.
UBool u_hasBinaryProperty(UChar32 c, UProperty which) {
    return which == UCHAR_DEFAULT_IGNORABLE_CODE_POINT && fakeicu::isDefaultIgnorable(c) ? 1 : 0;
}

CFTypeID CFNumberGetTypeID(void) { return static_cast<CFTypeID>(Kind::number); }

CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType type, const void* valuePtr) {
    switch (type) {
    case kCFNumberSInt32Type: return newInteger(*static_cast<const std::int32_t*>(valuePtr));
    case kCFNumberSInt64Type: return newInteger(*static_cast<const std::int64_t*>(valuePtr));
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType: return newReal(*static_cast<const double*>(valuePtr));
    default: return nullptr;
    }
}

// The value is written first, and the answer then says whether it is exact. A real 2.5 read as an
// integer writes 2 and answers false; 3.0 writes 3 and answers true. A type not listed writes
// nothing.
Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void* valuePtr) {
    auto* n = as<Number>(number, Kind::number);
    if (!n) return false;
    switch (type) {
    case kCFNumberSInt32Type: *static_cast<std::int32_t*>(valuePtr) = static_cast<std::int32_t>(n->i); break;
    case kCFNumberSInt64Type: *static_cast<std::int64_t*>(valuePtr) = n->i; break;
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType: *static_cast<double*>(valuePtr) = n->d; break;
    default: return false;
    }
    return !n->isFloat || type == kCFNumberDoubleType || type == kCFNumberFloat64Type ||
           static_cast<double>(n->i) == n->d;
}

Boolean CFNumberIsFloatType(CFNumberRef number) {
    auto* n = as<Number>(number, Kind::number);
    return n && n->isFloat;
}

CFTypeID CFBooleanGetTypeID(void) { return static_cast<CFTypeID>(Kind::boolean); }

Boolean CFBooleanGetValue(CFBooleanRef b) {
    auto* o = as<Boolean_>(b, Kind::boolean);
    return o && o->value;
}

CFTypeID CFArrayGetTypeID(void) { return static_cast<CFTypeID>(Kind::array); }

// Passing null callbacks makes an array of raw values, the form
// CGWindowListCreateDescriptionFromArray expects for window ids. Otherwise the values are
// retained, and the caller still has its own references to release.
CFArrayRef CFArrayCreate(CFAllocatorRef, const void** values, CFIndex numValues, const CFArrayCallBacks* callBacks) {
    auto* a = create<Array>();
    a->retains = callBacks != nullptr;
    for (CFIndex i = 0; i < numValues; ++i) {
        a->values.push_back(values[i]);
        if (a->retains) CFRetain(values[i]);
    }
    return reinterpret_cast<CFArrayRef>(a);
}

CFIndex CFArrayGetCount(CFArrayRef array) {
    auto* a = as<Array>(array, Kind::array);
    return a ? static_cast<CFIndex>(a->values.size()) : 0;
}

// The value is borrowed: it is not retained for the caller and lasts only as long as something
// else holds it. An index out of range gives null.
const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex idx) {
    auto* a = as<Array>(array, Kind::array);
    if (!a || idx < 0 || idx >= static_cast<CFIndex>(a->values.size())) return nullptr;
    return a->values[static_cast<std::size_t>(idx)];
}

CFTypeID CFDictionaryGetTypeID(void) { return static_cast<CFTypeID>(Kind::dictionary); }

CFIndex CFDictionaryGetCount(CFDictionaryRef dict) {
    auto* d = as<Dictionary>(dict, Kind::dictionary);
    return d ? static_cast<CFIndex>(d->entries.size()) : 0;
}

// Keys and values are borrowed and matched by index. Either array may be null, but one that is
// given needs room for CFDictionaryGetCount entries.
void CFDictionaryGetKeysAndValues(CFDictionaryRef dict, const void** keys, const void** values) {
    auto* d = as<Dictionary>(dict, Kind::dictionary);
    if (!d) return;
    for (std::size_t i = 0; i < d->entries.size(); ++i) {
        if (keys) keys[i] = d->entries[i].first;
        if (values) values[i] = d->entries[i].second;
    }
}

CFAbsoluteTime CFAbsoluteTimeGetCurrent(void) { return st().now + st().dateShift; }

// Apple silicon's tick of 125/3 ns, so that a caller who skips the time
// base is off by that much; the system started 5000 s before the world.
kern_return_t mach_timebase_info(mach_timebase_info_t info) {
    if (!info) return 4;  // KERN_INVALID_ARGUMENT
    // Ticks times 125 / 3 are nanoseconds, and mach_continuous_time applies the inverse, so the
    // two have to change together.
    info->numer = 125;
    info->denom = 3;
    return 0;
}

uint64_t mach_continuous_time(void) {
    // At the start of a test the 5000 seconds come to 5e12 ns, times 3 / 125 is 1.2e11 ticks. The
    // 800000000 is the starting value of State::now and must match it. dateShift is left out on
    // purpose, as this clock does not follow the date.
    return static_cast<uint64_t>(std::llround((st().now - 800000000.0 + 5000.0) * 1e9 * 3.0 / 125.0));
}

CFRunLoopRef CFRunLoopGetMain(void) { return reinterpret_cast<CFRunLoopRef>(&mainLoop); }

// On another thread the reference stands for a ThreadLoop and not for an Object, so the look-up in
// obj() does not know it. The loop is made the first time its thread asks, and ThreadLoopHolder
// takes it away when the thread ends.
CFRunLoopRef CFRunLoopGetCurrent(void) {
    if (std::this_thread::get_id() == mainThread) return CFRunLoopGetMain();
    if (!threadLoop.loop) {
        std::lock_guard<std::mutex> g(threadLock);
        threadLoop.loop = new ThreadLoop;
        threadLoops.push_back(threadLoop.loop);
    }
    return reinterpret_cast<CFRunLoopRef>(threadLoop.loop);
}

// A thread's loop: its callouts, one at a time, until stopped (finish) or
// left without sources. (The main loop is run by runLoop.)
void CFRunLoopRun(void) {
    // On the main thread there is no ThreadLoop to find, so the call returns at once.
    ThreadLoop* self = asThreadLoop(CFRunLoopGetCurrent());
    if (!self) return;
    for (;;) {
        Source* chosen = nullptr;
        Pending delivery{};
        {
            std::unique_lock<std::mutex> g(threadLock);
            // Set and announced at the top of each round, because settle() may be waiting for just
            // this loop to fall idle.
            self->busy = false;
            threadSignal.notify_all();
            threadSignal.wait(g, [&] { return self->stopped || self->sources.empty() || hasCallout(*self); });
            // A source must be added before the loop is run, or it returns here straight away.
            if (self->stopped || self->sources.empty()) return;
            for (auto* src : self->sources) {
                if (!src->valid) continue;
                if (src->signalled || !src->pending.empty()) {
                    chosen = src;
                    break;
                }
            }
            // A source is found here whenever the wait ends without a stop, because hasCallout
            // uses the same test and the lock has been held since. The signal is cleared before
            // the callout, so a signal given during it leads to another one, while several given
            // before it count as one.
            if (chosen->signalled) {
                chosen->signalled = false;
            } else {
                delivery = chosen->pending.front();
                chosen->pending.pop_front();
            }
            self->busy = true;
            // Taken while the lock is still held, so the source cannot lose its last reference
            // between being chosen and being called.
            ++chosen->refs;  // the run loop holds the source during the callout
        }
        // The callout runs without threadLock, since it may itself signal, add or remove sources,
        // and each of those takes the lock.
        if (chosen->perform) {
            chosen->perform(chosen->info);
        } else {
            chosen->callback(reinterpret_cast<AXObserverRef>(chosen->observer),
                             static_cast<AXUIElementRef>(delivery.element), static_cast<CFStringRef>(delivery.name),
                             delivery.refcon);
            releaseObject(delivery.element);
            releaseObject(delivery.name);
        }
        releaseObject(chosen);
    }
}

// The loops share one condition, so all of them wake and look again; those with nothing to do go
// back to waiting.
void CFRunLoopWakeUp(CFRunLoopRef) {
    std::lock_guard<std::mutex> g(threadLock);
    threadSignal.notify_all();
}

// The fields needed are copied, so the context may be a local variable of the caller. What info
// points to is not retained and must outlive the source's last callout.
CFRunLoopSourceRef CFRunLoopSourceCreate(CFAllocatorRef, CFIndex, CFRunLoopSourceContext* context) {
    if (!context || !context->perform) return nullptr;
    auto* s = create<Source>();
    s->perform = context->perform;
    s->info = context->info;
    return reinterpret_cast<CFRunLoopSourceRef>(s);
}

void CFRunLoopSourceSignal(CFRunLoopSourceRef source) {
    // Called from any thread: the source is the caller's, no look-up needed.
    std::lock_guard<std::mutex> g(threadLock);
    if (source) reinterpret_cast<Source*>(source)->signalled = true;
    threadSignal.notify_all();
}

static std::string modeName(CFRunLoopMode mode) {
    auto* s = as<String>(mode, Kind::string);
    return s ? s->text : std::string();
}

// A thread's loop ignores the mode and holds a source once. The main loop treats each mode as a
// separate entry with its own reference, so removal has to name the same mode. Adding what is
// already there takes no second reference, which keeps one removal enough.
void CFRunLoopAddSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFRunLoopMode mode) {
    auto* s = as<Source>(source, Kind::source);
    if (!s || !s->valid) return;
    {
        std::lock_guard<std::mutex> g(threadLock);
        if (ThreadLoop* l = asThreadLoop(rl)) {
            if (std::find(l->sources.begin(), l->sources.end(), s) != l->sources.end()) return;
            l->sources.push_back(s);
            retainObject(s);
            threadSignal.notify_all();
            return;
        }
    }
    if (rl != CFRunLoopGetMain()) return;
    auto entry = std::make_pair(s, modeName(mode));
    auto& list = st().loopSources;
    if (std::find(list.begin(), list.end(), entry) != list.end()) return;
    list.push_back(entry);
    retainObject(s);
}

// Gives back the reference taken when the source was added. Removing a source that is not there,
// or naming a mode it was not added in, changes nothing.
void CFRunLoopRemoveSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFRunLoopMode mode) {
    auto* s = as<Source>(source, Kind::source);
    if (!s) return;
    {
        std::lock_guard<std::mutex> g(threadLock);
        if (ThreadLoop* l = asThreadLoop(rl)) {
            auto it = std::find(l->sources.begin(), l->sources.end(), s);
            if (it == l->sources.end()) return;
            l->sources.erase(it);
            releaseObject(s);
            return;
        }
    }
    if (rl != CFRunLoopGetMain()) return;
    auto& list = st().loopSources;
    auto it = std::find(list.begin(), list.end(), std::make_pair(s, modeName(mode)));
    if (it == list.end()) return;
    list.erase(it);
    releaseObject(s);
}

// Takes the source out of service for good: its queued deliveries are dropped and it leaves the
// loops that hold it, one reference released for each entry. A second call stops at the valid
// test, so invalidatedSources counts a source once.
void CFRunLoopSourceInvalidate(CFRunLoopSourceRef source) {
    auto* s = as<Source>(source, Kind::source);
    if (!s || !s->valid) return;
    s->valid = false;
    ++st().invalidatedSources;
    for (auto& p : s->pending) {
        releaseObject(p.element);
        releaseObject(p.name);
    }
    s->pending.clear();
    {
        std::lock_guard<std::mutex> g(threadLock);
        for (auto* l : threadLoops) {
            auto it = std::find(l->sources.begin(), l->sources.end(), s);
            if (it == l->sources.end()) continue;
            l->sources.erase(it);
            releaseObject(s);
        }
    }
    auto& list = st().loopSources;
    // Goes through the whole list because the source may be there in more than one mode.
    for (auto it = list.begin(); it != list.end();) {
        if (it->first == s) {
            it = list.erase(it);
            releaseObject(s);
        } else {
            ++it;
        }
    }
}

// With the date shifted by 3600, a caller asking for the current date plus 5 passes now + 3605,
// and taking off the shift leaves now + 5 on the monotonic clock. The timer does nothing until
// CFRunLoopAddTimer schedules it; info is kept as a bare pointer.
CFRunLoopTimerRef CFRunLoopTimerCreate(CFAllocatorRef, CFAbsoluteTime fireDate, CFTimeInterval interval, CFOptionFlags,
                                       CFIndex, CFRunLoopTimerCallBack callout, CFRunLoopTimerContext* context) {
    auto* t = create<Timer>();
    // A fire date is a date; the run loop keeps it on its monotonic clock
    // from here on, so a later setting of the date does not move it.
    t->fireDate = fireDate - st().dateShift;
    t->interval = interval;
    t->callout = callout;
    t->info = context ? context->info : nullptr;
    return reinterpret_cast<CFRunLoopTimerRef>(t);
}

// Timers are kept for the main loop only, and the mode is ignored. Adding a timer twice neither
// lists nor retains it twice.
void CFRunLoopAddTimer(CFRunLoopRef rl, CFRunLoopTimerRef timer, CFRunLoopMode) {
    auto* t = as<Timer>(timer, Kind::timer);
    if (rl != CFRunLoopGetMain() || !t || !t->valid) return;
    auto& list = st().loopTimers;
    if (std::find(list.begin(), list.end(), t) != list.end()) return;
    list.push_back(t);
    retainObject(t);
}

void CFRunLoopTimerInvalidate(CFRunLoopTimerRef timer) {
    auto* t = as<Timer>(timer, Kind::timer);
    if (!t) return;
    // Cleared before the timer leaves the list: when a callout invalidates its own timer, fire()
    // sees this on return and works out no further date.
    t->valid = false;
    removeTimer(t);
}

dispatch_queue_t dispatch_get_main_queue(void) { return &mainQueueObject; }

// Only the main queue exists here; work for another queue is dropped. Queued work waits until
// runLoop, settle or drainMainQueue runs it.
void dispatch_async_f(dispatch_queue_t queue, void* context, dispatch_function_t work) {
    if (queue != &mainQueueObject) return;
    std::lock_guard<std::mutex> g(queueLock);
    mainQueue.emplace_back(context, work);
}

// ---------------------------------------------------------------- CoreGraphics

CFArrayRef CGWindowListCopyWindowInfo(CGWindowListOption option, CGWindowID) {
    if (st().failList) return nullptr;
    // Windows come in the order of State::windows. If none match, the result is an empty array;
    // null is kept for the failure a test has asked for.
    std::vector<CFTypeRef> list;
    for (auto& e : st().windows)
        if (!(option & kCGWindowListOptionOnScreenOnly) || e.w.onscreen) list.push_back(describe(e));
    return newArray(list);
}

CFArrayRef CGWindowListCreateDescriptionFromArray(CFArrayRef windowArray) {
    auto* a = as<Array>(windowArray, Kind::array);
    if (!a) return nullptr;
    st().idsGiven.clear();
    // Records whether the array was made with callbacks, which would mean the ids were wrapped as
    // objects and not passed as bare integers.
    st().idsAsObjects = a->retains;
    std::vector<CFTypeRef> list;
    for (auto v : a->values) {
        // The id is the pointer value itself, so it is converted and not followed. The result
        // lists windows in the order the ids were asked for.
        auto id = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(v));
        st().idsGiven.push_back(id);
        for (auto& e : st().windows)
            if (e.number == id) list.push_back(describe(e));  // invalid ids are ignored
    }
    return newArray(list);
}

uint32_t CGEventSourceCounterForEventType(CGEventSourceStateID stateID, CGEventType eventType) {
    auto it = st().counters.find({stateID, eventType});
    return it == st().counters.end() ? 0 : it->second;
}

// ---------------------------------------------------------------- accessibility

Boolean AXIsProcessTrusted(void) { return st().trusted; }

CFTypeID AXUIElementGetTypeID(void) { return static_cast<CFTypeID>(Kind::element); }

AXUIElementRef AXUIElementCreateApplication(pid_t pid) {
    auto it = st().apps.find(pid);
    // An application element for a pid that is not running answers -25202.
    return reinterpret_cast<AXUIElementRef>(create<ElementObject>(it == st().apps.end() ? 0 : it->second));
}

// Its node, -1, is in no map, so requests through it find no element; it is there to carry the
// global timeout.
AXUIElementRef AXUIElementCreateSystemWide(void) { return reinterpret_cast<AXUIElementRef>(create<ElementObject>(-1)); }

// Zero is accepted and puts the element back on the global timeout, or the global one back on the
// default. The call is recorded for timeoutCalls, but it is not a message to an application and
// does not count in requests.
AXError AXUIElementSetMessagingTimeout(AXUIElementRef element, float timeoutInSeconds) {
    auto* e = as<ElementObject>(element, Kind::element);
    if (!e || timeoutInSeconds < 0) return kAXErrorIllegalArgument;
    st().timeoutCalls.emplace_back(e->node, timeoutInSeconds);
    if (e->node == -1)
        st().global = timeoutInSeconds;
    else
        e->timeout = timeoutInSeconds;
    return kAXErrorSuccess;
}

// The gate that requests to an application pass through. A bad reference is refused before it is
// counted; after that come access, whether the element still exists, and whether its application
// answers in time. node is set only on success, so callers must check the code before using it.
static AXError reach(AXUIElementRef element, Node*& node) {
    node = nullptr;
    auto* e = as<ElementObject>(element, Kind::element);
    if (!e) return kAXErrorIllegalArgument;
    ++st().requests;
    if (!st().access) return kAXErrorAPIDisabled;
    node = liveNode(e->node);
    if (!node) return kAXErrorInvalidUIElement;
    if (!answersInTime(e, *node)) {
        node = nullptr;
        return kAXErrorCannotComplete;
    }
    return kAXErrorSuccess;
}

// One attribute of a node that answers.
static AXError readAttribute(Node* node, const String* name, CFTypeRef* value) {
    // A failure set by a test wins over a stored value, and a stored value wins over the lists
    // built from the tree.
    if (auto f = node->failures.find(name->text); f != node->failures.end()) {
        if (f->second.second) *value = newString("left over");
        return static_cast<AXError>(f->second.first);
    }
    if (auto it = node->attributes.find(name->text); it != node->attributes.end()) {
        *value = make(it->second);
        return kAXErrorSuccess;
    }
    // AXChildren is answered for any node, AXWindows only for an application, where it is the
    // children whose role is AXWindow. A node without children gives an empty array and not an
    // error.
    bool children = name->text == "AXChildren";
    bool windows = name->text == "AXWindows" && roleOf(*node) == "AXApplication";
    if (!children && !windows) return kAXErrorAttributeUnsupported;
    std::vector<CFTypeRef> list;
    for (int c : node->children)
        if (children || roleOf(st().nodes.at(c)) == "AXWindow") list.push_back(create<ElementObject>(c));
    *value = newArray(list);
    return kAXErrorSuccess;
}

AXError AXUIElementCopyAttributeValue(AXUIElementRef element, CFStringRef attribute, CFTypeRef* value) {
    auto* name = as<String>(attribute, Kind::string);
    // Bad arguments are refused before reach(), so they do not count as a message to the
    // application.
    if (!name || !value) return kAXErrorIllegalArgument;
    Node* node;
    if (AXError code = reach(element, node)) return code;
    return readAttribute(node, name, value);
}

// One message for them all; without the stop-on-error option an attribute
// that fails holds its error as an AXValue, one without a value kCFNull.
AXError AXUIElementCopyMultipleAttributeValues(AXUIElementRef element, CFArrayRef attributes,
                                               AXCopyMultipleAttributeOptions options, CFArrayRef* values) {
    auto* names = as<Array>(attributes, Kind::array);
    if (!names || !values || options != 0) return kAXErrorIllegalArgument;
    Node* node;
    // Called once for the whole list, so the request count goes up by one however many attributes
    // are asked for.
    if (AXError code = reach(element, node)) return code;
    std::vector<CFTypeRef> out;
    for (const void* item : names->values) {
        auto* name = as<String>(item, Kind::string);
        CFTypeRef value = nullptr;
        AXError code = name ? readAttribute(node, name, &value) : kAXErrorIllegalArgument;
        if (code != kAXErrorSuccess) {
            // Some failures come with a value, which has to be released before it is replaced or
            // it would be reported as a leak.
            if (value) CFRelease(value);
            value = AXValueCreate(kAXValueTypeAXError, &code);
        } else if (!value) {
            // Reached when the attribute exists but holds an empty Val, for which make() gives
            // null.
            value = &nullObject;
        }
        // Each name yields one entry, failed or not, so the caller can match values to names by
        // index.
        out.push_back(value);
    }
    *values = newArray(out);
    return kAXErrorSuccess;
}

// The private call the backend looks up by name.
AXError _AXUIElementGetWindow(AXUIElementRef element, CGWindowID* number) {
    Node* node;
    if (AXError code = reach(element, node)) return code;
    int id = nodeOf(element);
    for (const auto& entry : st().windows)
        if (entry.node == id) {
            *number = entry.number;
            return kAXErrorSuccess;
        }
    // The element answered, but no window was tied to it with linkWindow.
    return kAXErrorIllegalArgument;
}

AXError AXUIElementSetAttributeValue(AXUIElementRef element, CFStringRef attribute, CFTypeRef value) {
    // Counted before any test, so refused calls show up in setCalls too. lastSetKind is likewise
    // noted before the application is reached and tells what the caller sent even if the element
    // is gone.
    ++st().setCalls;
    auto* name = as<String>(attribute, Kind::string);
    Object* v = obj(value);
    if (!name || !v) return kAXErrorIllegalArgument;
    st().lastSetKind = kindName(v->kind);
    Node* node;
    if (AXError code = reach(element, node)) return code;
    // An attribute can be readable and still not accept a value; settable() has to name it first.
    // Once it has, setting creates the attribute if the node did not have it.
    if (!node->settable.count(name->text)) return kAXErrorAttributeUnsupported;
    node->attributes[name->text] = fromCF(value);
    return kAXErrorSuccess;
}

AXError AXUIElementPerformAction(AXUIElementRef element, CFStringRef action) {
    auto* name = as<String>(action, Kind::string);
    if (!name) return kAXErrorIllegalArgument;
    Node* node;
    if (AXError code = reach(element, node)) return code;
    if (!node->actions.count(name->text)) return kAXErrorActionUnsupported;
    // The record is the node's id, a space and the action, such as 12 AXPress. The tree itself
    // does not react, so a test has to make any change that should follow.
    st().actions.push_back(std::to_string(nodeOf(element)) + " " + name->text);
    return kAXErrorSuccess;
}

CFTypeID AXValueGetTypeID(void) { return static_cast<CFTypeID>(Kind::axvalue); }

// Copies the bytes according to the type, so the caller's variable may go at once. A type without
// a size here, or a null pointer, gives null.
AXValueRef AXValueCreate(AXValueType theType, const void* valuePtr) {
    std::size_t size = theType == kAXValueTypeCGPoint   ? sizeof(CGPoint)
                       : theType == kAXValueTypeCGSize  ? sizeof(CGSize)
                       : theType == kAXValueTypeCGRect  ? sizeof(CGRect)
                       : theType == kAXValueTypeCFRange ? sizeof(CFRange)
                       : theType == kAXValueTypeAXError ? sizeof(AXError)
                                                        : 0;
    if (!size || !valuePtr) return nullptr;
    auto* v = create<AXValueObject>();
    v->type = theType;
    std::memcpy(v->bytes, valuePtr, size);
    return reinterpret_cast<AXValueRef>(v);
}

AXValueType AXValueGetType(AXValueRef value) {
    auto* v = as<AXValueObject>(value, Kind::axvalue);
    return v ? v->type : AXValueType{kAXValueTypeIllegal};
}

// The types must match exactly, and nothing is written if they do not. The last size is for
// CFRange, the one type AXValueCreate accepts that is not named above it.
Boolean AXValueGetValue(AXValueRef value, AXValueType theType, void* valuePtr) {
    auto* v = as<AXValueObject>(value, Kind::axvalue);
    if (!v || v->type != theType) return false;
    std::size_t size = theType == kAXValueTypeCGPoint   ? sizeof(CGPoint)
                       : theType == kAXValueTypeCGSize  ? sizeof(CGSize)
                       : theType == kAXValueTypeCGRect  ? sizeof(CGRect)
                       : theType == kAXValueTypeAXError ? sizeof(AXError)
                                                        : sizeof(CFRange);
    std::memcpy(valuePtr, v->bytes, size);
    return true;
}

AXError AXObserverCreate(pid_t application, AXObserverCallback callback, AXObserverRef* outObserver) {
    if (!callback || !outObserver) return kAXErrorIllegalArgument;
    if (auto f = st().observerCreateFailures.find(application); f != st().observerCreateFailures.end() && f->second)
        return static_cast<AXError>(f->second);
    if (!st().apps.count(application)) return kAXErrorInvalidUIElement;
    // Two objects are made but the caller owns only the observer. The source's first reference
    // belongs to the observer, and dispose() gives it back with it.
    auto* o = create<Observer>();
    auto* s = create<Source>();
    s->pid = application;
    s->callback = callback;
    s->observer = o;
    o->source = s;
    *outObserver = reinterpret_cast<AXObserverRef>(o);
    return kAXErrorSuccess;
}

AXError AXObserverAddNotification(AXObserverRef observer, AXUIElementRef element, CFStringRef notification,
                                  void* refcon) {
    auto* o = as<Observer>(observer, Kind::observer);
    if (!o) return kAXErrorInvalidUIElementObserver;
    auto* name = as<String>(notification, Kind::string);
    if (!name) return kAXErrorIllegalArgument;
    Node* node;
    int id = nodeOf(element);
    // Compares by node and not by reference, so registering through a second handle on the same
    // element counts as a repeat.
    auto taken = [&] {
        for (auto& r : o->source->registrations)
            if (r.node == id && r.name == name->text) return true;
        return false;
    };
    if (AXError code = reach(element, node)) {  // registering messages the application
        // A busy application still carries out the request the caller has
        // stopped waiting for, with the refcon it was given.
        if (code == kAXErrorCannotComplete && !taken()) o->source->registrations.push_back({id, name->text, refcon});
        return code;
    }
    // A failure set by a test is looked at before the check for a repeat and leaves nothing
    // registered.
    if (auto f = st().registrationFailures.find({node->pid, name->text});
        f != st().registrationFailures.end() && f->second)
        return static_cast<AXError>(f->second);
    if (taken()) return kAXErrorNotificationAlreadyRegistered;
    o->source->registrations.push_back({id, name->text, refcon});
    return kAXErrorSuccess;
}

AXError AXObserverRemoveNotification(AXObserverRef observer, AXUIElementRef element, CFStringRef notification) {
    ++st().removals;
    auto* o = as<Observer>(observer, Kind::observer);
    if (!o) return kAXErrorInvalidUIElementObserver;
    auto* name = as<String>(notification, Kind::string);
    if (!name || !as<ElementObject>(element, Kind::element)) return kAXErrorIllegalArgument;
    auto& regs = o->source->registrations;
    int id = nodeOf(element);
    // Removing messages a live element's application too; a busy one
    // carries it out after the caller has stopped waiting. (That of a gone
    // element ends here: its registrations must not outlive the observer.)
    auto* e = as<ElementObject>(element, Kind::element);
    Node* node = liveNode(e->node);
    // A gone element has no application to wait for, so it takes the success branch whatever delay
    // is set.
    AXError answer = node && !answersInTime(e, *node) ? kAXErrorCannotComplete : kAXErrorSuccess;
    // AXObserverAddNotification keeps a node and name from being registered twice on one observer,
    // so the first match is the only one.
    for (auto it = regs.begin(); it != regs.end(); ++it)
        if (it->node == id && it->name == name->text) {
            regs.erase(it);
            return answer;
        }
    // Success is zero, so a timeout is passed on as it is, and only an application that answered
    // in time reports that nothing was registered.
    return answer ? answer : kAXErrorNotificationNotRegistered;
}

// The source is borrowed from the observer and not retained for the caller, who must not release
// it without retaining it first.
CFRunLoopSourceRef AXObserverGetRunLoopSource(AXObserverRef observer) {
    auto* o = as<Observer>(observer, Kind::observer);
    return o ? reinterpret_cast<CFRunLoopSourceRef>(o->source) : nullptr;
}

}  // extern "C"
