// The host's interest regions, the input filter and the global input monitors.
#include "deckwatch/deckwatch.h"

namespace deckwatch {

void setInterest(const std::optional<Json>&) {}
bool inputMatters() { return false; }
void monitorInput() {}
void mouseEvent(const sys::Event&) {}
void keyEvent(const sys::Event&) {}

}  // namespace deckwatch
