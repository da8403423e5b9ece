// deckthreads' operands through the whole run, in-process on the simulated
// desktop's virtual clock, where its waits cost no real time. The input is
// the operands separated by NUL bytes (which no argument can hold). A first
// byte below 0x10 chooses the world instead of starting an operand: bit 0 a
// pane already open with more kinds of thread, bit 1 a window that does not
// take keyboard input, bit 2 a Post button that does nothing, bit 3 no
// Accessibility access. Without it the world is the built-in default one,
// its pane closed behind the toggle.
//
// Every run ends with status 0 and exactly one line, whatever the operands
// (and the host's name), of a result's shape with a code of the tool's:
// the result that the command line's checks give, in their order, for those
// operands in that world; a reply said to be posted shows in its card.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/cli.h"
#include "common/json.h"
#include "common/text.h"
#include "deckthreads/deckthreads.h"
#include "deckthreads/state.h"
#include "fuzz/check.h"
#include "platform/sim/powerpoint/comments.h"
#include "platform/sim/sim.h"

namespace {

// An optional sign and one or more digits: the index operands that are
// numbers, however long.
bool isDecimalInteger(std::string_view text) {
    if (text.starts_with('+') || text.starts_with('-')) text.remove_prefix(1);
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

using deck::Json;

sim::ThreadSpec threadOf(const std::string& author, const std::string& text) {
    sim::ThreadSpec t;
    t.author = author;
    t.text = text;
    return t;
}

sim::DocWindow richWorld(bool takesKeys, bool postDoesNothing) {
    const std::int32_t pid = sim::launchPowerPoint();
    sim::DocWindowSpec spec;
    spec.title = "Quarterly Review.pptx";
    const sim::DocWindow doc = sim::addDocWindow(pid, spec);

    sim::CommentsSpec comments;
    comments.open = true;
    comments.takesKeys = takesKeys;
    comments.postOutcome = postDoesNothing ? "nothing" : "posts";
    sim::ThreadSpec answered = threadOf("Dana Whitfield", "Can we move the revenue chart to slide 3?");
    answered.replies = {{"Done"}};
    sim::ThreadSpec parent = threadOf("Priya Natarajan", "  The Q3 numbers\n   look   low");
    parent.nested = {threadOf("Ana", "Nested one")};
    sim::ThreadSpec headless = threadOf("Ben", "no header");
    headless.header = false;
    sim::ThreadSpec drafted = threadOf("Ana", "Check the totals");
    drafted.draft = "half-typed";
    sim::ThreadSpec closed = threadOf("Cy", "No box");
    closed.replyBox = false;
    comments.threads = {answered, parent, headless, drafted, closed};
    sim::addComments(doc, comments);
    sim::setFrontmost(pid);
    return doc;
}

// The world the flags choose; gives its document window.
sim::DocWindow freshWorld(std::optional<unsigned> flags) {
    sim::reset();
    deckthreads::resetState();
    fuzz::captureLines();
    sim::DocWindow doc;
    if (flags && (*flags & 1)) {
        doc = richWorld(!(*flags & 2), *flags & 4);
    } else {
        sim::loadDefaultWorld();
        doc = sim::docWindows().front();
        if (flags && (*flags & 2)) sim::setKeyWindow(doc, false);
    }
    if (flags && (*flags & 8)) sim::setTrusted(false);
    return doc;
}

// The threads each world's pane lists, in search order: a nested card after
// its parent, a card without a header with empty texts.
Json listingOf(bool rich) {
    const std::vector<std::pair<const char*, const char*>> shown =
        rich ? std::vector<std::pair<const char*, const char*>>{{"Dana Whitfield",
                                                                 "Can we move the revenue chart to slide 3?"},
                                                                {"Priya Natarajan", "The Q3 numbers look low"},
                                                                {"Ana", "Nested one"},
                                                                {"", ""},
                                                                {"Ana", "Check the totals"},
                                                                {"Cy", "No box"}}
             : std::vector<std::pair<const char*, const char*>>{
                   {"Dana Whitfield", "Can we move the revenue chart to slide 3?"},
                   {"Priya Natarajan", "The Q3 numbers look low here; please check them against the forecast."}};
    Json items = Json::array();
    for (std::size_t i = 0; i < shown.size(); ++i)
        items.push_back({{"index", i}, {"author", shown[i].first}, {"text", shown[i].second}});
    return items;
}

// Whether some card of the pane now shows `reply` as a posted reply.
bool replyPosted(const sim::NodeRef& node, const std::string& reply) {
    for (const sim::NodeRef& child : sim::childrenOf(node)) {
        const sys::AXValue role = sim::valueOf(child, "AXRole"), value = sim::valueOf(child, "AXValue");
        const bool replyArea = role.text() && *role.text() == "AXTextArea" &&
                               !sim::valueOf(child, "AXDescription").text();
        if (replyArea && value.text() && *value.text() == reply) return true;
        if (replyPosted(child, reply)) return true;
    }
    return false;
}

// Whether the text is well-formed UTF-8 (no overlong forms, surrogates or
// code points past U+10FFFF), checked byte by byte.
bool valid(const std::string& text) {
    auto byte = [&text](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
    for (std::size_t i = 0; i < text.size();) {
        const unsigned lead = byte(i);
        unsigned lo = 0x80, hi = 0xBF;  // the allowed range of the first continuation byte
        std::size_t more = 0;
        if (lead < 0x80)
            more = 0;
        else if (lead >= 0xC2 && lead <= 0xDF)
            more = 1;
        else if (lead >= 0xE0 && lead <= 0xEF)
            more = 2, lo = lead == 0xE0 ? 0xA0 : 0x80, hi = lead == 0xED ? 0x9F : 0xBF;
        else if (lead >= 0xF0 && lead <= 0xF4)
            more = 3, lo = lead == 0xF0 ? 0x90 : 0x80, hi = lead == 0xF4 ? 0x8F : 0xBF;
        else
            return false;
        for (std::size_t k = 1; k <= more; ++k) {
            const unsigned c = byte(i + k);
            if (k == 1 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF)) return false;
        }
        i += more + 1;
    }
    return true;
}

// What a run gives for this reason, before the press and after it.
Json failure(deckthreads::Why why, const std::string& window = "",
             const std::string& host = deckthreads::defaultHostName) {
    return {{"posted", false},
            {"code", deckthreads::rowOf(why).code},
            {"reason", deckthreads::reasonText(why, window, host)},
            {"threads", Json::array()}};
}
Json afterPress(deckthreads::Why why) {
    Json result = failure(why);
    result.erase("threads");
    return result;
}

// The shape every result has (the result schema's, without the build's
// keys): a listing, a post, or a failure with a code of the table and its
// reason, with an empty "threads" unless it came after the press.
bool resultShape(const Json& result) {
    if (result.contains("threads") && !result.contains("posted"))
        return result.size() == 1 && result["threads"].is_array();
    if (result == Json({{"posted", true}})) return true;
    if (!result.contains("code") || !result["code"].is_string() || !result.contains("reason") ||
        !result["reason"].is_string() || result.value("posted", true) != false)
        return false;
    const bool known = std::any_of(std::begin(deckthreads::reasonTable), std::end(deckthreads::reasonTable),
                                   [&](const deckthreads::ReasonRow& row) { return result["code"] == row.code; });
    const bool emptyThreads = result.contains("threads") && result["threads"] == Json::array();
    return known && result.size() == (emptyThreads ? 4u : 3u);
}

// The run's result as the command line's rules have it, step by step, in a
// world with the one document window "Quarterly Review.pptx".
void checkResult(const std::vector<std::string>& lines, const std::vector<std::string>& arguments,
                 const sim::DocWindow& doc, bool rich, bool trusted) {
    // Options first (read as the program reads them): --help writes its
    // text, --version its line, anything else not an option is the usage.
    const deck::CommandLine command = deck::readCommandLine(arguments, {{"--host-name", true}}, true);
    if (!command.fault && command.help) return;
    FUZZ_CHECK(lines.size() == 1);
    std::optional<Json> result = deck::parseJson(lines[0].data(), lines[0].size());
    FUZZ_CHECK(result && result->is_object());
    if (!command.fault && command.version) {
        FUZZ_CHECK(*result == deck::versionLine("deckthreads"));
        return;
    }
    const Json build = deck::buildInfo();
    for (auto it = build.begin(); it != build.end(); ++it) {
        FUZZ_CHECK(result->contains(it.key()) && (*result)[it.key()] == it.value());
        result->erase(it.key());
    }
    FUZZ_CHECK(resultShape(*result));
    const std::vector<std::string>& operands = command.operands;
    if (command.fault || operands.size() < 2) {
        FUZZ_CHECK(*result == failure(deckthreads::Why::generalUsage));
        return;
    }
    if (!trusted) {
        const auto host = command.values.find("--host-name");
        const std::string name = host == command.values.end() ? deckthreads::defaultHostName
                                                              : deck::repairUtf8(host->second);
        FUZZ_CHECK(*result == failure(deckthreads::Why::notTrusted, "", name));
        return;
    }
    const std::string title = deckthreads::bare(operands[1]);
    if (!deck::textEqual(title, "Quarterly Review")) {
        FUZZ_CHECK(*result == failure(deckthreads::Why::notOpen, title));
        return;
    }
    if (deck::textEqual(operands[0], "list")) {
        FUZZ_CHECK(*result == Json({{"threads", listingOf(rich)}}));
        return;
    }
    if (!deck::textEqual(operands[0], "post") || operands.size() < 5 || !isDecimalInteger(operands[2])) {
        FUZZ_CHECK(*result == failure(deckthreads::Why::postUsage));
        return;
    }
    if (!valid(operands[4])) {
        FUZZ_CHECK(*result == failure(deckthreads::Why::replyNotText));
        return;
    }
    if (!deck::hasVisibleCharacter(operands[4])) {
        FUZZ_CHECK(*result == failure(deckthreads::Why::replyEmpty));
        return;
    }
    if (*result == Json({{"posted", true}})) {
        const sim::NodeRef pane = sim::commentsPane(doc);
        FUZZ_CHECK(pane && replyPosted(pane, operands[4]));
        return;
    }
    using deckthreads::Why;
    for (Why why : {Why::notShown, Why::stillInBox, Why::sameReplyMeanwhile})
        if (*result == afterPress(why)) return;
    static const Why refusals[] = {Why::moved,        Why::noReplyBox,    Why::draftKept, Why::notTaken,
                                   Why::focusRefused, Why::typingRefused, Why::notPressed};
    FUZZ_CHECK(std::any_of(std::begin(refusals), std::end(refusals), [&](Why why) { return *result == failure(why); }));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::optional<unsigned> flags;
    if (!bytes.empty() && static_cast<unsigned char>(bytes[0]) < 0x10) {
        flags = static_cast<unsigned char>(bytes[0]);
        bytes.remove_prefix(1);
    }
    const sim::DocWindow doc = freshWorld(flags);
    const std::vector<std::string> operands = fuzz::split(bytes, '\0');

    int status = -1;
    try {
        deckthreads::run(operands);
    } catch (const sim::Exit& exit) {
        status = exit.status;
    }
    FUZZ_CHECK(status == 0);
    checkResult(fuzz::captured(), operands, doc, flags && (*flags & 1), !(flags && (*flags & 8)));
    // Nothing of this run outlives it: what it still holds now is a leak.
    sim::reset();
    deckthreads::resetState();
    fuzz::captured().clear();
    return 0;
}
