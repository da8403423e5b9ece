// deckthreads: lists the comment threads of one PowerPoint document window,
// or posts a reply into one of them, by driving the Comments pane through
// accessibility. One run, one result line, exit status 0. A flat set of
// functions over the state in deckthreads/state.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/json_fwd.h"
#include "platform/accessibility.h"

namespace deckthreads {

struct Thread_;  // in deckthreads/state.h

// ---------------------------------------------------------------- failure texts

// Why a run did not succeed: a stable code for the host to match on, and the
// text for a person, which may change.
struct Reason {
    const char* code;
    std::string text;
};

namespace reasons {
inline const Reason generalUsage{"usage", "usage: deckthreads list|post <window> ..."};
inline const Reason postUsage{"usage", "usage: deckthreads post <window> <index> <head> <reply>"};
inline const Reason notRunning{"not-running", "PowerPoint is not running"};
// PowerPoint did not answer for its window list, or the run's time ran out.
inline const Reason notResponding{"not-responding", "PowerPoint is not responding"};
inline const Reason paneClosed{"pane-closed", "the Comments pane would not open"};
inline const Reason moved{"thread-moved", "the thread moved: the pane no longer shows it at that place"};
inline const Reason noReplyBox{"no-reply-box", "the thread has no reply box"};
inline const Reason emptyReply{"reply-empty", "the reply is empty"};
inline const Reason replyNotText{"reply-not-text", "the reply is not valid UTF-8 text"};
inline const Reason draftKept{"draft-kept", "the reply box holds a draft: it was left as it is, and nothing was typed"};
inline const Reason notTaken{"text-not-taken",
                             "PowerPoint did not take the reply text: its window is not the one taking keyboard input"};
inline const Reason focusRefused{"focus-refused",
                                 "the reply box would not take the keyboard focus: setting AXFocused failed"};
inline const Reason typingRefused{"typing-refused",
                                  "the reply box would not take the reply text: setting AXSelectedText failed"};
inline const Reason notPressed{"not-pressed", "the Post button would not press"};
// After the press (a result without "threads"): the reply may have landed.
inline const Reason notShown{"not-shown", "the reply did not show in the thread after posting"};
inline const Reason unconfirmed{
    "unconfirmed",
    "the post could not be confirmed: the thread cannot be told apart from another with the same text and author"};
inline const Reason stillInBox{"still-in-box", "the post could not be confirmed: the reply box still holds the reply"};
}  // namespace reasons

// The window-not-open reason: the window "<title>" is not open.
Reason notOpen(const std::string& title);
// For a window that PowerPoint has open on another Space.
Reason onAnotherSpace(const std::string& title);
// For a post into a window that is minimised: restore it, then post.
Reason minimisedWindow(const std::string& title);

// The access reason, naming the host (hostName): Accessibility access is not
// granted to <host>.
Reason notTrusted();

// The name the access reason gives the host when no --host-name is given.
inline constexpr const char* defaultHostName = "Marrowby";

// ---------------------------------------------------------------- command line and results

// The longest a run takes before it ends saying PowerPoint is not responding
// (a read under way when the time is up, and putting the reply box back,
// may each add one messaging time-out).
inline constexpr double runTime = 20.0;

// Runs the program on its arguments (those after its name): options first
// (--host-name NAME, --version, --help), then the operands. Always ends
// through finish.
[[noreturn]] void run(const std::vector<std::string>& arguments);

// The title without one trailing PowerPoint file extension.
std::string bare(const std::string& title);

// Whitespace runs collapsed to one space, leading and trailing ones dropped.
std::string squash(const std::string& text);

// Writes the result, with the build's keys added (deck::buildInfo), as one
// compact line ("{}" when it cannot be written), flushes and exits with
// status 0; the diagnostics' "result" line says where the run stopped.
[[noreturn]] void finish(deck::Json result);

// Ends the run with "posted": false, the reason's code and text and no
// threads.
[[noreturn]] void fail(const Reason& reason);

// Ends a run after the Post button was pressed without the reply seen:
// "posted": false and the reason, without "threads".
[[noreturn]] void unseen(const Reason& reason);

// The run goes on to `name`: noted in the diagnostics, with the requests
// made so far, and named by the result's line there if the run ends in it.
void stepTo(const char* name);

// Ends the run once its time is up, saying PowerPoint is not responding;
// returns while there is time left.
void keepTime();

// Ends the run when a request answered -25211, saying access is not
// granted: the platform refuses it whatever AXIsProcessTrusted said at the
// start (the query lags after a toggle, a re-sign or an update of the
// host). After the press the reply may have landed: no "threads" then.
// Returns for any other answer.
void keepAccess(int code);

// ---------------------------------------------------------------- search and waiting

inline constexpr int searchDepth = 14;
inline constexpr int toggleDepth = 6;

using Match = std::function<bool(const sys::AXElement&)>;

// Every read of the tool: the attribute's value, or none when the read
// fails; `code`, when given, gets the platform's answer. Keeps the run's time.
sys::AXValue ask(const sys::AXElement& element, const std::string& attribute, int* code = nullptr);

// "AXChildren" as a list of elements, or the empty list. Keeps the run's time.
std::vector<sys::AXElement> kids(const sys::AXElement& element);

// A write and a press as the run makes them, keeping its time; the
// platform's answer.
int write(const sys::AXElement& element, const std::string& attribute, const sys::AXValue& value);
int press(const sys::AXElement& element);

// A text attribute, or the empty text when it is missing or not text.
std::string str(const sys::AXElement& element, const std::string& attribute);

// "AXEnabled" is the boolean true.
bool enabled(const sys::AXElement& element);

// Every element below `root`, pre-order, down to `depth` + 1 levels, for
// which `match` holds; `root` itself is never part of the result.
std::vector<sys::AXElement> find(const sys::AXElement& root, int depth, const Match& match);

// Polls `condition` every 0.05 s until it holds or `seconds` have passed,
// then tries it once more.
bool wait(double seconds, const std::function<bool()>& condition);

// Whether a description is a thread card's.
bool describesCard(const std::string& description);

// A role, title or description as `str` reads it, asked once a run (see
// `labels`); a read that PowerPoint did not answer is asked again next time.
std::string label(const sys::AXElement& element, const std::string& attribute);

// The window's Comments pane (an "AXGroup" titled "Comments", 15 levels
// deep at most) or, while it is not shown, its toggle (an "AXCheckBox"
// titled "Comments", 7 levels deep at most). The tab groups (the ribbon,
// with hundreds of buttons) are read last: only when neither shows outside
// them, and only with `tabGroupsToo`. The walk stops at the pane.
struct Comments {
    sys::AXElement pane, toggle;
};
Comments findComments(const sys::AXElement& docWindow, bool tabGroupsToo = true);

// What one thread card holds, read in one walk that does not enter a card
// nested in it (whose box, button and replies belong to another thread):
// its first reply box and Post button, and how many of its other text
// areas read as `reply`.
struct CardParts {
    sys::AXElement box, button;
    std::size_t replies = 0;
    bool shown = false;  // the card showed something of its own (it is still there)
};
CardParts readCardParts(const sys::AXElement& card);

// ---------------------------------------------------------------- pane and threads

// The Comments group of the document window, or a null element.
sys::AXElement pane();

// Opens the pane when it is not shown; whether it shows.
bool ensurePane();

// The threads the pane shows now, in search order.
std::vector<Thread_> threads();

// The threads that this Comments group shows now.
std::vector<Thread_> threadsIn(const sys::AXElement& group);

// The thread that this card shows now.
Thread_ readThread(const sys::AXElement& card);

[[noreturn]] void listCommand();

// ---------------------------------------------------------------- posting

[[noreturn]] void postCommand(std::int64_t index, const std::string& headOperand, const std::string& replyOperand);

// One look for the posted reply: whether the chosen thread shows more
// replies equal to `reply` than `before`. The thread's card is read again
// while it still shows the thread; a card that went is looked for in a
// fresh listing as the one at its place among the threads with its head
// and author, and while their number differs from the first listing's, it
// cannot be told apart. A reply that showed while the box still holds the
// typed text is someone else's: the press posted nothing.
enum class Look { arrived, missing, ambiguous, held };
Look lookForReply(std::size_t before);
Look lookForNewReply(std::size_t before);  // the same, without looking at the box

// Gives the reply box back what it held before typing, when that was read
// and the reply has not landed.
void restoreBox();

}  // namespace deckthreads
