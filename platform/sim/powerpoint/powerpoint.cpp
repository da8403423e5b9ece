// PowerPoint in the simulated desktop: document windows as its accessibility
// tree shows them, laid out from the window's frame, and the world changes
// that PowerPoint makes with the notifications it posts.
#include <algorithm>
#include <cmath>

#include "common/names.h"
#include "platform/sim/macos/internal.h"
#include "platform/sim/macos/world.h"
#include "platform/sim/powerpoint/comments.h"
#include "platform/sim/powerpoint/documents.h"

namespace sim {

namespace {

// Builds PowerPoint's document windows and keeps one state for each, here, in the order built. The
// builders add elements and record for each a rule that turns the window's frame and the zoom into
// its place; layoutDoc runs those rules, so it has to follow whatever adds elements. Later changes
// find the state by its window element through docState, update the spec or the elements, lay out
// again where places move, and post notifications. A DocState pointer points into this vector, so
// don't hold one across adding or closing a window.
std::vector<DocState> docs;

using Place = std::function<sys::Rect(const sys::Rect&, int)>;

// The title bar, ribbon and status bar take 172 points of the height between them. The ribbon's
// share is set aside even when the window is built without one, so the editor sits at the same
// place either way.
constexpr double titleBar = 28, ribbonHeight = 120, statusHeight = 24, thumbsWidth = 180, barWidth = 15;

const char* const ribbonTabs[] = {"Home",       "Insert",     "Draw",   "Design", "Transitions",
                                  "Animations", "Slide Show", "Review", "View"};
// Titles for the ordinary ribbon buttons; buildRibbonPanel goes round this list again when it
// needs more than it holds.
const char* const ribbonItems[] = {"Paste",   "Cut",          "Copy", "Format Painter", "New Slide", "Layout",
                                   "Reset",   "Section",      "Bold", "Italic",         "Underline", "Shapes",
                                   "Arrange", "Quick Styles", "Find", "Replace"};

// Negative sizes become zero, so a window too small for its pieces gives empty ones: at a height
// of 100 the split area would be 100 - 172 = -72 high and comes out 0. The origin is not limited.
sys::Rect rect(double x, double y, double w, double h) { return {{x, y}, {std::max(w, 0.0), std::max(h, 0.0)}}; }

// The split group between the ribbon and the status bar.
sys::Rect splitArea(const sys::Rect& f) {
    // The default frame, 1280 x 800 at (100, 80), gives y = 80 + 28 + 120 = 228 and height 800 -
    // 172 = 628.
    return rect(f.origin.x, f.origin.y + titleBar + ribbonHeight, f.size.width,
                f.size.height - titleBar - ribbonHeight - statusHeight);
}

// What is right of the thumbnails and the splitter, which is one point wide: in the default frame
// x = 100 + 180 + 1 = 281 and width 1280 - 181 = 1099.
sys::Rect contentArea(const sys::Rect& f) {
    auto s = splitArea(f);
    return rect(s.origin.x + thumbsWidth + 1, s.origin.y, s.size.width - thumbsWidth - 1, s.size.height);
}

// The slide at 100% is 960 x 540 points, centred in the pane's visible part.
sys::Rect canvasArea(const sys::Rect& f, int zoom) {
    auto p = contentArea(f);
    double w = 9.6 * zoom, h = 5.4 * zoom;
    // The scroll bars' strips are left out of the visible part. In the default frame that leaves
    // 1084 x 613, so at 100% the slide sits at x = 281 + (1084 - 960) / 2 = 343 and y = 228 + 36.5
    // = 264.5. A slide larger than this gets a negative offset and sticks out equally on both
    // sides.
    double vw = p.size.width - barWidth, vh = p.size.height - barWidth;
    return rect(p.origin.x + (vw - w) / 2, p.origin.y + (vh - h) / 2, w, h);
}

sys::Rect statusArea(const sys::Rect& f) {
    return rect(f.origin.x, f.origin.y + f.size.height - statusHeight, f.size.width, statusHeight);
}

// A piece at a fixed offset from the status bar's right end.
Place fromStatusRight(double offset, double width) {
    // The offset runs from the bar's right end to the piece's left edge, so it has to be at least
    // the width for the piece to stay inside. With the bar ending at x = 1380, offset 72 and width
    // 20 cover 1308 to 1328.
    return [offset, width](const sys::Rect& f, int) {
        auto s = statusArea(f);
        return rect(s.origin.x + s.size.width - offset, s.origin.y, width, statusHeight);
    };
}

// Reads the frame of any element, not just a window: layoutDoc uses it for the canvas and contains
// for buttons. A missing or mistyped attribute leaves that part of the rectangle at its default.
sys::Rect windowFrame(const NodeRef& window) {
    sys::Rect f;
    auto pos = window->attributes.find("AXPosition");
    auto size = window->attributes.find("AXSize");
    if (pos != window->attributes.end() && pos->second.point()) f.origin = *pos->second.point();
    if (size != window->attributes.end() && size->second.size()) f.size = *size->second.size();
    return f;
}

// Adds an element and records its rule without running it: the element gets its frame at the next
// layoutDoc. Rules take only the window's frame and the zoom, never another element's frame, so
// their order doesn't matter.
NodeRef placed(DocState& doc, const NodeRef& parent, const std::string& role,
               std::vector<std::pair<std::string, sys::AXValue>> attributes, Place place) {
    auto node = add(parent, role, std::move(attributes));
    doc.placements.emplace_back(node, std::move(place));
    return node;
}

void buildWindowButtons(DocState& doc, const NodeRef& window) {
    const char* subroles[] = {"AXCloseButton", "AXMinimizeButton", "AXFullScreenButton"};
    // The index is captured by value because the rule runs long after the loop; the buttons start
    // 8, 28 and 48 points from the window's left edge.
    for (int i = 0; i < 3; ++i)
        placed(doc, window, ppt::roleButton, {{"AXSubrole", subroles[i]}},
               [i](const sys::Rect& f, int) { return rect(f.origin.x + 8 + 20 * i, f.origin.y + 6, 14, 16); });
}

// Declared ahead because buildRibbon fills the panel with it; rebuildRibbon calls it again on the
// same panel once that is emptied.
void buildRibbonPanel(DocState& doc, const NodeRef& panel);

void buildRibbon(DocState& doc, const NodeRef& window) {
    auto ribbon = placed(
        doc, window, ppt::roleTabGroup, {{ppt::attrDescription, "Ribbon"}},
        [](const sys::Rect& f, int) { return rect(f.origin.x, f.origin.y + titleBar, f.size.width, ribbonHeight); });
    int i = 0;
    for (auto tab : ribbonTabs) {
        // The first tab alone has value 1, which matches the panel titled "Home" below.
        placed(doc, ribbon, "AXRadioButton", {{ppt::attrTitle, tab}, {ppt::attrValue, i == 0 ? 1 : 0}},
               [i](const sys::Rect& f, int) { return rect(f.origin.x + 8 + 90 * i, f.origin.y + titleBar, 86, 24); });
        ++i;
    }
    // rebuildRibbon finds this panel by its role, so it has to stay the ribbon's only direct child
    // that is a group.
    auto panel = placed(doc, ribbon, ppt::roleGroup, {{ppt::attrTitle, "Home"}}, [](const sys::Rect& f, int) {
        return rect(f.origin.x, f.origin.y + titleBar + 24, f.size.width, ribbonHeight - 24);
    });
    buildRibbonPanel(doc, panel);
    doc.parts.ribbon = ribbon;
}

// The controls of the ribbon's panel.
void buildRibbonPanel(DocState& doc, const NodeRef& panel) {
    // A percentage in the ribbon that is not the window's zoom.
    placed(doc, panel, ppt::roleButton, {{ppt::attrTitle, "150%"}},
           [](const sys::Rect& f, int) { return rect(f.origin.x + 8, f.origin.y + titleBar + 32, 48, 48); });
    constexpr int names = sizeof ribbonItems / sizeof *ribbonItems;
    for (int k = 0; k < doc.spec.ribbonButtons; ++k) {
        std::string title = ribbonItems[k % names];
        // Keeps titles distinct once the 16 names are used up: k = 16 gives "Paste 2", k = 32
        // gives "Paste 3".
        if (k >= names) title += " " + std::to_string(k / names + 1);
        // Two rows of 24: k = 30 falls in column 6 of the second row, 372 points from the window's
        // left edge. From k = 48 on the places repeat, so those buttons differ from earlier ones
        // by title, not by frame.
        placed(doc, panel, ppt::roleButton, {{ppt::attrTitle, title}}, [k](const sys::Rect& f, int) {
            return rect(f.origin.x + 60 + 52 * (k % 24), f.origin.y + titleBar + 32 + 26 * (k / 24 % 2), 48, 24);
        });
    }
}

void buildEditor(DocState& doc, const NodeRef& window) {
    auto split = placed(doc, window, ppt::roleSplitGroup, {}, [](const sys::Rect& f, int) { return splitArea(f); });
    auto thumbs = placed(doc, split, ppt::roleGroup, {{ppt::attrDescription, "Slide thumbnails"}},
                         [](const sys::Rect& f, int) {
                             auto s = splitArea(f);
                             return rect(s.origin.x, s.origin.y, thumbsWidth, s.size.height);
                         });
    // The thumbnails scroll, but hold no layout area: not a slide pane.
    auto thumbsArea = placed(doc, thumbs, ppt::roleScrollArea, {}, [](const sys::Rect& f, int) {
        auto s = splitArea(f);
        return rect(s.origin.x, s.origin.y, thumbsWidth, s.size.height);
    });
    placed(doc, thumbsArea, "AXList", {}, [](const sys::Rect& f, int) {
        auto s = splitArea(f);
        return rect(s.origin.x + 8, s.origin.y + 8, thumbsWidth - 16, 96);
    });
    placed(doc, split, "AXSplitter", {}, [](const sys::Rect& f, int) {
        auto s = splitArea(f);
        return rect(s.origin.x + thumbsWidth, s.origin.y, 1, s.size.height);
    });
    auto content = placed(doc, split, ppt::roleGroup, {}, [](const sys::Rect& f, int) { return contentArea(f); });
    auto editor = placed(doc, content, ppt::roleGroup, {}, [](const sys::Rect& f, int) { return contentArea(f); });
    // Recorded before the early return, so a window without a slide pane still has the group that
    // the Comments pane goes into.
    doc.parts.content = content;
    // Stopping here leaves pane, layout and both bars null, and stopping at the scroll bar test
    // leaves just the bars null. Users of these parts have to test them first, as layoutDoc and
    // scrollSlide do.
    if (!doc.spec.slidePane) return;

    auto pane = placed(doc, editor, ppt::roleScrollArea, {}, [](const sys::Rect& f, int) { return contentArea(f); });
    doc.parts.pane = pane;
    // The one piece whose rule uses the zoom. layoutDoc also shifts it by the scroll after its
    // rule has run.
    doc.parts.layout = placed(doc, pane, ppt::roleLayoutArea,
                              {{ppt::attrDescription, std::string(ppt::slideEditorPrefix) + ", Slide 1"}},
                              [](const sys::Rect& f, int zoom) { return canvasArea(f, zoom); });
    if (!doc.spec.scrollBars) return;
    // Each bar ends 15 points short of the corner where the two would meet, so they don't overlap.
    doc.parts.hbar = placed(
        doc, pane, ppt::roleScrollBar, {{"AXOrientation", "AXHorizontalOrientation"}}, [](const sys::Rect& f, int) {
            auto p = contentArea(f);
            return rect(p.origin.x, p.origin.y + p.size.height - barWidth, p.size.width - barWidth, barWidth);
        });
    doc.parts.vbar = placed(
        doc, pane, ppt::roleScrollBar, {{"AXOrientation", "AXVerticalOrientation"}}, [](const sys::Rect& f, int) {
            auto p = contentArea(f);
            return rect(p.origin.x + p.size.width - barWidth, p.origin.y, barWidth, p.size.height - barWidth);
        });
    set(pane, ppt::attrHorizontalScrollBar, element(doc.parts.hbar));
    set(pane, ppt::attrVerticalScrollBar, element(doc.parts.vbar));
}

void buildStatusBar(DocState& doc, const NodeRef& window) {
    auto status = placed(doc, window, ppt::roleGroup, {{ppt::attrDescription, "Status Bar"}},
                         [](const sys::Rect& f, int) { return statusArea(f); });
    placed(doc, status, ppt::roleStaticText, {{ppt::attrValue, "Slide 1 of 1"}}, [](const sys::Rect& f, int) {
        auto s = statusArea(f);
        return rect(s.origin.x + 8, s.origin.y, 100, statusHeight);
    });
    placed(doc, status, ppt::roleButton, {{ppt::attrTitle, "Notes"}}, fromStatusRight(420, 60));
    if (doc.spec.comments)
        doc.parts.toggle = placed(doc, status, ppt::roleCheckBox,
                                  {{ppt::attrTitle, ppt::commentsTitle}, {ppt::attrValue, 0}},
                                  fromStatusRight(350, 84));
    // Without a zoom the group, its buttons and the slider are not built. The spec's zoom stays
    // empty, which makes setZoom and stepZoom do nothing and layoutDoc assume 100.
    if (!doc.spec.zoom) return;
    auto zoomGroup = placed(doc, status, ppt::roleGroup, {{ppt::attrDescription, "Zoom"}}, fromStatusRight(260, 260));
    doc.zoomOut = placed(doc, zoomGroup, ppt::roleButton, {{ppt::attrDescription, "Zoom Out"}},
                         fromStatusRight(260, 20));
    auto slider = placed(doc, zoomGroup, "AXSlider", {{ppt::attrValue, *doc.spec.zoom}}, fromStatusRight(236, 160));
    settable(slider, ppt::attrValue);
    doc.zoomIn = placed(doc, zoomGroup, ppt::roleButton, {{ppt::attrDescription, "Zoom In"}}, fromStatusRight(72, 20));
    doc.parts.zoomButton = placed(doc, zoomGroup, ppt::roleButton,
                                  {{ppt::attrTitle, std::to_string(*doc.spec.zoom) + "%"}}, fromStatusRight(48, 48));
}

// Needs parts.window to be set. The caller stores the result in doc.sheet and runs layoutDoc,
// since the sheet has no frame until then.
NodeRef buildSheet(DocState& doc) {
    auto sheet = placed(doc, doc.parts.window, ppt::roleSheet, {}, [](const sys::Rect& f, int) {
        return rect(f.origin.x + (f.size.width - 480) / 2, f.origin.y + titleBar, 480, 180);
    });
    // Makes rules for pieces at an offset from the sheet's top left corner, worked out from the
    // window's frame again so that they follow the window as the sheet does.
    auto at = [](double dx, double dy, double w, double h) {
        return [dx, dy, w, h](const sys::Rect& f, int) {
            return rect(f.origin.x + (f.size.width - 480) / 2 + dx, f.origin.y + titleBar + dy, w, h);
        };
    };
    placed(doc, sheet, ppt::roleStaticText, {{ppt::attrValue, "Do you want to save the changes?"}},
           at(20, 20, 440, 40));
    placed(doc, sheet, ppt::roleButton, {{ppt::attrTitle, "Cancel"}}, at(280, 136, 80, 28));
    placed(doc, sheet, ppt::roleButton, {{ppt::attrTitle, "Save"}}, at(380, 136, 80, 28));
    return sheet;
}

// PowerPoint's zoom steps: the status bar's buttons move by 10%, within
// 10% and 400%.
constexpr int zoomStep = 10, zoomLeast = 10, zoomMost = 400;

void stepZoom(const NodeRef& window, int direction) {
    auto doc = docState(window);
    if (!doc || !doc->spec.zoom) return;
    // From 395 a step up stops at 400. Another step leaves 400 unchanged, so setZoom isn't called
    // and no notification goes out. Only these steps are limited: setZoom takes the percentage it
    // is given.
    int percent = std::clamp(*doc->spec.zoom + direction * zoomStep, zoomLeast, zoomMost);
    if (percent != *doc->spec.zoom) setZoom(doc->parts, percent);
}

// Left and top edges inside, right and bottom ones outside.
bool inside(const sys::Rect& f, sys::Point p) {
    // With half-open ranges two pieces that touch never both claim a point, and an empty piece
    // claims none.
    return p.x >= f.origin.x && p.y >= f.origin.y && p.x < f.origin.x + f.size.width &&
           p.y < f.origin.y + f.size.height;
}

// Accepts null, so clickPowerPoint can ask about a toggle or zoom buttons that the window was
// built without.
bool contains(const NodeRef& node, sys::Point p) {
    if (!node || node->destroyed) return false;
    return inside(windowFrame(node), p);
}

// The application's other windows, in its order.
std::vector<NodeRef> windowsOf(const NodeRef& window) {
    // Returns a separate list, minimised windows included; it is empty when the window has no
    // parent.
    std::vector<NodeRef> out;
    if (auto app = parentOf(window))
        for (auto& c : childrenOf(app))
            if (c != window && textOf(c, ppt::attrRole) == ppt::roleWindow) out.push_back(c);
    return out;
}

}  // namespace

std::vector<DocState>& documents() { return docs; }

DocState* docState(const NodeRef& window) {
    // Compares element identity. Null comes back for a window that was closed, was forgotten by a
    // reset or was not built by addDocWindow, and callers have to allow for it.
    for (auto& d : docs)
        if (d.parts.window == window) return &d;
    return nullptr;
}

void resetPowerPoint() { docs.clear(); }

void layoutDoc(DocState& doc) {
    auto frame = windowFrame(doc.parts.window);
    // Drops the rules of a closed sheet or of replaced ribbon controls, which would otherwise pile
    // up and set frames on destroyed elements.
    std::erase_if(doc.placements, [](auto& p) { return p.first->destroyed; });
    for (auto& [node, place] : doc.placements) setFrame(node, place(frame, doc.spec.zoom.value_or(100)));
    // A scrolled slide sits up and left of where it would be.
    if (auto& canvas = doc.parts.layout; canvas && !canvas->destroyed) {
        // The loop has just put the canvas back at its unscrolled place, so taking off the whole
        // scroll doesn't add up over repeated layouts: with 30 scrolled to the right, x goes from
        // 343 to 313 each time.
        auto f = windowFrame(canvas);
        setFrame(canvas, {{f.origin.x - doc.spec.scroll.x, f.origin.y - doc.spec.scroll.y}, f.size});
    }
}

DocWindowSpec docNow(const DocState& doc) {
    DocWindowSpec spec = doc.spec;
    const NodeRef& window = doc.parts.window;
    // An attribute that is missing or of another type leaves the spec's value in place. Zoom and
    // scroll need no reading back, as setZoom and scrollSlide write them to the spec.
    if (auto title = valueOf(window, ppt::attrTitle); title.text()) spec.title = *title.text();
    if (auto main = valueOf(window, ppt::attrMain); main.boolean()) spec.main = *main.boolean();
    if (auto p = valueOf(window, "AXPosition"); p.point()) spec.frame.origin = *p.point();
    if (auto z = valueOf(window, "AXSize"); z.size()) spec.frame.size = *z.size();
    // Taken from the live element, because openSheet and closeSheet leave spec.sheet as it was at
    // building.
    spec.sheet = doc.sheet && !doc.sheet->destroyed;
    return spec;
}

DocWindow addDocWindow(std::int32_t pid, const DocWindowSpec& spec, std::uint32_t number) {
    auto app = appNode(pid);
    // No application element for this process: the caller gets a DocWindow with number 0 and null
    // elements.
    if (!app) return {};
    DocState doc;
    doc.spec = spec;
    auto window = add(app, ppt::roleWindow,
                      {{ppt::attrTitle, spec.title},
                       {ppt::attrMain, spec.main},
                       {"AXSubrole", "AXStandardWindow"},
                       {"AXMinimized", false}});
    // Set before the builders run, since buildSheet and layoutDoc reach the window through it.
    doc.parts.window = window;
    doc.parts.number = addWindow(WindowSpec{pid, 0, spec.frame, true, number});
    link(doc.parts.number, window);
    buildWindowButtons(doc, window);
    if (spec.ribbonDecoy) buildRibbon(doc, window);
    buildEditor(doc, window);
    buildStatusBar(doc, window);
    if (spec.sheet) doc.sheet = buildSheet(doc);
    for (auto [button, direction] : {std::pair{doc.zoomIn, 1}, std::pair{doc.zoomOut, -1}})
        if (button) {
            // The handler sits on a button inside the window's own tree, so it holds the window
            // weakly; a strong reference could keep the window alive through its own descendant.
            std::weak_ptr<Node> weak = window;
            onAction(button, ppt::actionPress, [weak, step = direction] {
                stepZoom(weak.lock(), step);
                return 0;
            });
        }
    layoutDoc(doc);
    std::weak_ptr<Node> resized = window;
    onResize(window, [resized] {
        // Looks the state up at each resize instead of keeping a reference: `doc` is a local that
        // gets copied into the list, and entries there can move.
        if (DocState* d = docState(resized.lock())) layoutDoc(*d);
    });
    // Stored, with its frames set, before the notification goes out, so whoever reacts to the new
    // window can find its state. Growing the list can invalidate earlier DocState pointers.
    documents().push_back(doc);
    postFrom(window, ppt::windowCreated);
    return doc.parts;
}

std::int32_t launchPowerPoint() { return launch(AppSpec{ppt::bundleId, "Microsoft PowerPoint", 0, false}); }

void setZoom(const DocWindow& window, int percent) {
    auto doc = docState(window.window);
    // A window without a zoom control stays at 100%.
    if (!doc || !doc->spec.zoom) return;
    doc->spec.zoom = percent;
    if (window.zoomButton) {
        set(window.zoomButton, ppt::attrTitle, std::to_string(percent) + "%");
        // `slider` is the group around the zoom button; the slider itself is the child with role
        // "AXSlider".
        if (auto slider = parentOf(window.zoomButton))
            for (auto& c : slider->children)
                if (valueOf(c, ppt::attrRole).text() && *valueOf(c, ppt::attrRole).text() == "AXSlider")
                    set(c, ppt::attrValue, percent);
    }
    layoutDoc(*doc);
    // Posted last, so a listener that reads the title, slider or canvas sees the new zoom.
    postFrom(window.zoomButton ? window.zoomButton : window.window, ppt::valueChanged);
}

void setTitle(const DocWindow& window, const std::string& title) {
    if (!window.window) return;
    set(window.window, ppt::attrTitle, title);
    postFrom(window.window, ppt::titleChanged);
}

void openSheet(const DocWindow& window) {
    auto doc = docState(window.window);
    // One sheet at a time: a second call while a sheet is up changes and posts nothing.
    if (!doc || (doc->sheet && !doc->sheet->destroyed)) return;
    doc->sheet = buildSheet(*doc);
    layoutDoc(*doc);
    postFrom(doc->sheet, ppt::sheetCreated);
}

void closeSheet(const DocWindow& window) {
    auto doc = docState(window.window);
    if (!doc || !doc->sheet || doc->sheet->destroyed) return;
    // This reference keeps the element after the state lets go of it, so it can still be the
    // sender of the notification. Its placement rules go at the next layoutDoc.
    auto sheet = doc->sheet;
    destroy(sheet);
    doc->sheet = nullptr;
    postFrom(sheet, ppt::elementDestroyed);
}

void closeDocWindow(const DocWindow& window, bool announced) {
    if (!window.window || window.window->destroyed) return;
    closeWindow(window.number);
    destroy(window.window);
    // Finds nothing to remove for a window given as a tree; the rest works for it all the same.
    std::erase_if(documents(), [&](const DocState& d) { return d.parts.window == window.window; });
    if (announced) postFrom(window.window, ppt::elementDestroyed);
}

void rebuildRibbon(const DocWindow& window) {
    auto doc = docState(window.window);
    if (!doc || !doc->parts.ribbon || doc->parts.ribbon->destroyed) return;
    NodeRef panel;
    for (const NodeRef& c : doc->parts.ribbon->children)
        if (textOf(c, ppt::attrRole) == ppt::roleGroup) panel = c;
    if (!panel) return;
    // A copy, so the loop doesn't depend on what destroying a control does to the panel's own
    // list.
    const std::vector<NodeRef> old = panel->children;
    for (const NodeRef& c : old) {
        destroy(c);
        postFrom(c, ppt::elementDestroyed);
    }
    buildRibbonPanel(*doc, panel);
    // Gives the new controls their frames before they are announced, and drops the old controls'
    // rules. With the default 6 buttons and the "150%" one, a rebuild posts 7 destroyed
    // notifications, then 7 pairs of created and title changed.
    layoutDoc(*doc);
    for (const NodeRef& c : childrenOf(panel)) {
        postFrom(c, "AXCreated");
        postFrom(c, ppt::titleChanged);
    }
}

void scrollSlide(const DocWindow& window, double dx, double dy) {
    auto doc = docState(window.window);
    if (!doc || !doc->parts.layout) return;
    // Adds to the total scroll, without limit in either direction. Scrolling by (0, 40) moves the
    // canvas up 40 and posts once, from the vertical bar; (0, 0) posts nothing.
    doc->spec.scroll.x += dx;
    doc->spec.scroll.y += dy;
    layoutDoc(*doc);
    // The scroll bars' values change with the slide's place.
    if (dx != 0) postFrom(doc->parts.hbar ? doc->parts.hbar : doc->parts.pane, ppt::valueChanged);
    if (dy != 0) postFrom(doc->parts.vbar ? doc->parts.vbar : doc->parts.pane, ppt::valueChanged);
}

void makeMain(const DocWindow& window) {
    if (!window.window || window.window->destroyed) return;
    // The others lose main first, so two windows are not main at once. A minimised window stays
    // minimised here, which is why restore clears that before calling this.
    for (auto& other : windowsOf(window.window)) set(other, ppt::attrMain, false);
    set(window.window, ppt::attrMain, true);
    orderFront(window.number);
    postFrom(window.window, ppt::mainWindowChanged);
    postFrom(window.window, ppt::focusedWindowChanged);
}

void minimize(const DocWindow& window) {
    const NodeRef& w = window.window;
    if (!w || w->destroyed || flagOf(w, "AXMinimized")) return;
    // Read before the flag is cleared below, since it decides whether another window takes over.
    bool wasMain = flagOf(w, ppt::attrMain);
    set(w, "AXMinimized", true);
    set(w, ppt::attrMain, false);
    if (auto server = serverWindow(window.number)) server->onscreen = false;
    postFrom(w, ppt::windowMiniaturized);
    // The next window of the application that is still on screen takes over.
    if (wasMain)
        for (auto& other : windowsOf(w))
            if (!flagOf(other, "AXMinimized")) {
                set(other, ppt::attrMain, true);
                postFrom(other, ppt::mainWindowChanged);
                postFrom(other, ppt::focusedWindowChanged);
                // Just the first candidate becomes main, and it is not reordered. If the others
                // are all minimised, no window is main.
                break;
            }
}

void restore(const DocWindow& window) {
    const NodeRef& w = window.window;
    if (!w || w->destroyed || !flagOf(w, "AXMinimized")) return;
    set(w, "AXMinimized", false);
    // Back on screen before makeMain orders it to the front, and announced before the
    // notifications that makeMain posts.
    if (auto server = serverWindow(window.number)) server->onscreen = true;
    postFrom(w, ppt::windowDeminiaturized);
    makeMain(window);
}

bool clickPowerPoint(sys::Point p) {
    // The front-most window on screen under the pointer gets the click.
    for (auto& server : world().windows) {
        if (!server.onscreen || !isRunning(server.pid)) continue;
        if (!inside(server.bounds, p)) continue;
        if (auto app = appOf(server.pid); app && app->hidden) continue;
        // The first window that gets this far decides the click. If it isn't a document window
        // kept here, the answer is false and windows behind it are not tried.
        auto doc = docState(server.axWindow.lock());
        // A sheet takes every click meant for its window.
        if (!doc || (doc->sheet && !doc->sheet->destroyed)) return false;
        if (contains(doc->zoomIn, p) || contains(doc->zoomOut, p)) {
            // In the default frame "Zoom In" covers x 1308 to 1328 and y 856 to 880, so a click at
            // (1315, 860) takes 100% to 110%. At the limit the click still counts as a hit, though
            // the zoom stays.
            stepZoom(doc->parts.window, contains(doc->zoomIn, p) ? 1 : -1);
            return true;
        }
        if (contains(doc->parts.toggle, p)) {
            openComments(doc->parts);
            return true;
        }
        return false;
    }
    return false;
}

}  // namespace sim
