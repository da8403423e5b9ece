// Bounded searches of PowerPoint's tree, and waiting for a condition.
#include "common/ax.h"
#include "common/names.h"
#include "common/text.h"
#include "deckthreads/deckthreads.h"
#include "platform/runloop.h"

namespace deckthreads {

namespace {

constexpr double pollPause = 0.05;

void walk(const sys::AXElement& element, int level, int depth, const Match& match,
          std::vector<sys::AXElement>& found) {
    for (const sys::AXElement& child : deck::children(element)) {
        if (match(child)) found.push_back(child);
        if (level < depth) walk(child, level + 1, depth, match, found);
    }
}

// Role first; the other attributes are read only when it matched.
bool hasRole(const sys::AXElement& element, const char* role) {
    return deck::textEqual(str(element, ppt::attrRole), role);
}

bool titled(const sys::AXElement& element, const char* role, const char* title) {
    return hasRole(element, role) && deck::textEqual(str(element, ppt::attrTitle), title);
}

}  // namespace

std::string str(const sys::AXElement& element, const std::string& attribute) {
    sys::AXValue value = deck::attr(element, attribute);
    const std::string* text = value.text();
    return text ? *text : std::string();
}

bool enabled(const sys::AXElement& element) {
    sys::AXValue value = deck::attr(element, ppt::attrEnabled);
    const bool* flag = value.boolean();
    return flag && *flag;
}

std::vector<sys::AXElement> find(const sys::AXElement& root, int depth, const Match& match) {
    std::vector<sys::AXElement> found;
    walk(root, 0, depth, match, found);
    return found;
}

bool wait(double seconds, const std::function<bool()>& condition) {
    sys::Time deadline = sys::now() + seconds;
    while (sys::now() < deadline) {
        if (condition()) return true;
        sys::sleepFor(pollPause);
    }
    return condition();
}

std::vector<sys::AXElement> commentsGroups(const sys::AXElement& docWindow) {
    return find(docWindow, searchDepth, [](const sys::AXElement& e) {
        return titled(e, ppt::roleGroup, ppt::commentsTitle);
    });
}

std::vector<sys::AXElement> commentsToggles(const sys::AXElement& docWindow) {
    return find(docWindow, toggleDepth, [](const sys::AXElement& e) {
        return titled(e, ppt::roleCheckBox, ppt::commentsTitle);
    });
}

std::vector<sys::AXElement> threadCards(const sys::AXElement& group) {
    return find(group, searchDepth, [](const sys::AXElement& e) {
        return deck::textBeginsWith(str(e, ppt::attrDescription), ppt::threadCardPrefix);
    });
}

std::vector<sys::AXElement> replyBoxes(const sys::AXElement& card) {
    return find(card, searchDepth, [](const sys::AXElement& e) {
        return hasRole(e, ppt::roleTextArea) &&
               deck::textEqual(str(e, ppt::attrDescription), ppt::replyDescription);
    });
}

std::vector<sys::AXElement> postButtons(const sys::AXElement& card) {
    return find(card, searchDepth, [](const sys::AXElement& e) {
        return titled(e, ppt::roleButton, ppt::postTitle);
    });
}

std::vector<sys::AXElement> postedReplies(const sys::AXElement& card) {
    std::string wanted = squash(reply);
    return find(card, searchDepth, [&wanted](const sys::AXElement& e) {
        return hasRole(e, ppt::roleTextArea) &&
               !deck::textEqual(str(e, ppt::attrDescription), ppt::replyDescription) &&
               deck::textEqual(squash(str(e, ppt::attrValue)), wanted);
    });
}

}  // namespace deckthreads
