// The process itself.
// Threads: any thread (the line reader calls these too).
#pragma once

#include <cstdint>

namespace sys {

// Ends the process at once with `status`, from any thread, without running
// exit handlers; lines already written stay written.
[[noreturn]] void exitProcess(int status);

// getppid().
std::int32_t parentProcessId();

// Whether the host that started us has gone: our parent is now the system's
// first process (or, where orphans are adopted by a subreaper, no longer the
// parent we had at start).
bool parentHasGone(std::int32_t parentAtStart);

}  // namespace sys
