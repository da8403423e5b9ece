// The Comments pane: opening it, and reading its threads.
#include <optional>
#include <string>
#include <vector>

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
// run. An element met for the first time gives its children and its value
// in the request that asks for its labels; the listing keeps them.
struct Seen {
    sys::AXElement element;
    bool met = false;
    std::optional<std::vector<sys::AXElement>> childElements;
    std::optional<std::string> value;
    std::vector<Seen> children;
    bool expanded = false;
};

Seen seenOf(const sys::AXElement& element) {
    Seen seen;
    seen.element = element;
    return seen;
}

void meetOnce(Seen& seen) {
    if (seen.met) return;
    seen.met = true;
    if (std::optional<FirstLook> first = meet(seen.element, true, true)) {
        seen.childElements = std::move(first->children);
        seen.value = std::move(first->value);
    }
}

std::string descriptionOf(Seen& seen) {
    meetOnce(seen);
    return label(seen.element, ppt::attrDescription);
}

std::string roleOf(Seen& seen) {
    meetOnce(seen);
    return label(seen.element, ppt::attrRole);
}

std::string valueOf(Seen& seen) {
    meetOnce(seen);
    if (!seen.value) seen.value = str(seen.element, ppt::attrValue);
    return *seen.value;
}

// Filled once: pointers to the children stay good for the whole listing.
std::vector<Seen>& childrenOf(Seen& seen) {
    if (!seen.expanded) {
        meetOnce(seen);
        const std::vector<sys::AXElement> elements = seen.childElements ? *seen.childElements
                                                                        : childrenOrEnd(seen.element);
        for (const sys::AXElement& child : elements) seen.children.push_back(seenOf(child));
        seen.expanded = true;
    }
    return seen.children;
}

// The thread card search, pre-order down to the depth limit; no card is
// inside a control, whose children are not read.
void collectCards(Seen& node, int level, std::vector<Seen*>& cards) {
    for (Seen& child : childrenOf(node)) {
        if (describesCard(descriptionOf(child))) cards.push_back(&child);
        if (level < searchDepth && !isControl(child.element)) collectCards(child, level + 1, cards);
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
                record.replies.push_back(squash(valueOf(child)));
    Seen* header = firstChild(card,
                              [](Seen& c) { return deck::textBeginsWith(descriptionOf(c), ppt::commentHeaderPrefix); });
    if (!header) return record;
    if (Seen* author = childWithRole(*header, ppt::roleStaticText)) record.author = squash(valueOf(*author));
    if (Seen* text = childWithRole(*header, ppt::roleTextArea)) record.text = squash(valueOf(*text));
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
    Seen seen = seenOf(card);
    return readCard(seen);
}

std::vector<CommentThread> threadsIn(const sys::AXElement& group) {
    if (!group) return {};
    Seen root = seenOf(group);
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
