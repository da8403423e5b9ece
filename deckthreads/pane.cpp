// The Comments pane: opening it, and reading its threads.
#include "common/ax.h"
#include "common/channel.h"
#include "common/names.h"
#include "common/text.h"
#include "deckthreads/deckthreads.h"
#include "platform/runloop.h"

namespace deckthreads {

namespace {

constexpr int paneLooks = 30;
constexpr int emptyPaneLooks = 10;
constexpr double lookPause = 0.1;

// The first direct child whose text attribute passes `test`.
sys::AXElement firstChild(const sys::AXElement& parent, const std::function<bool(const sys::AXElement&)>& test) {
    for (const sys::AXElement& child : deck::children(parent))
        if (test(child)) return child;
    return {};
}

sys::AXElement childWithRole(const sys::AXElement& parent, const char* role) {
    return firstChild(parent, [role](const sys::AXElement& c) { return deck::textEqual(str(c, ppt::attrRole), role); });
}

Thread_ readCard(const sys::AXElement& card) {
    Thread_ record{card, {}, {}};
    sys::AXElement header = firstChild(card, [](const sys::AXElement& c) {
        return deck::textBeginsWith(str(c, ppt::attrDescription), ppt::commentHeaderPrefix);
    });
    if (!header) return record;
    if (sys::AXElement author = childWithRole(header, ppt::roleStaticText))
        record.author = squash(str(author, ppt::attrValue));
    if (sys::AXElement text = childWithRole(header, ppt::roleTextArea))
        record.text = squash(str(text, ppt::attrValue));
    return record;
}

}  // namespace

sys::AXElement pane() {
    std::vector<sys::AXElement> groups = commentsGroups(window);
    return groups.empty() ? sys::AXElement{} : groups.front();
}

bool ensurePane() {
    if (pane()) return true;
    std::vector<sys::AXElement> toggles = commentsToggles(window);
    if (toggles.empty()) return false;
    if (sys::axPerformAction(toggles.front(), ppt::actionPress) != sys::axSuccess) return false;
    for (int look = 0; look < paneLooks; ++look) {
        if (pane()) return true;
        sys::sleepFor(lookPause);
    }
    return false;
}

std::vector<Thread_> threads() {
    sys::AXElement group = pane();
    if (!group) return {};
    std::vector<Thread_> out;
    for (const sys::AXElement& card : threadCards(group)) out.push_back(readCard(card));
    return out;
}

void listCommand() {
    std::vector<Thread_> listing = threads();
    // A pane that has only just opened may not show its threads yet.
    for (int look = 0; look < emptyPaneLooks && listing.empty(); ++look) {
        sys::sleepFor(lookPause);
        listing = threads();
    }
    deck::Json items = deck::Json::array();
    for (std::size_t i = 0; i < listing.size(); ++i)
        items.push_back({{"index", i}, {"author", listing[i].author}, {"text", listing[i].text}});
    finish({{"threads", items}});
}

}  // namespace deckthreads
