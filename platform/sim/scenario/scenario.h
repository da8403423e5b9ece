// Scenarios inside the simulated desktop: what the reader makes of a file
// (declarations), the table of event kinds, and what the player keeps while
// the world runs. Not for tests: they use sim.h.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/sim/powerpoint/comments.h"
#include "platform/sim/scenario/jsonread.h"
#include "platform/sim/scenario/worlds.h"

namespace sim {

// ---------------------------------------------------------------- Comments panes

// Scenario files describe a document window's pane as its "comments" object
// (every key optional; unknown keys and wrongly typed values are refused):
//
//   "comments": {
//     "open": false,            pane already shown
//     "opensAfter": 0.5,        seconds from a toggle press to the pane; null: never
//     "pressRefused": false,    the toggle answers an error to AXPress
//     "takesKeys": true,        the window takes keyboard input (typed text arrives)
//     "typingDelay": 0.3,       typed text shows and Post enables after this
//     "postDelay": 0.8,         a posted reply shows in its card after this
//     "postOutcome": "posts",   "posts", "refused" (the press fails), "nothing", or
//                               "timesOut" (it posts, but the press answers -25204)
//     "threads": [
//       { "author": "Ana", "text": "Check the totals",
//         "header": true,       false: a card without a comment header
//         "replyBox": true, "postButton": true,
//         "draft": "",          what the reply box already holds
//         "draftSelected": false,  the draft is selected (typing replaces it);
//                               otherwise the caret is at its end
//         "replies": ["Done"],  replies already posted
//         "nested": [ ...thread objects... ] }   cards inside this card (100 levels
//                               at most)
//     ]
//   }
CommentsSpec commentsFrom(const At& spec);
ThreadSpec threadFrom(const At& thread);

// ---------------------------------------------------------------- explicit trees

// One element of a window given as its accessibility tree.
struct ElementSpec {
    std::string id;  // what element-valued attributes refer to; may be empty
    std::string role;
    std::optional<sys::Rect> frame;
    // Other attributes by their platform names ("AXTitle", "AXMain", ...), as
    // written: a text, number, boolean, {"x","y"}, {"width","height"},
    // {"element": id} or a list of these. Checked by the reader.
    std::vector<std::pair<std::string, nlohmann::json>> attributes;
    std::vector<std::string> actions;   // answer success, change nothing
    std::vector<std::string> settable;  // a set stores the value
    std::vector<ElementSpec> children;
    std::string where;  // its path in the file
};

ElementSpec readElement(const At& at);
// Builds the tree under `parent` and gives its root.
NodeRef buildTree(const NodeRef& parent, const ElementSpec& root);

// ---------------------------------------------------------------- declarations

// An id may be empty only in a dump read back: a world without ids (the
// default world) names nothing, and the dump of it names nothing either.
struct DocDecl {
    std::string id;
    DocWindowSpec spec;
    CommentsSpec comments;            // the pane behind the toggle
    std::optional<ElementSpec> tree;  // given as its tree instead of built
    std::string window;               // a tree's window-server window (a plain window's id), or its own
    std::uint32_t number = 0;         // its own window-server window's number; 0: the next free one
    bool minimized = false;           // minimised once built
    bool otherSpace = false;          // on another Space once built
    std::string where;
};

struct WindowDecl {
    std::string id;
    WindowSpec spec;  // pid filled in at launch
    bool otherSpace = false;
};

struct AppDecl {
    std::string id;
    AppSpec spec;
    bool host = false;
    bool running = true;
    double busy = 0;
    bool frontmost = false;  // a dump's frontmost application, named or not
    std::vector<DocDecl> docs;
    std::vector<WindowDecl> windows;
};

struct EventKind;

struct EventDecl {
    double at = 0;
    const EventKind* kind = nullptr;
    nlohmann::json args;  // the whole event object
    std::string where;    // its path: "timeline[3]", or "control"
    // A control line's place in the bounded queue of control lines, kept by
    // whatever the event schedules until it is done (null in a timeline).
    std::shared_ptr<const void> hold;
    At arg() const { return {args, where}; }
};

struct Scenario {
    bool trusted = true;
    std::optional<std::vector<sys::Rect>> screens;
    std::optional<sys::Point> pointer;
    std::vector<AppDecl> apps;
    std::optional<std::string> frontmost;
    std::vector<EventDecl> timeline;
    std::optional<std::string> control;
    // A dump's window-server list, front to back: once everything is built,
    // each window takes its place, layer, on-screen state and Space.
    std::vector<WindowDecl> windowList;
};

// The most a scenario may build and schedule, counted together: the
// accessibility elements of its applications and windows (a built document
// window is some 50 with its ribbon's buttons and its pane's threads
// beside), its windows and the steps of its timeline (an event, a drag's
// point, what an added thread or reply builds). A larger one is refused
// where the count passes this, before anything is built: a few kilobytes
// of file can ask for gigabytes (50 documents of 10,000 ribbon buttons). An
// element takes some kilobyte, so this is some hundred megabytes.
inline constexpr std::size_t maxScenarioSize = 100000;

// Reads a scenario and checks everything in it, events included; throws
// ScenarioError. A dump (an object with "documents") is read as the world
// it shows (reload.cpp).
Scenario readScenario(const nlohmann::json& scenario);
Scenario readDump(const nlohmann::json& dump);
bool isDump(const nlohmann::json& world);

// The readers of one object of a world, which a dump's objects share.
AppDecl readApp(const At& app, std::size_t index);
DocDecl readDoc(const At& doc, const std::string& fallbackId);
WindowDecl readWindow(const At& window, const std::string& fallbackId);
// One event (the timeline's, or a control line's), checked against what the
// scenario declares.
EventDecl readEvent(const At& at, const std::vector<AppDecl>& apps);

// ---------------------------------------------------------------- the running world

// What the timeline's events refer to while the world runs.
struct Live {
    std::vector<AppDecl> apps;
    std::map<std::string, std::int32_t> pids;
    std::map<std::string, DocWindow> docs;         // built and tree document windows
    std::map<std::string, std::uint32_t> windows;  // plain windows
};

const AppDecl& declOf(const Live& live, const std::string& id);
std::int32_t pidOf(const Live& live, const nlohmann::json& args);      // of args["app"]; 0 when not running
std::uint32_t numberOf(const Live& live, const std::string& window);   // window-server number; 0 when gone
const DocWindow& docOf(const Live& live, const nlohmann::json& args);  // of args["window"]
std::int32_t launchDecl(Live& live, const AppDecl& decl);              // gives its pid

// The live state of the scenario loaded last (null for the default world),
// for the dump at exit.
std::shared_ptr<Live> liveScenario();

// ---------------------------------------------------------------- event kinds

// What an event names: which of "app" and "window" it needs.
enum class Target {
    none,
    app,             // "app": an application
    appOrNull,       // "app": an application, or null
    window,          // "window": any window
    optionalWindow,  // "window" may be given
    document,        // "window": a PowerPoint document window, built or given as a tree
    builtDocument,   // "window": a document window built from parameters
};

// One kind of event: its name, keys, checks and action, in one place.
struct EventKind {
    const char* name;
    std::vector<const char*> keys;  // besides "at" and "do"
    Target target;
    // Checks the event's values (its references are checked from `target`).
    std::function<void(const At& event)> check;
    // What it does, at its time.
    std::function<void(Live& live, const EventDecl& event)> run;
    // An event that plays over a stretch of time schedules its own steps.
    std::function<void(const std::shared_ptr<Live>& live, const EventDecl& event, sys::Time start)> play;
};

const std::vector<EventKind>& eventKinds();
const EventKind* eventKind(const std::string& name);

}  // namespace sim
