// What the programs rely on from PowerPoint's interface: its identity, roles,
// attributes, titles, descriptions, actions and notifications.
#pragma once

namespace ppt {

inline constexpr const char* bundleId = "com.microsoft.Powerpoint";

// Roles.
inline constexpr const char* roleWindow = "AXWindow";
inline constexpr const char* roleSheet = "AXSheet";
inline constexpr const char* roleGroup = "AXGroup";
inline constexpr const char* roleSplitGroup = "AXSplitGroup";
inline constexpr const char* roleTabGroup = "AXTabGroup";
inline constexpr const char* roleScrollArea = "AXScrollArea";
inline constexpr const char* roleLayoutArea = "AXLayoutArea";
inline constexpr const char* roleScrollBar = "AXScrollBar";
inline constexpr const char* roleButton = "AXButton";
inline constexpr const char* roleCheckBox = "AXCheckBox";
inline constexpr const char* roleStaticText = "AXStaticText";
inline constexpr const char* roleTextArea = "AXTextArea";

// Attributes.
inline constexpr const char* attrRole = "AXRole";
inline constexpr const char* attrChildren = "AXChildren";
inline constexpr const char* attrWindows = "AXWindows";
inline constexpr const char* attrTitle = "AXTitle";
inline constexpr const char* attrDescription = "AXDescription";
inline constexpr const char* attrValue = "AXValue";
inline constexpr const char* attrMain = "AXMain";
inline constexpr const char* attrPosition = "AXPosition";
inline constexpr const char* attrSize = "AXSize";
inline constexpr const char* attrHorizontalScrollBar = "AXHorizontalScrollBar";
inline constexpr const char* attrVerticalScrollBar = "AXVerticalScrollBar";
inline constexpr const char* attrFocused = "AXFocused";
inline constexpr const char* attrSelectedText = "AXSelectedText";
inline constexpr const char* attrEnabled = "AXEnabled";

// Actions.
inline constexpr const char* actionPress = "AXPress";

// Texts of PowerPoint's own interface.
inline constexpr const char* zoomSuffix = "%";  // the zoom button's title: "100%"
inline constexpr const char* slideEditorPrefix = "Slide Editor Pane";
inline constexpr const char* commentsTitle = "Comments";
inline constexpr const char* threadCardPrefix = "Comment thread from";
inline constexpr const char* commentHeaderPrefix = "Comment from";
inline constexpr const char* replyDescription = "Reply";
inline constexpr const char* postTitle = "Post comment";

// Notifications.
inline constexpr const char* windowMoved = "AXWindowMoved";
inline constexpr const char* windowResized = "AXWindowResized";
inline constexpr const char* windowCreated = "AXWindowCreated";
inline constexpr const char* elementDestroyed = "AXUIElementDestroyed";
inline constexpr const char* focusedWindowChanged = "AXFocusedWindowChanged";
inline constexpr const char* mainWindowChanged = "AXMainWindowChanged";
inline constexpr const char* focusedElementChanged = "AXFocusedUIElementChanged";
inline constexpr const char* sheetCreated = "AXSheetCreated";
inline constexpr const char* titleChanged = "AXTitleChanged";
inline constexpr const char* valueChanged = "AXValueChanged";
inline constexpr const char* windowMiniaturized = "AXWindowMiniaturized";
inline constexpr const char* windowDeminiaturized = "AXWindowDeminiaturized";

// A registration on the application element hears its notification from
// every element of the application; one on another element only about that
// element. These are registered on the application element: the windows'
// comings and goings, focus and value changes (of the zoom control, the
// scroll bars).
inline constexpr const char* applicationNotifications[] = {
    windowMoved,           windowResized, windowCreated, focusedWindowChanged, mainWindowChanged,
    focusedElementChanged, sheetCreated,  valueChanged,  windowMiniaturized,   windowDeminiaturized,
};
// These on each window, as it is first seen: Office destroys and retitles
// many other elements (ribbon controls, panes, tooltips) in bursts, and only
// a window's own closing and new title are the agent's. A sheet is
// registered for its own closing.
inline constexpr const char* windowNotifications[] = {elementDestroyed, titleChanged};
inline constexpr const char* sheetNotifications[] = {elementDestroyed};

}  // namespace ppt
