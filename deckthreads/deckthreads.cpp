// The module-level state of deckthreads.
#include "deckthreads/deckthreads.h"

namespace deckthreads {

std::string bundleId;
std::string command;
std::string windowTitle;
sys::AXElement app;
sys::AXElement window;
std::string head;
std::string reply;
std::vector<Thread_> all;
Thread_ thread;
bool landed = false;

void freshState() {
    bundleId.clear();
    command.clear();
    windowTitle.clear();
    app = {};
    window = {};
    head.clear();
    reply.clear();
    all.clear();
    thread = {};
    landed = false;
}

}  // namespace deckthreads
