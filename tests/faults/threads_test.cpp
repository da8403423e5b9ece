// deckthreads list and post under a seeded random fault schedule: every run
// ends with exactly one result line and status 0, never claims a post that
// did not land, never lists a thread that is not there, and once the faults
// stop it lists and posts as it should.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/channel.h"
#include "deckthreads/deckthreads.h"
#include "deckthreads/state.h"
#include "platform/sim/powerpoint/comments.h"
#include "platform/sim/sim.h"
#include "tests/deckthreads/fixture.h"
#include "tests/faults/fixture.h"
#include "tests/support/process.h"

namespace {

using faulttest::Json;
using faulttest::Story;

const std::vector<std::pair<std::string, std::string>> threadTexts = {
    {"Ana", "Check the totals"}, {"Ben", "Shorter title?"}, {"Cleo", "Add sources"}};

sim::CommentsSpec comments() {
    sim::CommentsSpec spec;
    for (const auto& [author, text] : threadTexts) spec.threads.push_back(threadstest::threadOf(author, text));
    spec.threads[2].replies.push_back({"On it"});
    return spec;
}

// The document window with the pane, which a relaunch replaces.
sim::DocWindow deck;

void buildWorld() {
    sim::reset();
    std::int32_t ppt = sim::launchPowerPoint();
    sim::DocWindowSpec other;
    other.title = "Notes.pptx";
    other.main = false;
    sim::addDocWindow(ppt, other);
    deck = sim::addDocWindow(ppt, {});
    sim::addComments(deck, comments());
    sim::setFrontmost(ppt);
    sim::runPending();
}

void rebuildPane(std::int32_t, const std::vector<sim::DocWindow>& windows) {
    for (const sim::DocWindow& w : windows) {
        sys::AXValue title = sim::valueOf(w.window, "AXTitle");
        if (title.text() && *title.text() == "Deck.pptx") {
            deck = w;
            sim::addComments(deck, comments());
        }
    }
}

// How many posted replies with this text the thread's card shows.
long repliesWith(const sim::DocWindow& doc, std::size_t thread, const std::string& text) {
    std::vector<sim::NodeRef> cards = threadstest::cardsOf(doc);
    if (thread >= cards.size()) return 0;
    long n = 0;
    for (const std::string& r : threadstest::repliesIn(cards[thread]))
        n += deckthreads::squash(r) == deckthreads::squash(text);
    return n;
}

struct Outcome {
    int status = -1;
    std::vector<std::string> lines;
};

Outcome runThreads(const std::vector<std::string>& operands) {
    Outcome out;
    deckthreads::resetState();
    deck::lineSink = [&out](const std::string& line) { out.lines.push_back(line); };
    try {
        deckthreads::run(operands);
    } catch (const sim::Exit& exit) {
        out.status = exit.status;
    }
    return out;
}

// A listing under faults may miss threads or fields it could not read, but
// names only threads, authors and texts that are there.
std::string listingProblem(const Json& result) {
    std::set<std::string> authors{""}, texts{""};
    for (const auto& [a, t] : threadTexts) authors.insert(a), texts.insert(t);
    if (result["threads"].size() > threadTexts.size()) return "more threads than the pane shows";
    for (const Json& t : result["threads"])
        if (!authors.count(t["author"]) || !texts.count(t["text"])) return "a thread that is not there: " + t.dump();
    return "";
}

struct Schedule {
    std::uint64_t seed;
    int runs;
};
const std::vector<Schedule> schedules = {{1, 200}, {2, 60}, {3, 60}, {4, 60}};

TEST(ThreadsUnderFaults, EveryRunEndsWithOneHonestResult) {
    for (const Schedule& schedule : schedules) {
        SCOPED_TRACE("seed " + std::to_string(schedule.seed));
        buildWorld();
        sim::FaultPlan plan;
        plan.seed = schedule.seed;
        plan.rate = 0.01;
        plan.relaunchRate = 0.00003;
        plan.relaunched = rebuildPane;
        sim::startFaults(plan);
        Story story{schedule.seed};
        std::map<std::string, long> outcomes;
        for (int i = 0; i < schedule.runs; ++i) {
            SCOPED_TRACE("run " + std::to_string(i));
            const sim::DocWindow doc = deck;  // the window of this run, even if PowerPoint relaunches
            std::size_t index = static_cast<std::size_t>(story.below(3));
            std::string reply = "Reply " + std::to_string(i) + (story.below(2) ? "  with\nspaces " : "");
            long before = repliesWith(doc, index, reply);
            Outcome o = story.below(2) ? runThreads({"list", "Deck.pptx"})
                                       : runThreads({"post", "Deck.pptx", std::to_string(index),
                                                     " " + threadTexts[index].second, reply});
            EXPECT_EQ(o.status, 0);
            ASSERT_EQ(o.lines.size(), 1u);
            decktest::recordLine("deckthreads", o.lines[0]);
            Json result = Json::parse(o.lines[0]);
            long after = repliesWith(doc, index, reply);
            if (result.contains("threads") && !result.contains("posted")) {
                EXPECT_EQ(listingProblem(result), "");
                EXPECT_EQ(after, before);
                ++outcomes[result["threads"].empty() ? "listed none" : "listed"];
            } else if (result["posted"] == true) {
                EXPECT_EQ(after, before + 1) << "claimed a post that did not land";
                ++outcomes["posted"];
            } else {
                // Only a run that pressed Post (a result without "threads")
                // may have posted.
                if (result.contains("threads")) {
                    EXPECT_EQ(after, before) << result["reason"];
                }
                ++outcomes[result["reason"].get<std::string>()];
            }
            sim::advance(story.between(0.1, 2.0));
        }
        // Kept in the test report (--gtest_output=xml).
        const std::string name = "threads.seed" + std::to_string(schedule.seed) + ".";
        for (const auto& [what, n] : outcomes) RecordProperty(name + what, std::to_string(n));
        sim::FaultCounts counts = sim::faultCounts();
        for (const auto& [kind, n] : counts.kinds) RecordProperty(name + sim::faultName(kind), std::to_string(n));
        EXPECT_GT(counts.total(), 0);

        // Without faults, the tool does its job again. A run whose access
        // was withdrawn after typing cannot take its text out of the box
        // (the write back is refused too): the next post rightly leaves
        // that text alone as a draft, so it is cleared here first.
        sim::stopFaults();
        for (std::size_t k = 0; k < threadTexts.size(); ++k) sim::setDraft(deck, k, "");
        Outcome listed = runThreads({"list", "Deck.pptx"});
        ASSERT_EQ(listed.lines.size(), 1u);
        Json expected = {{"threads", Json::array()}};
        for (std::size_t k = 0; k < threadTexts.size(); ++k)
            expected["threads"].push_back(
                {{"index", k}, {"author", threadTexts[k].first}, {"text", threadTexts[k].second}});
        EXPECT_EQ(faulttest::withoutBuild(Json::parse(listed.lines[0])), expected);
        Outcome posted = runThreads({"post", "Deck.pptx", "1", "Shorter title?", "Agreed"});
        ASSERT_EQ(posted.lines.size(), 1u);
        EXPECT_EQ(faulttest::withoutBuild(Json::parse(posted.lines[0])), (Json{{"posted", true}}));
    }
}

}  // namespace
