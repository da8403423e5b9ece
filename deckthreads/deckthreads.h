// deckthreads: lists the comment threads of one PowerPoint document window,
// or posts a reply into one of them, by driving the Comments pane through
// accessibility. One run, one result line, exit status 0. A flat set of
// functions over the state in deckthreads/state.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/json_fwd.h"
#include "platform/accessibility.h"

namespace deckthreads {

struct CommentThread;  // in deckthreads/state.h

// ---------------------------------------------------------------- failure texts

// Why a run did not succeed. Each has its one row in `reasonTable`, the
// list of every code the tool gives.
enum class Why {
    generalUsage,
    postUsage,
    notTrusted,
    notRunning,
    notResponding,
    notOpen,
    onAnotherSpace,
    minimised,
    paneClosed,
    replyEmpty,
    replyNotText,
    replyTooLong,
    replyUnfinished,
    moved,
    noReplyBox,
    draftKept,
    notTaken,
    focusRefused,
    typingRefused,
    notPressed,
    notShown,
    unconfirmed,
    stillInBox,
    sameReplyMeanwhile,
    resultTooLong,
    count  // not a reason: the number of them
};

// When a reason may end a run: before Post was pressed (the result has
// "threads": [], nothing was posted), after (no "threads": the reply may
// have landed), or either.
enum class When { beforePress, afterPress, either };

// What a reason's text names: nothing, the window (for "<window>") or the
// host (for "<host>").
enum class Names { nothing, theWindow, theHost };

// One reason: the code a host matches on and the text for people (which
// may change). docs/schema/deckthreads-result.schema.json gives every code
// with its text as written here, and the result shapes it comes in; a test
// holds the two to each other.
struct ReasonRow {
    Why why;
    const char* code;
    const char* text;
    When when;
    Names names = Names::nothing;
};

inline constexpr ReasonRow reasonTable[] = {
    {Why::generalUsage, "usage", "usage: deckthreads list|post <window> ...", When::beforePress},
    {Why::postUsage, "usage", "usage: deckthreads post <window> <index> <head> <reply>", When::beforePress},
    // The platform refused a request whatever AXIsProcessTrusted said: also
    // after the press.
    {Why::notTrusted, "not-trusted", "Accessibility access is not granted to <host>", When::either, Names::theHost},
    {Why::notRunning, "not-running", "PowerPoint is not running", When::beforePress},
    // PowerPoint did not answer for its window list, or the run's time ran
    // out; after the press too.
    {Why::notResponding, "not-responding", "PowerPoint is not responding", When::either},
    {Why::notOpen, "window-not-open", "the window \"<window>\" is not open", When::beforePress, Names::theWindow},
    {Why::onAnotherSpace, "window-on-another-space", "the window \"<window>\" is open on another Space",
     When::beforePress, Names::theWindow},
    {Why::minimised, "window-minimized",
     "the window \"<window>\" is minimised: nothing can be typed into it; restore it and post again", When::beforePress,
     Names::theWindow},
    {Why::paneClosed, "pane-closed", "the Comments pane would not open", When::beforePress},
    {Why::replyEmpty, "reply-empty", "the reply is empty", When::beforePress},
    {Why::replyNotText, "reply-not-text", "the reply is not valid UTF-8 text", When::beforePress},
    {Why::replyTooLong, "reply-too-long", "the reply on standard input is longer than 32 MiB", When::beforePress},
    {Why::replyUnfinished, "reply-unfinished",
     "the reply on standard input did not end within 5 seconds: close standard input after it", When::beforePress},
    {Why::moved, "thread-moved", "the thread moved: the pane no longer shows it at that place", When::beforePress},
    {Why::noReplyBox, "no-reply-box", "the thread has no reply box", When::beforePress},
    {Why::draftKept, "draft-kept", "the reply box holds a draft: it was left as it is, and nothing was typed",
     When::beforePress},
    {Why::notTaken, "text-not-taken",
     "PowerPoint did not take the reply text: its window is not the one taking keyboard input", When::beforePress},
    {Why::focusRefused, "focus-refused", "the reply box would not take the keyboard focus: setting AXFocused failed",
     When::beforePress},
    {Why::typingRefused, "typing-refused", "the reply box would not take the reply text: setting AXSelectedText failed",
     When::beforePress},
    {Why::notPressed, "not-pressed", "the Post button would not press", When::beforePress},
    {Why::notShown, "not-shown", "the reply did not show in the thread after posting", When::afterPress},
    {Why::unconfirmed, "unconfirmed",
     "the post could not be confirmed: the thread cannot be told apart from another with the same text and author",
     When::afterPress},
    {Why::stillInBox, "still-in-box", "the post could not be confirmed: the reply box still holds the reply",
     When::afterPress},
    {Why::sameReplyMeanwhile, "same-reply-meanwhile",
     "the post could not be confirmed: someone else posted the same reply meanwhile, and the pane does not tell "
     "whose each one is",
     When::afterPress},
    {Why::resultTooLong, "result-too-long", "the result is longer than 32 MiB, the longest line a host need read",
     When::beforePress},
};

// One row per reason, in the order of Why: a reason without its row does
// not compile.
constexpr bool everyReasonHasItsRow() {
    if (std::size(reasonTable) != static_cast<std::size_t>(Why::count)) return false;
    for (std::size_t i = 0; i < std::size(reasonTable); ++i)
        if (reasonTable[i].why != static_cast<Why>(i)) return false;
    return true;
}
static_assert(everyReasonHasItsRow(), "each Why has its row in reasonTable, in order");

inline const ReasonRow& rowOf(Why why) { return reasonTable[static_cast<std::size_t>(why)]; }

// The reason's text with the window's title and the host's name in place.
std::string reasonText(Why why, const std::string& title, const std::string& host);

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

// Ends the run with "posted": false and the reason's code and text (its
// window and host those of the run); before the Post button was pressed
// also with no threads, after it without "threads", since the reply may
// have landed.
[[noreturn]] void fail(Why why);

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

// The tool's own requests to PowerPoint. Unlike deck::attr (common/ax.h),
// which only reads, each of these also counts the request for the
// diagnostics and may end the run instead of returning: once the run's
// time is up (keepTime: PowerPoint is not responding), and when the
// platform refuses the request access (keepAccess). So no step goes on
// past the run's time or without access.

// The attribute's value, or none when the read fails; `code`, when given,
// gets the platform's answer.
sys::AXValue readOrEnd(const sys::AXElement& element, const std::string& attribute, int* code = nullptr);

// "AXChildren" as a list of elements, or the empty list.
std::vector<sys::AXElement> childrenOrEnd(const sys::AXElement& element);

// A write and a press; the platform's answer.
int writeOrEnd(const sys::AXElement& element, const std::string& attribute, const sys::AXValue& value);
int pressOrEnd(const sys::AXElement& element);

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

// Several attributes of one element in one request, each answered on its
// own (`results` empty when the request failed); the platform's answer.
int readManyOrEnd(const sys::AXElement& element, std::span<const char* const> attributes,
                  std::vector<sys::AXAttributeResult>& results);

// A role, title or description as `str` reads it, asked once a run (see
// `labels`); a read that PowerPoint did not answer is asked again next time.
std::string label(const sys::AXElement& element, const std::string& attribute);

// The first look at an element: its role, title and description, when the
// run does not know them yet, asked in one request together with its
// children and its value when `withChildren` and `withValue` (which the
// caller keeps for as long as it may: they change). None when the labels
// were known already, so that nothing was asked, or the request failed.
struct FirstLook {
    std::optional<std::vector<sys::AXElement>> children;
    std::optional<std::string> value;
};
std::optional<FirstLook> meet(const sys::AXElement& element, bool withChildren, bool withValue);

// Controls, whose children the searches never read: what they look for is
// never inside one (a button, a check box, a text, a text area, a slider, a
// scroll bar...). Each is a leaf in PowerPoint's tree; reading their
// children would double the requests of a search.
bool isControl(const sys::AXElement& element);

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
std::vector<CommentThread> threads();

// The threads that this Comments group shows now.
std::vector<CommentThread> threadsIn(const sys::AXElement& group);

// The thread that this card shows now.
CommentThread readThread(const sys::AXElement& card);

[[noreturn]] void listCommand();

// ---------------------------------------------------------------- posting

// The reply as the host gave it: the operand itself, or for the operand
// "-", standard input up to its end, read at the start of the run (so that
// a host's write of it never waits on the pane): whole, longer than the
// programs' bound on a line of input (maxReplyInput), or not ended within
// replyInputTime.
struct ReplyInput {
    enum Status { whole, tooLong, unfinished };
    std::string text;
    Status status = whole;
};
inline constexpr std::size_t maxReplyInput = std::size_t{32} << 20;
inline constexpr double replyInputTime = 5.0;

// `fd` read to its end, within `seconds` (of real time: a pipe's writer
// keeps no virtual clock), keeping at most `limit` bytes.
ReplyInput readReplyInput(int fd, std::size_t limit = maxReplyInput, double seconds = replyInputTime);

[[noreturn]] void postCommand(std::int64_t index, const std::string& headOperand, const ReplyInput& replyGiven);

// One look for the posted reply, after the press: how many replies equal
// to `reply` the chosen thread shows. The thread's card is read again while
// it still shows the thread (checked only once the count passes `before`,
// the count before the press); a card that went is looked for in a fresh
// listing as the one at its place among the threads with its head and
// author, and while their number differs from the first listing's, it
// cannot be told apart. A look stops at its first request that PowerPoint
// does not answer.
struct Sighting {
    bool answered = true;     // PowerPoint answered the look's requests
    bool told = true;         // the chosen thread was found (not mixed up with a twin)
    std::size_t replies = 0;  // its replies equal to the reply
    bool held = false;        // the reply box still holds the typed text
};
Sighting lookForReply(std::size_t before);

// Gives the reply box back what it held before typing, when that was read
// and the reply has not landed.
void restoreBox();

}  // namespace deckthreads
