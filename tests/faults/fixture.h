// Shared by the fault tests: a small seeded generator for desktop stories,
// and what a result is without the keys that name the build. The lines the
// tests see go to the protocol check (decktest::recordLine), which holds
// them against docs/schema/ once every test has run.
#pragma once

#include "common/json.h"
#include "platform/sim/faults/random.h"

namespace faulttest {

using deck::Json;

// Stories draw their events from their own generator, so that changing the
// fault schedule does not change the story.
using Story = sim::Random;

inline Json withoutBuild(Json m) {
    for (const char* key : {"platform", "protocol", "version"}) m.erase(key);
    return m;
}

}  // namespace faulttest
