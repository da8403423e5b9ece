// The model's globals and the lookups its areas share.
#include "platform/sim/macos/world.h"

#include <sstream>

#include "platform/sim/macos/internal.h"

namespace sim {

namespace {
World theWorld;
}

World& world() { return theWorld; }

void resetWorld() { theWorld = World{}; }

sys::RunningApp appOf(std::int32_t pid) {
    // The newest process with that pid wins; pids are not reused here, but a
    // scenario may give one explicitly.
    auto it = theWorld.appByPid.find(pid);
    return it == theWorld.appByPid.end() ? nullptr : it->second;
}

bool isRunning(std::int32_t pid) {
    auto app = appOf(pid);
    return app && !app->terminated;
}

bool isAlive(const NodeRef& node) { return node && !node->destroyed && isRunning(node->pid); }

ServerWindow* serverWindow(std::uint32_t number) {
    for (auto& w : theWorld.windows)
        if (w.number == number) return &w;
    return nullptr;
}

std::string formatNumber(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

void setTrusted(bool trusted) {
    theWorld.trusted = trusted;
    theWorld.staleTrustQuery.reset();
}

void setAccess(bool granted) {
    if (!theWorld.staleTrustQuery) theWorld.staleTrustQuery = theWorld.trusted;
    theWorld.trusted = granted;
}

}  // namespace sim
