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

// Whether the host that started us has gone: our parent is no longer the
// one we had at start (an orphan is adopted by the system's first process or
// a subreaper). A host that is itself the first process is not taken for
// dead.
bool parentHasGone(std::int32_t parentAtStart);

}  // namespace sys
