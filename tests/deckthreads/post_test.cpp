// Posting a reply: choosing the thread, typing, pressing Post, confirming.
#include <algorithm>

#include "tests/deckthreads/fixture.h"

using namespace threadstest;

namespace {

const char* const moved = "the thread moved: the pane no longer shows it at that place";
const char* const noBox = "the thread has no reply box";
const char* const notTaken = "PowerPoint did not take the reply text: its window is not the one taking keyboard input";
const deck::Json posted = {{"posted", true}};
const deck::Json notShown = {{"posted", false}, {"reason", "the reply did not show in the thread after posting"}};

sim::CommentsSpec paneWith(std::vector<sim::ThreadSpec> threads) {
    sim::CommentsSpec spec;
    spec.open = true;
    spec.threads = std::move(threads);
    return spec;
}

sim::CommentsSpec twoThreads() { return paneWith({threadOf("Ana", "Check the totals"), threadOf("Ben", "Fix slide 3")}); }

std::vector<std::string> post(const std::string& index, const std::string& head, const std::string& reply) {
    return {"post", "Deck.pptx", index, head, reply};
}

bool changedAnything() {
    auto calls = sim::calls();
    return std::any_of(calls.begin(), calls.end(), [](const std::string& c) {
        return c.rfind("axSetAttributeValue", 0) == 0 || c.rfind("axPerformAction", 0) == 0;
    });
}

sim::NodeRef replyBox(const sim::NodeRef& card) { return findNode(card, "AXTextArea", "Reply"); }

}  // namespace

TEST(DeckthreadsPost, PostsAndConfirms) {
    sim::DocWindow doc = deckWindow(twoThreads());
    const std::string reply = "  Looks\n good  ";
    EXPECT_EQ(runThreads(post("1", "Fix slide 3", reply)), posted);
    auto cards = cardsOf(doc);
    EXPECT_EQ(repliesIn(cards[1]), std::vector<std::string>{reply}) << "typed unchanged";
    EXPECT_TRUE(repliesIn(cards[0]).empty());
    EXPECT_EQ(valueText(replyBox(cards[1])), "");
    EXPECT_TRUE(deckthreads::landed);
}

TEST(DeckthreadsPost, ThreadMustStillBeAtItsPlace) {
    const std::pair<const char*, const char*> refused[] = {
        {"2", "Fix slide 3"}, {"-1", "Check the totals"}, {"0", "check the totals"}, {"0", "Fix slide 3"}};
    for (auto [index, head] : refused) {
        deckWindow(twoThreads());
        sim::recordCalls(true);
        EXPECT_EQ(runThreads(post(index, head, "Done")), failure(moved)) << index << " " << head;
        EXPECT_FALSE(changedAnything()) << index << " " << head;
    }
    deckWindow(twoThreads());
    EXPECT_EQ(runThreads(post("0", " Check\n the\u00a0 totals ", "Done")), posted);
}

TEST(DeckthreadsPost, CardWithoutReplyBoxOrPostButton) {
    for (bool hasBox : {false, true}) {
        sim::ThreadSpec t = threadOf("Ana", "Check the totals");
        t.replyBox = hasBox;
        t.postButton = !hasBox;
        deckWindow(paneWith({t}));
        sim::recordCalls(true);
        EXPECT_EQ(runThreads(post("0", "Check the totals", "Done")), failure(noBox)) << hasBox;
        EXPECT_FALSE(changedAnything());
    }
}

// When the typed text does not arrive, the box gets back what it held.
TEST(DeckthreadsPost, TextNotTakenRestoresTheBox) {
    struct Case {
        const char* name;
        const char* draft;
        bool takesKeys;
    };
    for (Case c : {Case{"window not taking keys, empty box", "", false},
                   Case{"window not taking keys, a draft", "My own draft", false},
                   Case{"the reply lands after a draft", "My own draft", true}}) {
        sim::ThreadSpec t = threadOf("Ana", "Check the totals");
        t.draft = c.draft;
        sim::CommentsSpec spec = paneWith({t});
        spec.takesKeys = c.takesKeys;
        sim::DocWindow doc = deckWindow(spec);
        const sys::Time start = sim::now();
        EXPECT_EQ(runThreads(post("0", "Check the totals", "Done")), failure(notTaken)) << c.name;
        EXPECT_GE(sim::now() - start, 2.0) << c.name;
        sim::advance(5);  // nothing typed shows later either
        EXPECT_EQ(valueText(replyBox(cardsOf(doc)[0])), c.draft) << c.name;
        EXPECT_TRUE(repliesIn(cardsOf(doc)[0]).empty()) << c.name;
    }
}

TEST(DeckthreadsPost, ReplacingASelectedDraftIsFine) {
    sim::ThreadSpec t = threadOf("Ana", "Check the totals");
    t.draft = "My own draft";
    t.draftSelected = true;
    sim::DocWindow doc = deckWindow(paneWith({t}));
    EXPECT_EQ(runThreads(post("0", "Check the totals", "Done")), posted);
    EXPECT_EQ(repliesIn(cardsOf(doc)[0]), std::vector<std::string>{"Done"});
}

TEST(DeckthreadsPost, RefusedPressLeavesTheTextInTheBox) {
    sim::CommentsSpec spec = twoThreads();
    spec.postOutcome = "refused";
    sim::DocWindow doc = deckWindow(spec);
    EXPECT_EQ(runThreads(post("0", "Check the totals", "Done")), failure("the Post button would not press"));
    EXPECT_EQ(valueText(replyBox(cardsOf(doc)[0])), "Done");
}

TEST(DeckthreadsPost, ReplyThatNeverShows) {
    struct Case {
        const char* name;
        std::vector<std::string> earlierReplies;
        bool cardGoes;  // the chosen card disappears after the press
    };
    for (const Case& c : {Case{"posts nothing", {}, false},
                          Case{"an earlier identical reply does not confirm it", {"Done", " Done\n"}, false},
                          Case{"the card goes away", {}, true}}) {
        sim::ThreadSpec t = threadOf("Ana", "Check the totals");
        for (const auto& r : c.earlierReplies) t.replies.push_back({r});
        sim::CommentsSpec spec = paneWith({t});
        if (!c.cardGoes) spec.postOutcome = "nothing";
        sim::DocWindow doc = deckWindow(spec);
        if (c.cardGoes) sim::after(0.6, [doc] { sim::destroy(cardsOf(doc)[0]); });
        sim::recordCalls(true);
        const sys::Time start = sim::now();
        EXPECT_EQ(runThreads(post("0", "Check the totals", "Done")), notShown) << c.name;
        EXPECT_GE(sim::now() - start, 4.0) << c.name;
        EXPECT_FALSE(deckthreads::landed);
        auto calls = sim::calls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "axPerformAction AXPress"), 1) << c.name;
    }
}

TEST(DeckthreadsPost, EarlierIdenticalReplyStillLetsANewOneConfirm) {
    sim::ThreadSpec t = threadOf("Ana", "Check the totals");
    t.replies = {{"Done"}};
    sim::DocWindow doc = deckWindow(paneWith({t}));
    EXPECT_EQ(runThreads(post("0", "Check the totals", "Done")), posted);
    EXPECT_EQ(repliesIn(cardsOf(doc)[0]), (std::vector<std::string>{"Done", "Done"}));
}

TEST(DeckthreadsPost, ThreadThatMovesWhilePostingIsRecognised) {
    sim::DocWindow doc = deckWindow(paneWith({threadOf("Ana", "One"), threadOf("Ben", "Two"), threadOf("Cy", "Three")}));
    sim::after(0.6, [doc] {
        sim::NodeRef card = cardsOf(doc)[2];
        sim::reparent(card, sim::parentOf(card), 0);
    });
    EXPECT_EQ(runThreads(post("2", "Three", "Done")), posted);
    auto cards = cardsOf(doc);
    EXPECT_EQ(repliesIn(cards[0]), std::vector<std::string>{"Done"});
}

// The re-found thread is the first with the same head and author: an
// earlier twin is the one examined, so the reply posted into the later one
// is not seen.
TEST(DeckthreadsPost, TwinPlacedBeforeTheChosenThreadIsTheOneExamined) {
    sim::DocWindow doc = deckWindow(paneWith({threadOf("Ana", "Same"), threadOf("Ana", "Same")}));
    EXPECT_EQ(runThreads(post("1", "Same", "Done")), notShown);
    auto cards = cardsOf(doc);
    EXPECT_TRUE(repliesIn(cards[0]).empty());
    EXPECT_EQ(repliesIn(cards[1]), std::vector<std::string>{"Done"});

    // A twin by another author is not a match.
    doc = deckWindow(paneWith({threadOf("Ben", "Same"), threadOf("Ana", "Same")}));
    EXPECT_EQ(runThreads(post("1", "Same", "Done")), posted);
}
