// PowerPoint's Comments pane in the simulated desktop.
//
// Each document window given a pane has one Pane record; each card with a
// reply box or Post button has one Box record. The tree's handlers own the
// records; the records hold the tree only weakly, so a world that is torn
// down takes its panes with it.
#include "platform/sim/comments.h"

#include <cmath>
#include <memory>
#include <stdexcept>

namespace sim {

namespace {

// Builds a comments pane in the simulated accessibility tree and plays out what happens when its
// controls are used. addComments() records a Pane for a window and hooks up its toggle; a press
// schedules showPane(), which adds a card per thread. The handlers of a card share one Box, whose
// text runs ahead of what the tree shows until a delay passes. The scenario readers at the end
// turn JSON into the CommentsSpec that drives all this and throw on input they do not accept.
struct Pane {
    std::weak_ptr<Node> window;
    std::weak_ptr<Node> content;  // where the pane group goes
    CommentsSpec spec;
    std::weak_ptr<Node> group;    // the pane group while shown
    bool opening = false;         // a toggle press is on its way
    bool takesKeys = true;
    std::weak_ptr<Node> focused;  // the reply box with keyboard focus
};

// Holds its Pane strongly, while the Pane knows nothing of its boxes, so the two form no cycle.
struct Box {
    std::shared_ptr<Pane> pane;
    std::weak_ptr<Node> card, box, button;
    std::string text;       // what the box holds, shown after the typing delay
    // Decides whether the next typing replaces the text or is added to it.
    bool selected = false;  // the whole text is selected; otherwise a caret at its end
};

// Lets a pane be found by its window. A record whose window is gone stays until the next paneOf()
// or addComments() call removes it.
std::vector<std::shared_ptr<Pane>> panes;

// Dropping the expired records first also means that a null window matches nothing, as an expired
// record would otherwise compare equal to it.
std::shared_ptr<Pane> paneOf(const NodeRef& window) {
    std::erase_if(panes, [](const std::shared_ptr<Pane>& p) { return p->window.expired(); });
    for (const auto& p : panes)
        if (p->window.lock() == window) return p;
    return nullptr;
}

// What the box holds becomes visible; Post is enabled while there is text.
void showBox(const Box& b) {
    // A card may lack the box or the button, and either may be gone by the time a delayed call
    // arrives, so each is looked up separately.
    if (NodeRef box = b.box.lock()) set(box, "AXValue", b.text);
    if (NodeRef button = b.button.lock()) set(button, "AXEnabled", !b.text.empty());
}

int focusBox(const std::shared_ptr<Box>& b, const sys::AXValue& value) {
    const bool* on = value.boolean();
    if (!on) return sys::axIllegalArgument;
    NodeRef box = b->box.lock();
    NodeRef previous = b->pane->focused.lock();
    if (*on) {
        // The old box loses its focus before the new one gains it, so the pane's handlers leave at
        // most one box focused.
        if (previous && previous != box) set(previous, "AXFocused", false);
        b->pane->focused = box;
    } else if (previous == box) {
        // Taking focus from a box that does not have it leaves the other box's focus alone.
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
    // Keystrokes that go elsewhere still answer success, so a caller learns that nothing was typed
    // only by reading the box.
    if (!pane.takesKeys || pane.focused.lock() != b->box.lock()) return sys::axSuccess;
    // With "abc" in the box, typing "x" gives "x" if the text was selected and "abcx" if not. The
    // selection is then gone, so further typing appends.
    b->text = b->selected ? *typed : b->text + *typed;
    b->selected = false;
    // The callback shows the text as it is when the delay ends, not as it was when typed. If "a"
    // and "b" are typed in quick succession, the first callback already shows "ab".
    after(pane.spec.typingDelay, [b] { showBox(*b); });
    return sys::axSuccess;
}

// Unlike typing, setting the value needs no focus and shows at once.
int setBoxValue(const std::shared_ptr<Box>& b, const sys::AXValue& value) {
    const std::string* text = value.text();
    if (!text) return sys::axIllegalArgument;
    b->text = *text;
    b->selected = false;
    showBox(*b);
    return sys::axSuccess;
}

// A posted reply goes after the card's earlier replies, before its box.
void addReply(const NodeRef& card, const NodeRef& box, const std::string& text) {
    std::vector<NodeRef> kids = childrenOf(card);
    // Inserting at the box's own index pushes the box back by one. With the children header, reply
    // and box the index is 2, and the new reply lands between the old one and the box.
    int index = -1;
    for (std::size_t i = 0; i < kids.size(); ++i)
        if (kids[i] == box) index = static_cast<int>(i);
    add(card, "AXTextArea", {{"AXValue", text}}, index);
}

// A press that PowerPoint refuses answers -25200; one that "timesOut" is
// carried out but answers -25204, as a press whose answer comes later than
// the messaging time-out.
int pressPost(const std::shared_ptr<Box>& b) {
    const CommentsSpec& spec = b->pane->spec;
    if (spec.postOutcome == "refused") return sys::axFailure;
    NodeRef button = b->button.lock();
    // The state comes from the tree, not from the stored text. Just after typing, the button is
    // still disabled until the typing delay has passed, so a press that comes too early is
    // refused.
    sys::AXValue state = valueOf(button, "AXEnabled");
    if (!state.boolean() || !*state.boolean()) return sys::axFailure;
    NodeRef box = b->box.lock();
    // The outcome "nothing" answers success but keeps the draft and adds no reply.
    if (spec.postOutcome == "nothing" || !box) return sys::axSuccess;
    // Copied before the box is cleared, because the reply appears only after the post delay.
    std::string text = b->text;
    b->text.clear();
    // The box empties and Post is disabled straight away, so a second press fails until there is
    // new text.
    showBox(*b);
    // Holds the nodes weakly: if the card disappears during the delay, the reply is dropped.
    after(spec.postDelay, [card = b->card, box = b->box, text] {
        if (NodeRef c = card.lock()) addReply(c, box.lock(), text);
    });
    return spec.postOutcome == "timesOut" ? sys::axCannotComplete : sys::axSuccess;
}

// The order in which children are added matters: header, earlier replies, box, button, nested
// threads. addReply() relies on the box coming right after the replies.
void addCard(const std::shared_ptr<Pane>& pane, const NodeRef& parent, const ThreadSpec& t) {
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
    // A draft without a reply box is ignored, so that Post does not start out enabled for text
    // nobody can see.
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
    // Shows the draft without a typing delay and gives the button its first AXEnabled value, which
    // pressPost() reads.
    showBox(*b);
    for (const ThreadSpec& n : t.nested) addCard(pane, card, n);
}

void showPane(const std::shared_ptr<Pane>& pane) {
    // Cleared before the early return, so that a later press can schedule the pane again if this
    // attempt shows nothing.
    pane->opening = false;
    NodeRef content = pane->content.lock();
    if (!content) content = pane->window.lock();
    // Stops when the window is gone or when the pane is already shown, so it is not added twice.
    if (!content || pane->group.lock()) return;
    NodeRef group = add(content, "AXGroup", {{"AXTitle", "Comments"}});
    NodeRef list = add(group, "AXGroup");
    for (const ThreadSpec& t : pane->spec.threads) addCard(pane, list, t);
    pane->group = group;
}

int pressToggle(const std::shared_ptr<Pane>& pane, const NodeRef& toggle) {
    // A refused press changes nothing, not even the toggle's value.
    if (pane->spec.pressRefused) return sys::axCannotComplete;
    set(toggle, "AXValue", 1);
    // The toggle turns on even when no pane follows. `opensAfter` is tested for presence, not
    // value: a delay of 0 still opens the pane, while an absent one means that it does not open. A
    // press does not close a pane that is shown.
    if (pane->group.lock() || pane->opening || !pane->spec.opensAfter) return sys::axSuccess;
    pane->opening = true;
    after(*pane->spec.opensAfter, [pane] { showPane(pane); });
    return sys::axSuccess;
}

// ---------------------------------------------------------------- scenario reading

using nlohmann::json;

[[noreturn]] void invalid(const std::string& what) {
    throw std::runtime_error("comments: " + what);
}

// Rejects a misspelt key, which would otherwise silently fall back to a default. It also
// establishes that `j` is an object before the readers below look up keys in it.
void onlyKeys(const json& j, std::initializer_list<const char*> keys, const std::string& where) {
    if (!j.is_object()) invalid(where + " must be an object");
    for (const auto& [key, value] : j.items()) {
        bool known = false;
        for (const char* k : keys) known = known || key == k;
        if (!known) invalid("unknown key \"" + key + "\" in " + where);
    }
}

// Callers pass the field's current value as the fallback, so the defaults stay in the spec structs
// alone.
bool flagAt(const json& j, const char* key, bool fallback) {
    if (!j.contains(key)) return fallback;
    if (!j[key].is_boolean()) invalid(std::string("\"") + key + "\" must be true or false");
    return j[key].get<bool>();
}

double secondsAt(const json& j, const char* key, double fallback) {
    if (!j.contains(key)) return fallback;
    const json& v = j[key];
    // The type is checked first because get<double>() on a non-number would throw the library's
    // own error instead of this message.
    if (!v.is_number() || !std::isfinite(v.get<double>()) || v.get<double>() < 0)
        invalid(std::string("\"") + key + "\" must be a number of seconds, 0 or more");
    return v.get<double>();
}

std::string textAt(const json& j, const char* key) {
    if (!j.contains(key)) return {};
    if (!j[key].is_string()) invalid(std::string("\"") + key + "\" must be a string");
    return j[key].get<std::string>();
}

// Points into `j`, so the result is valid only while `j` lives. Null means that the key is absent.
const json* arrayAt(const json& j, const char* key) {
    if (!j.contains(key)) return nullptr;
    if (!j[key].is_array()) invalid(std::string("\"") + key + "\" must be an array");
    return &j[key];
}

// Calls itself for nested threads, so the same key checks hold at every depth.
ThreadSpec threadFromJson(const json& j) {
    onlyKeys(j, {"author", "text", "header", "replyBox", "postButton", "draft", "draftSelected", "replies", "nested"},
             "a thread");
    ThreadSpec t;
    t.author = textAt(j, "author");
    t.text = textAt(j, "text");
    t.header = flagAt(j, "header", t.header);
    t.replyBox = flagAt(j, "replyBox", t.replyBox);
    t.postButton = flagAt(j, "postButton", t.postButton);
    t.draft = textAt(j, "draft");
    t.draftSelected = flagAt(j, "draftSelected", t.draftSelected);
    if (const json* replies = arrayAt(j, "replies"))
        for (const json& r : *replies) {
            if (!r.is_string()) invalid("each reply must be a string");
            t.replies.push_back({r.get<std::string>()});
        }
    if (const json* nested = arrayAt(j, "nested"))
        for (const json& n : *nested) t.nested.push_back(threadFromJson(n));
    return t;
}

}  // namespace

void addComments(const DocWindow& window, const CommentsSpec& spec) {
    auto pane = std::make_shared<Pane>();
    pane->window = window.window;
    pane->content = window.content;
    pane->spec = spec;
    // Kept apart from the copied spec because setKeyWindow() may change it later.
    pane->takesKeys = spec.takesKeys;
    // The records of windows gone with an earlier world go too, so that they
    // do not pile up across worlds.
    std::erase_if(panes, [&](const std::shared_ptr<Pane>& p) {
        // A window has one record at a time: adding comments to it again replaces the earlier one.
        return p->window.expired() || p->window.lock() == window.window;
    });
    panes.push_back(pane);
    if (NodeRef toggle = window.toggle) {
        // The toggle owns this handler, so a strong reference back to the toggle would keep both
        // alive for good.
        std::weak_ptr<Node> weakToggle = toggle;
        onAction(toggle, "AXPress", [pane, weakToggle] { return pressToggle(pane, weakToggle.lock()); });
    }
    if (spec.open) showPane(pane);
}

CommentsSpec commentsFromJson(const nlohmann::json& j) {
    onlyKeys(j, {"open", "opensAfter", "pressRefused", "takesKeys", "typingDelay", "postDelay", "postOutcome", "threads"},
             "\"comments\"");
    CommentsSpec spec;
    spec.open = flagAt(j, "open", spec.open);
    // Three cases: a missing key keeps the default, null means that a press does not open the
    // pane, and a number is the delay in seconds.
    if (j.contains("opensAfter"))
        spec.opensAfter = j["opensAfter"].is_null() ? std::nullopt
                                                    : std::optional<double>(secondsAt(j, "opensAfter", 0));
    spec.pressRefused = flagAt(j, "pressRefused", spec.pressRefused);
    spec.takesKeys = flagAt(j, "takesKeys", spec.takesKeys);
    spec.typingDelay = secondsAt(j, "typingDelay", spec.typingDelay);
    spec.postDelay = secondsAt(j, "postDelay", spec.postDelay);
    if (j.contains("postOutcome")) {
        spec.postOutcome = textAt(j, "postOutcome");
        if (spec.postOutcome != "posts" && spec.postOutcome != "refused" && spec.postOutcome != "nothing" &&
            spec.postOutcome != "timesOut")
            invalid("\"postOutcome\" must be \"posts\", \"refused\", \"nothing\" or \"timesOut\"");
    }
    if (const json* list = arrayAt(j, "threads"))
        for (const json& t : *list) spec.threads.push_back(threadFromJson(t));
    return spec;
}

// Does nothing for a window that was given no pane.
void setKeyWindow(const DocWindow& window, bool takesKeys) {
    if (std::shared_ptr<Pane> pane = paneOf(window.window)) pane->takesKeys = takesKeys;
}

// Null both when the window has no pane record and when its pane is not shown at the moment.
NodeRef commentsPane(const DocWindow& window) {
    std::shared_ptr<Pane> pane = paneOf(window.window);
    return pane ? pane->group.lock() : nullptr;
}

}  // namespace sim
