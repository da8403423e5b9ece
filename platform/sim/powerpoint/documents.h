// What PowerPoint's model keeps of its document windows, shared with the
// layers that drive it (the scenario's dump, the fault schedule's
// relaunch). Not for the programs' tests: they use sim.h.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "platform/sim/macos/world.h"
#include "platform/sim/powerpoint/powerpoint.h"

namespace sim {

// What the builders keep of a PowerPoint document window, to lay it out
// again when it moves, resizes or zooms. `spec` is the document as it
// stands, but for what changes through its elements (title, main, frame,
// sheet): docNow gives the whole of it.
struct DocState {
    DocWindow parts;
    DocWindowSpec spec;
    NodeRef sheet;
    NodeRef zoomIn, zoomOut;  // the status bar's zoom steps
    // Where each piece sits, from the window's frame and the zoom.
    std::vector<std::pair<NodeRef, std::function<sys::Rect(const sys::Rect&, int)>>> placements;
};

// Every document window built, in the order built; sim::reset empties it.
std::vector<DocState>& documents();
DocState* docState(const NodeRef& window);

// Lays a document window out again from its frame and zoom.
void layoutDoc(DocState& doc);
// The document as it stands now: its spec with what its elements hold.
DocWindowSpec docNow(const DocState& doc);

}  // namespace sim
