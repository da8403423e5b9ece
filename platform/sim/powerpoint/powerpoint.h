// The model of PowerPoint for macOS on the simulated desktop: its document
// windows as PowerPoint builds their accessibility trees, and what it does
// when they are moved, resized, zoomed, clicked or closed. It speaks only
// through the model of macOS (platform/sim/macos/desktop.h); its Comments
// pane is in comments.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/macos/desktop.h"

namespace sim {

// A PowerPoint document window: what a scenario or a test builds it from,
// and, kept by the simulated desktop, what it is now (docNow), from which a
// relaunch builds it again and the dump reports it.
struct DocWindowSpec {
    std::string title = "Deck.pptx";
    sys::Rect frame{{100, 80}, {1280, 800}};
    bool main = true;
    std::optional<int> zoom = 100;  // zoom button titled "<zoom>%"; none without
    sys::Point scroll;              // how far the slide is scrolled: the canvas sits this much up and left
    bool slidePane = true;          // scroll area with the slide editor's layout area
    bool scrollBars = true;         // the pane's two scroll bars
    bool ribbonDecoy = true;        // a ribbon tab group holding a "150%" button
    bool sheet = false;             // a sheet attached
    bool comments = true;           // the Comments toggle (pane closed)
    int ribbonButtons = 6;          // ordinary ribbon buttons (more for realistic tree sizes)
};

struct DocWindow {
    std::uint32_t number = 0;  // window-server window, linked to `window`
    NodeRef window;
    NodeRef pane;        // AXScrollArea, when slidePane
    NodeRef layout;      // its AXLayoutArea "Slide Editor Pane ..."
    NodeRef hbar, vbar;  // when scrollBars
    NodeRef zoomButton;  // when zoom
    NodeRef ribbon;      // the AXTabGroup, when ribbonDecoy
    NodeRef toggle;      // the Comments checkbox, when comments
    NodeRef content;     // the group that holds the editor and the Comments pane
};

// A PowerPoint document window: a window-server window (numbered `number`
// when that is free, else the next free one) and its AX window, with the
// slide pane nested in split groups and groups, a zoom button outside tab
// groups, a ribbon with a decoy, optional sheet and toggle.
DocWindow addDocWindow(std::int32_t pid, const DocWindowSpec& spec, std::uint32_t number = 0);

// Launches PowerPoint ("com.microsoft.Powerpoint").
std::int32_t launchPowerPoint();

// Consistent world changes, each posting what PowerPoint would post.
void setZoom(const DocWindow& window, int percent);          // title, AXValueChanged; none without a zoom button
void setTitle(const DocWindow& window, const std::string&);  // AXTitleChanged
void openSheet(const DocWindow& window);                     // AXSheetCreated
void closeSheet(const DocWindow& window);                    // AXUIElementDestroyed
// AXUIElementDestroyed, unless not announced: macOS does not always send it.
void closeDocWindow(const DocWindow& window, bool announced = true);
// The ribbon's controls are built anew, as Office does when a tab or the
// selection changes: "AXUIElementDestroyed" from each control that goes,
// then "AXCreated" and "AXTitleChanged" from each new one (none without a
// ribbon).
void rebuildRibbon(const DocWindow& window);
// Scrolls the slide by (dx, dy) points: the canvas moves up and left by as
// much; AXValueChanged from the scroll bar (the pane without one).
void scrollSlide(const DocWindow& window, double dx, double dy);

// These work on any document window, built or given as a tree (for a tree
// only `number` and `window` count).
// The window becomes main (the application's others not), comes to the
// front: AXMainWindowChanged, AXFocusedWindowChanged.
void makeMain(const DocWindow& window);
// Minimised: "AXMinimized" true, off screen, still in the application's
// "AXWindows" as on macOS; AXWindowMiniaturized. A main window
// hands main to the application's next window that is not minimised.
void minimize(const DocWindow& window);
// Back on screen, in front and main: AXWindowDeminiaturized, then as makeMain.
void restore(const DocWindow& window);

// PowerPoint's answer to a click at a point (top-left coordinates): on the
// front-most window on screen there, the status bar's "Zoom In" and "Zoom
// Out" buttons step the zoom by 10% (within 10% and 400%), the Comments
// toggle opens the pane (as openComments does); a window with a sheet takes
// no clicks. True
// when the click hit one of them. The input event itself is not sent.
bool clickPowerPoint(sys::Point topLeft);

// The document windows as PowerPoint keeps them, forgotten (their elements
// left as they are) by sim::reset.
void resetPowerPoint();

}  // namespace sim
