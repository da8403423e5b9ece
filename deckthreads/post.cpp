// Posting a reply into one thread, as a user would: type it into the
// thread's reply box, check that it arrived, press Post, watch it show.
#include "common/names.h"
#include "common/text.h"
#include "deckthreads/deckthreads.h"

namespace deckthreads {

namespace {

constexpr double typingTime = 2.0;
constexpr double showingTime = 4.0;

const char* const moved = "the thread moved: the pane no longer shows it at that place";
const char* const noReplyBox = "the thread has no reply box";
const char* const notTaken =
    "PowerPoint did not take the reply text: its window is not the one taking keyboard input";
const char* const notPressed = "the Post button would not press";
const char* const notShown = "the reply did not show in the thread after posting";

bool textArrived(const sys::AXElement& box, const sys::AXElement& button) {
    return enabled(button) && deck::textEqual(squash(str(box, ppt::attrValue)), squash(reply));
}

}  // namespace

bool replyShown(std::size_t before) {
    for (const Thread_& t : threads()) {
        if (!deck::textEqual(t.text, head) || !deck::textEqual(t.author, thread.author)) continue;
        return postedReplies(t.element).size() > before;
    }
    return false;
}

void postCommand(std::int64_t index, const std::string& headOperand, const std::string& replyOperand) {
    head = squash(headOperand);
    reply = replyOperand;
    all = threads();
    if (index < 0 || static_cast<std::uint64_t>(index) >= all.size()) fail(moved);
    if (!deck::textEqual(all[index].text, head)) fail(moved);
    thread = all[index];

    std::vector<sys::AXElement> boxes = replyBoxes(thread.element);
    if (boxes.empty()) fail(noReplyBox);
    std::vector<sys::AXElement> buttons = postButtons(thread.element);
    if (buttons.empty()) fail(noReplyBox);
    const sys::AXElement box = boxes.front();
    const sys::AXElement button = buttons.front();

    // Whatever the person had drafted in the box is given back if our text
    // does not arrive.
    const std::string draft = str(box, ppt::attrValue);
    sys::axSetAttributeValue(box, ppt::attrFocused, true);
    sys::axSetAttributeValue(box, ppt::attrSelectedText, reply);
    if (!wait(typingTime, [&] { return textArrived(box, button); })) {
        sys::axSetAttributeValue(box, ppt::attrValue, draft);
        fail(notTaken);
    }

    // An identical answer already in the thread must not confirm this one.
    const std::size_t before = postedReplies(thread.element).size();
    if (sys::axPerformAction(button, ppt::actionPress) != sys::axSuccess) fail(notPressed);
    landed = wait(showingTime, [before] { return replyShown(before); });
    if (landed) finish({{"posted", true}});
    finish({{"posted", false}, {"reason", notShown}});
}

}  // namespace deckthreads
