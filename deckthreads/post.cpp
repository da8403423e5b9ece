// Posting a reply into one thread, as a user would: type it into the
// thread's reply box, check that it arrived, press Post, watch it show.
#include <algorithm>
#include <cstdint>
#include <optional>

#include "common/json.h"
#include "common/names.h"
#include "common/text.h"
#include "deckthreads/deckthreads.h"
#include "deckthreads/state.h"

namespace deckthreads {

using namespace reasons;

namespace {

constexpr double typingTime = 2.0;
constexpr double showingTime = 4.0;

bool textArrived(const sys::AXElement& button) {
    return enabled(button) && deck::textEqual(squash(str(box, ppt::attrValue)), squash(reply));
}

// The places in a listing of the threads with the chosen one's head and author.
std::vector<std::size_t> alike(const std::vector<Thread_>& listing) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < listing.size(); ++i)
        if (deck::textEqual(listing[i].text, head) && deck::textEqual(listing[i].author, thread.author))
            out.push_back(i);
    return out;
}

// What the box holds, when a read tells it.
std::optional<std::string> boxText() {
    sys::AXValue value = ask(box, ppt::attrValue);
    const std::string* text = value.text();
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

// A write or press that PowerPoint turned down; one answered with a
// time-out is not, since it may still be carried out.
bool refused(int code) { return code != sys::axSuccess && code != sys::axCannotComplete; }

// Ends a run that typed without posting: the box gets back what it held.
[[noreturn]] void failTyped(const Reason& reason) {
    restoreBox();
    fail(reason);
}

// The box still holds what was typed: the press did not post it, whatever
// showed in the thread.
bool boxHoldsReply() { return deck::textEqual(squash(str(box, ppt::attrValue)), squash(reply)); }

}  // namespace

Look lookForReply(std::size_t before) {
    const Look look = lookForNewReply(before);
    return look == Look::arrived && boxHoldsReply() ? Look::held : look;
}

Look lookForNewReply(std::size_t before) {
    // The card itself first: while it stays, it is the thread, and only it
    // is read. It is checked to still show the thread only once the reply
    // count rises.
    const CardParts card = readCardParts(thread.element);
    if (card.shown && card.replies <= before) return Look::missing;
    if (card.shown) {
        const Thread_ now = readThread(thread.element);
        if (deck::textEqual(now.text, head) && deck::textEqual(now.author, thread.author)) return Look::arrived;
    }
    // A card that went, or that shows another thread now: the thread is
    // looked for in a fresh listing.
    std::vector<Thread_> now = threads();
    std::vector<std::size_t> then = alike(all), found = alike(now);
    if (found.empty()) return Look::missing;
    if (found.size() != then.size()) return Look::ambiguous;
    return readCardParts(now[found[place]].element).replies > before ? Look::arrived : Look::missing;
}

// Written straight through: this also runs once the run's time is up.
void restoreBox() {
    if (!typed || landed || !draft) return;
    ++requests;
    sys::axSetAttributeValue(box, ppt::attrValue, *draft);
}

void postCommand(std::int64_t index, const std::string& headOperand, const std::string& replyOperand) {
    head = squash(headOperand);
    reply = replyOperand;
    if (!deck::isValidUtf8(reply)) fail(replyNotText);
    if (!deck::hasVisibleCharacter(reply)) fail(emptyReply);
    all = threadsIn(shown);  // the pane as ensurePane has just found it
    if (index < 0 || static_cast<std::uint64_t>(index) >= all.size()) fail(moved);
    if (!deck::textEqual(all[static_cast<std::size_t>(index)].text, head)) fail(moved);
    thread = all[static_cast<std::size_t>(index)];
    const std::vector<std::size_t> same = alike(all);
    place = static_cast<std::size_t>(std::find(same.begin(), same.end(), static_cast<std::size_t>(index)) -
                                     same.begin());

    stepTo("reply-box");
    const CardParts parts = readCardParts(thread.element);
    box = parts.box;
    const sys::AXElement button = parts.button;
    if (!box || !button) fail(noReplyBox);

    // A draft of the person's own is never typed over, appended to or
    // posted: the run ends leaving it as it is. An empty box's text is
    // given back if the reply is not posted; a box that could not be read
    // is left as it is.
    draft = boxText();
    if (draft && deck::hasVisibleCharacter(*draft)) fail(draftKept);
    stepTo("typing");
    // A write answered with a time-out may still be carried out: the wait
    // for the typed text tells. Any other error is a refusal.
    if (refused(write(box, ppt::attrFocused, true))) fail(focusRefused);
    typed = true;
    if (refused(write(box, ppt::attrSelectedText, reply))) failTyped(typingRefused);
    if (!wait(typingTime, [&] { return textArrived(button); })) failTyped(notTaken);

    // An identical answer already in the thread must not confirm this one.
    stepTo("posting");
    const std::size_t before = readCardParts(thread.element).replies;
    // A press that timed out may still be carried out: it is looked for as
    // one that went through, so that the host does not post it twice.
    if (refused(press(button))) failTyped(notPressed);
    pressed = true;
    stepTo("confirming");
    Look look = Look::missing;
    landed = wait(showingTime, [&] { return (look = lookForReply(before)) == Look::arrived; });
    if (landed) finish({{"posted", true}});
    restoreBox();
    unseen(look == Look::ambiguous ? unconfirmed : look == Look::held ? stillInBox : notShown);
}

}  // namespace deckthreads
