// deckwatch's two threads as roles that clang's thread-safety analysis
// follows (common/locks.h): the main thread (window samples, input, the
// pointer, commands, the lines) and the accessibility work (the snapshot
// and the observer), which runs on a thread of its own in agent mode and in
// place otherwise. What only one of them touches is guarded by its role, the
// functions that run there require it, and each task handed over enters it.
#pragma once

#include "common/locks.h"

namespace deckwatch {

extern deck::ThreadRole mainRole;
extern deck::ThreadRole axRole;

}  // namespace deckwatch
