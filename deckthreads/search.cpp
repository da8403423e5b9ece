// Bounded searches of PowerPoint's tree, and waiting for a condition.
#include <optional>
#include <span>
#include <vector>

#include "common/ax.h"
#include "common/names.h"
#include "common/text.h"
#include "deckthreads/deckthreads.h"
#include "deckthreads/state.h"
#include "platform/runloop.h"

namespace deckthreads {

namespace {

constexpr double pollPause = 0.05;

struct Walk {
    int depth;
    const Match& match;
    bool skipCards;     // a search of one card does not enter the cards nested in it
    bool intoControls;  // whether the children of controls are read (see isControl)
};

bool isCard(const sys::AXElement& element) { return describesCard(label(element, ppt::attrDescription)); }

}  // namespace

bool isControl(const sys::AXElement& element) {
    static const char* const controls[] = {"AXButton",   "AXCheckBox",  "AXRadioButton", "AXStaticText",
                                           "AXTextArea", "AXTextField", "AXSlider",      "AXScrollBar",
                                           "AXSplitter", "AXImage",     "AXPopUpButton", "AXMenuButton"};
    const std::string role = label(element, ppt::attrRole);
    for (const char* control : controls)
        if (role == control) return true;
    return false;
}

namespace {

// An element's children: those its first look brought, else read now.
std::vector<sys::AXElement> childrenFrom(const std::optional<FirstLook>& first, const sys::AXElement& element) {
    return first && first->children ? *first->children : childrenOrEnd(element);
}

// Pre-order below the element whose children these are. An element met for
// the first time gives its children with its labels.
void walk(const std::vector<sys::AXElement>& children, int level, const Walk& w, std::vector<sys::AXElement>& found) {
    for (const sys::AXElement& child : children) {
        const std::optional<FirstLook> first = meet(child, level < w.depth, false);
        if (w.skipCards && isCard(child)) continue;
        if (w.match(child)) found.push_back(child);
        if (level < w.depth && (w.intoControls || !isControl(child)))
            walk(childrenFrom(first, child), level + 1, w, found);
    }
}

// Role first; the other attributes are read only when it matched.
bool hasRole(const sys::AXElement& element, const char* role) {
    return deck::textEqual(label(element, ppt::attrRole), role);
}

bool titled(const sys::AXElement& element, const char* role, const char* title) {
    return hasRole(element, role) && deck::textEqual(label(element, ppt::attrTitle), title);
}

// The search for the Comments pane and its toggle, both at once.
struct CommentsWalk {
    Comments found;
    bool deferTabs;  // tab groups are set aside for later, with their level
    std::vector<std::pair<sys::AXElement, int>> tabGroups;
};

// True once the pane is found: the walk stops there. An element met for the
// first time gives its children with its labels.
bool seekComments(const std::vector<sys::AXElement>& children, int level, CommentsWalk& w) {
    for (const sys::AXElement& child : children) {
        const std::optional<FirstLook> first = meet(child, level < searchDepth, false);
        if (w.deferTabs && hasRole(child, ppt::roleTabGroup)) {
            w.tabGroups.emplace_back(child, level);
            continue;
        }
        if (titled(child, ppt::roleGroup, ppt::commentsTitle)) {
            w.found.pane = child;
            return true;
        }
        if (!w.found.toggle && level <= toggleDepth && titled(child, ppt::roleCheckBox, ppt::commentsTitle))
            w.found.toggle = child;
        if (level < searchDepth && !isControl(child) && seekComments(childrenFrom(first, child), level + 1, w))
            return true;
    }
    return false;
}

// Whether the platform answered the read, so that its answer stands for the
// rest of the run: a value, or none to give.
bool answered(int code) {
    return code == sys::axSuccess || code == sys::axNoValue || code == sys::axAttributeUnsupported;
}

}  // namespace

namespace {

// One request as the run makes it: in the run's time, counted, and its
// answer looked at for refused access and for PowerPoint not answering.
template <typename Call>
int request(Call&& call) {
    keepTime();
    ++requests;
    const int answer = call();
    keepAccess(answer);
    if (answer == sys::axCannotComplete) ++unanswered;
    return answer;
}

}  // namespace

sys::AXValue readOrEnd(const sys::AXElement& element, const std::string& attribute, int* code) {
    sys::AXValue value;
    const int answer = request([&] { return sys::axCopyAttributeValue(element, attribute, value); });
    if (code) *code = answer;
    return answer == sys::axSuccess ? value : sys::AXValue();
}

std::vector<sys::AXElement> childrenOrEnd(const sys::AXElement& element) {
    return deck::elementList(readOrEnd(element, ppt::attrChildren)).value_or(std::vector<sys::AXElement>());
}

int writeOrEnd(const sys::AXElement& element, const std::string& attribute, const sys::AXValue& value) {
    return request([&] { return sys::axSetAttributeValue(element, attribute, value); });
}

int pressOrEnd(const sys::AXElement& element) {
    return request([&] { return sys::axPerformAction(element, ppt::actionPress); });
}

std::string str(const sys::AXElement& element, const std::string& attribute) {
    return deck::textOf(readOrEnd(element, attribute));
}

bool enabled(const sys::AXElement& element) {
    sys::AXValue value = readOrEnd(element, ppt::attrEnabled);
    const bool* flag = value.boolean();
    return flag && *flag;
}

std::vector<sys::AXElement> find(const sys::AXElement& root, int depth, const Match& match) {
    std::vector<sys::AXElement> found;
    walk(childrenOrEnd(root), 0, {depth, match, false, true}, found);
    return found;
}

bool wait(double seconds, const std::function<bool()>& condition) {
    sys::Time until = sys::now() + seconds;
    while (sys::now() < until) {
        if (condition()) return true;
        sys::sleepFor(pollPause);
    }
    return condition();
}

bool describesCard(const std::string& description) { return deck::textBeginsWith(description, ppt::threadCardPrefix); }

int readManyOrEnd(const sys::AXElement& element, std::span<const char* const> attributes,
                  std::vector<sys::AXAttributeResult>& results) {
    results.clear();
    const int answer = request([&] { return sys::axCopyMultipleAttributeValues(element, attributes, results); });
    if (answer != sys::axSuccess || results.size() != attributes.size()) results.clear();
    return answer;
}

std::optional<FirstLook> meet(const sys::AXElement& element, bool withChildren, bool withValue) {
    static constexpr const char* names[] = {ppt::attrRole, ppt::attrTitle, ppt::attrDescription};
    auto& known = labels[element];
    std::vector<const char*> asked;
    for (const char* name : names)
        if (!known.count(name)) asked.push_back(name);
    if (asked.empty()) return std::nullopt;
    const std::size_t labelCount = asked.size();
    if (withChildren) asked.push_back(ppt::attrChildren);
    if (withValue) asked.push_back(ppt::attrValue);
    std::vector<sys::AXAttributeResult> results;
    if (readManyOrEnd(element, asked, results) != sys::axSuccess) return std::nullopt;
    for (std::size_t i = 0; i < labelCount; ++i)
        if (answered(results[i].code)) known.emplace(asked[i], deck::textOf(results[i].value));
    FirstLook first;
    std::size_t next = labelCount;
    if (withChildren) {
        const sys::AXAttributeResult& children = results[next++];
        first.children = deck::elementList(children.code == sys::axSuccess ? children.value : sys::AXValue())
                             .value_or(std::vector<sys::AXElement>());
    }
    if (withValue)
        first.value = deck::textOf(results[next].code == sys::axSuccess ? results[next].value : sys::AXValue());
    return first;
}

std::string label(const sys::AXElement& element, const std::string& attribute) {
    auto& known = labels[element];
    if (auto it = known.find(attribute); it != known.end()) return it->second;
    meet(element, false, false);
    auto it = labels[element].find(attribute);
    return it == labels[element].end() ? std::string() : it->second;
}

Comments findComments(const sys::AXElement& docWindow, bool tabGroupsToo) {
    CommentsWalk w{{}, true, {}};
    if (seekComments(childrenOrEnd(docWindow), 0, w) || w.found.toggle || !tabGroupsToo) return w.found;
    w.deferTabs = false;
    for (const auto& [group, level] : w.tabGroups)
        if (level < searchDepth && seekComments(childrenOrEnd(group), level + 1, w)) break;
    return w.found;
}

CardParts readCardParts(const sys::AXElement& card) {
    CardParts parts;
    const std::string wanted = squash(reply);
    const Match look = [&](const sys::AXElement& e) {
        parts.shown = true;
        // An element met for the first time gives its value with its labels
        // (the walk has just met it for its children).
        const std::optional<FirstLook> first = meet(e, false, true);
        if (hasRole(e, ppt::roleTextArea)) {
            if (deck::textEqual(label(e, ppt::attrDescription), ppt::replyDescription)) {
                if (!parts.box) parts.box = e;
            } else if (deck::textEqual(squash(first ? *first->value : str(e, ppt::attrValue)), wanted)) {
                ++parts.replies;
            }
        } else if (!parts.button && titled(e, ppt::roleButton, ppt::postTitle)) {
            parts.button = e;
        }
        return false;
    };
    std::vector<sys::AXElement> none;
    walk(childrenOrEnd(card), 0, {searchDepth, look, true, false}, none);
    return parts;
}

}  // namespace deckthreads
