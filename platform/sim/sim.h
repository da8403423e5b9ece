// The simulated desktop: the world behind the platform seam on machines
// without macOS. Tests drive it in-process on a virtual clock; a process run
// loads its world from the scenario file named by DECKSIM_WORLD (or the
// built-in default world) and runs in real time.
//
// Everything here is for tests, benchmarks, scenarios and tools; the programs
// themselves only ever call the seam (platform/*.h).
//
// Threads: the thread that drives the world (a test's, or a process run's
// main thread) only; other threads reach the world through the seam's
// mainQueueAsync, or are threads of sys::threadCreate, which take turns with
// it (platform/sim/README.md, "Threads").
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/accessibility.h"
#include "platform/input.h"
#include "platform/runloop.h"
#include "platform/values.h"
#include "platform/workspace.h"

namespace sim {

// ---------------------------------------------------------------- lifecycle

// A fresh, empty world on the virtual clock, for one in-process test:
// time starts at `startTime` (2027-01-01 00:00:00 UTC); no applications, no
// windows, no timers, nothing queued; trusted; one primary screen 1920 x 1080
// at the origin; pointer at (0, 0) top-left; no button held; press counter 0;
// parent pid 4242; no recorded calls; read counts zero; no process-wide
// messaging time-out (elements without their own wait the platform's 6 s).
inline constexpr sys::Time startTime = 1798761600.0;
void reset();

// Thrown by sys::exitProcess in-process, in place of ending the process.
struct Exit {
    int status;
};

// ---------------------------------------------------------------- the clock

// The virtual clock: timers, world events and time spent in calls follow it.
sys::Time now();

// The system's date is set `seconds` on (back, when negative), as a user or
// the network time service does: the date jumps; the clock above, and with it every timer and world event,
// goes on as before.
void shiftDate(double seconds);

// Lets `seconds` of virtual time pass on the main thread: in time order, runs
// the world's scheduled events, due timers (in the current loop mode),
// main-queue tasks (FIFO, between timers), queued input events to the
// monitors, queued workspace notifications, observer callbacks (default
// mode only), and the turns of threads of sys::threadCreate. Time spent
// inside callouts (busy reads, delays) counts; a busy read on such a thread
// holds only that thread.
void advance(double seconds);

// Runs whatever is due now (queued tasks, events, callbacks) without moving
// the clock.
void runPending();

// Time passes inside a callout: the clock moves on (world events due in
// between take effect) but no timer, task or callback runs. This is what a
// busy read and sys::sleepFor cost in virtual time; in real time it sleeps.
void spend(double seconds);

// A world event at an absolute time or after a delay (scenario timelines,
// PowerPoint's delayed reactions). Runs on the main thread in time order.
void at(sys::Time when, std::function<void()> event);
void after(double seconds, std::function<void()> event);

// The mode the main run loop is running in: the default mode, or the
// event-tracking mode of a mouse drag (one of the common modes, not default).
enum class LoopMode { defaultMode, eventTracking };
void setLoopMode(LoopMode mode);

// Virtual mode: sys::runEventLoop() runs the loop for this long of virtual
// time and returns (default 0: it returns at once).
void setRunLimit(double seconds);

// ---------------------------------------------------------------- records

// Opt-in record of seam calls that change something or that tests order,
// as "name arg ...": e.g. "setActivationPolicy 2", "axObserverCreate 501",
// "axObserverAddNotification AXWindowMoved",
// "axObserverRemoveNotification AXWindowMoved", "runLoopAddSource default",
// "runLoopRemoveSource default", "workspaceAddObserver <name>",
// "addGlobalMonitor 1077936350", "removeMonitor 32", "runLoopAddTimer 1
// common", "timerInvalidate 0.012", "windowListCopyWindowInfo 17",
// "windowListCreateDescriptionFromArray", "axCreateApplication 501",
// "axSetMessagingTimeout 0.25", "axSetGlobalMessagingTimeout 0.25",
// "axSetAttributeValue AXFocused",
// "axPerformAction AXPress". Attribute reads are counted, not recorded.
void recordCalls(bool on);
std::vector<std::string> calls();
void clearCalls();

// Attribute reads made through the seam, per attribute name.
long readCount(const std::string& attribute);
long totalReads();
// Every message to an application: reads, writes and actions.
long totalRequests();
void resetReadCounts();

// Live timers currently scheduled (for "exactly one poll" checks), and those
// with a given interval.
int liveTimers();
int liveTimers(double interval);
// Timer firings since the last reset: how often the program's own timers
// woke it (world events and callouts not counted).
long timerFirings();

// ---------------------------------------------------------------- process

void setParentPid(std::int32_t pid);  // what sys::parentProcessId() answers
void hostDies();                      // the host has gone (re-parented to 1)
// sys::threadCreate throws std::system_error, as when a process limit or
// the address space leaves no room for another thread.
void failThreadCreation(bool fail);

// Activities begun (sys::beginActivity) and not yet ended: while one is
// held, the system neither naps the process nor coalesces its timers.
int heldActivities();

// The end of AppKit's terminate path, in-process: its exit() came with no
// will-terminate handler (sys::onWillTerminate) having ended the process.
struct AppKitExit {
    int status;
};
// The system killed the process at once, in-process (SIGKILL in a process run).
struct Killed {};

// A quit Apple Event reaches the process (a script's quit; logout or
// shutdown while sudden termination is off). Once the shared application
// object exists (sys::setActivationPolicy or sys::runEventLoop), the main
// run loop handles it as AppKit does, as a callout: the will-terminate
// handlers run in the order registered, then AppKit's exit(0) (AppKitExit
// in-process, std::exit in a process run). Without the object it is not
// handled.
void quitRequest();

// Logout or shutdown: a process that allows sudden termination is killed
// at once (throws Killed here); any other is sent the quit event.
void logout();

// Whether sys::enableSuddenTermination has brought the counter, 1 at start,
// down to 0.
bool suddenTerminationAllowed();

// ---------------------------------------------------------------- trust

void setTrusted(bool trusted);

// Access granted or withdrawn while AXIsProcessTrusted goes on answering as
// it did, as it does for a while after a toggle on recent macOS, after the
// program is re-signed or the host is replaced by an update: requests then
// answer -25211 although the query still says yes. setTrusted makes the two
// agree again.
void setAccess(bool granted);

// ---------------------------------------------------------------- applications

struct AppSpec {
    std::optional<std::string> bundleId;
    std::string name;
    std::int32_t pid = 0;  // 0: the next free pid (from 501 on)
    bool hidden = false;
};

// Launches an application: it joins the running applications (at the end of
// the platform's order) and the workspace posts its launch notification.
std::int32_t launch(const AppSpec& spec);

// Quits it: its handles report terminated, its elements answer -25202, its
// windows leave the window server, its observers fall silent; if it was
// frontmost, nothing is frontmost. Posts the terminate notification.
void quit(std::int32_t pid);

// Quits and launches the same application again with a new pid; the new
// process has an empty accessibility tree until a builder fills it.
std::int32_t relaunch(std::int32_t pid);

// Makes an application frontmost (0: none), posting deactivate / activate.
void setFrontmost(std::int32_t pid);
void setHidden(std::int32_t pid, bool hidden);  // posts hide / unhide
void changeSpace();                             // posts the space change

// The frontmost application, 0 when none.
std::int32_t frontmost();

// The running applications' pids in the platform's order, and the handle of
// one (running or not; null when unknown), for tools that list the world.
std::vector<std::int32_t> runningPids();
sys::RunningApp runningApp(std::int32_t pid);

// ---------------------------------------------------------------- accessibility

// An element of the simulated tree.
struct Node;
using NodeRef = std::shared_ptr<Node>;

// The application element's node of a running application. Its "AXWindows"
// are its children whose role is "AXWindow", in order.
NodeRef appNode(std::int32_t pid);

// Adds a child (at the end, or at `index`) with a role and attributes.
NodeRef add(const NodeRef& parent, const std::string& role,
            std::vector<std::pair<std::string, sys::AXValue>> attributes = {}, int index = -1);

// Sets, replaces or removes (none) one attribute. "AXChildren" is derived
// from the child list unless set here; setting it overrides what reads give.
void set(const NodeRef& node, const std::string& attribute, sys::AXValue value);
void setFrame(const NodeRef& node, sys::Rect frame);  // "AXPosition" and "AXSize"

// Reads of an attribute that the node does not have answer this code
// (-25205 unless changed; 0: a successful read that delivers no value).
void setMissingCode(const NodeRef& node, const std::string& attribute, int code);

// Every read of the attribute answers `code` (0 clears the failure).
void fail(const NodeRef& node, const std::string& attribute, int code);

// The node and everything below it cease to exist: reads answer -25202.
void destroy(const NodeRef& node);

// Moves a node under another parent (or to another place under its own).
void reparent(const NodeRef& node, const NodeRef& parent, int index = -1);

// Each request to this application (a read, a set, an action, an observer
// registration) takes `seconds`; one whose delay exceeds the element's
// messaging time-out (its own, else the process-wide one, else 6 s) fails
// with -25204 after exactly the time-out. A registration that fails so is
// carried out all the same, as the platform's are once the application gets
// to them.
void setDelay(std::int32_t pid, double seconds);

// The application is still starting (or has finished): it says so
// (sys::isFinishedLaunching), and every request to it meanwhile gives up
// after the caller's time-out, as against a hung one.
void setLaunching(std::int32_t pid, bool launching);

// Handles as the seam hands them out.
sys::AXElement element(const NodeRef& node);
NodeRef nodeOf(const sys::AXElement& element);
NodeRef parentOf(const NodeRef& node);
std::vector<NodeRef> childrenOf(const NodeRef& node);
sys::AXValue valueOf(const NodeRef& node, const std::string& attribute);  // no counting, no delay
// The same as text (empty unless it is one) and as a flag (false unless true).
std::string textOf(const NodeRef& node, const std::string& attribute);
bool flagOf(const NodeRef& node, const std::string& attribute);

// PowerPoint's reactions: what setting an attribute or performing an action
// does. The handler answers the result code. Without a handler, a set
// stores the value when the attribute is settable (see `settable`) and
// otherwise answers -25205; an action answers -25206 unless listed in
// "AXActions"-style `addAction`.
void onSet(const NodeRef& node, const std::string& attribute, std::function<int(const sys::AXValue& value)> handler);
void onAction(const NodeRef& node, const std::string& action, std::function<int()> handler);
void settable(const NodeRef& node, const std::string& attribute);

// ---------------------------------------------------------------- observers

// AXObserverCreate for this pid answers `code` (0 clears): an application
// that is still starting.
void failObserverCreate(std::int32_t pid, int code);

// Registrations of this notification for this pid answer `code` (0 clears).
void failRegistration(std::int32_t pid, const std::string& notification, int code);

// An application posts a notification about one of its elements, or about
// its application element (the pid's form). A registration on the
// application element hears it from every element of the application; one
// on any other element only when that element is the subject. Each live
// observer registered so gets a callback through its run-loop source,
// delivered on the main run loop in the default mode only.
void post(std::int32_t pid, const std::string& notification);
void post(const NodeRef& subject, const std::string& notification);

// Live observers (not yet released) for a pid; with attached sources.
int observers(std::int32_t pid);
int attachedSources();

// ---------------------------------------------------------------- window server

struct WindowSpec {
    std::int32_t pid = 0;
    std::int64_t layer = 0;
    sys::Rect bounds;
    bool onscreen = true;
    std::uint32_t number = 0;  // 0: the next free number
};

// A window of an application, put at the front of the window list; returns
// its window number (from 100 on, unless given).
std::uint32_t addWindow(const WindowSpec& spec);
void moveWindow(std::uint32_t number, sys::Point origin);  // also its linked AX window
void resizeWindow(std::uint32_t number, sys::Size size);   // also its linked AX window
void setOnscreen(std::uint32_t number, bool onscreen);
// The window is on another Space (or back on this one): off screen, and its
// linked accessibility window leaves its application's "AXWindows", as the
// system lists only the current Space's windows there.
void setOtherSpace(std::uint32_t number, bool elsewhere);
void orderFront(std::uint32_t number);
void closeWindow(std::uint32_t number);  // gone from list and descriptions

// Links a window-server window to its accessibility window, so that moving
// or resizing one moves both and posts "AXWindowMoved" / "AXWindowResized".
void link(std::uint32_t number, const NodeRef& window);

// Failure injection: the list call fails (nullopt); the description call
// fails; the list comes back as `value` instead (not a list of maps).
void failWindowList(bool fail);
void failDescriptions(bool fail);
void malformWindowList(std::optional<sys::Value> value);

// One key of one window's description replaced by `value`, or removed
// (nullopt), in both the list and the descriptions.
void overrideDescription(std::uint32_t number, const std::string& key, std::optional<sys::Value> value);

// Calls made to the window server, per kind.
long windowListCalls();
long descriptionCalls();

// ---------------------------------------------------------------- input

void setScreens(std::vector<sys::Rect> frames);  // primary first; may be empty

// The pointer, in top-left-origin coordinates of the primary screen; moving
// it sends mouse-moved events to the monitors.
void movePointer(sys::Point topLeft);
sys::Point pointerTopLeft();

// Buttons: 0 left, 1 right. A press sets the mask bit and (left) bumps the
// press counter, a release clears it; each sends its event to the monitors.
void press(int button = 0);
void release(int button = 0);
void click(int button = 0);                     // press then release
void drag(sys::Point topLeft, int button = 0);  // a drag event at a new pointer location
void scroll();
void magnify();
void key();

// Global monitors currently installed, and those with a given mask. Key
// events reach only those installed while the process had access, and only
// while it has (mouse events reach every one), as on macOS.
int monitors();
int monitors(std::uint64_t mask);

// ---------------------------------------------------------------- PowerPoint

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

// A PowerPoint document window: a window-server window and its AX window,
// with the slide pane nested in split groups and groups, a zoom button
// outside tab groups, a ribbon with a decoy, optional sheet and toggle.
DocWindow addDocWindow(std::int32_t pid, const DocWindowSpec& spec);

// Launches PowerPoint ("com.microsoft.Powerpoint").
std::int32_t launchPowerPoint();

// Consistent world changes, each posting what PowerPoint would post.
void setZoom(const DocWindow& window, int percent);          // title, AXValueChanged; none without a zoom button
void setTitle(const DocWindow& window, const std::string&);  // AXTitleChanged
void openSheet(const DocWindow& window);                     // AXSheetCreated
void closeSheet(const DocWindow& window);                    // AXUIElementDestroyed
void closeDocWindow(const DocWindow& window);                // AXUIElementDestroyed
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
// Minimised: "AXMinimized" true, off screen, gone from the application's
// "AXWindows" (the element lives on); AXWindowMiniaturized. A main window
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

// ---------------------------------------------------------------- worlds

// Builds the built-in default world into the current (reset) world.
void loadDefaultWorld();

// Builds a scenario (world and timeline) into the current world; the
// timeline's times are seconds after now. Throws sim::ScenarioError (a
// std::runtime_error, platform/sim/jsonread.h) naming the place at fault
// (the key's path, or the line and column of a syntax error) when the
// scenario is invalid; loadScenarioFile puts the file's path in front.
void loadScenario(const nlohmann::json& scenario);
void loadScenarioFile(const std::string& path);

// The world's state as DECKSIM_DUMP writes it at exit: applications,
// window-server windows, document windows (title, frame, main, minimised,
// sheet, zoom, Comments pane with threads, replies and reply-box texts).
// Names are the scenario's ids where it gave them.
nlohmann::json dumpWorld();

// The document windows built by the last load, in order.
std::vector<DocWindow> docWindows();

// ---------------------------------------------------------------- shown elsewhere

// For a program that shows this world through a real desktop (the macOS
// fixture application): the window server's windows front to back, each
// with the accessibility window linked to it (null when none); how long each
// request to an application takes (setDelay; 0 for an unknown pid); and one
// event as a scenario's timeline writes it, played against the scenario
// loaded last, its "at" (0 when absent) counting from now. playEvent throws
// ScenarioError when the event is not valid for that scenario.
struct ListedWindow {
    std::uint32_t number = 0;
    WindowSpec spec;
    NodeRef window;
};
std::vector<ListedWindow> listedWindows();
double delayOf(std::int32_t pid);
void playEvent(const nlohmann::json& event);

// What a node offers, for the same purpose: whether it still exists (not
// destroyed, its application running); the attributes it holds (the stored
// ones, its "AXChildren" besides); whether a set of `attribute` can succeed
// (settable, or handled); its actions (those with a handler).
bool alive(const NodeRef& node);
std::vector<std::string> attributeNames(const NodeRef& node);
bool canSet(const NodeRef& node, const std::string& attribute);
std::vector<std::string> actionNames(const NodeRef& node);

// ---------------------------------------------------------------- faults

// A seeded random schedule of platform faults. While it runs, the calls the
// programs make are disturbed now and then, each time drawn from one
// deterministic generator, so that a seed replays the same faults for the
// same sequence of calls.
enum class Fault {
    axError,               // an accessibility read, set or action answers an error code
    noValue,               // a read succeeds without a value
    wrongType,             // a read gives a value of another type
    nonFinite,             // a position or size holds NaN or an infinity
    destroyed,             // the element was destroyed between two reads (and built
                           // anew: older handles to it answer -25202 from then on)
    relaunch,              // the application quits during a read and starts again
    windowListFails,       // a window-server call gives no list
    malformedList,         // a window-server call gives something not a list of maps
    malformedDescription,  // one window description has a key missing or mistyped
    frontmostVanishes,     // the frontmost application has gone when asked for
    trustToggles,          // access is withdrawn, and granted again a little later
    observerFails,         // creating an observer fails
    registrationFails,     // registering one notification fails
};
inline constexpr int faultKinds = 13;
const char* faultName(Fault kind);
std::vector<Fault> everyFault();

struct FaultPlan {
    std::uint64_t seed = 1;
    // Chance that one call is disturbed, for every kind but relaunch: each
    // accessibility read, set and action, window-server call, frontmost
    // query, trust query, observer creation and registration. A disturbed
    // call gets one of the enabled kinds that fit it, drawn evenly.
    double rate = 0.02;
    // Chance per accessibility read that the application quits there. It is
    // running again 0 to 2 s later, and its document windows are back (as
    // they were when it quit) up to 1 s after that.
    double relaunchRate = 0.0001;
    std::vector<Fault> kinds = everyFault();
    // Called when a relaunched application has its document windows back,
    // for what the builders do not restore (a Comments pane).
    std::function<void(std::int32_t pid, const std::vector<DocWindow>& windows)> relaunched;
};

struct FaultCounts {
    std::map<Fault, long> kinds;  // faults injected, per kind
    std::map<int, long> codes;    // error codes answered by axError, observerFails, registrationFails
    long total() const;
};

// Starts the schedule (replacing one that runs) with zeroed counts.
void startFaults(const FaultPlan& plan);

// Stops it completely: no call is disturbed any more, a relaunch under way
// completes at once and withdrawn access is granted again, so the world is
// in a true state that the programs can see.
void stopFaults();

FaultCounts faultCounts();

// When the trust query was made since the world was reset, on the virtual
// clock: a probe for how often a program checks its access.
std::vector<sys::Time> trustQueryTimes();

}  // namespace sim
