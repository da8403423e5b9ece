// The fault schedule of the simulated desktop: seeded random faults in the
// seam's calls, the way a busy, quitting or half-broken desktop answers.
// It disturbs the model of macOS through its hooks (macos/world.h) and
// brings PowerPoint's documents back after a relaunch.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "platform/sim/powerpoint/powerpoint.h"

namespace sim {

// A seeded random schedule of platform faults. While it runs, the calls the
// programs make are disturbed now and then, each time drawn from one
// deterministic generator, so that a seed replays the same faults for the
// same sequence of calls.
enum class Fault {
    axError,               // an accessibility read, set or action answers an error code
    noValue,               // a read succeeds without a value
    wrongType,             // a read gives a value of another type
    nonFinite,             // a position or size holds NaN or an infinity
    destroyed,             // the element was destroyed between two reads (and built
                           // anew: older handles to it answer -25202 from then on)
    relaunch,              // the application quits during a read and starts again
    windowListFails,       // a window-server call gives no list
    malformedList,         // a window-server call gives something not a list of maps
    malformedDescription,  // one window description has a key missing or mistyped
    frontmostVanishes,     // the frontmost application has gone when asked for
    trustToggles,          // access is withdrawn, and granted again a little later
    observerFails,         // creating an observer fails
    registrationFails,     // registering one notification fails
};
inline constexpr int faultKinds = 13;
const char* faultName(Fault kind);
std::vector<Fault> everyFault();

struct FaultPlan {
    std::uint64_t seed = 1;
    // Chance that one call is disturbed, for every kind but relaunch: each
    // accessibility read, set and action, window-server call, frontmost
    // query, trust query, observer creation and registration. A disturbed
    // call gets one of the enabled kinds that fit it, drawn evenly.
    double rate = 0.02;
    // Chance per accessibility read that the application quits there. It is
    // running again 0 to 2 s later, and its document windows are back (as
    // they were when it quit) up to 1 s after that.
    double relaunchRate = 0.0001;
    std::vector<Fault> kinds = everyFault();
    // Called when a relaunched application has its document windows back,
    // for what the builders do not restore (a Comments pane).
    std::function<void(std::int32_t pid, const std::vector<DocWindow>& windows)> relaunched;
};

struct FaultCounts {
    std::map<Fault, long> kinds;  // faults injected, per kind
    std::map<int, long> codes;    // error codes answered by axError, observerFails, registrationFails
    long total() const;
};

// Starts the schedule (replacing one that runs) with zeroed counts.
void startFaults(const FaultPlan& plan);

// Stops it completely: no call is disturbed any more, a relaunch under way
// completes at once and withdrawn access is granted again, so the world is
// in a true state that the programs can see.
void stopFaults();

FaultCounts faultCounts();

// Forgets the schedule and its counts (sim::reset).
void resetFaults();

}  // namespace sim
