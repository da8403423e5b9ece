// The Comments pane: opening it, and reading its threads.
#include "common/ax.h"
#include "common/channel.h"
#include "common/json.h"
#include "common/names.h"
#include "common/text.h"
#include "deckthreads/deckthreads.h"
#include "deckthreads/state.h"
#include "platform/runloop.h"

namespace deckthreads {

namespace {

constexpr int paneLooks = 30;
constexpr int emptyPaneLooks = 10;
constexpr double lookPause = 0.1;

// One element as a listing reads it: the thread card search and the reading
// of the cards look at the same children lists, and labels are asked once a
// run.
struct Seen {
    sys::AXElement element;
    bool expanded = false;
    std::vector<Seen> children;
};

std::string descriptionOf(const Seen& seen) { return label(seen.element, ppt::attrDescription); }

std::string roleOf(const Seen& seen) { return label(seen.element, ppt::attrRole); }

// Filled once: pointers to the children stay good for the whole listing.
std::vector<Seen>& childrenOf(Seen& seen) {
    if (!seen.expanded) {
        for (const sys::AXElement& child : childrenOrEnd(seen.element)) seen.children.push_back({child, false, {}});
        seen.expanded = true;
    }
    return seen.children;
}

// The thread card search, pre-order down to the depth limit.
void collectCards(Seen& node, int level, std::vector<Seen*>& cards) {
    for (Seen& child : childrenOf(node)) {
        if (describesCard(descriptionOf(child))) cards.push_back(&child);
        if (level < searchDepth) collectCards(child, level + 1, cards);
    }
}

Seen* firstChild(Seen& parent, const std::function<bool(Seen&)>& test) {
    for (Seen& child : childrenOf(parent))
        if (test(child)) return &child;
    return nullptr;
}

Seen* childWithRole(Seen& parent, const char* role) {
    return firstChild(parent, [role](Seen& c) { return deck::textEqual(roleOf(c), role); });
}

CommentThread readCard(Seen& card) {
    CommentThread record{card.element, {}, {}, {}};
    // The replies are the card's own text areas other than its reply box.
    if (withReplies)
        for (Seen& child : childrenOf(card))
            if (deck::textEqual(roleOf(child), ppt::roleTextArea) &&
                !deck::textEqual(descriptionOf(child), ppt::replyDescription))
                record.replies.push_back(squash(str(child.element, ppt::attrValue)));
    Seen* header = firstChild(card,
                              [](Seen& c) { return deck::textBeginsWith(descriptionOf(c), ppt::commentHeaderPrefix); });
    if (!header) return record;
    if (Seen* author = childWithRole(*header, ppt::roleStaticText))
        record.author = squash(str(author->element, ppt::attrValue));
    if (Seen* text = childWithRole(*header, ppt::roleTextArea))
        record.text = squash(str(text->element, ppt::attrValue));
    return record;
}

}  // namespace

sys::AXElement pane() { return findComments(window).pane; }

bool ensurePane() {
    const Comments found = findComments(window);
    shown = found.pane;
    if (shown) return true;
    const sys::AXElement toggle = found.toggle;
    if (!toggle) return false;
    if (pressOrEnd(toggle) != sys::axSuccess) return false;
    for (int look = 0; look < paneLooks; ++look) {
        shown = pane();
        if (shown) return true;
        sys::sleepFor(lookPause);
    }
    return false;
}

std::vector<CommentThread> threads() { return threadsIn(pane()); }

CommentThread readThread(const sys::AXElement& card) {
    Seen seen{card, false, {}};
    return readCard(seen);
}

std::vector<CommentThread> threadsIn(const sys::AXElement& group) {
    if (!group) return {};
    Seen root{group, false, {}};
    std::vector<Seen*> cards;
    collectCards(root, 0, cards);
    std::vector<CommentThread> out;
    for (Seen* card : cards) out.push_back(readCard(*card));
    return out;
}

void listCommand() {
    // The pane as ensurePane has just found it: the window is not searched again.
    std::vector<CommentThread> listing = threadsIn(shown);
    // A pane that has only just opened may not show its threads yet.
    for (int look = 0; look < emptyPaneLooks && listing.empty(); ++look) {
        sys::sleepFor(lookPause);
        listing = threads();
    }
    deck::Json items = deck::Json::array();
    for (std::size_t i = 0; i < listing.size(); ++i) {
        deck::Json item = {{"index", i}, {"author", listing[i].author}, {"text", listing[i].text}};
        if (withReplies) item["replies"] = listing[i].replies;
        items.push_back(std::move(item));
    }
    finish({{"threads", items}});
}

}  // namespace deckthreads
