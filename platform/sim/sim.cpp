// A fresh world for an in-process test: every part of the simulated desktop
// started afresh, the layers above the model of macOS first.
#include "platform/sim/sim.h"

#include "platform/sim/macos/internal.h"
#include "platform/sim/macos/world.h"

namespace sim {

void reset() {
    resetFaults();
    resetWorlds();
    resetPowerPoint();
    internal::resetLoop();
    resetWorld();
}

}  // namespace sim
