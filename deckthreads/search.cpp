// Bounded searches of PowerPoint's tree, and waiting for a condition.
#include "common/ax.h"
#include "common/names.h"
#include "common/text.h"
#include "deckthreads/deckthreads.h"
#include "platform/runloop.h"

namespace deckthreads {

namespace {

constexpr double pollPause = 0.05;

struct Walk {
    int depth;
    const Match& match;
    bool first;       // the caller takes only the first result: stop there
    bool skipCards;   // a search of one card does not enter the cards nested in it
};

bool isCard(const sys::AXElement& element) { return describesCard(str(element, ppt::attrDescription)); }

// Pre-order below `element`; true once the walk may stop.
bool walk(const sys::AXElement& element, int level, const Walk& w, std::vector<sys::AXElement>& found) {
    for (const sys::AXElement& child : kids(element)) {
        if (w.skipCards && isCard(child)) continue;
        if (w.match(child)) {
            found.push_back(child);
            if (w.first) return true;
        }
        if (level < w.depth && walk(child, level + 1, w, found)) return true;
    }
    return false;
}

sys::AXElement firstOf(const std::vector<sys::AXElement>& found) { return found.empty() ? sys::AXElement{} : found.front(); }

std::vector<sys::AXElement> inCard(const sys::AXElement& card, const Match& match, bool first) {
    std::vector<sys::AXElement> found;
    walk(card, 0, {searchDepth, match, first, true}, found);
    return found;
}

// Role first; the other attributes are read only when it matched.
bool hasRole(const sys::AXElement& element, const char* role) {
    return deck::textEqual(str(element, ppt::attrRole), role);
}

bool titled(const sys::AXElement& element, const char* role, const char* title) {
    return hasRole(element, role) && deck::textEqual(str(element, ppt::attrTitle), title);
}

}  // namespace

sys::AXValue ask(const sys::AXElement& element, const std::string& attribute, int* code) {
    keepTime();
    sys::AXValue value;
    const int answer = sys::axCopyAttributeValue(element, attribute, value);
    if (code) *code = answer;
    return answer == sys::axSuccess ? value : sys::AXValue();
}

std::vector<sys::AXElement> kids(const sys::AXElement& element) {
    keepTime();
    return deck::children(element);
}

int write(const sys::AXElement& element, const std::string& attribute, const sys::AXValue& value) {
    keepTime();
    return sys::axSetAttributeValue(element, attribute, value);
}

int press(const sys::AXElement& element) {
    keepTime();
    return sys::axPerformAction(element, ppt::actionPress);
}

std::string str(const sys::AXElement& element, const std::string& attribute) {
    return deck::textOf(ask(element, attribute));
}

bool enabled(const sys::AXElement& element) {
    sys::AXValue value = ask(element, ppt::attrEnabled);
    const bool* flag = value.boolean();
    return flag && *flag;
}

std::vector<sys::AXElement> find(const sys::AXElement& root, int depth, const Match& match) {
    std::vector<sys::AXElement> found;
    walk(root, 0, {depth, match, false, false}, found);
    return found;
}

sys::AXElement findFirst(const sys::AXElement& root, int depth, const Match& match) {
    std::vector<sys::AXElement> found;
    walk(root, 0, {depth, match, true, false}, found);
    return firstOf(found);
}

bool wait(double seconds, const std::function<bool()>& condition) {
    sys::Time until = sys::now() + seconds;
    while (sys::now() < until) {
        if (condition()) return true;
        sys::sleepFor(pollPause);
    }
    return condition();
}

bool describesCard(const std::string& description) {
    return deck::textBeginsWith(description, ppt::threadCardPrefix);
}

sys::AXElement commentsGroup(const sys::AXElement& docWindow) {
    return findFirst(docWindow, searchDepth, [](const sys::AXElement& e) {
        return titled(e, ppt::roleGroup, ppt::commentsTitle);
    });
}

sys::AXElement commentsToggle(const sys::AXElement& docWindow) {
    return findFirst(docWindow, toggleDepth, [](const sys::AXElement& e) {
        return titled(e, ppt::roleCheckBox, ppt::commentsTitle);
    });
}

sys::AXElement replyBox(const sys::AXElement& card) {
    return firstOf(inCard(card, [](const sys::AXElement& e) {
        return hasRole(e, ppt::roleTextArea) &&
               deck::textEqual(str(e, ppt::attrDescription), ppt::replyDescription);
    }, true));
}

sys::AXElement postButton(const sys::AXElement& card) {
    return firstOf(inCard(card, [](const sys::AXElement& e) {
        return titled(e, ppt::roleButton, ppt::postTitle);
    }, true));
}

std::vector<sys::AXElement> postedReplies(const sys::AXElement& card) {
    std::string wanted = squash(reply);
    return inCard(card, [&wanted](const sys::AXElement& e) {
        return hasRole(e, ppt::roleTextArea) &&
               !deck::textEqual(str(e, ppt::attrDescription), ppt::replyDescription) &&
               deck::textEqual(squash(str(e, ppt::attrValue)), wanted);
    }, false);
}

}  // namespace deckthreads
