// The accessibility observer on PowerPoint and the workspace watch.
#include "deckwatch/deckwatch.h"

namespace deckwatch {

void syncObserver() {}
void dropObserver() {}
void observerCallback(sys::AXObserverRef*, const sys::AXElement&, const std::string&, void*) {}
void monitorWorkspace() {}
void workspaceChanged() {}

}  // namespace deckwatch
