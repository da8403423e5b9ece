// Finding a window's slide pane and zoom control in its accessibility tree.
// Both walks are depth-first and bounded, since every read is a request to
// PowerPoint. Each element they visit is read once a round, in one request
// for all the walks want of it (role, children, title, description, frame),
// so that the two searches share their reads; they read through the
// sample's budget, so that a slow PowerPoint cannot hold a sample beyond it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/ax.h"
#include "common/names.h"
#include "common/text.h"
#include "deckwatch/deckwatch.h"
#include "deckwatch/state.h"

namespace deckwatch {

// Groups are entered while the depth counter is at most this, so scroll
// areas are recognised down to the seventh level below the window.
constexpr int paneGroupDepth = 5;
// The zoom search looks at levels 1 to 4.
constexpr int zoomDepth = 3;

constexpr const char* searchedAttributes[] = {ppt::attrRole,        ppt::attrChildren, ppt::attrTitle,
                                              ppt::attrDescription, ppt::attrPosition, ppt::attrSize};

// What the walks know of an element, read on its first visit of the round.
// An element whose request fails is taken as one without role or children.
static const SeenElement& seen(const sys::AXElement& element) DECK_REQUIRES(axRole) {
    static const SeenElement unread;
    const std::size_t key = sys::axHash(element);
    if (auto it = seenElements.find(key); it != seenElements.end()) return it->second;
    std::optional<std::vector<sys::AXValue>> v = readAttrs(element, searchedAttributes);
    if (axCutShort) return unread;  // not kept: the next sample reads it
    SeenElement info;
    if (v) {
        info.role = deck::textOf((*v)[0]);
        info.children = deck::elementList((*v)[1]).value_or(std::vector<sys::AXElement>{});
        info.title = std::move((*v)[2]);
        info.description = deck::textOf((*v)[3]);
        info.frame = deck::frameOf((*v)[4], (*v)[5]);
    }
    return seenElements.emplace(key, std::move(info)).first->second;
}

sys::AXValue foundTitle(const sys::AXElement& element) { return seen(element).title; }

struct PaneSearch {
    sys::AXElement found;  // first pane whose layout area is the slide editor
    double bestArea = 0;   // the largest pane seen so far
    sys::AXElement best;
};

// A scroll area met by the walk: a slide pane when it holds a layout area.
static void considerScrollArea(const sys::AXElement& area, const SeenElement& info, PaneSearch& search)
    DECK_REQUIRES(axRole) {
    sys::AXElement layout;
    for (const sys::AXElement& c : info.children)
        if (seen(c).role == ppt::roleLayoutArea) {
            layout = c;
            break;
        }
    if (!layout) return;
    const SeenElement& layoutInfo = seen(layout);
    if (!search.found && deck::textBeginsWith(layoutInfo.description, ppt::slideEditorPrefix)) search.found = area;
    std::optional<deck::Frame> f = info.frame ? info.frame : layoutInfo.frame;
    if (!f) return;
    double size = f->w * f->h;
    bool better = search.best ? size > search.bestArea : size > 0;
    if (!better) return;
    search.bestArea = size;
    search.best = area;
}

static void walkPanes(const std::vector<sys::AXElement>& children, int depth, PaneSearch& search)
    DECK_REQUIRES(axRole) {
    for (const sys::AXElement& c : children) {
        const SeenElement& info = seen(c);
        if (info.role == ppt::roleScrollArea)
            considerScrollArea(c, info, search);  // never entered
        else if ((info.role == ppt::roleSplitGroup || info.role == ppt::roleGroup) && depth <= paneGroupDepth)
            walkPanes(info.children, depth + 1, search);
    }
}

sys::AXElement findPane(const std::vector<sys::AXElement>& windowChildren) {
    PaneSearch search;
    walkPanes(windowChildren, 0, search);
    return search.found ? search.found : search.best;
}

std::optional<std::int64_t> zoomPercent(const std::string& title) {
    if (title.size() < 2 || title.back() != '%') return std::nullopt;
    return deck::parseDecimalInt64(std::string_view(title).substr(0, title.size() - 1));
}

static bool isZoomTitle(const sys::AXValue& title) {
    const std::string* text = title.text();
    return text && zoomPercent(*text);
}

static sys::AXElement walkZoom(const std::vector<sys::AXElement>& children, int depth) DECK_REQUIRES(axRole) {
    for (const sys::AXElement& c : children) {
        const SeenElement& info = seen(c);
        if (info.role == ppt::roleButton && isZoomTitle(info.title)) return c;
        // Tab groups hold the ribbon's look-alike buttons; split groups the
        // document. An element whose role cannot be read may be either, so
        // it is not entered: a failed read must not lead to the ribbon.
        if (depth == zoomDepth || info.role.empty() || info.role == ppt::roleTabGroup ||
            info.role == ppt::roleSplitGroup)
            continue;
        if (sys::AXElement found = walkZoom(info.children, depth + 1)) return found;
    }
    return {};
}

sys::AXElement findZoomButton(const std::vector<sys::AXElement>& windowChildren) { return walkZoom(windowChildren, 0); }

}  // namespace deckwatch
