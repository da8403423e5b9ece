// deckthreads' operands through the whole run, in-process on the simulated
// desktop's virtual clock, where its waits cost no real time. The input is
// the operands separated by NUL bytes (which no argument can hold). A first
// byte below 0x08 chooses the world instead of starting an operand: bit 0 a
// pane already open with more kinds of thread, bit 1 a window that does not
// take keyboard input, bit 2 a Post button that does nothing. Without it the
// world is the built-in default one, its pane closed behind the toggle.
//
// Every run ends with status 0 and exactly one line of one of the result
// shapes, whatever the operands.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/text.h"
#include "deckthreads/deckthreads.h"
#include "fuzz/check.h"
#include "platform/sim/comments.h"
#include "platform/sim/sim.h"

namespace {

using deck::Json;

sim::ThreadSpec threadOf(const std::string& author, const std::string& text) {
    sim::ThreadSpec t;
    t.author = author;
    t.text = text;
    return t;
}

void richWorld(bool takesKeys, bool postDoesNothing) {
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
}

void freshWorld(std::optional<unsigned> flags) {
    sim::reset();
    deckthreads::freshState();
    fuzz::captureLines();
    if (!flags) {
        sim::loadDefaultWorld();
        return;
    }
    if (*flags & 1) {
        richWorld(!(*flags & 2), *flags & 4);
        return;
    }
    sim::loadDefaultWorld();
    const sim::DocWindow doc = sim::docWindows().front();
    if (*flags & 2) sim::setKeyWindow(doc, false);
}

bool isSquashed(const std::string& text) { return deckthreads::squash(text) == text; }

void checkListing(const Json& threads) {
    FUZZ_CHECK(threads.is_array());
    std::size_t index = 0;
    for (const Json& item : threads) {
        FUZZ_CHECK(item.is_object() && item.size() == 3);
        FUZZ_CHECK(item.contains("index") && item.at("index") == index++);
        FUZZ_CHECK(item.contains("author") && item.at("author").is_string());
        FUZZ_CHECK(item.contains("text") && item.at("text").is_string());
        FUZZ_CHECK(isSquashed(item.at("author")) && isSquashed(item.at("text")));
    }
}

bool isPlainFailure(const std::string& reason, const std::vector<std::string>& operands) {
    static const char* const known[] = {
        "usage: deckthreads list|post <window> ...",
        "usage: deckthreads post <window> <index> <head> <reply>",
        "Accessibility access is not granted to Marrowby",
        "PowerPoint is not running",
        "the Comments pane would not open",
        "the thread moved: the pane no longer shows it at that place",
        "the thread has no reply box",
        "PowerPoint did not take the reply text: its window is not the one taking keyboard input",
        "the Post button would not press",
    };
    for (const char* text : known)
        if (reason == text) return true;
    return operands.size() >= 2 && reason == "the window \"" + deckthreads::bare(operands[1]) + "\" is not open";
}

void checkResult(const std::string& line, const std::vector<std::string>& operands) {
    std::optional<Json> result = deck::parseJson(line.data(), line.size());
    FUZZ_CHECK(result && result->is_object());
    const bool listed = operands.size() >= 1 && deck::textEqual(operands[0], "list");
    const bool posting = operands.size() >= 5 && deck::textEqual(operands[0], "post");

    if (!result->contains("posted")) {
        FUZZ_CHECK(listed && result->size() == 1 && result->contains("threads"));
        checkListing(result->at("threads"));
        return;
    }
    const Json& posted = result->at("posted");
    FUZZ_CHECK(posted.is_boolean());
    if (posted == true) {
        FUZZ_CHECK(posting && result->size() == 1);
        return;
    }
    FUZZ_CHECK(result->contains("reason") && result->at("reason").is_string());
    const std::string& reason = result->at("reason").get_ref<const std::string&>();
    if (result->size() == 2) {
        FUZZ_CHECK(posting && reason == "the reply did not show in the thread after posting");
        return;
    }
    FUZZ_CHECK(result->size() == 3 && result->contains("threads") && result->at("threads") == Json::array());
    FUZZ_CHECK(isPlainFailure(reason, operands));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::optional<unsigned> flags;
    if (!bytes.empty() && static_cast<unsigned char>(bytes[0]) < 0x08) {
        flags = static_cast<unsigned char>(bytes[0]);
        bytes.remove_prefix(1);
    }
    freshWorld(flags);
    const std::vector<std::string> operands = fuzz::split(bytes, '\0');

    int status = -1;
    try {
        deckthreads::run(operands);
    } catch (const sim::Exit& exit) {
        status = exit.status;
    }
    FUZZ_CHECK(status == 0);
    FUZZ_CHECK(fuzz::captured().size() == 1);
    checkResult(fuzz::captured().front(), operands);
    // Nothing of this run outlives it: what it still holds now is a leak.
    sim::reset();
    deckthreads::freshState();
    fuzz::captured().clear();
    return 0;
}
