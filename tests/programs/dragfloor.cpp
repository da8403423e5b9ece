// The least a program can do for a drag over the seam, for the process
// benchmark to measure the agent against: on each drag event, one read of
// the window server (the descriptions of the frontmost application's
// windows, found at start) and one line written with what it gave. Ends at
// the end of its input, as the programs do.
#include <cstdint>
#include <string>
#include <vector>

#include "common/channel.h"
#include "common/json.h"
#include "platform/input.h"
#include "platform/runloop.h"
#include "platform/windowserver.h"
#include "platform/workspace.h"

namespace {

deck::PendingInput pending;
std::vector<std::uint32_t> windows;

void sampleOnDrag(const sys::Event&) {
    std::optional<sys::Value> described = sys::windowListCreateDescriptionFromArray(windows);
    deck::JsonText out;
    deck::openObject(out);
    deck::writeKey(out, "windows");
    deck::writeUnsigned(out, described && described->array() ? described->array()->size() : 0);
    deck::closeObject(out);
    if (std::optional<std::string> line = deck::finishText(out)) deck::emitText(*line);
}

}  // namespace

int main() {
    deck::prepareStdout();
    deck::startLineReader(pending, [](std::string) {});
    const sys::RunningApp front = sys::frontmostApplication();
    const std::int64_t owner = front ? sys::processIdentifier(front) : 0;
    if (std::optional<sys::Value> listed = sys::windowListCopyWindowInfo(sys::kWindowListOptionOnScreenOnly, 0))
        if (const sys::Array* items = listed->array())
            for (const sys::Value& item : *items) {
                const sys::Dictionary* d = item.dictionary();
                if (!d) continue;
                auto pid = d->find(sys::kWindowOwnerPID), n = d->find(sys::kWindowNumber);
                if (pid != d->end() && n != d->end() && pid->second.integer() && *pid->second.integer() == owner &&
                    n->second.integer())
                    windows.push_back(static_cast<std::uint32_t>(*n->second.integer()));
            }
    deck::emit({{"ready", true}});
    constexpr std::uint64_t drags = (std::uint64_t{1} << sys::eventLeftMouseDragged);
    sys::addGlobalMonitor(drags, sampleOnDrag);
    sys::runEventLoop();
    return 0;
}
