// Faults in the simulated desktop: a seeded random schedule that disturbs
// the seam's calls the way a busy, quitting or half-broken desktop does.
// Every decision comes from one generator seeded by the plan, so a seed
// replays the same faults for the same sequence of calls.
#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/sim/faults/faults.h"
#include "platform/sim/faults/random.h"
#include "platform/sim/macos/internal.h"
#include "platform/sim/macos/world.h"
#include "platform/sim/powerpoint/documents.h"
#include "platform/windowserver.h"

namespace sim {

namespace {

// The codes an accessibility call may answer when the element, the
// application or the access is not what it was a moment ago.
constexpr int callCodes[] = {sys::axFailure,        sys::axIllegalArgument,      sys::axInvalidUIElement,
                             sys::axCannotComplete, sys::axAttributeUnsupported, sys::axAPIDisabled,
                             sys::axNoValue};
// Codes are chosen by index into these tables, so reordering or extending one changes what an
// existing seed replays.
constexpr int observerCodes[] = {sys::axFailure, sys::axInvalidUIElement, sys::axCannotComplete};
constexpr int registrationCodes[] = {sys::axFailure, sys::axCannotComplete, sys::axNotificationUnsupported};

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nonFiniteValues[] = {nan, inf, -inf};

}  // namespace

// Owned by `schedule` alone, while timers hold weak pointers to it. A timer left over from a
// replaced or forgotten schedule therefore finds nothing to act on.
struct FaultState {
    FaultPlan plan;
    Random random;
    FaultCounts counts;
    bool active = true;
    // True only while this schedule itself has taken access away, so that stopping it does not
    // grant access that was missing for another reason.
    bool trustWithdrawn = false;
    // An application that quit during a read and is on its way back.
    struct Relaunch {
        std::optional<std::string> bundleId;
        std::string name;
        bool wasFrontmost = false;
        std::vector<DocWindowSpec> docs;
        // Also marks the stage of the relaunch: 0 while the application is still away, nonzero
        // while it runs and its windows are yet to come back. Both the timers and stopFaults
        // decide by it what is left to do.
        std::int32_t pid = 0;  // the new process, once it runs
    };
    std::optional<Relaunch> relaunch;
};

namespace {

// The schedule started last, running or stopped (its counts stay readable);
// sim::reset forgets it.
std::shared_ptr<FaultState> schedule;

// Null both before any schedule and after stopFaults, which keeps the state for its counts; every
// hook starts with this test.
FaultState* running() {
    FaultState* s = schedule.get();
    return s && s->active ? s : nullptr;
}

bool enabled(const FaultState& s, Fault kind) {
    return std::find(s.plan.kinds.begin(), s.plan.kinds.end(), kind) != s.plan.kinds.end();
}

// Whether this call is disturbed, and how: one of the enabled kinds that fit
// it, drawn evenly. One draw per call whether or not it is disturbed; the
// caller counts the fault when it injects it.
std::optional<Fault> draw(FaultState& s, std::initializer_list<Fault> fitting) {
    // With a rate of 0.02, a draw of 0.015 is a hit and 0.3 is not.
    bool hit = s.random.unit() < s.plan.rate;
    Fault options[faultKinds];
    int n = 0;
    for (Fault f : fitting)
        if (enabled(s, f)) options[n++] = f;
    // The second draw is taken only on a hit with something to choose from. With four options
    // left, a draw of 0.6 gives index 2 (0.6 * 4 = 2.4, cut down), the third one.
    if (!hit || n == 0) return std::nullopt;
    return options[s.random.below(n)];
}

void injected(FaultState& s, Fault kind) { ++s.counts.kinds[kind]; }

// An error code for a call; a call that cannot complete has waited for the
// caller's time-out first, as it does against a busy application.
int errorCode(FaultState& s, const int* codes, int n, double timeout) {
    // Counted per code here, while the kind is counted by injected(); callers do both, so the two
    // maps describe the same fault from two sides.
    int code = codes[s.random.below(n)];
    ++s.counts.codes[code];
    if (code == sys::axCannotComplete) spend(timeout);
    return code;
}

// Takes the table's length from its type. The zero default is for calls that have no time-out to
// wait for.
template <std::size_t N>
int errorCode(FaultState& s, const int (&codes)[N], double timeout = 0) {
    return errorCode(s, codes, static_cast<int>(N), timeout);
}

// The same content in a type the reader does not expect.
sys::AXValue mistyped(FaultState& s, const sys::AXValue& value) {
    // Text becomes a number, a number its text, a boolean 1 or 0, and points and sizes trade
    // places with their figures kept: a point (10, 20) turns into a size 10 by 20. A list is
    // spoiled or replaced with even chance; an empty list, a missing value and other types end as
    // plain text.
    if (value.text()) return sys::AXValue(42.0);
    if (auto n = value.number()) return sys::AXValue(formatNumber(*n));
    if (auto b = value.boolean()) return sys::AXValue(*b ? 1.0 : 0.0);
    if (auto p = value.point()) return sys::AXValue(sys::Size{p->x, p->y});
    if (auto z = value.size()) return sys::AXValue(sys::Point{z->width, z->height});
    if (auto list = value.list(); list && !list->empty() && s.random.below(2) == 0) {
        // One item that is not an element among the elements.
        sys::AXList spoiled = *list;
        spoiled[s.random.index(spoiled.size())] = sys::AXValue("item");
        return sys::AXValue(std::move(spoiled));
    }
    return sys::AXValue("mistyped");
}

// Only for a point or a size: whatever is not a point is taken to be a size without a check, and
// onRead offers this kind for geometry alone. Both draws come before the type is looked at, so
// either type uses the generator equally; just one of the two coordinates is spoiled.
sys::AXValue nonFinite(FaultState& s, const sys::AXValue& value) {
    double bad = s.random.pick(nonFiniteValues);
    bool first = s.random.below(2) == 0;
    if (auto p = value.point()) return sys::AXValue(first ? sys::Point{bad, p->y} : sys::Point{p->x, bad});
    auto z = value.size();
    return sys::AXValue(first ? sys::Size{bad, z->height} : sys::Size{z->width, bad});
}

std::string roleOf(const NodeRef& node) {
    sys::AXValue role = valueOf(node, "AXRole");
    return role.text() ? *role.text() : std::string();
}

// Applications and windows keep their identity for as long as they exist;
// what is inside a window may be torn down and built again at any time.
bool rebuildable(const NodeRef& node) {
    // A node without a text role gives an empty string here and so counts as rebuildable.
    std::string role = roleOf(node);
    return role != "AXApplication" && role != "AXWindow";
}

// ---------------------------------------------------------------- relaunch

void relaunchStarts(FaultState& s) {
    // Needs s.relaunch to be set. Storing the new pid moves the relaunch to its second stage,
    // where only the windows are missing.
    auto& r = *s.relaunch;
    r.pid = launch(AppSpec{r.bundleId, r.name, 0, false});
    // The application takes the front again only if nothing else has come to the front while it
    // was away.
    if (r.wasFrontmost && world().frontmost == 0) setFrontmost(r.pid);
}

void relaunchShowsWindows(FaultState& s) {
    // The record is moved out and cleared before windows are built and the plan's callback runs,
    // so by then the relaunch already counts as finished and nothing can complete it a second
    // time.
    FaultState::Relaunch r = std::move(*s.relaunch);
    s.relaunch.reset();
    std::vector<DocWindow> windows;
    for (const DocWindowSpec& spec : r.docs) windows.push_back(addDocWindow(r.pid, spec));
    if (s.plan.relaunched) s.plan.relaunched(r.pid, windows);
}

// Everything worth keeping is recorded before quit(): the identity, whether the application was
// frontmost, and each document as it stands now. `s` has to be the current schedule, because the
// timers take their weak pointer from `schedule`.
void startRelaunch(FaultState& s, std::int32_t pid) {
    auto app = appOf(pid);
    FaultState::Relaunch r;
    r.bundleId = app->bundleId;
    r.name = app->name;
    r.wasFrontmost = world().frontmost == pid;
    auto ofApp = [pid](const DocState& d) { return d.parts.window && d.parts.window->pid == pid; };
    for (const DocState& d : documents())
        if (ofApp(d) && !d.parts.window->destroyed) r.docs.push_back(docNow(d));
    // Drops all of the application's documents, including those with destroyed windows that were
    // not recorded; relaunchShowsWindows adds fresh ones under the new pid.
    std::erase_if(documents(), ofApp);
    // Stored before quit(), so a read made while the application goes down finds a relaunch under
    // way and cannot start another.
    s.relaunch = std::move(r);
    quit(pid);

    // Both delays are drawn now, so the timers later take nothing from the generator and cannot
    // shift the faults that follow. Draws of 0.25 and 0.5 start the application after 0.5 s and
    // show its windows 0.5 s later, 1 s after it quit.
    double starts = 2.0 * s.random.unit(), shows = 1.0 * s.random.unit();
    std::weak_ptr<FaultState> weak = schedule;
    after(starts, [weak, shows] {
        auto st = weak.lock();
        if (!st || !st->relaunch || st->relaunch->pid) return;  // completed by stopFaults
        relaunchStarts(*st);
        after(shows, [weak] {
            auto st2 = weak.lock();
            if (st2 && st2->relaunch) relaunchShowsWindows(*st2);
        });
    });
}

// ---------------------------------------------------------------- window server

// One window description with a key missing or mistyped.
void malformDescription(FaultState& s, sys::Dictionary& d) {
    // Changes one key inside the bounds by copying the inner dictionary, editing the copy and
    // putting it back; a description whose bounds are absent or not a dictionary stays as it is.
    auto boundsWith = [&](const char* key, sys::Value v) {
        auto it = d.find(sys::kWindowBounds);
        if (it == d.end() || !it->second.dictionary()) return;
        sys::Dictionary b = *it->second.dictionary();
        b[key] = std::move(v);
        it->second = sys::Value(std::move(b));
    };
    // Ten equally likely variants; the default branch is the tenth and removes "Y" from the
    // bounds.
    switch (s.random.below(10)) {
    case 0: d.erase(sys::kWindowOwnerPID); break;
    case 1: d[sys::kWindowOwnerPID] = sys::Value(501.0); break;
    case 2: d.erase(sys::kWindowNumber); break;
    case 3: d[sys::kWindowNumber] = sys::Value("100"); break;
    case 4: d[sys::kWindowLayer] = sys::Value(true); break;
    case 5: d[sys::kWindowIsOnscreen] = sys::Value(1); break;
    case 6: d.erase(sys::kWindowBounds); break;
    case 7: boundsWith("Width", sys::Value("wide")); break;
    case 8: boundsWith(s.random.below(2) ? "X" : "Height", sys::Value(s.random.pick(nonFiniteValues))); break;
    default: {
        auto it = d.find(sys::kWindowBounds);
        if (it != d.end() && it->second.dictionary()) {
            sys::Dictionary b = *it->second.dictionary();
            b.erase("Y");
            it->second = sys::Value(std::move(b));
        }
    }
    }
}

}  // namespace

// ---------------------------------------------------------------- hooks

// What the schedule does to the model's calls (macos/world.h, Disturbances).
namespace {

// Runs on the outcome of a read and may replace `code` and `value`. The relaunch is decided first,
// since it makes any other fault in the same read pointless.
void onRead(const NodeRef& node, double timeout, int& code, sys::AXValue& value) {
    FaultState* s = running();
    if (!s || !node) return;
    if (enabled(*s, Fault::relaunch)) {
        // Drawn even for a read that has failed or while a relaunch is under way, so neither
        // condition changes how many numbers this step takes; the result is just ignored in the
        // second case.
        bool quits = s->random.unit() < s->plan.relaunchRate;
        if (quits && !s->relaunch) {
            ++s->counts.kinds[Fault::relaunch];
            startRelaunch(*s, node->pid);
            code = sys::axInvalidUIElement;
            value = {};
            return;
        }
    }
    // A read that already failed keeps its own error and takes no further draw.
    if (code != sys::axSuccess) return;
    std::optional<Fault> kind;
    bool hasValue = !value.isNone(), geometry = value.isGeometry(), renewable = rebuildable(node);
    // The lists differ by what would make sense: nonFinite needs coordinates, destroyed needs an
    // element inside a window, and a read that gave nothing is not offered noValue, which would
    // change nothing.
    if (geometry && renewable)
        kind = draw(*s, {Fault::axError, Fault::noValue, Fault::wrongType, Fault::nonFinite, Fault::destroyed});
    else if (geometry)
        kind = draw(*s, {Fault::axError, Fault::noValue, Fault::wrongType, Fault::nonFinite});
    else if (hasValue && renewable)
        kind = draw(*s, {Fault::axError, Fault::noValue, Fault::wrongType, Fault::destroyed});
    else if (hasValue)
        kind = draw(*s, {Fault::axError, Fault::noValue, Fault::wrongType});
    else
        kind = draw(*s, {Fault::axError, Fault::wrongType});
    if (!kind) return;
    injected(*s, *kind);
    switch (*kind) {
    case Fault::axError:
        code = errorCode(*s, callCodes, timeout);
        value = {};
        break;
    case Fault::noValue: value = {}; break;
    case Fault::wrongType: value = mistyped(*s, value); break;
    case Fault::nonFinite: value = nonFinite(*s, value); break;
    case Fault::destroyed:
        // A fresh id makes the node a new element while it keeps its place and content in the
        // tree, so a reader can find it again by looking it up anew.
        node->id = world().nextNodeId++;
        code = sys::axInvalidUIElement;
        value = {};
        break;
    default: break;
    }
}

// For sets and actions. Here axSuccess means that the call is left undisturbed, not that it has
// worked.
int onCall(const NodeRef& node, double timeout) {
    FaultState* s = running();
    if (!s || !node || !draw(*s, {Fault::axError})) return sys::axSuccess;
    injected(*s, Fault::axError);
    return errorCode(*s, callCodes, timeout);
}

void onTrustQuery() {
    FaultState* s = running();
    if (!s || !draw(*s, {Fault::trustToggles})) return;
    // The draw has been taken by now, but a hit while access is already missing injects nothing
    // and is not counted.
    if (s->trustWithdrawn || !world().trusted) return;
    injected(*s, Fault::trustToggles);
    world().trusted = false;
    s->trustWithdrawn = true;
    std::weak_ptr<FaultState> weak = schedule;
    // Access returns after 0.5 to 5 s; a draw of 0.5 gives 2.75 s. If stopFaults has granted it in
    // the meantime, the cleared flag turns this timer into a no-op.
    after(0.5 + 4.5 * s->random.unit(), [weak] {
        auto st = weak.lock();
        if (!st || !st->trustWithdrawn) return;
        st->trustWithdrawn = false;
        world().trusted = true;
    });
}

int onObserverCreate() {
    FaultState* s = running();
    if (!s || !draw(*s, {Fault::observerFails})) return sys::axSuccess;
    injected(*s, Fault::observerFails);
    return errorCode(*s, observerCodes);
}

int onRegistration() {
    FaultState* s = running();
    if (!s || !draw(*s, {Fault::registrationFails})) return sys::axSuccess;
    injected(*s, Fault::registrationFails);
    return errorCode(*s, registrationCodes);
}

void onWindowList(std::optional<sys::Value>& answer) {
    FaultState* s = running();
    if (!s || !answer) return;
    // Points into `answer`, so it must not be used once `answer` has been reset or assigned; the
    // branches below edit through it or replace the whole answer, not both.
    sys::Array* list = std::get_if<sys::Array>(&answer->v);
    // An empty list, or an answer that is no list, has no description to spoil, so that kind is
    // not offered for it.
    std::optional<Fault> kind = list && !list->empty() ? draw(*s, {Fault::windowListFails, Fault::malformedList,
                                                                   Fault::malformedDescription})
                                                       : draw(*s, {Fault::windowListFails, Fault::malformedList});
    if (!kind) return;
    injected(*s, *kind);
    if (*kind == Fault::windowListFails) {
        answer.reset();
    } else if (*kind == Fault::malformedDescription) {
        sys::Value& item = (*list)[s->random.index(list->size())];
        if (auto d = std::get_if<sys::Dictionary>(&item.v)) malformDescription(*s, *d);
    } else {
        // Variant 2 puts a number among the descriptions, 1 turns the answer into text, and 0 into
        // a dictionary. Variant 2 without any items falls through to the dictionary as well.
        int variant = s->random.below(3);
        if (variant == 2 && list && !list->empty())
            (*list)[s->random.index(list->size())] = sys::Value(7);
        else if (variant == 1)
            answer = sys::Value("window list");
        else
            answer = sys::Value(sys::Dictionary{{"windows", sys::Value(sys::Array{})}});
    }
}

// True reports the disturbance to the model; world().frontmost itself is not changed, so the next
// query can answer normally.
bool onFrontmostQuery() {
    FaultState* s = running();
    if (!s || !draw(*s, {Fault::frontmostVanishes})) return false;
    injected(*s, Fault::frontmostVanishes);
    return true;
}

}  // namespace

// ---------------------------------------------------------------- test API

const char* faultName(Fault kind) {
    switch (kind) {
    case Fault::axError: return "axError";
    case Fault::noValue: return "noValue";
    case Fault::wrongType: return "wrongType";
    case Fault::nonFinite: return "nonFinite";
    case Fault::destroyed: return "destroyed";
    case Fault::relaunch: return "relaunch";
    case Fault::windowListFails: return "windowListFails";
    case Fault::malformedList: return "malformedList";
    case Fault::malformedDescription: return "malformedDescription";
    case Fault::frontmostVanishes: return "frontmostVanishes";
    case Fault::trustToggles: return "trustToggles";
    case Fault::observerFails: return "observerFails";
    case Fault::registrationFails: return "registrationFails";
    }
    return "?";
}

// Relies on the enumerators running from 0 without gaps up to faultKinds - 1. A new kind needs
// faultKinds raised with it, or it is missing here and from a plan's default kinds.
std::vector<Fault> everyFault() {
    std::vector<Fault> all;
    for (int k = 0; k < faultKinds; ++k) all.push_back(static_cast<Fault>(k));
    return all;
}

// Sums the kinds only; the codes belong to faults already counted there and would count them
// twice.
long FaultCounts::total() const {
    long n = 0;
    for (const auto& [kind, count] : kinds) n += count;
    return n;
}

void startFaults(const FaultPlan& plan) {
    // Lets the old schedule finish its relaunch and give access back before its state is dropped;
    // afterwards its timers could no longer do so.
    stopFaults();
    auto s = std::make_shared<FaultState>();
    s->plan = plan;
    s->random.state = plan.seed;
    schedule = std::move(s);
    world().disturb = Disturbances{onRead,         onCall,       onTrustQuery,    onObserverCreate,
                                   onRegistration, onWindowList, onFrontmostQuery};
}

void stopFaults() {
    FaultState* s = schedule.get();
    if (!s || !s->active) return;
    // Switched off and unhooked before the clean-up, because launching the application, building
    // its windows and the plan's callback may make calls of their own that must not be disturbed.
    // A second stop returns at the test above.
    s->active = false;
    world().disturb = {};
    if (s->relaunch) {
        // Without a pid the process has yet to start, so both stages run here; with one, only the
        // windows are due. The timers still pending then find no relaunch and do nothing.
        if (!s->relaunch->pid) relaunchStarts(*s);
        relaunchShowsWindows(*s);
    }
    if (s->trustWithdrawn) {
        s->trustWithdrawn = false;
        world().trusted = true;
    }
}

// A copy, still available after stopFaults; zero counts once the schedule has been forgotten.
FaultCounts faultCounts() { return schedule ? schedule->counts : FaultCounts{}; }

// Unlike stopFaults this completes nothing: hooks find no running schedule, and pending timers
// find their weak pointers expired.
void resetFaults() { schedule.reset(); }

}  // namespace sim
