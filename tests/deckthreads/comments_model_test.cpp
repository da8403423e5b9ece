// The simulated Comments pane: what PowerPoint does when driven.
#include <stdexcept>

#include "tests/deckthreads/fixture.h"

using namespace threadstest;

namespace {

// Goes through the accessibility call itself and hands back its code, 0 for success, so that a
// test can tell a refused write from one that is accepted and then has no effect.
int setValue(const sim::NodeRef& node, const char* attribute, const sys::AXValue& value) {
    return sys::axSetAttributeValue(sim::element(node), attribute, value);
}

// A missing or non-boolean AXEnabled counts as not enabled, because the optional is tested before
// it is read.
bool postEnabled(const sim::NodeRef& card) {
    sys::AXValue v = sim::valueOf(findNode(card, "AXButton"), "AXEnabled");
    return v.boolean() && *v.boolean();
}

}  // namespace

// The spec leaves the pane closed and the opening delay at its default of 0.5 s, so the checks at
// 0.49 s and 0.51 s fall on either side of it.
TEST(CommentsModel, ToggleShowsThePaneAfterItsDelay) {
    sim::CommentsSpec spec;
    spec.threads = {threadOf("Ana", "Head")};
    sim::DocWindow doc = deckWindow(spec);
    EXPECT_FALSE(sim::commentsPane(doc));
    EXPECT_EQ(sys::axPerformAction(sim::element(doc.toggle), "AXPress"), 0);
    sim::advance(0.49);
    EXPECT_FALSE(sim::commentsPane(doc));
    sim::advance(0.02);
    sim::NodeRef pane = sim::commentsPane(doc);
    ASSERT_TRUE(pane);
    EXPECT_EQ(valueText(pane, "AXTitle"), "Comments");
    EXPECT_EQ(sim::parentOf(pane), doc.content);
    EXPECT_EQ(cardsOf(doc).size(), 1u);
    // The wait is longer than the opening delay, so a late effect of this press would show.
    // Comparing the node itself also catches a pane that was closed and built again.
    EXPECT_EQ(sys::axPerformAction(sim::element(doc.toggle), "AXPress"), 0);
    sim::advance(1);
    EXPECT_EQ(sim::commentsPane(doc), pane) << "a second press changes nothing";

    spec.pressRefused = true;
    doc = deckWindow(spec);
    EXPECT_NE(sys::axPerformAction(sim::element(doc.toggle), "AXPress"), 0);
}

// A write to AXSelectedText answers 0 even when the text is lost. Only reading the box back after
// the typing delay tells whether it arrived.
TEST(CommentsModel, TypingNeedsFocusAndAWindowTakingKeys) {
    sim::ThreadSpec t = threadOf("Ana", "Head");
    t.draft = "Draft ";
    sim::CommentsSpec spec;
    spec.open = true;
    spec.threads = {t, threadOf("Ben", "Other")};
    sim::DocWindow doc = deckWindow(spec);
    sim::NodeRef card = cardsOf(doc)[0];
    sim::NodeRef box = findNode(card, "AXTextArea", "Reply");
    EXPECT_TRUE(postEnabled(card)) << "a draft enables Post";
    EXPECT_FALSE(postEnabled(cardsOf(doc)[1]));

    EXPECT_EQ(setValue(box, "AXSelectedText", "lost"), 0);  // not focused: goes elsewhere
    sim::advance(1);
    EXPECT_EQ(valueText(box), "Draft ");

    EXPECT_EQ(setValue(box, "AXFocused", true), 0);
    // The box keeps its focus here, so the lost text is due to the window alone. When the window
    // takes keys again, typing works without focusing the box a second time.
    sim::setKeyWindow(doc, false);
    EXPECT_EQ(setValue(box, "AXSelectedText", "lost"), 0);
    sim::advance(1);
    EXPECT_EQ(valueText(box), "Draft ");

    sim::setKeyWindow(doc, true);
    EXPECT_EQ(setValue(box, "AXSelectedText", "typed"), 0);
    // 0.29 s and then 0.31 s after the write lie on either side of the 0.3 s typing delay. The
    // text lands after the draft, which is not selected.
    sim::advance(0.29);
    EXPECT_EQ(valueText(box), "Draft ") << "shows only after the typing delay";
    sim::advance(0.02);
    EXPECT_EQ(valueText(box), "Draft typed");

    // Focus moves: the other box takes it, this one loses it.
    sim::NodeRef other = findNode(cardsOf(doc)[1], "AXTextArea", "Reply");
    EXPECT_EQ(setValue(other, "AXFocused", true), 0);
    EXPECT_EQ(sim::valueOf(box, "AXFocused").boolean() && *sim::valueOf(box, "AXFocused").boolean(), false);
    EXPECT_EQ(setValue(box, "AXSelectedText", "lost"), 0);
    sim::advance(1);
    EXPECT_EQ(valueText(box), "Draft typed");

    // A value of the wrong type is refused with a code, unlike text that merely goes elsewhere.
    EXPECT_NE(setValue(box, "AXSelectedText", 3), 0);
    EXPECT_NE(setValue(box, "AXFocused", "yes"), 0);
    // Setting AXValue needs neither focus nor a wait: the other box has the focus, yet this one is
    // empty at once, and Post is disabled with it.
    EXPECT_EQ(setValue(box, "AXValue", ""), 0);
    EXPECT_EQ(valueText(box), "");
    EXPECT_FALSE(postEnabled(card));
}

TEST(CommentsModel, PostEmptiesTheBoxAndShowsTheReplyLater) {
    sim::ThreadSpec t = threadOf("Ana", "Head");
    t.draft = "Reply text";
    t.replies = {{"Earlier"}};
    t.nested = {threadOf("Ben", "Nested")};
    sim::CommentsSpec spec;
    spec.open = true;
    spec.threads = {t};
    sim::DocWindow doc = deckWindow(spec);
    sim::NodeRef card = cardsOf(doc)[0];
    sim::NodeRef button = findNode(card, "AXButton");
    // Box and button change with the press itself, before the clock moves. The reply follows
    // between 0.79 s and 0.81 s.
    EXPECT_EQ(sys::axPerformAction(sim::element(button), "AXPress"), 0);
    EXPECT_EQ(valueText(findNode(card, "AXTextArea", "Reply")), "");
    EXPECT_FALSE(postEnabled(card));
    sim::advance(0.79);
    EXPECT_EQ(repliesIn(card), std::vector<std::string>{"Earlier"});
    sim::advance(0.02);
    EXPECT_EQ(repliesIn(card), (std::vector<std::string>{"Earlier", "Reply text"}));
    // The reply sits with the other replies, before the box; the nested card
    // stays last.
    auto kids = sim::childrenOf(card);
    EXPECT_EQ(valueText(kids[2]), "Reply text");
    EXPECT_EQ(valueText(kids[3], "AXDescription"), "Reply");
    EXPECT_EQ(valueText(kids.back(), "AXDescription"), "Comment thread from Ben");

    EXPECT_NE(sys::axPerformAction(sim::element(button), "AXPress"), 0) << "disabled with an empty box";
}

// What a press of Post answers, and whether the reply then shows.
TEST(CommentsModel, PostOutcomes) {
    // The code and the reply vary independently: "nothing" answers success without a reply, while
    // "timesOut" answers axCannotComplete and the reply still shows. So the code of a press alone
    // does not settle whether a reply was posted.
    struct Case {
        const char* outcome;
        int code;
        bool shows;
    };
    for (Case c : {Case{"posts", sys::axSuccess, true}, Case{"refused", sys::axFailure, false},
                   Case{"nothing", sys::axSuccess, false}, Case{"timesOut", sys::axCannotComplete, true}}) {
        sim::ThreadSpec t = threadOf("Ana", "Head");
        t.draft = "Reply text";
        sim::CommentsSpec spec;
        spec.open = true;
        spec.postOutcome = c.outcome;
        spec.threads = {t};
        sim::DocWindow doc = deckWindow(spec);
        sim::NodeRef card = cardsOf(doc)[0];
        EXPECT_EQ(sys::axPerformAction(sim::element(findNode(card, "AXButton")), "AXPress"), c.code) << c.outcome;
        // One second is past the 0.8 s posting delay, so a count of 0 means the reply is not
        // merely late. The thread starts without replies, so the count is that of this press.
        sim::advance(1);
        EXPECT_EQ(repliesIn(card).size(), c.shows ? 1u : 0u) << c.outcome;
    }
    EXPECT_EQ(sim::commentsFromJson(nlohmann::json::parse(R"({"postOutcome": "timesOut"})")).postOutcome, "timesOut");
}

TEST(CommentsModel, FromJson) {
    // A null opensAfter gives an empty optional, the pane that never opens, whereas leaving the
    // key out gives the default of 0.5 s.
    auto spec = sim::commentsFromJson(nlohmann::json::parse(R"({
        "open": true, "opensAfter": null, "pressRefused": true, "takesKeys": false,
        "typingDelay": 0.1, "postDelay": 2, "postOutcome": "nothing",
        "threads": [{"author": "Ana", "text": "Head", "header": false, "replyBox": false,
                     "postButton": false, "draft": "d", "draftSelected": true,
                     "replies": ["r1", "r2"], "nested": [{"author": "Ben"}]}]})"));
    EXPECT_TRUE(spec.open);
    EXPECT_FALSE(spec.opensAfter);
    EXPECT_TRUE(spec.pressRefused);
    EXPECT_FALSE(spec.takesKeys);
    EXPECT_EQ(spec.typingDelay, 0.1);
    EXPECT_EQ(spec.postDelay, 2.0);
    EXPECT_EQ(spec.postOutcome, "nothing");
    ASSERT_EQ(spec.threads.size(), 1u);
    const sim::ThreadSpec& t = spec.threads[0];
    EXPECT_EQ(t.author, "Ana");
    EXPECT_EQ(t.text, "Head");
    EXPECT_FALSE(t.header || t.replyBox || t.postButton);
    EXPECT_EQ(t.draft, "d");
    EXPECT_TRUE(t.draftSelected);
    ASSERT_EQ(t.replies.size(), 2u);
    EXPECT_EQ(t.replies[1].text, "r2");
    ASSERT_EQ(t.nested.size(), 1u);
    EXPECT_EQ(t.nested[0].author, "Ben");
    // A nested thread takes the defaults for the keys it omits, not its parent's values: the outer
    // header is false, this one true.
    EXPECT_TRUE(t.nested[0].header);

    sim::CommentsSpec defaults = sim::commentsFromJson(nlohmann::json::object());
    EXPECT_FALSE(defaults.open);
    EXPECT_EQ(defaults.opensAfter, 0.5);
    EXPECT_EQ(defaults.postOutcome, "posts");

    // Unknown keys are refused as well as wrong types and ranges, since a misspelt "open" would
    // otherwise leave the default in place unnoticed. The JSON library's own exceptions do not
    // derive from std::runtime_error, so letting one of them escape would fail this check.
    for (const char* bad : {R"([])", R"({"opne": true})", R"({"open": 1})", R"({"typingDelay": -1})",
                            R"({"postOutcome": "maybe"})", R"({"threads": {}})", R"({"threads": [{"author": 3}]})",
                            R"({"threads": [{"replies": [{"text": "r"}]}]})", R"({"threads": [{"nested": [1]}]})"}) {
        EXPECT_THROW(sim::commentsFromJson(nlohmann::json::parse(bad)), std::runtime_error) << bad;
    }
}
