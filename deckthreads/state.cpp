// The state of deckthreads (listed in state.h), and the one way to
// start it afresh.

#include "deckthreads/state.h"
#include "common/names.h"
#include "deckthreads/deckthreads.h"

#include <limits>

namespace deckthreads {

// Empty until resetState runs.
std::string bundleId;
std::string hostName = defaultHostName;
std::string command;
std::string windowTitle;
sys::AXElement app;
sys::AXElement window;
std::string head;
std::string reply;
std::vector<CommentThread> all;
CommentThread thread;
bool landed = false;
bool withReplies = false;

sys::Time deadline = std::numeric_limits<double>::infinity();
sys::AXElement shown;
// An index into alike(all): when listing entries 1, 4 and 6 match and 4 was chosen, this is 1.
std::size_t place = 0;
sys::AXElement box;
// Without a value the box could not be read, and restoreBox writes nothing; an empty string is
// written back.
std::optional<std::string> draft;
bool typed = false;
bool pressed = false;
const char* step = "start";
std::size_t requests = 0;
// lookForReply compares this before and after its reads to learn whether one timed out.
std::size_t unanswered = 0;
sys::Time started = 0;
std::unordered_map<sys::AXElement, std::map<std::string, std::string>, ElementHash> labels;

void resetState() {
    bundleId = ppt::bundleId;
    hostName = defaultHostName;
    command.clear();
    windowTitle.clear();
    app = {};
    window = {};
    head.clear();
    reply.clear();
    all.clear();
    thread = {};
    landed = false;
    withReplies = false;
    deadline = std::numeric_limits<double>::infinity();
    shown = {};
    place = 0;
    box = {};
    draft.reset();
    typed = false;
    pressed = false;
    step = "start";
    requests = 0;
    unanswered = 0;
    started = 0;
    // meet asks only for labels absent here, so entries kept from an earlier run would pass as
    // current.
    labels.clear();
}

}  // namespace deckthreads
