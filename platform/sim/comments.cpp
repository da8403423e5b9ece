// PowerPoint's Comments pane in the simulated desktop (to be written).
#include "platform/sim/comments.h"

namespace sim {

void addComments(const DocWindow&, const CommentsSpec&) {}
CommentsSpec commentsFromJson(const nlohmann::json&) { return {}; }
void setKeyWindow(const DocWindow&, bool) {}
NodeRef commentsPane(const DocWindow&) { return nullptr; }

}  // namespace sim
