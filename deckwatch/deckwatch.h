// deckwatch: the agent that watches PowerPoint's windows and streams what
// they do to the host as JSON lines. A flat set of functions over the
// globals below, all touched on the main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/ax.h"
#include "common/json.h"
#include "platform/accessibility.h"
#include "platform/input.h"
#include "platform/runloop.h"
#include "platform/workspace.h"

namespace deckwatch {

using deck::Json;

// Requests to a busy PowerPoint give up after this, so that it cannot stall
// the agent for long: set process-wide first thing, and on the elements the
// agent makes (the snapshot's and the observer's application element).
constexpr float messagingTimeout = 0.25f;

// ---------------------------------------------------------------- globals
// In the order in which start-up creates them (globals.cpp).

extern std::string bundleId;
extern sys::RunningApp pptApp;                                  // the watched PowerPoint, or null
extern sys::AXElement axApp;                                    // its application element, or null
extern std::unordered_map<std::int64_t, sys::AXElement> panes;  // slide pane per window key
extern std::unordered_map<std::int64_t, sys::AXElement> zoomButtons;
extern bool trusted;
extern std::string lastAx;     // canonical text of the last snapshot sent
extern std::optional<sys::Time> axDeadline;  // end of the time budget of the sample under way
extern bool axCutShort;                      // that sample ran out of time
extern std::string lastTrack;  // canonical text of the last track body sent
extern std::vector<std::uint32_t> knownWindowIds;
extern sys::Time lastFullScan;
extern sys::Time lastQuickSample;
extern sys::Time activeUntil;
extern sys::Timer trackTimer;
extern sys::Timer axTimer;
extern std::function<bool()> mouseHeld;
extern sys::Timer untrustedPoll;
extern sys::AXObserver observer;
extern std::int32_t observedPid;
extern std::vector<std::string> unregistered;  // notifications the observer still lacks
extern sys::AXObserverCallback axCallback;
extern std::vector<sys::Rect> zones;
extern bool zonesActive;
extern bool pointerInside;
extern sys::Monitor moveMonitor;
extern std::int32_t parentPid;
extern bool application;  // the shared application object has been set up
extern std::string stdinBuffer;
extern sys::Timer beat;

// Start-up step 3: the globals from pptApp to parentPid, fresh. Tests call
// this to start the agent afresh.
void createGlobals();

// ---------------------------------------------------------------- process (agent.cpp)

// The whole program; returns the exit status (always 0).
int deckwatchMain(int argc, char** argv);
bool hasOnceFlag(int argc, char** argv);
void runOnce();          // one-shot mode, ends with the process exit
void startAgent();       // agent-mode steps 1 to 11
void prepareAgent();     // steps 1 to 9: everything before the reader and the beat
void startReader();      // step 10: the line reader on standard input
void startHeartbeat();   // step 11: the one-second beat
void findPowerPoint();
void heartbeat();
std::int32_t pid();      // PowerPoint's pid, 0 without pptApp
double nowMs();
bool buttonsPressed();   // the default mouseHeld predicate

// ---------------------------------------------------------------- protocol (protocol.cpp)

void sendHello();
void handleCommand(const std::string& line);
// The line reader's per-line step (reader thread): a line that is valid
// UTF-8 is queued for handleCommand on the main queue, any other dropped.
void queueCommandLine(std::string line);

// ---------------------------------------------------------------- windows (track.cpp)

std::vector<sys::Dictionary> powerPointWindows(bool full);
void sampleTrack(bool full = true);

// ---------------------------------------------------------------- snapshot (snapshot.cpp)

// The snapshot, or null when there is none to report: PowerPoint's window
// list could not be read, or the sample ran out of time.
Json axSnapshot();
void sampleAx();

// The readers of common/ax.h for the reads of an accessibility sample: once
// the sample's time budget is spent, a read is no longer made, gives what a
// failed read gives and marks the sample cut short. Outside a sample they
// read as common/ax.h does.
sys::AXValue readAttr(const sys::AXElement& element, const std::string& name);
std::string readRole(const sys::AXElement& element);
std::vector<sys::AXElement> readChildren(const sys::AXElement& element);
std::optional<deck::Frame> readFrame(const sys::AXElement& element);

// ---------------------------------------------------------------- searches (search.cpp)

sys::AXElement findPane(const sys::AXElement& window);
sys::AXElement findZoomButton(const sys::AXElement& window);
// The zoom that a control's title shows: a decimal integer (optional sign,
// ASCII digits, signed 64-bit) followed by "%"; nothing for any other title.
std::optional<std::int64_t> zoomPercent(const std::string& title);

// ---------------------------------------------------------------- scheduler (scheduler.cpp)

void wake(double seconds = 0.5, bool ax = true);
void trackTick(const sys::Timer& timer);
void axTick(const sys::Timer& timer);
void configurePolling();

// ---------------------------------------------------------------- observer (observer.cpp)

void syncObserver();
void registerMissing();  // the heartbeat's retry of what `observer` lacks
void dropObserver();
void observerCallback(sys::AXObserverRef* observer, const sys::AXElement& element,
                      const std::string& notification, void* context);
void monitorWorkspace();
void workspaceChanged();

// ---------------------------------------------------------------- input (input.cpp)

void setInterest(const std::optional<Json>& interest);
bool inputMatters();
void monitorInput();
void mouseEvent(const sys::Event& event);
void keyEvent(const sys::Event& event);

// ---------------------------------------------------------------- pointer (pointer.cpp)

sys::Point pointer();
bool zoneContains(const sys::Rect& zone, sys::Point p);
void checkPointer(bool force = false);

}  // namespace deckwatch
