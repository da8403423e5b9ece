// deckthreads: lists the comment threads of one PowerPoint document window,
// or posts a reply into one of them, by driving the Comments pane through
// accessibility. One run, one result line, exit status 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/json.h"
#include "platform/accessibility.h"

namespace deckthreads {

// One comment thread as the pane shows it. Copies share the card reference.
struct Thread_ {
    sys::AXElement element;  // the thread card
    std::string author;      // squashed; empty when the card has no header
    std::string text;        // the head text, squashed; empty likewise
};

// ---------------------------------------------------------------- state
// Set once each, in this order, by the run; read by the later steps.

extern std::string bundleId;
extern std::string command;      // the first operand, unchanged
extern std::string windowTitle;  // the second operand without its extension
extern sys::AXElement app;       // PowerPoint's application element
extern sys::AXElement window;    // the document window the operands name
extern std::string head;         // post: the fourth operand, squashed
extern std::string reply;        // post: the fifth operand, unchanged
extern std::vector<Thread_> all; // post: the listing taken before posting
extern Thread_ thread;           // post: the thread being answered
extern bool landed;              // post: whether the reply showed

// Puts every global back to its initial value, so that a test can start the
// program afresh.
void freshState();

// ---------------------------------------------------------------- command line and results

// Runs the program on its operands (the arguments after its name). Always
// ends through finish.
[[noreturn]] void run(const std::vector<std::string>& operands);

// The title without one trailing PowerPoint file extension.
std::string bare(const std::string& title);

// Whitespace runs collapsed to one space, leading and trailing ones dropped.
std::string squash(const std::string& text);

// Writes the result as one compact line ("{}" when it cannot be written),
// flushes and exits with status 0.
[[noreturn]] void finish(const deck::Json& result);

// Ends the run with "posted": false, the reason and no threads.
[[noreturn]] void fail(const std::string& reason);

// ---------------------------------------------------------------- search and waiting

inline constexpr int searchDepth = 14;
inline constexpr int toggleDepth = 6;

using Match = std::function<bool(const sys::AXElement&)>;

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

std::vector<sys::AXElement> commentsGroups(const sys::AXElement& docWindow);
std::vector<sys::AXElement> commentsToggles(const sys::AXElement& docWindow);
std::vector<sys::AXElement> threadCards(const sys::AXElement& group);
std::vector<sys::AXElement> replyBoxes(const sys::AXElement& card);
std::vector<sys::AXElement> postButtons(const sys::AXElement& card);
std::vector<sys::AXElement> postedReplies(const sys::AXElement& card);  // texts equal to `reply`

// ---------------------------------------------------------------- pane and threads

// The Comments group of the document window, or a null element.
sys::AXElement pane();

// Opens the pane when it is not shown; whether it shows.
bool ensurePane();

// The threads the pane shows now, in search order.
std::vector<Thread_> threads();

[[noreturn]] void listCommand();

// ---------------------------------------------------------------- posting

[[noreturn]] void postCommand(std::int64_t index, const std::string& headOperand, const std::string& replyOperand);

// One look for the posted reply: the first thread with `head` and the
// chosen thread's author shows more replies equal to `reply` than `before`.
bool replyShown(std::size_t before);

}  // namespace deckthreads
