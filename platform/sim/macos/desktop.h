// The model of macOS behind the seam: the clock and run loop with their
// threads, the processes, the running applications and the workspace, the
// accessibility trees and observers, the window server and global input.
// It knows no application in particular: PowerPoint is built on it
// (platform/sim/powerpoint/), and scenarios drive both
// (platform/sim/scenario/). Tests reach it through platform/sim/sim.h.
//
// Threads: the thread that drives the world (a test's, or a process run's
// main thread) only; other threads reach the world through the seam's
// mainQueueAsync, or are threads of sys::threadCreate, which take turns with
// it (platform/sim/README.md, "Threads").
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/accessibility.h"
#include "platform/input.h"
#include "platform/runloop.h"
#include "platform/values.h"
#include "platform/workspace.h"

namespace sim {

// When an in-process world's clock starts: 2027-01-01 00:00:00 UTC.
inline constexpr sys::Time startTime = 1798761600.0;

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
// "axSetAttributeValue AXFocused", "threadAsync" (a task handed to a
// thread: one of its wake-ups),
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
int heldLatencyCriticalActivities();  // of them, those that ask for the finest timer precision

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
// The application answers, yet never says it has finished launching, as
// some do not.
void withholdFinishedLaunching(std::int32_t pid, bool withheld);

// The system has no private call for a window element's window-server
// number (sys::axWindowNumber answers axNotImplemented), as a future macOS
// might not.
void failWindowNumbers(bool missing);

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
// What the application does when its window is resized, before
// "AXWindowResized" is posted: it lays the window's content out again.
void onResize(const NodeRef& window, std::function<void()> handler);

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

// ---------------------------------------------------------------- shown elsewhere

// For a program that shows this world through a real desktop (the macOS
// fixture application): the window server's windows front to back, each
// with the accessibility window linked to it (null when none), and how long
// each request to an application takes (setDelay; 0 for an unknown pid).
struct ListedWindow {
    std::uint32_t number = 0;
    WindowSpec spec;
    NodeRef window;
};
std::vector<ListedWindow> listedWindows();
double delayOf(std::int32_t pid);

// What a node offers, for the same purpose: whether it still exists (not
// destroyed, its application running); the attributes it holds (the stored
// ones, its "AXChildren" besides); whether a set of `attribute` can succeed
// (settable, or handled); its actions (those with a handler).
bool alive(const NodeRef& node);
std::vector<std::string> attributeNames(const NodeRef& node);
bool canSet(const NodeRef& node, const std::string& attribute);
std::vector<std::string> actionNames(const NodeRef& node);

// When the trust query was made since the world was reset, on the virtual
// clock: a probe for how often a program checks its access.
std::vector<sys::Time> trustQueryTimes();

}  // namespace sim
