// PowerPoint's Comments pane in the simulated desktop.
//
// Each document window given a pane has one Pane record; each card with a
// reply box or Post button has one Box record. The tree's handlers own the
// records; the records hold the tree only weakly, so a world that is torn
// down takes its panes with it.
#include "platform/sim/powerpoint/comments.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "platform/sim/macos/world.h"

namespace sim {

namespace {

// A reply on its way to its card, which the thread search found at
// `thread` (where it is looked for once the card has gone with its pane).
struct Pending {
    std::uint64_t id = 0;
    std::weak_ptr<Node> card;
    std::size_t thread = 0;
    std::string text;
    sys::Time due = 0;
};

struct Pane {
    std::weak_ptr<Node> window;
    std::weak_ptr<Node> content;  // where the pane group goes
    CommentsSpec spec;
    std::weak_ptr<Node> group;  // the pane group while shown
    bool opening = false;       // a toggle press is on its way
    bool takesKeys = true;
    std::weak_ptr<Node> focused;  // the reply box with keyboard focus
    std::vector<Pending> posting;
    std::uint64_t postings = 0;  // replies sent on their way so far
    std::size_t threads = 0;     // in the spec, nested ones included
};

struct Box {
    std::shared_ptr<Pane> pane;
    std::weak_ptr<Node> card, box, button;
    std::string text;       // what the box holds, shown after the typing delay
    bool selected = false;  // the whole text is selected; otherwise a caret at its end
};

std::vector<std::shared_ptr<Pane>> panes;

std::shared_ptr<Pane> paneOf(const NodeRef& window) {
    std::erase_if(panes, [](const std::shared_ptr<Pane>& p) { return p->window.expired(); });
    for (const auto& p : panes)
        if (p->window.lock() == window) return p;
    return nullptr;
}

// What the box holds becomes visible; Post is enabled while there is text.
void showBox(const Box& b) {
    if (NodeRef box = b.box.lock()) set(box, "AXValue", b.text);
    if (NodeRef button = b.button.lock()) set(button, "AXEnabled", !b.text.empty());
}

int focusBox(const std::shared_ptr<Box>& b, const sys::AXValue& value) {
    const bool* on = value.boolean();
    if (!on) return sys::axIllegalArgument;
    if (b->pane->spec.focusRefused) return sys::axFailure;
    NodeRef box = b->box.lock();
    NodeRef previous = b->pane->focused.lock();
    if (*on) {
        if (previous && previous != box) set(previous, "AXFocused", false);
        b->pane->focused = box;
    } else if (previous == box) {
        b->pane->focused.reset();
    }
    set(box, "AXFocused", *on);
    return sys::axSuccess;
}

// Typing: keystrokes reach the box only while it has focus and its window
// takes keyboard input; otherwise they go elsewhere, as on the real desktop.
int typeIntoBox(const std::shared_ptr<Box>& b, const sys::AXValue& value) {
    const std::string* typed = value.text();
    if (!typed) return sys::axIllegalArgument;
    const Pane& pane = *b->pane;
    if (pane.spec.typingRefused) return sys::axFailure;
    if (!pane.takesKeys || pane.focused.lock() != b->box.lock()) return sys::axSuccess;
    b->text = b->selected ? *typed : b->text + *typed;
    b->selected = false;
    after(pane.spec.typingDelay, [b] { showBox(*b); });
    return sys::axSuccess;
}

int setBoxValue(const std::shared_ptr<Box>& b, const sys::AXValue& value) {
    const std::string* text = value.text();
    if (!text) return sys::axIllegalArgument;
    b->text = *text;
    b->selected = false;
    showBox(*b);
    return sys::axSuccess;
}

// The card's thread as the tree shows it now.
ThreadSpec shownThread(const NodeRef& card) {
    auto starts = [](const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; };
    ThreadSpec t;
    t.header = t.replyBox = t.postButton = false;
    for (const NodeRef& c : childrenOf(card)) {
        std::string role = textOf(c, "AXRole"), description = textOf(c, "AXDescription");
        if (role == "AXGroup" && starts(description, "Comment thread from")) {
            t.nested.push_back(shownThread(c));
        } else if (!t.header && starts(description, "Comment from")) {
            t.header = true;
            bool author = false, text = false;
            for (const NodeRef& h : childrenOf(c)) {
                std::string r = textOf(h, "AXRole");
                if (!author && r == "AXStaticText") t.author = textOf(h, "AXValue"), author = true;
                if (!text && r == "AXTextArea") t.text = textOf(h, "AXValue"), text = true;
            }
        } else if (role == "AXTextArea" && description == "Reply") {
            t.replyBox = true;
            t.draft = textOf(c, "AXValue");
        } else if (role == "AXTextArea") {
            t.replies.push_back({textOf(c, "AXValue")});
        } else if (role == "AXButton" && textOf(c, "AXTitle") == "Post comment") {
            t.postButton = true;
        }
    }
    return t;
}

// The cards below a shown pane group, in the order of the thread search:
// depth first, a card before the cards nested in it.
void collectCards(const NodeRef& node, std::vector<NodeRef>& cards) {
    for (const NodeRef& c : childrenOf(node)) {
        sys::AXValue d = valueOf(c, "AXDescription");
        if (d.text() && d.text()->rfind("Comment thread from", 0) == 0) cards.push_back(c);
        collectCards(c, cards);
    }
}

void collectSpecs(std::vector<ThreadSpec>& threads, std::vector<ThreadSpec*>& out) {
    for (ThreadSpec& t : threads) {
        out.push_back(&t);
        collectSpecs(t.nested, out);
    }
}

// Replies and drafts as the shown pane holds them go back into the pane's
// description (its CommentsSpec), so that the pane shows them again when it
// opens next.
void keepShownState(Pane& pane) {
    NodeRef group = pane.group.lock();
    if (!group) return;
    std::vector<NodeRef> cards;
    collectCards(group, cards);
    std::vector<ThreadSpec*> specs;
    collectSpecs(pane.spec.threads, specs);
    for (std::size_t i = 0; i < cards.size() && i < specs.size(); ++i) {
        ThreadSpec shown = shownThread(cards[i]);
        specs[i]->replies = shown.replies;
        if (specs[i]->replyBox) specs[i]->draft = shown.draft;
        specs[i]->draftSelected = false;
    }
}

// The card at `index` in the order of the thread search, and a card's index.
NodeRef cardAt(const Pane& pane, std::size_t index) {
    NodeRef group = pane.group.lock();
    if (!group) return nullptr;
    std::vector<NodeRef> cards;
    collectCards(group, cards);
    return index < cards.size() ? cards[index] : nullptr;
}

std::optional<std::size_t> cardIndex(const Pane& pane, const NodeRef& card) {
    NodeRef group = pane.group.lock();
    if (!group || !card) return std::nullopt;
    std::vector<NodeRef> cards;
    collectCards(group, cards);
    for (std::size_t i = 0; i < cards.size(); ++i)
        if (cards[i] == card) return i;
    return std::nullopt;
}

NodeRef replyBoxOf(const NodeRef& card) {
    for (const NodeRef& c : childrenOf(card)) {
        if (textOf(c, "AXRole") == "AXTextArea" && textOf(c, "AXDescription") == "Reply") return c;
    }
    return nullptr;
}

// A posted reply goes after the card's earlier replies, before its box.
NodeRef addReply(const NodeRef& card, const NodeRef& box, const std::string& text) {
    std::vector<NodeRef> kids = childrenOf(card);
    int index = -1;
    for (std::size_t i = 0; i < kids.size(); ++i)
        if (kids[i] == box) index = static_cast<int>(i);
    return add(card, "AXTextArea", {{"AXValue", text}}, index);
}

// A reply on its way arrives in its card, wherever the card has moved; a
// card gone with its pane has the reply kept for it, so that the pane shows
// it when it opens again.
void land(Pane& pane, std::uint64_t id) {
    auto it = std::find_if(pane.posting.begin(), pane.posting.end(), [id](const Pending& p) { return p.id == id; });
    if (it == pane.posting.end()) return;
    const Pending reply = *it;
    pane.posting.erase(it);
    if (NodeRef card = reply.card.lock(); card && !card->destroyed) {
        addReply(card, replyBoxOf(card), reply.text);
        return;
    }
    keepShownState(pane);
    std::vector<ThreadSpec*> specs;
    collectSpecs(pane.spec.threads, specs);
    if (reply.thread < specs.size()) specs[reply.thread]->replies.push_back({reply.text});
    if (NodeRef card = cardAt(pane, reply.thread)) addReply(card, replyBoxOf(card), reply.text);
}

void landLater(const std::shared_ptr<Pane>& pane, const NodeRef& card, std::size_t thread, const std::string& text,
               double delay) {
    const std::uint64_t id = ++pane->postings;
    pane->posting.push_back({id, card, thread, text, now() + delay});
    std::weak_ptr<Pane> weak = pane;
    after(delay, [weak, id] {
        if (std::shared_ptr<Pane> p = weak.lock()) land(*p, id);
    });
}

// Sends the replies on their way that a thread (and those nested in it)
// was given, `index` being its place in the order of the thread search;
// gives the place after them.
std::size_t sendPostings(const std::shared_ptr<Pane>& pane, ThreadSpec& thread, std::size_t index) {
    for (const PostingSpec& p : thread.posting) landLater(pane, nullptr, index, p.text, p.after);
    thread.posting.clear();
    ++index;
    for (ThreadSpec& n : thread.nested) index = sendPostings(pane, n, index);
    return index;
}

// A press that PowerPoint refuses answers -25200; one that "timesOut" is
// carried out but answers -25204, as a press whose answer comes later than
// the messaging time-out.
int pressPost(const std::shared_ptr<Box>& b) {
    const CommentsSpec& spec = b->pane->spec;
    if (spec.postOutcome == "refused") return sys::axFailure;
    NodeRef button = b->button.lock();
    sys::AXValue state = valueOf(button, "AXEnabled");
    if (!state.boolean() || !*state.boolean()) return sys::axFailure;
    NodeRef box = b->box.lock();
    if (spec.postOutcome == "nothing" || !box) return sys::axSuccess;
    std::string text = b->text;
    b->text.clear();
    showBox(*b);
    NodeRef card = b->card.lock();
    if (auto thread = cardIndex(*b->pane, card)) landLater(b->pane, card, *thread, text, spec.postDelay);
    return spec.postOutcome == "timesOut" ? sys::axCannotComplete : sys::axSuccess;
}

NodeRef addCard(const std::shared_ptr<Pane>& pane, const NodeRef& parent, const ThreadSpec& t) {
    NodeRef card = add(parent, "AXGroup", {{"AXDescription", "Comment thread from " + t.author}});
    if (t.header) {
        NodeRef header = add(card, "AXGroup", {{"AXDescription", "Comment from " + t.author}});
        add(header, "AXStaticText", {{"AXValue", t.author}});
        add(header, "AXTextArea", {{"AXValue", t.text}});
    }
    for (const ReplySpec& r : t.replies) add(card, "AXTextArea", {{"AXValue", r.text}});

    auto b = std::make_shared<Box>();
    b->pane = pane;
    b->card = card;
    b->text = t.replyBox ? t.draft : std::string();
    b->selected = t.draftSelected;
    if (t.replyBox) {
        NodeRef box = add(card, "AXTextArea", {{"AXDescription", "Reply"}, {"AXFocused", false}});
        b->box = box;
        onSet(box, "AXFocused", [b](const sys::AXValue& v) { return focusBox(b, v); });
        onSet(box, "AXSelectedText", [b](const sys::AXValue& v) { return typeIntoBox(b, v); });
        onSet(box, "AXValue", [b](const sys::AXValue& v) { return setBoxValue(b, v); });
    }
    if (t.postButton) {
        NodeRef button = add(card, "AXButton", {{"AXTitle", "Post comment"}});
        b->button = button;
        onAction(button, "AXPress", [b] { return pressPost(b); });
    }
    showBox(*b);
    for (const ThreadSpec& n : t.nested) addCard(pane, card, n);
    return card;
}

void showPane(const std::shared_ptr<Pane>& pane) {
    pane->opening = false;
    NodeRef content = pane->content.lock();
    if (!content) content = pane->window.lock();
    if (!content || pane->group.lock()) return;
    NodeRef group = add(content, "AXGroup", {{"AXTitle", "Comments"}});
    NodeRef list = add(group, "AXGroup");
    for (const ThreadSpec& t : pane->spec.threads) addCard(pane, list, t);
    pane->group = group;
    postFrom(group, "AXCreated");
}

// The toggle is on; the pane shows after its delay (a pane shown or on its
// way changes nothing).
void openPane(const std::shared_ptr<Pane>& pane, const NodeRef& toggle) {
    if (toggle) set(toggle, "AXValue", 1);
    if (pane->group.lock() || pane->opening || !pane->spec.opensAfter) return;
    pane->opening = true;
    after(*pane->spec.opensAfter, [pane] { showPane(pane); });
}

int pressToggle(const std::shared_ptr<Pane>& pane, const NodeRef& toggle) {
    if (pane->spec.pressRefused) return sys::axCannotComplete;
    openPane(pane, toggle);
    return sys::axSuccess;
}

}  // namespace

void addComments(const DocWindow& window, const CommentsSpec& spec) {
    auto pane = std::make_shared<Pane>();
    pane->window = window.window;
    pane->content = window.content;
    pane->spec = spec;
    pane->takesKeys = spec.takesKeys;
    // The records of windows gone with an earlier world go too, so that they
    // do not pile up across worlds.
    std::erase_if(panes, [&](const std::shared_ptr<Pane>& p) {
        return p->window.expired() || p->window.lock() == window.window;
    });
    panes.push_back(pane);
    if (NodeRef toggle = window.toggle) {
        std::weak_ptr<Node> weakToggle = toggle;
        onAction(toggle, "AXPress", [pane, weakToggle] { return pressToggle(pane, weakToggle.lock()); });
    }
    for (ThreadSpec& t : pane->spec.threads) pane->threads = sendPostings(pane, t, pane->threads);
    if (spec.open) showPane(pane);
}

void setKeyWindow(const DocWindow& window, bool takesKeys) {
    if (std::shared_ptr<Pane> pane = paneOf(window.window)) pane->takesKeys = takesKeys;
}

NodeRef commentsPane(const DocWindow& window) {
    std::shared_ptr<Pane> pane = paneOf(window.window);
    return pane ? pane->group.lock() : nullptr;
}

namespace {

// The description of the thread at `index`, in the same order, with the
// shown pane's replies and drafts kept in it first; null without a pane or
// such a thread.
ThreadSpec* threadAt(const DocWindow& window, std::size_t index, std::shared_ptr<Pane>& pane) {
    pane = paneOf(window.window);
    if (!pane) return nullptr;
    keepShownState(*pane);
    std::vector<ThreadSpec*> specs;
    collectSpecs(pane->spec.threads, specs);
    return index < specs.size() ? specs[index] : nullptr;
}

}  // namespace

bool addThread(const DocWindow& window, const ThreadSpec& thread) {
    std::shared_ptr<Pane> pane = paneOf(window.window);
    if (!pane) return false;
    // Last in the spec as in a shown pane, so that the two keep one order
    // (the shown replies and drafts are read back when they are wanted): a
    // new thread costs its own card only, however many there are.
    pane->spec.threads.push_back(thread);
    pane->threads = sendPostings(pane, pane->spec.threads.back(), pane->threads);
    if (NodeRef group = pane->group.lock(); group && !group->children.empty())
        postFrom(addCard(pane, group->children.front(), thread), "AXCreated");
    return true;
}

bool addThreadReply(const DocWindow& window, std::size_t index, const std::string& text) {
    std::shared_ptr<Pane> pane;
    ThreadSpec* spec = threadAt(window, index, pane);
    if (!spec) return false;
    spec->replies.push_back({text});
    if (NodeRef card = cardAt(*pane, index)) postFrom(addReply(card, replyBoxOf(card), text), "AXCreated");
    return true;
}

bool setDraft(const DocWindow& window, std::size_t index, const std::string& text) {
    std::shared_ptr<Pane> pane;
    ThreadSpec* spec = threadAt(window, index, pane);
    if (!spec || !spec->replyBox) return false;
    spec->draft = text;
    spec->draftSelected = false;
    if (NodeRef card = cardAt(*pane, index))
        if (NodeRef box = replyBoxOf(card)) {
            auto handler = box->setHandlers.find("AXValue");
            if (handler != box->setHandlers.end()) handler->second(sys::AXValue(text));
            postFrom(box, "AXValueChanged");
        }
    return true;
}

void openComments(const DocWindow& window) {
    if (std::shared_ptr<Pane> pane = paneOf(window.window)) openPane(pane, window.toggle);
}

void closeComments(const DocWindow& window) {
    std::shared_ptr<Pane> pane = paneOf(window.window);
    if (!pane) return;
    NodeRef group = pane->group.lock();
    if (!group) return;
    keepShownState(*pane);
    destroy(group);
    pane->group.reset();
    pane->focused.reset();
    if (window.toggle) set(window.toggle, "AXValue", 0);
    postFrom(group, "AXUIElementDestroyed");
}

std::optional<CommentsSpec> commentsNow(const DocWindow& window) {
    std::shared_ptr<Pane> pane = paneOf(window.window);
    if (!pane) return std::nullopt;
    Pane copy = *pane;
    keepShownState(copy);
    copy.spec.open = static_cast<bool>(pane->group.lock());
    copy.spec.takesKeys = pane->takesKeys;
    std::vector<ThreadSpec*> specs;
    collectSpecs(copy.spec.threads, specs);
    for (const Pending& p : pane->posting)
        if (p.thread < specs.size()) specs[p.thread]->posting.push_back({p.text, std::max(0.0, p.due - now())});
    return copy.spec;
}

std::vector<ThreadSpec> threadsShown(const NodeRef& paneGroup) {
    std::vector<ThreadSpec> out;
    // The top-level cards: those not inside another card.
    std::function<void(const NodeRef&)> walk = [&](const NodeRef& node) {
        for (const NodeRef& c : childrenOf(node)) {
            sys::AXValue d = valueOf(c, "AXDescription");
            if (d.text() && d.text()->rfind("Comment thread from", 0) == 0)
                out.push_back(shownThread(c));
            else
                walk(c);
        }
    };
    walk(paneGroup);
    return out;
}

}  // namespace sim
