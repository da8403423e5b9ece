// Posting a reply: choosing the thread, typing, pressing Post, confirming.
#include <algorithm>
#include <optional>

#include "tests/deckthreads/fixture.h"

using namespace threadstest;

namespace {

using deckthreads::Why;

const deck::Json posted = {{"posted", true}};

// A result after the press: without "threads", since the reply may have landed.
deck::Json afterPress(Why why) { return unseenResult(why); }

sim::CommentsSpec paneWith(std::vector<sim::ThreadSpec> threads) {
    sim::CommentsSpec spec;
    spec.open = true;
    spec.threads = std::move(threads);
    return spec;
}

sim::CommentsSpec twoThreads() {
    return paneWith({threadOf("Ana", "Check the totals"), threadOf("Ben", "Fix slide 3")});
}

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

long presses() {
    auto calls = sim::calls();
    return std::count(calls.begin(), calls.end(), "axPerformAction AXPress");
}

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
        EXPECT_EQ(runThreads(post(index, head, "Done")), failure(Why::moved)) << index << " " << head;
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
        EXPECT_EQ(runThreads(post("0", "Check the totals", "Done")), failure(Why::noReplyBox)) << hasBox;
        EXPECT_FALSE(changedAnything());
    }
}

// When the typed text does not arrive, the box gets back what it held.
TEST(DeckthreadsPost, TextNotTakenRestoresTheBox) {
    for (const char* held : {"", " \n"}) {
        sim::ThreadSpec t = threadOf("Ana", "Check the totals");
        t.draft = held;
        sim::CommentsSpec spec = paneWith({t});
        spec.takesKeys = false;
        sim::DocWindow doc = deckWindow(spec);
        const sys::Time start = sim::now();
        EXPECT_EQ(runThreads(post("0", "Check the totals", "Done")), failure(Why::notTaken));
        EXPECT_GE(sim::now() - start, 2.0);
        sim::advance(5);  // nothing typed shows later either
        EXPECT_EQ(valueText(replyBox(cardsOf(doc)[0])), held);
        EXPECT_TRUE(repliesIn(cardsOf(doc)[0]).empty());
    }
}

// A draft of the person's own, selected or not, is neither typed over nor
// appended to nor posted: the run ends at once and the draft stays.
TEST(DeckthreadsPost, DraftInTheBoxIsKept) {
    for (bool selected : {false, true}) {
        sim::ThreadSpec t = threadOf("Ana", "Check the totals");
        t.draft = "My own draft";
        t.draftSelected = selected;
        sim::DocWindow doc = deckWindow(paneWith({t}));
        sim::recordCalls(true);
        const sys::Time start = sim::now();
        EXPECT_EQ(runThreads(post("0", "Check the totals", "Done")), failure(Why::draftKept)) << selected;
        EXPECT_EQ(sim::now(), start) << selected;
        EXPECT_FALSE(changedAnything()) << selected;
        sim::advance(5);
        EXPECT_EQ(valueText(replyBox(cardsOf(doc)[0])), "My own draft") << selected;
        EXPECT_TRUE(repliesIn(cardsOf(doc)[0]).empty()) << selected;
    }
}

// A run that typed but did not post leaves the box as it found it: what the
// person had drafted, or nothing.
TEST(DeckthreadsPost, BoxHoldsWhatItHeldWhenTheReplyIsNotPosted) {
    struct Case {
        const char* outcome;
        const char* draft;
        deck::Json result;
    };
    for (const Case& c :
         {Case{"refused", "", failure(Why::notPressed)}, Case{"refused", " \n", failure(Why::notPressed)},
          Case{"nothing", "", afterPress(Why::notShown)}, Case{"nothing", " \n", afterPress(Why::notShown)}}) {
        sim::ThreadSpec t = threadOf("Ana", "Check the totals");
        t.draft = c.draft;
        t.draftSelected = true;  // typing replaces it (only blanks: not a draft to keep)
        sim::CommentsSpec spec = paneWith({t, threadOf("Ben", "Fix slide 3")});
        spec.postOutcome = c.outcome;
        sim::DocWindow doc = deckWindow(spec);
        EXPECT_EQ(runThreads(post("0", "Check the totals", "Done")), c.result) << c.outcome << ", " << c.draft;
        sim::advance(5);
        EXPECT_EQ(valueText(replyBox(cardsOf(doc)[0])), c.draft) << c.outcome << ", " << c.draft;
        EXPECT_TRUE(repliesIn(cardsOf(doc)[0]).empty());
    }
}

// A write into the reply box that PowerPoint refuses ends the run at once,
// naming the write; one answered with a time-out is waited on like any.
TEST(DeckthreadsPost, RefusedWritesIntoTheBoxAreNamed) {
    struct Case {
        const char* attribute;
        int code;
        deck::Json result;
        double least, most;  // virtual seconds the run takes
    };
    for (const Case& c : {Case{"AXFocused", sys::axFailure, failure(Why::focusRefused), 0, 0.1},
                          Case{"AXSelectedText", sys::axAttributeUnsupported, failure(Why::typingRefused), 0, 0.1},
                          Case{"AXSelectedText", sys::axCannotComplete, failure(Why::notTaken), 2.0, 2.2}}) {
        sim::DocWindow doc = deckWindow(twoThreads());
        sim::onSet(replyBox(cardsOf(doc)[0]), c.attribute, [code = c.code](const sys::AXValue&) { return code; });
        sim::recordCalls(true);
        const sys::Time start = sim::now();
        EXPECT_EQ(runThreads(post("0", "Check the totals", "Done")), c.result) << c.attribute << " " << c.code;
        EXPECT_GE(sim::now() - start, c.least) << c.attribute << " " << c.code;
        EXPECT_LE(sim::now() - start, c.most) << c.attribute << " " << c.code;
        EXPECT_EQ(presses(), 0) << c.attribute << " " << c.code;
        EXPECT_EQ(valueText(replyBox(cardsOf(doc)[0])), "") << c.attribute << " " << c.code;
    }
}

// A press that gives up at the time-out may still be carried out: the run
// looks for the reply as after any press, and a host does not post twice.
TEST(DeckthreadsPost, PressThatTimesOutIsLookedFor) {
    sim::CommentsSpec spec = twoThreads();
    spec.postOutcome = "timesOut";
    sim::DocWindow doc = deckWindow(spec);
    sim::recordCalls(true);
    EXPECT_EQ(runThreads(post("0", "Check the totals", "Done")), posted);
    EXPECT_EQ(repliesIn(cardsOf(doc)[0]), std::vector<std::string>{"Done"});
    EXPECT_EQ(presses(), 1);
}

// Access refused by PowerPoint's answers while the trust query still says
// yes (it lags after a toggle, a re-sign, an update of the host) is access
// not granted, at whatever step it shows; after the press the reply may have
// landed, so the result has no "threads".
TEST(DeckthreadsPost, AccessRefusedAtAnyStepIsNotGranted) {
    const deck::Json refused = failure(Why::notTrusted);
    deckWindow(twoThreads());
    sim::setAccess(false);
    EXPECT_EQ(runThreads({"list", "Deck.pptx"}), refused);
    deckWindow(twoThreads());
    sim::setAccess(false);
    EXPECT_EQ(runThreads(post("0", "Check the totals", "Done")), refused);

    sim::DocWindow doc = deckWindow(twoThreads());
    sim::NodeRef button;
    for (const sim::NodeRef& b : sim::childrenOf(cardsOf(doc)[0]))
        if (sim::textOf(b, "AXTitle") == "Post comment") button = b;
    ASSERT_TRUE(button);
    sim::onAction(button, "AXPress", [] {
        sim::setAccess(false);
        return sys::axSuccess;
    });
    EXPECT_EQ(runThreads(post("0", "Check the totals", "Done")), afterPress(Why::notTrusted));
}

// A PowerPoint that hangs once Post is pressed does not answer the looks
// for the reply: not responding, as before the press (which may still have
// posted it: no "threads"), where it said the reply did not show.
TEST(DeckthreadsPost, PowerPointThatHangsAfterThePressIsNotResponding) {
    sim::DocWindow doc = deckWindow(twoThreads());
    const std::int32_t pid = sim::runningPids().back();
    sim::NodeRef button = findNode(cardsOf(doc)[0], "AXButton");
    ASSERT_TRUE(button);
    sim::onAction(button, "AXPress", [pid] {
        sim::setDelay(pid, 10);  // every request from now on gives up at the 2 s time-out
        return sys::axSuccess;
    });
    const sys::Time start = sim::now();
    EXPECT_EQ(runThreads(post("0", "Check the totals", "Done")), afterPress(Why::notResponding));
    // The watch's 4 s, a look under way at its end, and the box put back.
    EXPECT_LE(sim::now() - start, 0.4 + 4.0 + 2 * 2.0);
}

// Only a draft that was read is written back: a box whose text could not be
// read is left alone, never emptied.
TEST(DeckthreadsPost, DraftThatCouldNotBeReadIsLeftAlone) {
    sim::ThreadSpec t = threadOf("Ana", "Check the totals");
    t.draft = "My own draft";
    sim::DocWindow doc = deckWindow(paneWith({t}));
    sim::NodeRef box = replyBox(cardsOf(doc)[0]);
    sim::fail(box, "AXValue", sys::axCannotComplete);
    EXPECT_EQ(runThreads(post("0", "Check the totals", "Done")), failure(Why::notTaken));
    sim::fail(box, "AXValue", 0);
    sim::advance(1);
    EXPECT_EQ(valueText(box), "My own draftDone") << "the draft is still there";
}

// A reply that cannot be right is refused before anything is typed.
TEST(DeckthreadsPost, ReplyThatCannotBeRightIsRefused) {
    const std::pair<std::string, Why> cases[] = {
        {"", Why::replyEmpty},
        {" \n\t ", Why::replyEmpty},
        {"\u00a0\u2003", Why::replyEmpty},
        // Nothing that shows: zero-width characters, direction marks, fillers.
        {"\u200b", Why::replyEmpty},
        {"\u2060\ufeff", Why::replyEmpty},
        {"\u200e \u200f", Why::replyEmpty},
        {"\u3164", Why::replyEmpty},
        {"\u2800", Why::replyEmpty},
        {"\u180e\u034f", Why::replyEmpty},
        {"\xff", Why::replyNotText},
        {"Done \xc3", Why::replyNotText},
        {"\xed\xa0\x80", Why::replyNotText},
        {"\xc0\xaf", Why::replyNotText},
        {" \xff", Why::replyNotText},
    };
    for (const auto& [reply, reason] : cases) {
        deckWindow(twoThreads());
        sim::recordCalls(true);
        EXPECT_EQ(runThreads(post("0", "Check the totals", reply)), failure(reason)) << reply;
        EXPECT_FALSE(changedAnything()) << reply;
    }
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
        EXPECT_EQ(runThreads(post("0", "Check the totals", "Done")), afterPress(Why::notShown)) << c.name;
        EXPECT_GE(sim::now() - start, 4.0) << c.name;
        EXPECT_FALSE(deckthreads::landed);
        auto calls = sim::calls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "axPerformAction AXPress"), 1) << c.name;
    }
}

// The press posted nothing, and someone else posted the same short reply
// meanwhile: the typed text is still in the box, so the post is not
// confirmed, and the box is put back.
TEST(DeckthreadsPost, SomeoneElsesReplyDoesNotConfirm) {
    sim::CommentsSpec spec = twoThreads();
    spec.postOutcome = "nothing";
    sim::DocWindow doc = deckWindow(spec);
    sim::after(0.6, [doc] { sim::addThreadReply(doc, 0, "OK"); });
    EXPECT_EQ(runThreads(post("0", "Check the totals", "OK")), afterPress(Why::stillInBox));
    EXPECT_EQ(valueText(replyBox(cardsOf(doc)[0])), "");
    EXPECT_FALSE(deckthreads::landed);
}

// After the press has emptied the box, a reply with the same text may be
// someone else's, ahead of ours: the whole time is watched. One new reply
// at its end is ours; a second one means someone else posted the same, and
// the pane does not say whose is whose. A different reply changes nothing.
TEST(DeckthreadsPost, SomeoneElsesIdenticalReplyAfterThePressDoesNotConfirm) {
    struct Case {
        const char* name;
        double postDelay;               // ours shows this long after the press
        std::optional<double> otherAt;  // someone else's, from the start of the run
        const char* otherText;
        deck::Json result;
        double endsAfter, endsBefore;  // virtual seconds into the run
    };
    // Post is pressed about 0.35 s into the run, once the typed text shows;
    // a run that saw a reply looks every 0.25 s.
    const Case cases[] = {
        {"ours only", 0.8, std::nullopt, "", posted, 4.3, 4.7},
        {"someone else's first, ours later", 3.3, 1.2, "Yes", afterPress(Why::sameReplyMeanwhile), 3.6, 3.95},
        {"ours first, someone else's later", 0.8, 2.0, " Yes\n", afterPress(Why::sameReplyMeanwhile), 2.0, 2.3},
        {"someone else's other reply", 0.8, 1.2, "No", posted, 4.3, 4.7},
    };
    for (const Case& c : cases) {
        sim::CommentsSpec spec = twoThreads();
        spec.postDelay = c.postDelay;
        sim::DocWindow doc = deckWindow(spec);
        if (c.otherAt)
            sim::after(*c.otherAt, [doc, text = std::string(c.otherText)] { sim::addThreadReply(doc, 0, text); });
        const sys::Time start = sim::now();
        EXPECT_EQ(runThreads(post("0", "Check the totals", "Yes")), c.result) << c.name;
        EXPECT_GE(sim::now() - start, c.endsAfter) << c.name;
        EXPECT_LT(sim::now() - start, c.endsBefore) << c.name;
        EXPECT_EQ(valueText(replyBox(cardsOf(doc)[0])), "") << c.name;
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
    sim::DocWindow doc = deckWindow(
        paneWith({threadOf("Ana", "One"), threadOf("Ben", "Two"), threadOf("Cy", "Three")}));
    sim::after(0.6, [doc] {
        sim::NodeRef card = cardsOf(doc)[2];
        sim::reparent(card, sim::parentOf(card), 0);
    });
    EXPECT_EQ(runThreads(post("2", "Three", "Done")), posted);
    auto cards = cardsOf(doc);
    EXPECT_EQ(repliesIn(cards[0]), std::vector<std::string>{"Done"});
}

// Twins, threads with the same head and author: the chosen one is found
// again by its place among them, and the replies are counted on it alone.
TEST(DeckthreadsPost, TwinsAreToldApartByTheirPlace) {
    // The earlier twin already holds the same reply; the press posts nothing.
    sim::ThreadSpec answered = threadOf("Ana", "Same");
    answered.replies = {{"Done"}};
    sim::CommentsSpec spec = paneWith({answered, threadOf("Ana", "Same")});
    spec.postOutcome = "nothing";
    deckWindow(spec);
    EXPECT_EQ(runThreads(post("1", "Same", "Done")), afterPress(Why::notShown));

    // The reply lands in the chosen, later twin.
    sim::DocWindow doc = deckWindow(paneWith({threadOf("Ana", "Same"), threadOf("Ana", "Same")}));
    EXPECT_EQ(runThreads(post("1", "Same", "Done")), posted);
    auto cards = cardsOf(doc);
    EXPECT_TRUE(repliesIn(cards[0]).empty());
    EXPECT_EQ(repliesIn(cards[1]), std::vector<std::string>{"Done"});

    // A twin by another author is not a match.
    deckWindow(paneWith({threadOf("Ben", "Same"), threadOf("Ana", "Same")}));
    EXPECT_EQ(runThreads(post("1", "Same", "Done")), posted);
}

// While the chosen card stays, it alone is watched: a twin that appears
// meanwhile, holding the same reply, changes nothing. Once the card is
// replaced, the thread is looked for by its place among its twins, and a
// twin that appeared leaves the post unconfirmed.
TEST(DeckthreadsPost, TwinThatAppearsMeanwhile) {
    for (bool replaced : {false, true}) {
        sim::CommentsSpec spec = paneWith({threadOf("Ana", "Same"), threadOf("Ben", "Other")});
        spec.postOutcome = "nothing";
        sim::DocWindow doc = deckWindow(spec);
        sim::after(0.6, [doc, replaced] {
            sim::NodeRef chosen = cardsOf(doc)[0];
            sim::NodeRef list = sim::parentOf(chosen);
            for (int twin = 0; twin < (replaced ? 2 : 1); ++twin) {
                sim::NodeRef card = sim::add(list, "AXGroup", {{"AXDescription", "Comment thread from Ana"}}, 0);
                sim::NodeRef header = sim::add(card, "AXGroup", {{"AXDescription", "Comment from Ana"}});
                sim::add(header, "AXStaticText", {{"AXValue", "Ana"}});
                sim::add(header, "AXTextArea", {{"AXValue", "Same"}});
                sim::add(card, "AXTextArea", {{"AXValue", "Done"}});
            }
            if (replaced) sim::destroy(chosen);
        });
        EXPECT_EQ(runThreads(post("0", "Same", "Done")), afterPress(replaced ? Why::unconfirmed : Why::notShown))
            << replaced;
    }
}

// A card without a box or button of its own does not borrow those of a card
// nested in it: the reply would go into the other thread.
TEST(DeckthreadsPost, NestedCardsBoxAndButtonAreNotTheOuterOnes) {
    for (auto [hasBox, hasButton] : {std::pair{false, false}, {true, false}, {false, true}}) {
        sim::ThreadSpec outer = threadOf("Ana", "Outer");
        outer.replyBox = hasBox;
        outer.postButton = hasButton;
        outer.nested = {threadOf("Ben", "Inner")};
        sim::DocWindow doc = deckWindow(paneWith({outer}));
        sim::recordCalls(true);
        EXPECT_EQ(runThreads(post("0", "Outer", "Done")), failure(Why::noReplyBox)) << hasBox << hasButton;
        EXPECT_FALSE(changedAnything()) << hasBox << hasButton;
        sim::advance(5);
        EXPECT_TRUE(repliesIn(cardsOf(doc)[1]).empty()) << hasBox << hasButton;
    }
}

// The outer card's replies are its own: a nested card holding the same text
// neither counts before the press nor confirms after it.
TEST(DeckthreadsPost, NestedCardsRepliesDoNotConfirm) {
    sim::ThreadSpec inner = threadOf("Ben", "Inner");
    sim::ThreadSpec outer = threadOf("Ana", "Outer");
    outer.nested = {inner};
    sim::CommentsSpec spec = paneWith({outer});
    spec.postOutcome = "nothing";
    sim::DocWindow doc = deckWindow(spec);
    sim::after(0.6, [doc] { sim::add(cardsOf(doc)[1], "AXTextArea", {{"AXValue", "Done"}}, 1); });
    EXPECT_EQ(runThreads(post("0", "Outer", "Done")), afterPress(Why::notShown));
}
