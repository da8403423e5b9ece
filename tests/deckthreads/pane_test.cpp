// Opening the Comments pane and listing its threads.
#include <algorithm>
#include <optional>

#include "common/channel.h"
#include "tests/deckthreads/fixture.h"

using namespace threadstest;

namespace {

long presses() {
    auto calls = sim::calls();
    return std::count(calls.begin(), calls.end(), "axPerformAction AXPress");
}

// A document window chosen as the run would, ready for ensurePane.
sim::DocWindow paneWindow(const sim::CommentsSpec& spec, bool toggle = true) {
    std::int32_t pid = freshPowerPoint();
    sim::DocWindowSpec windowSpec;
    windowSpec.comments = toggle;
    sim::DocWindow doc = sim::addDocWindow(pid, windowSpec);
    sim::addComments(doc, spec);
    deckthreads::window = sim::element(doc.window);
    sim::recordCalls(true);
    return doc;
}

}  // namespace

TEST(DeckthreadsPane, EnsurePane) {
    struct Case {
        const char* name;
        bool open = false;
        std::optional<double> opensAfter;
        bool refused = false;
        bool toggle = true;
        bool shows;
        long presses;
        double pauses;  // virtual seconds spent
    };
    const Case cases[] = {
        {"already open", true, 0.5, false, true, true, 0, 0.0},
        {"opens on the fifth look", false, 0.35, false, true, true, 1, 0.4},
        {"never opens", false, std::nullopt, false, true, false, 1, 3.0},
        {"opens too late", false, 3.05, false, true, false, 1, 3.0},
        {"no toggle", false, 0.5, false, false, false, 0, 0.0},
        {"refused press", false, 0.5, true, true, false, 1, 0.0},
    };
    for (const Case& c : cases) {
        sim::CommentsSpec spec;
        spec.open = c.open;
        spec.opensAfter = c.opensAfter;
        spec.pressRefused = c.refused;
        sim::DocWindow doc = paneWindow(spec, c.toggle);
        const sys::Time start = sim::now();
        EXPECT_EQ(deckthreads::ensurePane(), c.shows) << c.name;
        EXPECT_EQ(presses(), c.presses) << c.name;
        EXPECT_NEAR(sim::now() - start, c.pauses, 1e-4) << c.name;
        EXPECT_EQ(sim::commentsPane(doc) != nullptr, c.shows) << c.name;
    }
}

TEST(DeckthreadsPane, ToggleDeeperThanSevenLevelsIsNotFound) {
    sim::DocWindow doc = paneWindow({});
    sim::NodeRef deep = doc.window;
    for (int level = 0; level < 7; ++level) deep = sim::add(deep, "AXGroup");
    sim::reparent(doc.toggle, deep);  // now eight levels below the window
    EXPECT_FALSE(deckthreads::ensurePane());
    EXPECT_EQ(presses(), 0);
}

TEST(DeckthreadsList, ListsEveryCardInSearchOrder) {
    sim::CommentsSpec spec;
    spec.open = true;
    sim::ThreadSpec spread = threadOf("  Ana\u00a0Lima ", "  Check\n  the   totals\r\n ");
    sim::ThreadSpec headless = threadOf("Ben", "unseen");
    headless.header = false;
    sim::ThreadSpec outer = threadOf("Cy", "Outer");
    outer.nested = {threadOf("Di", "Inner")};
    spec.threads = {spread, headless, outer, threadOf("Ed", "Same"), threadOf("Ed", "Same")};
    deckWindow(spec);

    deck::Json expected = {{"threads",
                            {
                                {{"index", 0}, {"author", "Ana Lima"}, {"text", "Check the totals"}},
                                {{"index", 1}, {"author", ""}, {"text", ""}},
                                {{"index", 2}, {"author", "Cy"}, {"text", "Outer"}},
                                {{"index", 3}, {"author", "Di"}, {"text", "Inner"}},
                                {{"index", 4}, {"author", "Ed"}, {"text", "Same"}},
                                {{"index", 5}, {"author", "Ed"}, {"text", "Same"}},
                            }}};
    const sys::Time start = sim::now();
    EXPECT_EQ(runThreads({"list", "Deck.pptx"}), expected);
    EXPECT_EQ(sim::now(), start) << "a pane with threads is read once, without pauses";
}

TEST(DeckthreadsList, HeaderFieldsComeFromItsFirstDirectChildren) {
    sim::CommentsSpec spec;
    spec.open = true;
    spec.threads = {threadOf("Ana", "Head")};
    sim::DocWindow doc = deckWindow(spec);
    sim::NodeRef header = findNode(cardsOf(doc)[0], "AXGroup", "Comment from Ana");
    ASSERT_TRUE(header);
    // A deeper text area and a later static text do not count; an author
    // that is not text reads as empty.
    sim::NodeRef wrapper = sim::add(header, "AXGroup", {}, 0);
    sim::add(wrapper, "AXTextArea", {{"AXValue", "nested text"}});
    sim::add(header, "AXStaticText", {{"AXValue", "Second author"}});
    sim::set(findNode(header, "AXStaticText"), "AXValue", 7);
    EXPECT_EQ(runThreads({"list", "Deck.pptx"}),
              deck::Json({{"threads", {{{"index", 0}, {"author", ""}, {"text", "Head"}}}}}));
}

TEST(DeckthreadsList, EmptyPaneIsLookedAtElevenTimes) {
    sim::CommentsSpec spec;
    spec.open = true;
    deckWindow(spec);
    const sys::Time start = sim::now();
    EXPECT_EQ(runThreads({"list", "Deck.pptx"}), deck::Json({{"threads", deck::Json::array()}}));
    EXPECT_NEAR(sim::now() - start, 1.0, 1e-4);

    // Threads that arrive during the looks are listed.
    sim::DocWindow doc = deckWindow(spec);
    sim::after(0.55, [doc] {
        sim::NodeRef list = sim::childrenOf(sim::commentsPane(doc))[0];
        sim::NodeRef card = sim::add(list, "AXGroup", {{"AXDescription", "Comment thread from Late"}});
        sim::NodeRef header = sim::add(card, "AXGroup", {{"AXDescription", "Comment from Late"}});
        sim::add(header, "AXStaticText", {{"AXValue", "Late"}});
        sim::add(header, "AXTextArea", {{"AXValue", "Arrived"}});
    });
    const sys::Time again = sim::now();
    EXPECT_EQ(runThreads({"list", "Deck.pptx"}),
              deck::Json({{"threads", {{{"index", 0}, {"author", "Late"}, {"text", "Arrived"}}}}}));
    EXPECT_NEAR(sim::now() - again, 0.6, 1e-4);
}

// The ribbon, a tab group with hundreds of buttons, is read only when the
// window shows neither the pane nor its toggle outside it; a toggle there is
// still found. A group titled "Comments" in the ribbon (its group of comment
// commands) is not the pane while the pane shows outside it.
TEST(DeckthreadsPane, TheRibbonIsReadLast) {
    struct Case {
        const char* name;
        bool open, decoyInRibbon, toggleInRibbon;
    };
    for (const Case& c :
         {Case{"open pane, ribbon decoy", true, true, false}, Case{"closed pane, ribbon decoy", false, true, false},
          Case{"toggle only in the ribbon", false, false, true}}) {
        sim::CommentsSpec spec;
        spec.open = c.open;
        spec.threads = {threadOf("Ana", "Check the totals")};
        sim::DocWindow doc = deckWindow(spec);
        sim::NodeRef panel = sim::childrenOf(doc.ribbon).back();
        if (c.decoyInRibbon) sim::add(panel, "AXGroup", {{"AXTitle", "Comments"}}, 0);
        if (c.toggleInRibbon) sim::reparent(doc.toggle, panel, 0);
        EXPECT_EQ(runThreads({"list", "Deck.pptx"}),
                  deck::Json({{"threads", {{{"index", 0}, {"author", "Ana"}, {"text", "Check the totals"}}}}}))
            << c.name;
    }
}

// A window of realistic size (300 ribbon buttons) with PowerPoint answering
// each request in 10 ms: a list and a post of one thread complete, within
// the requests the reference states.
TEST(DeckthreadsPane, RealisticWindowWithASlowPowerPoint) {
    struct Case {
        bool post, open;
        long mostRequests;
    };
    for (Case c : {Case{false, true, 30}, Case{false, false, 90}, Case{true, true, 200}, Case{true, false, 260}}) {
        std::int32_t pid = freshPowerPoint();
        sim::DocWindowSpec windowSpec;
        windowSpec.ribbonButtons = 300;
        sim::DocWindow doc = sim::addDocWindow(pid, windowSpec);
        sim::CommentsSpec spec;
        spec.open = c.open;
        spec.threads = {threadOf("Ana", "Check the totals")};
        sim::addComments(doc, spec);
        sim::setDelay(pid, 0.01);
        sim::resetReadCounts();
        const deck::Json result = runThreads(
            c.post ? std::vector<std::string>{"post", "Deck.pptx", "0", "Check the totals", "Done"}
                   : std::vector<std::string>{"list", "Deck.pptx"});
        EXPECT_EQ(result,
                  c.post ? deck::Json({{"posted", true}})
                         : deck::Json({{"threads", {{{"index", 0}, {"author", "Ana"}, {"text", "Check the totals"}}}}}))
            << c.post << c.open;
        EXPECT_LE(sim::totalRequests(), c.mostRequests) << c.post << c.open;
    }
}

// With --replies each thread also gives its replies' texts (its own, not a
// nested card's, nor the draft in its box); without it the listing stays as
// it was.
TEST(DeckthreadsList, RepliesWhenAskedFor) {
    sim::CommentsSpec spec;
    spec.open = true;
    sim::ThreadSpec outer = threadOf("Ana", "Outer");
    outer.replies = {{"Done"}, {" Moved\n  it "}};
    outer.draft = "half typed";
    outer.nested = {threadOf("Ben", "Inner")};
    outer.nested[0].replies = {{"Inner reply"}};
    spec.threads = {outer};
    deckWindow(spec);
    EXPECT_EQ(runThreads({"list", "Deck.pptx", "--replies"}),
              deck::Json({{"threads",
                           {{{"index", 0}, {"author", "Ana"}, {"text", "Outer"}, {"replies", {"Done", "Moved it"}}},
                            {{"index", 1}, {"author", "Ben"}, {"text", "Inner"}, {"replies", {"Inner reply"}}}}}}));
    deckWindow(spec);
    EXPECT_EQ(runThreads({"list", "Deck.pptx"}),
              deck::Json({{"threads",
                           {{{"index", 0}, {"author", "Ana"}, {"text", "Outer"}},
                            {{"index", 1}, {"author", "Ben"}, {"text", "Inner"}}}}}));
}

// No result line is longer than the programs take as input (32 MiB): a
// listing with replies longer than that is refused as such.
TEST(DeckthreadsList, AListingLongerThanALineOfInputIsRefused) {
    sim::CommentsSpec spec;
    spec.open = true;
    sim::ThreadSpec t = threadOf("Ana", "Long");
    t.replies = {{std::string(deck::maxLineBytes / 2, 'a')}, {std::string(deck::maxLineBytes / 2, 'b')}};
    spec.threads = {t};
    deckWindow(spec);
    EXPECT_EQ(runThreads({"list", "Deck.pptx", "--replies"}), failure(deckthreads::Why::resultTooLong));
    deckWindow(spec);
    EXPECT_EQ(runThreads({"list", "Deck.pptx"}),
              deck::Json({{"threads", {{{"index", 0}, {"author", "Ana"}, {"text", "Long"}}}}}));
}
