// PowerPoint's Comments pane in the simulated desktop: the toggle's pane,
// thread cards, reply boxes, Post buttons and their delayed reactions.
//
// The tree a shown pane adds under the window's content group:
//   AXGroup "Comments" > AXGroup (list) > one card per thread:
//     AXGroup described "Comment thread from <author>"
//       AXGroup described "Comment from <author>"   (unless "header": false)
//         AXStaticText, AXValue <author>
//         AXTextArea, AXValue <text>
//       AXTextArea, AXValue <reply>                  one per posted reply
//       AXTextArea described "Reply", AXValue <draft>
//       AXButton titled "Post comment", AXEnabled while the box holds text
//       nested cards
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/sim/powerpoint/powerpoint.h"

namespace sim {

// How deep cards may nest in cards. Everything that walks a pane recurses
// over its cards, and a file names each card by its path.
inline constexpr int maxThreadNesting = 100;

struct ReplySpec {
    std::string text;
};

// A reply on its way: its Post button was pressed, and it shows in the card
// `after` seconds from when the pane is given (PowerPoint still saving it).
struct PostingSpec {
    std::string text;
    double after = 0;
};

struct ThreadSpec {
    std::string author;
    std::string text;    // the comment header's text
    bool header = true;  // false: a card without a comment header
    bool replyBox = true;
    bool postButton = true;
    std::string draft;                 // what the reply box already holds
    bool draftSelected = false;        // typing replaces the draft instead of appending
    std::vector<ReplySpec> replies;    // replies already posted
    std::vector<PostingSpec> posting;  // replies on their way, shown later
    std::vector<ThreadSpec> nested;    // cards nested inside this card
};

struct CommentsSpec {
    bool open = false;                       // pane already shown
    std::optional<double> opensAfter = 0.5;  // after a toggle press; nullopt: never
    bool pressRefused = false;               // the toggle refuses AXPress
    bool focusRefused = false;               // reply boxes refuse "AXFocused"
    bool typingRefused = false;              // reply boxes refuse "AXSelectedText"
    bool takesKeys = true;                   // the window takes keyboard input
    double typingDelay = 0.3;                // typed text shows and Post enables after this
    double postDelay = 0.8;                  // a posted reply shows after this
    std::string postOutcome = "posts";       // "posts", "refused" (press fails), "nothing",
                                             // "timesOut" (posts; the press answers -25204)
    std::vector<ThreadSpec> threads;
};

// Gives a document window its Comments pane. Pressing the toggle shows the
// pane after `opensAfter` (later presses change nothing); focusing a reply
// box and setting its "AXSelectedText" types at its selection, and the text
// shows and enables Post after `typingDelay`, provided the window takes
// keyboard input at the time of typing; pressing Post empties the box and
// shows the reply in the card after `postDelay`, as `postOutcome` says (a
// pane closed meanwhile shows it when it opens again). A thread's `posting`
// replies show after their own delays.
void addComments(const DocWindow& window, const CommentsSpec& spec);

// Changes while the world runs. A thread is named by its index in the order
// of the thread search (depth first, a card before its nested cards), the
// index a listing gives. Each answers false when the window has no pane or
// no such thread (a draft needs a reply box). The pane's spec keeps every
// change, so a pane opened later shows it.
// A new thread at the end of the list; a shown pane shows it at once
// ("AXCreated").
bool addThread(const DocWindow& window, const ThreadSpec& thread);
// A reply posted by someone else, after the thread's earlier replies.
bool addThreadReply(const DocWindow& window, std::size_t index, const std::string& text);
// The user types a draft into the thread's reply box ("AXValueChanged").
bool setDraft(const DocWindow& window, std::size_t index, const std::string& text);
// The user opens the pane, as by clicking its toggle: it shows after
// `opensAfter` (a refused AXPress does not stop a click).
void openComments(const DocWindow& window);
// The user closes the pane ("AXUIElementDestroyed"); the toggle shows it
// closed, and the replies and drafts it held come back when it opens again.
void closeComments(const DocWindow& window);

// The pane's threads as they stand now (replies, drafts and the replies on
// their way, with the seconds each has left, included), and whether it is
// shown ("open"); none without a pane.
std::optional<CommentsSpec> commentsNow(const DocWindow& window);
// The top-level threads a shown pane group holds, read from its tree.
std::vector<ThreadSpec> threadsShown(const NodeRef& paneGroup);

// Whether the document window takes keyboard input (typed text arrives only
// then); as `takesKeys` of the pane said until changed.
void setKeyWindow(const DocWindow& window, bool takesKeys);

// The pane group while shown, else null.
NodeRef commentsPane(const DocWindow& window);

}  // namespace sim
