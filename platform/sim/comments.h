// PowerPoint's Comments pane in the simulated desktop: the toggle's pane,
// thread cards, reply boxes, Post buttons and their delayed reactions.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/sim/sim.h"

namespace sim {

struct ReplySpec {
    std::string text;
};

struct ThreadSpec {
    std::string author;
    std::string text;                  // the comment header's text
    bool header = true;                // false: a card without a comment header
    bool replyBox = true;
    bool postButton = true;
    std::string draft;                 // what the reply box already holds
    std::vector<ReplySpec> replies;    // replies already posted
    std::vector<ThreadSpec> nested;    // cards nested inside this card
};

struct CommentsSpec {
    bool open = false;                      // pane already shown
    std::optional<double> opensAfter = 0.5; // after a toggle press; nullopt: never
    bool pressRefused = false;              // the toggle refuses AXPress
    double typingDelay = 0.3;               // typed text shows and Post enables after this
    double postDelay = 0.8;                 // a posted reply shows after this
    std::string postOutcome = "posts";      // "posts", "refused" (press fails), "nothing"
    std::vector<ThreadSpec> threads;
};

// Adds the Comments pane's behaviour to a document window built with its
// toggle: pressing the toggle shows the pane (a group titled "Comments")
// with the threads as the spec says.
void addComments(const DocWindow& window, const CommentsSpec& spec);

// The spec as scenario files describe it.
CommentsSpec commentsFromJson(const nlohmann::json& spec);

// Whether the document window takes keyboard input (typed text arrives only
// then); true unless changed.
void setKeyWindow(const DocWindow& window, bool takesKeys);

// The pane group while shown, else null.
NodeRef commentsPane(const DocWindow& window);

}  // namespace sim
