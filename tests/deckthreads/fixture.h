// In-process runs of deckthreads against a small simulated PowerPoint.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/cli.h"
#include "common/json.h"
#include "deckthreads/deckthreads.h"
#include "deckthreads/state.h"
#include "platform/sim/powerpoint/comments.h"
#include "platform/sim/sim.h"
#include "tests/support/capture.h"

namespace threadstest {

// A fresh world and program state with PowerPoint running.
inline std::int32_t freshPowerPoint() {
    sim::reset();
    deckthreads::resetState();
    return sim::launchPowerPoint();
}

// PowerPoint with one document window "Deck.pptx" and its Comments pane.
inline sim::DocWindow deckWindow(const sim::CommentsSpec& comments, const std::string& title = "Deck.pptx") {
    std::int32_t pid = freshPowerPoint();
    sim::DocWindowSpec spec;
    spec.title = title;
    sim::DocWindow doc = sim::addDocWindow(pid, spec);
    sim::addComments(doc, comments);
    return doc;
}

inline sim::ThreadSpec threadOf(const std::string& author, const std::string& text) {
    sim::ThreadSpec t;
    t.author = author;
    t.text = text;
    return t;
}

// Runs the program in-process; expects one line and status 0 and gives the
// line parsed.
inline deck::Json runThreads(const std::vector<std::string>& operands) {
    decktest::captureOutput();
    int status = -1;
    try {
        deckthreads::run(operands);
    } catch (const sim::Exit& exit) {
        status = exit.status;
    }
    EXPECT_EQ(status, 0);
    const auto& lines = decktest::capturedLines();
    EXPECT_EQ(lines.size(), 1u);
    if (lines.empty()) return deck::Json();
    // Every result names the build; the rest is what the run found.
    deck::Json result = deck::Json::parse(lines.back());
    const deck::Json build = deck::buildInfo();
    for (auto it = build.begin(); it != build.end(); ++it) {
        EXPECT_EQ(result[it.key()], it.value()) << it.key();
        result.erase(it.key());
    }
    return result;
}

// A failure before the press, naming the window and the host as the
// reason's text does.
inline deck::Json failure(deckthreads::Why why, const std::string& window = "Deck",
                          const std::string& host = deckthreads::defaultHostName) {
    return {{"posted", false},
            {"code", deckthreads::rowOf(why).code},
            {"reason", deckthreads::reasonText(why, window, host)},
            {"threads", deck::Json::array()}};
}

// A post that pressed without seeing its reply: no "threads".
inline deck::Json unseenResult(deckthreads::Why why) {
    deck::Json result = failure(why);
    result.erase("threads");
    return result;
}

// The texts of the card's text areas other than its reply box, in order.
inline std::vector<std::string> repliesIn(const sim::NodeRef& card) {
    std::vector<std::string> out;
    for (const sim::NodeRef& child : sim::childrenOf(card)) {
        sys::AXValue role = sim::valueOf(child, "AXRole");
        sys::AXValue description = sim::valueOf(child, "AXDescription");
        if (role.text() && *role.text() == "AXTextArea" && !description.text()) {
            sys::AXValue value = sim::valueOf(child, "AXValue");
            out.push_back(value.text() ? *value.text() : "");
        }
    }
    return out;
}

// The pane's thread cards, in tree order (nested ones after their parent).
inline void collectCards(const sim::NodeRef& node, std::vector<sim::NodeRef>& out) {
    for (const sim::NodeRef& child : sim::childrenOf(node)) {
        sys::AXValue description = sim::valueOf(child, "AXDescription");
        if (description.text() && description.text()->rfind("Comment thread from", 0) == 0) out.push_back(child);
        collectCards(child, out);
    }
}
inline std::vector<sim::NodeRef> cardsOf(const sim::DocWindow& doc) {
    std::vector<sim::NodeRef> out;
    if (sim::NodeRef pane = sim::commentsPane(doc)) collectCards(pane, out);
    return out;
}

// The first descendant with this role and, when given, description.
inline sim::NodeRef findNode(const sim::NodeRef& node, const std::string& role, const char* description = nullptr) {
    for (const sim::NodeRef& child : sim::childrenOf(node)) {
        sys::AXValue r = sim::valueOf(child, "AXRole");
        sys::AXValue d = sim::valueOf(child, "AXDescription");
        if (r.text() && *r.text() == role && (!description || (d.text() && *d.text() == description))) return child;
        if (sim::NodeRef below = findNode(child, role, description)) return below;
    }
    return nullptr;
}

inline std::string valueText(const sim::NodeRef& node, const std::string& attribute = "AXValue") {
    sys::AXValue v = sim::valueOf(node, attribute);
    return v.text() ? *v.text() : "";
}

}  // namespace threadstest
