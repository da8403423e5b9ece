// Start-up checks, window choice, the text rules and the result line.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unistd.h>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "common/channel.h"
#include "common/cli.h"
#include "tests/deckthreads/fixture.h"
#include "tests/support/process.h"

using namespace threadstest;
using deckthreads::Why;

namespace {

sim::CommentsSpec openPane() {
    sim::CommentsSpec spec;
    spec.open = true;
    spec.threads = {threadOf("Ana", "Check the totals")};
    return spec;
}

sim::CommentsSpec closedPane() {
    sim::CommentsSpec spec = openPane();
    spec.open = false;
    return spec;
}

}  // namespace

TEST(DeckthreadsStartup, EachFailureTextByItsOwnCause) {

    freshPowerPoint();
    EXPECT_EQ(runThreads({}), failure(Why::generalUsage));
    freshPowerPoint();
    EXPECT_EQ(runThreads({"list"}), failure(Why::generalUsage));

    deckWindow(openPane());
    sim::setTrusted(false);
    EXPECT_EQ(runThreads({"list", "Deck.pptx"}), failure(Why::notTrusted));

    sim::reset();
    deckthreads::resetState();
    EXPECT_EQ(runThreads({"list", "Deck.pptx"}), failure(Why::notRunning));

    freshPowerPoint();  // running, no windows
    EXPECT_EQ(runThreads({"list", "Deck.pptx"}), failure(Why::notOpen));
    deckWindow(openPane(), "Other.pptx");
    EXPECT_EQ(runThreads({"list", "Deck.pptx"}), failure(Why::notOpen));

    sim::CommentsSpec never = closedPane();
    never.opensAfter = std::nullopt;
    deckWindow(never);
    EXPECT_EQ(runThreads({"list", "Deck.pptx"}), failure(Why::paneClosed));

    for (std::vector<std::string> operands : std::vector<std::vector<std::string>>{
             {"frob", "Deck.pptx"},
             {"post", "Deck.pptx", "0", "Check the totals"},
             {"post", "Deck.pptx", "abc", "Check the totals", "Done"},
         }) {
        deckWindow(openPane());
        EXPECT_EQ(runThreads(operands), failure(Why::postUsage)) << operands[0] << " " << operands[2 % operands.size()];
    }
}

// A document on another Space is missing from PowerPoint's window list but
// in the window server's full one: it gets its own reason. Another
// application's window of that title, or PowerPoint's of another title,
// leave the window not open.
TEST(DeckthreadsStartup, WindowOnAnotherSpace) {
    sim::DocWindow doc = deckWindow(openPane(), "Deck.PPTX");
    sim::setOtherSpace(doc.number, true);
    EXPECT_EQ(runThreads({"list", "Deck.pptx"}), failure(Why::onAnotherSpace));
    EXPECT_EQ(runThreads({"list", "Other.pptx"}), failure(Why::notOpen, "Other"));

    sim::setOtherSpace(doc.number, false);
    EXPECT_EQ(runThreads({"list", "Deck"}).count("threads"), 1u) << "back on this Space";

    freshPowerPoint();
    std::int32_t keynote = sim::launch(sim::AppSpec{"com.apple.iWork.Keynote", "Keynote", 0, false});
    sim::NodeRef elsewhere = sim::add(sim::appNode(keynote), "AXWindow", {{"AXTitle", "Deck.pptx"}});
    std::uint32_t number = sim::addWindow({keynote, 0, {{0, 0}, {400, 300}}, true, 0});
    sim::link(number, elsewhere);
    sim::setOtherSpace(number, true);
    EXPECT_EQ(runThreads({"list", "Deck.pptx"}), failure(Why::notOpen));
}

// A minimised window stays in PowerPoint's window list, as on macOS: it is
// listed as any other, not taken for one on another Space; a post into it
// is refused before anything in it changes, since it cannot take typing.
TEST(DeckthreadsStartup, MinimisedWindow) {
    sim::DocWindow doc = deckWindow(closedPane());
    sim::minimize(doc);
    sim::recordCalls(true);
    EXPECT_EQ(runThreads({"post", "Deck.pptx", "0", "Check the totals", "Done"}), failure(deckthreads::Why::minimised));
    for (const std::string& call : sim::calls())
        EXPECT_TRUE(call.rfind("axSetAttributeValue", 0) != 0 && call.rfind("axPerformAction", 0) != 0) << call;
    EXPECT_FALSE(sim::commentsPane(doc)) << "the pane is left closed";

    EXPECT_EQ(runThreads({"list", "Deck.pptx"}),
              deck::Json({{"threads", {{{"index", 0}, {"author", "Ana"}, {"text", "Check the totals"}}}}}));
    sim::restore(doc);
    EXPECT_EQ(runThreads({"post", "Deck.pptx", "0", "Check the totals", "Done"}), deck::Json({{"posted", true}}));
}

// A window list or title that PowerPoint does not answer for is no proof
// that the window is closed.
TEST(DeckthreadsStartup, UnansweredWindowListIsNotAClosedWindow) {
    sim::DocWindow doc = deckWindow(openPane());
    sim::setDelay(sim::runningPids().back(), 10);  // PowerPoint hangs: every read gives up at the time-out
    const sys::Time start = sim::now();
    EXPECT_EQ(runThreads({"list", "Deck.pptx"}), failure(Why::notResponding));
    EXPECT_NEAR(sim::now() - start, 2.0, 1e-6) << "one read's time-out";

    struct Case {
        const char* failing;  // "AXWindows" of the application or "AXTitle" of the window
        int code;
        Why reason;
    };
    for (const Case& c : {Case{"AXWindows", sys::axCannotComplete, Why::notResponding},
                          Case{"AXTitle", sys::axCannotComplete, Why::notResponding},
                          Case{"AXWindows", sys::axInvalidUIElement, Why::notOpen},
                          Case{"AXTitle", sys::axAttributeUnsupported, Why::notOpen}}) {
        doc = deckWindow(openPane());
        sim::fail(std::string(c.failing) == "AXWindows" ? sim::parentOf(doc.window) : doc.window, c.failing, c.code);
        EXPECT_EQ(runThreads({"list", "Deck.pptx"}), failure(c.reason)) << c.failing << " " << c.code;
    }

    // Another window that answered does not change it: this one may be the document.
    std::int32_t pid = freshPowerPoint();
    sim::DocWindowSpec other;
    other.title = "Other.pptx";
    sim::addDocWindow(pid, other);
    sim::fail(sim::addDocWindow(pid, {}).window, "AXTitle", sys::axCannotComplete);
    EXPECT_EQ(runThreads({"list", "Deck.pptx"}), failure(Why::notResponding));
}

// The run's time is measured on a clock that setting the date does not
// move: set an hour back while PowerPoint is slow, the run still ends in its
// time; set an hour on, a run that PowerPoint answers still goes through.
TEST(DeckthreadsStartup, SettingTheDateChangesNoRunTime) {
    const double bound = deckthreads::runTime + 2 * 2.0;  // as below
    struct Case {
        double shift;
        bool slow;  // else the pane is closed: the run waits for it to open
        deck::Json result;
    };
    const Case cases[] = {
        {-3600, true, failure(Why::notResponding)},
        {3600, false, {{"threads", {{{"index", 0}, {"author", "Ana"}, {"text", "Check the totals"}}}}}},
    };
    for (const Case& c : cases) {
        sim::CommentsSpec spec = c.slow ? openPane() : closedPane();
        spec.threads[0].replies.assign(12, {"An earlier reply"});
        deckWindow(spec);
        if (c.slow) sim::setDelay(sim::runningPids().back(), 1.999);
        sim::after(0.01, [&c] { sim::shiftDate(c.shift); });
        const sys::Time start = sim::now();
        EXPECT_EQ(runThreads({"list", "Deck.pptx"}), c.result) << c.shift;
        EXPECT_LE(sim::now() - start, bound) << c.shift;
    }
}

// However slow PowerPoint is, a run ends within its time, saying so.
TEST(DeckthreadsStartup, RunEndsInTimeWhenPowerPointIsSlow) {
    const double slowRead = 1.999;                        // just under the time-out: every read answers
    const double bound = deckthreads::runTime + 2 * 2.0;  // the read under way, and putting the box back
    struct Case {
        std::vector<std::string> operands;
        double slowAfter;  // seconds into the run
        deck::Json result;
    };
    const Case cases[] = {
        {{"list", "Deck.pptx"}, 0, failure(Why::notResponding)},
        {{"post", "Deck.pptx", "0", "Check the totals", "Done"}, 0, failure(Why::notResponding)},
        // typing shows at 0.3 s, and Post is pressed at once; each look for
        // the reply then reads the thread's dozen replies
        {{"post", "Deck.pptx", "0", "Check the totals", "Done"}, 0.35, unseenResult(Why::notResponding)},
    };
    for (const Case& c : cases) {
        sim::CommentsSpec spec = openPane();
        spec.threads.push_back(threadOf("Ben", "Fix slide 3"));
        spec.threads[0].draft = " \n";  // blanks, typed over
        spec.threads[0].draftSelected = true;
        spec.threads[0].replies.assign(12, {"An earlier reply"});
        sim::DocWindow doc = deckWindow(spec);
        std::int32_t pid = sim::runningPids().back();
        if (c.slowAfter > 0)
            sim::after(c.slowAfter, [pid, slowRead] { sim::setDelay(pid, slowRead); });
        else
            sim::setDelay(pid, slowRead);
        const sys::Time start = sim::now();
        EXPECT_EQ(runThreads(c.operands), c.result) << c.operands[0] << " slow after " << c.slowAfter;
        EXPECT_LE(sim::now() - start, bound) << c.operands[0] << " slow after " << c.slowAfter;
        sim::setDelay(pid, 0);
        sim::advance(5);
        EXPECT_EQ(valueText(findNode(cardsOf(doc)[0], "AXTextArea", "Reply")), " \n");
    }
}

// Started by a sandboxed host, the tool inherits the sandbox, and every
// accessibility request to another application is refused, whatever the
// trust query says: access not granted, at once, not a time-out, and
// nothing in PowerPoint changed.
TEST(DeckthreadsStartup, InsideAHostsSandboxAccessIsNotGranted) {
    for (bool querySaysYes : {true, false})
        for (const std::vector<std::string>& operands : std::vector<std::vector<std::string>>{
                 {"list", "Deck.pptx"}, {"post", "Deck.pptx", "0", "Check the totals", "Done"}}) {
            sim::DocWindow doc = deckWindow(closedPane());
            sim::setAccess(false);
            if (!querySaysYes) sim::setTrusted(false);
            sim::recordCalls(true);
            const sys::Time start = sim::now();
            EXPECT_EQ(runThreads(operands), failure(Why::notTrusted)) << operands[0] << " " << querySaysYes;
            EXPECT_EQ(sim::now(), start) << operands[0] << " " << querySaysYes;
            for (const std::string& call : sim::calls())
                EXPECT_TRUE(call.rfind("axSetAttributeValue", 0) != 0 && call.rfind("axPerformAction", 0) != 0) << call;
            EXPECT_FALSE(sim::commentsPane(doc));
        }
}

TEST(DeckthreadsStartup, CommandWordIsExaminedOnlyAfterThePaneIsOpen) {
    sim::DocWindow doc = deckWindow(closedPane());
    EXPECT_EQ(runThreads({"frob", "Deck.pptx"}), failure(deckthreads::Why::postUsage));
    EXPECT_TRUE(sim::commentsPane(doc)) << "the pane was opened before the command word was looked at";

    doc = deckWindow(closedPane());
    sim::setTrusted(false);
    EXPECT_EQ(runThreads({"frob", "Deck.pptx"}), failure(Why::notTrusted));
    EXPECT_FALSE(sim::commentsPane(doc));
}

TEST(DeckthreadsStartup, SetsTheMessagingTimeOutAndUsesTheFirstPowerPoint) {
    std::int32_t first = freshPowerPoint();
    sim::DocWindowSpec spec;
    sim::DocWindow doc = sim::addDocWindow(first, spec);
    sim::addComments(doc, openPane());
    std::int32_t second = sim::launchPowerPoint();
    sim::addDocWindow(second, spec);  // no pane: would fail if chosen
    sim::recordCalls(true);
    deck::Json result = runThreads({"list", "Deck.pptx"});
    EXPECT_TRUE(result.contains("threads")) << result;
    std::vector<std::string> calls = sim::calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0], "axSetGlobalMessagingTimeout 2");  // before any request
    EXPECT_NE(std::find(calls.begin(), calls.end(), "axCreateApplication " + std::to_string(first)), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "axSetMessagingTimeout 2"), calls.end());
}

// The window operand names the first window whose title, without its
// extension, equals the operand without its extension.
TEST(DeckthreadsStartup, WindowChoice) {
    struct Case {
        std::vector<std::optional<std::string>> titles;  // nullopt: no title at all
        std::string operand;
        int chosen;  // -1: none
    };
    const Case cases[] = {
        {{"Deck.pptx"}, "Deck.PPTX", 0},
        {{"Deck.ppt"}, "Deck.PPTX", 0},
        {{"Deck"}, "Deck.PPTX", 0},
        {{"deck"}, "Deck.PPTX", -1},
        {{"Deck.pptm"}, "Deck.PPTX", -1},
        {{"Deck.pptm"}, "Deck.pptm", 0},
        {{"Review.PPSX"}, "Review", 0},
        {{"Deck.potx", "Deck.pps"}, "Deck.POT", 0},
        {{"a.ppt.pptx"}, "a.ppt.pptx", 0},
        {{"a.ppt.PPSX"}, "a.ppt.pptx", 0},
        {{"a.ppt"}, "a.ppt.pptx", -1},  // only one extension goes from each side
        {{"a"}, "a.ppt.pptx", -1},
        {{"Other", "", "Deck"}, ".pptx", 1},
        {{"Other", std::nullopt, ""}, ".pptx", 1},
        {{"Other", ".ppt"}, ".pptx", 1},
        {{"Deck.pptx", "Deck"}, "Deck", 0},
        {{"Other", "Caf\u00e9.pptx"}, "Cafe\u0301.pptx", 1},
        {{"Cafe\u0301"}, "Caf\u00e9", 0},
    };
    for (const Case& c : cases) {
        std::int32_t pid = freshPowerPoint();
        std::vector<sim::DocWindow> docs;
        for (const auto& title : c.titles) {
            sim::DocWindowSpec spec;
            spec.title = title.value_or("");
            docs.push_back(sim::addDocWindow(pid, spec));
            if (!title) sim::set(docs.back().window, "AXTitle", sys::AXValue());
            sim::addComments(docs.back(), openPane());
        }
        deck::Json result = runThreads({"list", c.operand});
        std::string label = c.operand + " among " + std::to_string(c.titles.size()) + " windows";
        if (c.chosen < 0) {
            EXPECT_EQ(result, failure(deckthreads::Why::notOpen, deckthreads::bare(c.operand))) << label;
        } else {
            EXPECT_TRUE(result.contains("threads")) << label << ": " << result;
            EXPECT_TRUE(deckthreads::window == sim::element(docs[static_cast<std::size_t>(c.chosen)].window)) << label;
        }
    }
}

TEST(DeckthreadsText, Bare) {
    const std::pair<const char*, const char*> cases[] = {
        {"Review.PPTX", "Review"},
        {"a.ppt.pptx", "a.ppt"},
        {"Deck.pptm", "Deck.pptm"},
        {"Deck.pptx ", "Deck.pptx "},
        {"Deck.pptx.", "Deck.pptx."},
        {".pptx", ""},
        {"Deck", "Deck"},
        {"Deck.PoTx", "Deck"},
        {"Deck.pps", "Deck"},
        // "$" also matches before a line terminator that ends the text
        {"Deck.pptx\n", "Deck\n"},
        {"Deck.ppt\r\n", "Deck\r\n"},
        {"Deck.pptx\u2029", "Deck\u2029"},
        {"Deck.pptx\n\n", "Deck.pptx\n\n"},
        {"Deck.pptx\t", "Deck.pptx\t"},
        // case folding: the long s is an s; ill-formed bytes read as U+FFFD
        {"Deck.PP\u017fX", "Deck"},
        {"Deck.ppt\u0301", "Deck.ppt\u0301"},
        {"\xff.pptx", "\ufffd"},
        {"De\xc3"
         "ck",
         "De\ufffd"
         "ck"},
    };
    for (auto [title, expected] : cases) EXPECT_EQ(deckthreads::bare(title), expected) << title;
}

// The rule is the regular expression "\.(pptx?|potx?|ppsx?)$", matched
// without regard to case, written out: it gives what the expression gives
// with any character next to or in place of the extension's.
TEST(DeckthreadsText, BareIsTheRegularExpression) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(
        icu::UnicodeString::fromUTF8(R"(\.(pptx?|potx?|ppsx?)$)"), UREGEX_CASE_INSENSITIVE, status));
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(status));
    ASSERT_TRUE(U_SUCCESS(status));
    auto expression = [&](const std::string& title) {
        icu::UnicodeString input = icu::UnicodeString::fromUTF8(title);
        matcher->reset(input);
        std::string out;
        matcher->replaceAll(icu::UnicodeString(), status).toUTF8String(out);
        return out;
    };
    int differences = 0;
    for (UChar32 c = 0; c <= 0x10FFFF && differences < 5; c += c < 0x10000 ? 1 : 17) {
        std::string ch;
        icu::UnicodeString(c).toUTF8String(ch);
        for (const std::string& title : {"a.pp" + ch, "a." + ch + "ptx", "a.pps" + ch, ch + ".pot", "a.ppsx" + ch}) {
            const bool same = deckthreads::bare(title) == expression(title);
            differences += !same;
            EXPECT_TRUE(same) << "U+" << std::hex << c << " in " << title;
        }
    }
}

TEST(DeckthreadsText, Squash) {
    const std::pair<const char*, const char*> cases[] = {
        {"  Check\n  the   totals\n", "Check the totals"},
        {"a\r\nb", "a b"},
        {"\u00a0no-break\u00a0space\u00a0", "no-break space"},
        {"em\u2003space\u2028line\u3000ideographic\tTab", "em space line ideographic Tab"},
        {" \t\r\n\u00a0 ", ""},
        {"", ""},
        {"already squashed", "already squashed"},
        {"zero\u200bwidth", "zero\u200bwidth"},  // not White_Space
    };
    for (auto [text, expected] : cases) {
        EXPECT_EQ(deckthreads::squash(text), expected) << text;
        EXPECT_EQ(deckthreads::squash(expected), expected) << expected;
    }
}

TEST(DeckthreadsStartup, IndexOperand) {
    // Three threads; index 2 is "Third". Every integer outside the listing,
    // however long, gives the moved text; what is not an integer the post
    // usage text.
    const std::optional<deckthreads::Why> moved = deckthreads::Why::moved, usage = deckthreads::Why::postUsage;
    const std::pair<const char*, std::optional<deckthreads::Why>> cases[] = {
        {"+2", std::nullopt},
        {"2", std::nullopt},
        {"007", moved},
        {"-1", moved},
        {"-9223372036854775808", moved},
        {"abc", usage},
        {"2.0", usage},
        {" 2", usage},
        {"2 ", usage},
        {"0x2", usage},
        {"", usage},
        {"+", usage},
        {"-", usage},
        {"--1", usage},
        {"9223372036854775808", moved},
        {"-9223372036854775809", moved},
        {"99999999999999999999", moved},
        {"-99999999999999999999", moved},
        {"0000000000000000000000002", std::nullopt},
    };
    for (const auto& [index, reason] : cases) {
        sim::CommentsSpec spec = openPane();
        spec.threads = {threadOf("Ana", "First"), threadOf("Ben", "Second"), threadOf("Cy", "Third")};
        deckWindow(spec);
        deck::Json result = runThreads({"post", "Deck.pptx", index, "Third", "Done"});
        EXPECT_EQ(result, reason ? failure(*reason) : deck::Json({{"posted", true}})) << index;
    }
}

// Values no run gives, so their lines are kept from the protocol check.
TEST(DeckthreadsResult, FinishWritesOneCompactLineOrBraces) {
    freshPowerPoint();  // virtual: the exit is thrown, not taken
    decktest::captureOutput(decktest::Lines::madeUp);
    EXPECT_THROW(deckthreads::finish({{"threads", deck::Json::array({{{"index", 0}, {"text", "a\nb"}}})}}), sim::Exit);
    ASSERT_EQ(decktest::capturedLines().size(), 1u);
    const std::string version = deck::programVersion();
    EXPECT_EQ(decktest::capturedLines()[0],
              R"({"platform":"sim","protocol":2,"threads":[{"index":0,"text":"a\nb"}],"version":")" + version + "\"}");

    decktest::captureOutput(decktest::Lines::madeUp);
    EXPECT_THROW(deckthreads::finish({{"text", "\xff"}}), sim::Exit);
    EXPECT_EQ(decktest::capturedLines(), std::vector<std::string>{"{}"});
}

// The codes are what hosts match on, and reasonTable is the one list of
// them: the result schema names exactly its codes, each in the result
// shapes its row allows, with exactly its texts (the protocol check holds
// the lines to those), and the reference's table of codes lists exactly
// its codes. So a new code means a row, and a row means telling the host.
TEST(DeckthreadsReasons, TheTableIsTheResultSchemasAndTheReferences) {
    std::ifstream file(decktest::sourcePath("docs/schema/deckthreads-result.schema.json"));
    const deck::Json schema = deck::Json::parse(file);
    using Pairs = std::set<std::pair<std::string, std::string>>;
    auto codesOf = [&](const char* shape) {
        std::set<std::string> codes;
        for (const auto& code : schema["$defs"][shape]["properties"]["code"]["examples"])
            codes.insert(code.get<std::string>());
        return codes;
    };
    Pairs schemaTexts;
    for (const auto& rule : schema["$defs"]["reasons"]["allOf"])
        for (const auto& text : rule["then"]["properties"]["reason"]["examples"])
            schemaTexts.insert({rule["if"]["properties"]["code"]["const"].get<std::string>(), text.get<std::string>()});

    std::set<std::string> beforePress, afterPress, codes;
    Pairs texts;
    for (const deckthreads::ReasonRow& row : deckthreads::reasonTable) {
        codes.insert(row.code);
        texts.insert({row.code, row.text});
        if (row.when != deckthreads::When::afterPress) beforePress.insert(row.code);
        if (row.when != deckthreads::When::beforePress) afterPress.insert(row.code);
    }
    EXPECT_EQ(codesOf("failure"), beforePress) << "the codes of a failure before the press";
    EXPECT_EQ(codesOf("unconfirmed"), afterPress) << "the codes of a result after the press";
    EXPECT_EQ(schemaTexts, texts);

    // The reference's table: its rows that begin with a code.
    std::ifstream reference(decktest::sourcePath("docs/protocol.md"));
    const std::string text((std::istreambuf_iterator<char>(reference)), std::istreambuf_iterator<char>());
    const std::size_t from = text.find("## deckthreads"), to = text.find("\n## ", from + 1);
    const std::string section = text.substr(from, to - from);
    const std::size_t table = section.find("\n| `code` |");
    ASSERT_NE(table, std::string::npos) << "the table of codes";
    std::set<std::string> documented;
    for (std::size_t line = section.find('\n', table + 1);
         line != std::string::npos && section.compare(line, 2, "\n|") == 0; line = section.find('\n', line + 1))
        if (section.compare(line, 4, "\n| `") == 0)
            documented.insert(section.substr(line + 4, section.find('`', line + 4) - line - 4));
    EXPECT_EQ(documented, codes);
}

// The texts as a run writes them: the window's title and the host's name in
// their places, nothing else changed.
TEST(DeckthreadsReasons, TextsNameTheWindowAndTheHost) {
    EXPECT_EQ(deckthreads::reasonText(Why::notOpen, "Deck", "Marrowby"), "the window \"Deck\" is not open");
    EXPECT_EQ(deckthreads::reasonText(Why::onAnotherSpace, "<host>", "X"),
              "the window \"<host>\" is open on another Space");
    EXPECT_EQ(deckthreads::reasonText(Why::notTrusted, "Deck", "Keynote Helper"),
              "Accessibility access is not granted to Keynote Helper");
    EXPECT_EQ(deckthreads::reasonText(Why::generalUsage, "Deck", "X"), "usage: deckthreads list|post <window> ...");
}

// The host's name in the access reason is the host's own, Marrowby unless
// it says otherwise; options come before the command word and are not
// taken for a window title after it.
TEST(DeckthreadsStartup, OptionsBeforeTheCommandWord) {
    struct Case {
        std::vector<std::string> arguments;
        std::string reason;
    };
    const Case cases[] = {
        {{"list", "Deck.pptx"}, "Accessibility access is not granted to Marrowby"},
        {{"--host-name", "Keynote Helper", "list", "Deck.pptx"},
         "Accessibility access is not granted to Keynote Helper"},
        {{"--host-name=Other", "list", "Deck.pptx"}, "Accessibility access is not granted to Other"},
        {{"--host-name"}, "usage: deckthreads list|post <window> ..."},
        {{"--hostname", "X", "list", "Deck.pptx"}, "usage: deckthreads list|post <window> ..."},
        // Ill-formed bytes read as U+FFFD, one for each maximal ill-formed part.
        {{"--host-name", "\xff", "list", "Deck.pptx"}, "Accessibility access is not granted to \ufffd"},
        {{"--host-name", "A\xed\xa0\x80", "list", "Deck.pptx"},
         "Accessibility access is not granted to A\ufffd\ufffd\ufffd"},
        {{"--host-name=\xc0\xaf", "list", "Deck.pptx"}, "Accessibility access is not granted to \ufffd\ufffd"},
    };
    for (const Case& c : cases) {
        deckWindow(openPane());
        sim::setTrusted(false);
        deck::Json result = runThreads(c.arguments);
        EXPECT_EQ(result["reason"], c.reason) << c.arguments[0];
        EXPECT_EQ(result["code"], c.reason.rfind("usage", 0) == 0 ? "usage" : "not-trusted") << c.arguments[0];
    }
    deckWindow(openPane(), "--help.pptx");
    EXPECT_EQ(runThreads({"list", "--help"})["threads"].size(), 1u) << "a window title, not an option";
}

// --version and --help answer at once, whatever the desktop.
TEST(DeckthreadsStartup, VersionAndHelp) {
    freshPowerPoint();
    sim::setTrusted(false);
    decktest::captureOutput();
    EXPECT_THROW(deckthreads::run({"--version", "list", "Deck.pptx"}), sim::Exit);
    ASSERT_EQ(decktest::capturedLines().size(), 1u);
    EXPECT_EQ(deck::Json::parse(decktest::capturedLines()[0]), deck::versionLine("deckthreads"));
    EXPECT_EQ(deck::versionLine("deckthreads")["protocol"], 2);
    decktest::captureOutput();
    EXPECT_THROW(deckthreads::run({"--help"}), sim::Exit);
    ASSERT_GT(decktest::capturedLines().size(), 2u);
    EXPECT_EQ(decktest::capturedLines()[0].rfind("usage: deckthreads", 0), 0u);
}

// The reply on standard input ("-"): every byte up to its end, kept as it
// is; past the bound, or without an end in its time, it is refused. (A
// file stands for a pipe whose writer has closed it, so that nothing waits.)
TEST(DeckthreadsReplyInput, ReadToItsEndWithinItsBounds) {
    using Status = deckthreads::ReplyInput::Status;
    const std::string big(200 * 1024, 'x');
    const std::pair<std::string, Status> ended[] = {
        {"", Status::whole},
        {"Yes, moved it.\n", Status::whole},
        {"\xff \n\r\n", Status::whole},  // the bytes as they are; the post checks them
        {big, Status::whole},
        {big + "y", Status::tooLong},  // one byte past the bound given below
    };
    for (const auto& [written, status] : ended) {
        FILE* file = std::tmpfile();
        ASSERT_TRUE(file);
        ASSERT_EQ(std::fwrite(written.data(), 1, written.size(), file), written.size());
        std::fflush(file);
        std::rewind(file);
        const deckthreads::ReplyInput input = deckthreads::readReplyInput(::fileno(file), big.size(), 60);
        std::fclose(file);
        EXPECT_EQ(input.status, status) << written.size();
        EXPECT_EQ(input.text, status == Status::whole ? written : "") << written.size();
    }

    // A writer that has not closed its end, with no time left to wait.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], "Yes", 3), 3);
    const deckthreads::ReplyInput input = deckthreads::readReplyInput(fds[0], big.size(), 0);
    ::close(fds[0]);
    ::close(fds[1]);
    EXPECT_EQ(input.status, Status::unfinished);
}
