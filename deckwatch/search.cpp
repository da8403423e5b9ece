// Finding a window's slide pane and zoom control in its accessibility tree.
// Both walks are depth-first and bounded, since every read is a request to
// PowerPoint; they read through the sample's budgeted readers, so that a
// slow PowerPoint cannot hold a sample beyond its time budget.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/ax.h"
#include "common/names.h"
#include "common/text.h"
#include "deckwatch/deckwatch.h"

namespace deckwatch {

// Groups are entered while the depth counter is at most this, so scroll
// areas are recognised down to the seventh level below the window.
constexpr int paneGroupDepth = 5;
// The zoom search looks at levels 1 to 4.
constexpr int zoomDepth = 3;

struct PaneSearch {
    sys::AXElement found;  // first pane whose layout area is the slide editor
    double bestArea = 0;   // the largest pane seen so far
    sys::AXElement best;
};

static sys::AXElement firstChildWithRole(const sys::AXElement& element, const char* wanted) {
    for (const sys::AXElement& c : readChildren(element))
        if (readRole(c) == wanted) return c;
    return {};
}

// A scroll area met by the walk: a slide pane when it holds a layout area.
static void considerScrollArea(const sys::AXElement& area, PaneSearch& search) {
    sys::AXElement layout = firstChildWithRole(area, ppt::roleLayoutArea);
    if (!layout) return;
    if (!search.found &&
        deck::textBeginsWith(deck::textOf(readAttr(layout, ppt::attrDescription)), ppt::slideEditorPrefix))
        search.found = area;
    std::optional<deck::Frame> f = readFrame(area);
    if (!f) f = readFrame(layout);
    if (!f) return;
    double size = f->w * f->h;
    bool better = search.best ? size > search.bestArea : size > 0;
    if (!better) return;
    search.bestArea = size;
    search.best = area;
}

static void walkPanes(const sys::AXElement& element, int depth, PaneSearch& search) {
    for (const sys::AXElement& c : readChildren(element)) {
        std::string r = readRole(c);
        if (r == ppt::roleScrollArea)
            considerScrollArea(c, search);  // never entered
        else if ((r == ppt::roleSplitGroup || r == ppt::roleGroup) && depth <= paneGroupDepth)
            walkPanes(c, depth + 1, search);
    }
}

sys::AXElement findPane(const sys::AXElement& window) {
    PaneSearch search;
    walkPanes(window, 0, search);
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

static sys::AXElement walkZoom(const sys::AXElement& element, int depth) {
    for (const sys::AXElement& c : readChildren(element)) {
        std::string r = readRole(c);
        if (r == ppt::roleButton && isZoomTitle(readAttr(c, ppt::attrTitle))) return c;
        // Tab groups hold the ribbon's look-alike buttons; split groups the
        // document. An element whose role cannot be read may be either, so
        // it is not entered: a failed read must not lead to the ribbon.
        if (depth == zoomDepth || r.empty() || r == ppt::roleTabGroup || r == ppt::roleSplitGroup) continue;
        if (sys::AXElement found = walkZoom(c, depth + 1)) return found;
    }
    return {};
}

sys::AXElement findZoomButton(const sys::AXElement& window) { return walkZoom(window, 0); }

}  // namespace deckwatch
