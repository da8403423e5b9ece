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
#include "platform/runloop.h"

namespace deckthreads {

namespace {

constexpr double typingTime = 2.0;
constexpr double showingTime = 4.0;
constexpr double pollPause = 0.05;     // between looks for the posted reply
constexpr double settledPause = 0.25;  // between looks once it showed

bool textArrived(const sys::AXElement& button) {
    return enabled(button) && deck::textEqual(squash(str(box, ppt::attrValue)), squash(reply));
}

// The places in a listing of the threads with the chosen one's head and author.
std::vector<std::size_t> alike(const std::vector<CommentThread>& listing) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < listing.size(); ++i)
        if (deck::textEqual(listing[i].text, head) && deck::textEqual(listing[i].author, thread.author))
            out.push_back(i);
    return out;
}

// What the box holds, when a read tells it.
std::optional<std::string> boxText() {
    sys::AXValue value = readOrEnd(box, ppt::attrValue);
    const std::string* text = value.text();
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

// A write or press that PowerPoint turned down; one answered with a
// time-out is not, since it may still be carried out.
bool refused(int code) { return code != sys::axSuccess && code != sys::axCannotComplete; }

// Ends a run that typed without posting: the box gets back what it held.
[[noreturn]] void failTyped(Why why) {
    restoreBox();
    fail(why);
}

// The box still holds what was typed: the press did not post it, whatever
// showed in the thread.
bool boxHoldsReply() { return deck::textEqual(squash(str(box, ppt::attrValue)), squash(reply)); }

// What the last look of the watch after the press says: a reply of ours
// only when exactly one more with its text shows than before the press and
// the box gave up the typed text. A reply that showed while the box still
// holds the text is someone else's (the press posted nothing); two or more
// new ones mean that someone else posted the same meanwhile, and the pane
// does not say whose each one is.
std::optional<Why> verdict(const Sighting& seen, std::size_t before) {
    if (!seen.answered) return Why::notResponding;
    if (!seen.told) return Why::unconfirmed;
    if (seen.replies <= before) return Why::notShown;
    if (seen.held) return Why::stillInBox;
    if (seen.replies > before + 1) return Why::sameReplyMeanwhile;
    return std::nullopt;
}

}  // namespace

Sighting lookForReply(std::size_t before) {
    Sighting seen;
    const std::size_t unansweredBefore = unanswered;
    auto gaveUp = [&] { return unanswered != unansweredBefore; };
    // The card itself first: while it stays, it is the thread, and only it
    // is read.
    const CardParts card = readCardParts(thread.element);
    if (gaveUp()) return Sighting{.answered = false};
    bool found = card.shown && card.replies <= before;
    if (card.shown && !found) {
        const CommentThread now = readThread(thread.element);
        found = deck::textEqual(now.text, head) && deck::textEqual(now.author, thread.author);
    }
    seen.replies = card.replies;
    if (!found) {
        // A card that went, or that shows another thread now: the thread is
        // looked for in a fresh listing.
        std::vector<CommentThread> now = threads();
        std::vector<std::size_t> then = alike(all), same = alike(now);
        if (gaveUp()) return Sighting{.answered = false};
        if (same.empty()) return Sighting{};  // the thread went
        if (same.size() != then.size()) return Sighting{.told = false};
        seen.replies = readCardParts(now[same[place]].element).replies;
    }
    if (seen.replies > before) seen.held = boxHoldsReply();
    if (gaveUp()) return Sighting{.answered = false};
    return seen;
}

// Written straight through: this also runs once the run's time is up.
void restoreBox() {
    if (!typed || landed || !draft) return;
    ++requests;
    sys::axSetAttributeValue(box, ppt::attrValue, *draft);
}

void postCommand(std::int64_t index, const std::string& headOperand, const ReplyInput& replyGiven) {
    head = squash(headOperand);
    if (replyGiven.status == ReplyInput::tooLong) fail(Why::replyTooLong);
    if (replyGiven.status == ReplyInput::unfinished) fail(Why::replyUnfinished);
    reply = replyGiven.text;
    if (!deck::isValidUtf8(reply)) fail(Why::replyNotText);
    if (!deck::hasVisibleCharacter(reply)) fail(Why::replyEmpty);
    all = threadsIn(shown);  // the pane as ensurePane has just found it
    if (index < 0 || static_cast<std::uint64_t>(index) >= all.size()) fail(Why::moved);
    if (!deck::textEqual(all[static_cast<std::size_t>(index)].text, head)) fail(Why::moved);
    thread = all[static_cast<std::size_t>(index)];
    const std::vector<std::size_t> same = alike(all);
    place = static_cast<std::size_t>(std::find(same.begin(), same.end(), static_cast<std::size_t>(index)) -
                                     same.begin());

    stepTo("reply-box");
    const CardParts parts = readCardParts(thread.element);
    box = parts.box;
    const sys::AXElement button = parts.button;
    if (!box || !button) fail(Why::noReplyBox);

    // A draft of the person's own is never typed over, appended to or
    // posted: the run ends leaving it as it is. An empty box's text is
    // given back if the reply is not posted; a box that could not be read
    // is left as it is.
    draft = boxText();
    if (draft && deck::hasVisibleCharacter(*draft)) fail(Why::draftKept);
    stepTo("typing");
    // A write answered with a time-out may still be carried out: the wait
    // for the typed text tells. Any other error is a refusal.
    if (refused(writeOrEnd(box, ppt::attrFocused, true))) fail(Why::focusRefused);
    typed = true;
    if (refused(writeOrEnd(box, ppt::attrSelectedText, reply))) failTyped(Why::typingRefused);
    if (!wait(typingTime, [&] { return textArrived(button); })) failTyped(Why::notTaken);

    // An identical answer already in the thread must not confirm this one.
    stepTo("posting");
    const std::size_t before = readCardParts(thread.element).replies;
    // A press that timed out may still be carried out: it is looked for as
    // one that went through, so that the host does not post it twice.
    if (refused(pressOrEnd(button))) failTyped(Why::notPressed);
    pressed = true;
    stepTo("confirming");
    // The whole time is watched, even once a reply showed: it may be
    // someone else's identical one, ahead of ours. Only a second one, which
    // nothing later can explain away, ends the watch early; once one showed,
    // the looks are fewer, since only the end of the time decides.
    const sys::Time until = sys::now() + showingTime;
    Sighting seen;
    for (;;) {
        seen = lookForReply(before);
        if (verdict(seen, before) == Why::sameReplyMeanwhile || sys::now() >= until) break;
        sys::sleepFor(seen.replies > before ? settledPause : pollPause);
    }
    const std::optional<Why> failed = verdict(seen, before);
    landed = !failed;
    if (landed) finish({{"posted", true}});
    restoreBox();
    fail(*failed);
}

}  // namespace deckthreads
