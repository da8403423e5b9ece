// deckthreads' state: every global of the run, in one place, with the one
// way to put it back to its start. The functions are in
// deckthreads/deckthreads.h.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/accessibility.h"

namespace deckthreads {

// One comment thread as the pane shows it. Copies share the card reference.
struct CommentThread {
    sys::AXElement element;            // the thread card
    std::string author;                // squashed; empty when the card has no header
    std::string text;                  // the head text, squashed; empty likewise
    std::vector<std::string> replies;  // its replies' texts, squashed, when asked for
};

// Defined in state.cpp; the program's one thread touches them. Set once each, in this order, by the run
// (command.cpp, then post.cpp); read by the later steps.

extern std::string bundleId;            // the bundle identifier of the application driven
extern std::string hostName;            // the host, as the access reason names it (--host-name)
extern std::string command;             // the first operand, unchanged
extern std::string windowTitle;         // the second operand without its extension
extern sys::AXElement app;              // PowerPoint's application element
extern sys::AXElement window;           // the document window the operands name
extern std::string head;                // post: the fourth operand, squashed
extern std::string reply;               // post: the fifth operand, unchanged
extern std::vector<CommentThread> all;  // post: the listing taken before posting
extern CommentThread thread;            // post: the thread being answered
extern bool landed;                     // post: whether the reply showed
extern bool withReplies;                // list: each thread's replies are read and given ("--replies")

// Beside those: when the run gives up, the pane as it was found, and what
// posting needs to find its thread again and to leave the box as it was.
extern sys::Time deadline;                // when the run gives up (no limit until it starts)
extern sys::AXElement shown;              // the Comments group as ensurePane found it
extern std::size_t place;                 // post: the thread's place among those with its head and author
extern sys::AXElement box;                // post: the thread's reply box
extern std::optional<std::string> draft;  // post: what the box held before typing, when read
extern bool typed;                        // post: the reply was typed into the box
extern bool pressed;                      // post: Post was pressed (or may have been)

// What the diagnostics (--log) say of the run: the step it is at, the
// requests made of PowerPoint so far, and when it began.
extern const char* step;
extern std::size_t requests;
extern std::size_t unanswered;  // requests PowerPoint did not answer in time (-25204)
extern sys::Time started;

// What the run has read of each element's role, title and description:
// these name an element for as long as it lives, so each is asked of
// PowerPoint once a run.
struct ElementHash {
    std::size_t operator()(const sys::AXElement& element) const { return sys::axHash(element); }
};
extern std::unordered_map<sys::AXElement, std::map<std::string, std::string>, ElementHash> labels;

// Every global at its initial value: the program's first step, and how a
// test starts it afresh.
void resetState();

}  // namespace deckthreads
