// Recording a running PowerPoint as a scenario file for the simulated
// desktop: what the seam shows of it now, so that trees seen on a real
// desktop can be replayed as test fixtures. Plain C++ over the seam only
// (platform/*.h), so it links against either backend.
#pragma once

#include <cstdint>
#include <string>

namespace probe {

// The scenario text (one JSON object) for the application with this pid:
// its window-server windows (all of them, on screen or not, in the order
// that rebuilds the window list front to back, with their numbers) and each
// of its accessibility windows as an explicit tree, each element with its
// role, subrole, title, description, value and frame, a window's "AXMain"
// and "AXMinimized", a button's "AXEnabled", and a scroll area's scroll bars
// as references, down to `maxDepth` levels below the window. A tree stands
// on the window-server window with the same frame, when there is one. The
// accessibility access, the application's hidden state and whether it is
// frontmost come along. Reads that fail leave their key out.
std::string recordScenario(std::int32_t pid, int maxDepth);

}  // namespace probe
