// What a run's diagnostics (--log) say: each step it began, with the
// requests made so far, and the step it ended in, with its code, the
// requests it made in all and how long it took.
#include <functional>
#include <string>
#include <vector>

#include "tests/deckthreads/fixture.h"
#include "tests/support/diaglog.h"

using namespace threadstest;

namespace {

using Said = std::vector<std::string>;

// Each line as "step NAME" or "result NAME CODE", the start left out.
Said said(const std::vector<deck::Json>& lines) {
    Said out;
    for (const deck::Json& line : lines) {
        // Other events add nothing, so extra kinds of line in the log would not fail the
        // comparison. A result without a code becomes "-": a listing that succeeds ends as "result
        // threads -".
        const std::string event = line.value("event", "?");
        if (event == "step") out.push_back("step " + line.value("step", "?"));
        if (event == "result") out.push_back("result " + line.value("step", "?") + " " + line.value("code", "-"));
    }
    return out;
}

// The default empty draft leaves the reply box free for a post; a draft with visible text makes
// the run stop at the reply-box step.
sim::CommentsSpec onePane(const std::string& draft = "") {
    sim::CommentsSpec spec;
    spec.open = true;
    spec.threads = {threadOf("Ana", "Check the totals")};
    spec.threads[0].draft = draft;
    return spec;
}

TEST(DeckthreadsDiag, EachRunSaysWhereItStopped) {
    struct Case {
        const char* what;
        // Kept as a function because each world resets the simulation: it has to be built just
        // before its own run, not while the table is filled.
        std::function<void()> world;
        std::vector<std::string> operands;
        Said said;
    };
    const Said upToThreads = {"step access", "step powerpoint", "step window", "step pane", "step threads"};
    // Takes the steps by value, so upToThreads stays as it is for the next case.
    auto with = [](Said steps, std::initializer_list<const char*> more) {
        for (const char* s : more) steps.push_back(s);
        return steps;
    };
    const Case cases[] = {
        {"a listing", [] { deckWindow(onePane()); }, {"list", "Deck.pptx"}, with(upToThreads, {"result threads -"})},
        {"access refused",
         [] {
             deckWindow(onePane());
             // Has to follow deckWindow, which begins by resetting the simulation.
             sim::setTrusted(false);
         },
         {"list", "Deck.pptx"},
         {"step access", "result access not-trusted"}},
        {"PowerPoint not running",
         [] {
             // Resets as freshPowerPoint does but launches nothing, so the run finds no
             // PowerPoint.
             sim::reset();
             deckthreads::resetState();
         },
         {"list", "Deck.pptx"},
         {"step access", "step powerpoint", "result powerpoint not-running"}},
        {"PowerPoint hung",
         [] {
             deckWindow(onePane());
             // Ten seconds is past the 2 s time-out of a request, so the first step that waits on
             // an answer, window, is where the run ends.
             sim::setDelay(sim::runningPids().back(), 10);
         },
         {"list", "Deck.pptx"},
         {"step access", "step powerpoint", "step window", "result window not-responding"}},
        {"a post",
         [] { deckWindow(onePane()); },
         {"post", "Deck.pptx", "0", "Check the totals", "Done"},
         with(upToThreads,
              {"step reply-box", "step typing", "step posting", "step confirming", "result confirming -"})},
        {"a draft in the box",
         [] { deckWindow(onePane("my own words")); },
         {"post", "Deck.pptx", "0", "Check the totals", "Done"},
         with(upToThreads, {"step reply-box", "result reply-box draft-kept"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        decktest::DiagLog log;
        c.world();
        // Read after the world is built, so that only what the run itself adds is compared with
        // the log.
        const long requestsBefore = sim::totalRequests();
        const sys::Time start = sim::now();
        std::vector<std::string> args = {"--log", log.path};
        args.insert(args.end(), c.operands.begin(), c.operands.end());
        const deck::Json result = runThreads(args);
        const std::vector<deck::Json> lines = log.lines();
        EXPECT_EQ(said(lines), c.said);
        // Stops the whole test here, since back() on an empty vector is undefined.
        ASSERT_FALSE(lines.empty());
        const deck::Json& last = lines.back();
        EXPECT_EQ(last["requests"], sim::totalRequests() - requestsBefore) << "every request made of PowerPoint";
        EXPECT_NEAR(last["seconds"].get<double>(), sim::now() - start, 1e-6);
        // A listing has no "posted" on either side and compares false with false; only the
        // completed post compares true.
        EXPECT_EQ(last.value("posted", false), result.value("posted", false));
    }
}

}  // namespace
