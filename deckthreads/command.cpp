// Command line, window selection and the result line.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/ax.h"
#include "common/channel.h"
#include "common/cli.h"
#include "common/diag.h"
#include "common/names.h"
#include "common/text.h"
#include "deckthreads/deckthreads.h"
#include "deckthreads/state.h"
#include "platform/process.h"
#include "platform/windowserver.h"
#include "platform/workspace.h"

namespace deckthreads {

namespace {

const char* const helpText =
    "usage: deckthreads [--host-name NAME] [--log FILE] list <window> [--replies]\n"
    "       deckthreads [--host-name NAME] [--log FILE] post <window> <index> <head> <reply>\n"
    "Lists the comment threads of a PowerPoint window, or posts a reply into one,\n"
    "and writes one JSON result line. A <reply> of - is read from standard input\n"
    "up to its end (at most 32 MiB).\n"
    "  --host-name NAME  the application the access reason names (default Marrowby)\n"
    "  --log FILE        append diagnostics to FILE: the steps of the run and the\n"
    "                    requests it made (JSON lines)\n"
    "  --version         write one line naming the build and exit\n"
    "  --help            write this text and exit\n"
    "See docs/protocol.md for the result.\n";

constexpr const char* attrMinimized = "AXMinimized";

// Requests to a busy PowerPoint give up after this: process-wide, so that
// every element is bounded, and on the application element as well.
constexpr float messagingTimeout = 2.0f;

// Whether the window server knows an off-screen window of PowerPoint's with
// the title that its accessibility window list left out: one on another
// Space, which that list does not reach (a minimised window stays in it,
// and so is found there). The title is there only where the
// system lets the tool record the screen; without it the window reads as
// not open.
bool openOnAnotherSpace(std::int32_t pid) {
    const std::optional<sys::Value> list = sys::windowListCopyWindowInfo(sys::kWindowListOptionAll, 0);
    const sys::Array* windows = list ? list->array() : nullptr;
    if (!windows) return false;
    for (const sys::Value& entry : *windows) {
        const sys::Dictionary* d = entry.dictionary();
        if (!d) continue;
        if (auto shown = d->find(sys::kWindowIsOnscreen);
            shown != d->end() && shown->second.boolean() && *shown->second.boolean())
            continue;
        auto owner = d->find(sys::kWindowOwnerPID);
        auto name = d->find(sys::kWindowName);
        if (owner == d->end() || name == d->end() || !owner->second.integer() || !name->second.text()) continue;
        if (*owner->second.integer() == pid && deck::textEqual(bare(*name->second.text()), windowTitle)) return true;
    }
    return false;
}

// The first window whose title names the document. Ends the run when there
// is none: PowerPoint's window list, or a title, that it did not answer for
// is not a window known to be absent, nor is one on another Space.
sys::AXElement findDocWindow(std::int32_t pid) {
    int code = sys::axSuccess;
    bool unanswered = false;
    const std::optional<std::vector<sys::AXElement>> windows = deck::elementList(
        readOrEnd(app, ppt::attrWindows, &code));
    for (const sys::AXElement& w : windows.value_or(std::vector<sys::AXElement>{})) {
        int titleCode = sys::axSuccess;
        sys::AXValue title = readOrEnd(w, ppt::attrTitle, &titleCode);
        if (deck::textEqual(bare(deck::textOf(title)), windowTitle)) return w;
        unanswered = unanswered || titleCode == sys::axCannotComplete;
    }
    if (unanswered || code == sys::axCannotComplete) fail(Why::notResponding);
    if (openOnAnotherSpace(pid)) fail(Why::onAnotherSpace);
    fail(Why::notOpen);
}

// Whether the window says it is minimised (macOS keeps a minimised window
// in the application's window list).
bool isMinimised(const sys::AXElement& docWindow) {
    const sys::AXValue value = readOrEnd(docWindow, attrMinimized);
    const bool* flag = value.boolean();
    return flag && *flag;
}

// The file-extension rule is the regular expression "\.(pptx?|potx?|ppsx?)$"
// matched without regard to case, written out: building that expression's
// case tables cost a run more than all of its other work. As the expression
// does, "$" also matches before one line terminator that ends the text, and
// the letters match by case folding, under which the long s also is an s.
std::size_t finalTerminator(std::string_view text) {
    auto endsWith = [text](std::string_view end) { return text.ends_with(end); };
    if (endsWith("\r\n")) return 2;
    for (std::string_view end : {"\n", "\v", "\f", "\r", "\u0085", "\u2028", "\u2029"})
        if (endsWith(end)) return end.size();
    return 0;
}

bool isExtension(std::string_view text) {
    std::string folded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            folded += static_cast<char>(c | 0x20);
        else if (text.substr(i, 2) == "\u017f")
            folded += 's', ++i;
        else
            return false;
    }
    for (const char* extension : {"ppt", "pptx", "pot", "potx", "pps", "ppsx"})
        if (folded == extension) return true;
    return false;
}

// The index operand: a decimal integer too long for 64 bits lies outside
// every listing, as -1 does, so it is taken at the end of the range it
// leaves; anything else that is not a decimal integer is not a number.
std::optional<std::int64_t> threadIndex(std::string_view operand) {
    if (std::optional<std::int64_t> index = deck::parseDecimalInt64(operand)) return index;
    const bool negative = operand.starts_with('-');
    if (negative || operand.starts_with('+')) operand.remove_prefix(1);
    if (operand.empty() || operand.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    return negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
}

}  // namespace

std::string reasonText(Why why, const std::string& title, const std::string& host) {
    const ReasonRow& row = rowOf(why);
    std::string text = row.text;
    const char* mark = row.names == Names::theWindow ? "<window>" : row.names == Names::theHost ? "<host>" : nullptr;
    if (mark)
        if (const std::size_t at = text.find(mark); at != std::string::npos)
            text.replace(at, std::string_view(mark).size(), row.names == Names::theWindow ? title : host);
    return text;
}

ReplyInput readReplyInput(int fd, std::size_t limit, double seconds) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point until = Clock::now() +
                                    std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    ReplyInput input;
    char buffer[65536];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, left)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) return {{}, ReplyInput::unfinished};
        const ssize_t n = ready < 0 ? -1 : ::read(fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return input;  // its end (a read error ends it too)
        if (input.text.size() + static_cast<std::size_t>(n) > limit) return {{}, ReplyInput::tooLong};
        input.text.append(buffer, static_cast<std::size_t>(n));
    }
}

std::string bare(const std::string& title) {
    // Ill-formed bytes read as U+FFFD, as the rule has always read them.
    std::string text = deck::repairUtf8(title);
    const std::size_t end = text.size() - finalTerminator(text);
    const std::string_view body(text.data(), end);
    const std::size_t dot = body.rfind('.');
    if (dot != std::string_view::npos && isExtension(body.substr(dot + 1))) text.erase(dot, end - dot);
    return text;
}

std::string squash(const std::string& text) { return deck::squashWhitespace(text); }

void finish(deck::Json result) {
    result.update(deck::buildInfo());
    std::optional<std::string> line = deck::compactText(result);
    // No host need read a longer line than the programs take as input: a
    // result that long (a listing of a huge pane with its replies) is
    // refused as such.
    if (line && line->size() > deck::maxLineBytes) fail(Why::resultTooLong);
    if (deck::logging()) {
        deck::Json note = {{"requests", requests}, {"seconds", sys::now() - started}, {"step", step}};
        for (const char* key : {"code", "posted"})
            if (result.contains(key)) note[key] = result[key];
        if (result.contains("threads")) note["threads"] = result["threads"].size();
        deck::diag("result", std::move(note));
        deck::drainLog();
    }
    deck::lineSink(line ? *line : "{}");
    std::fflush(stdout);
    sys::exitProcess(0);
}

void fail(Why why) {
    deck::Json result = {
        {"posted", false}, {"code", rowOf(why).code}, {"reason", reasonText(why, windowTitle, hostName)}};
    if (!pressed) result["threads"] = deck::Json::array();
    finish(std::move(result));
}

void stepTo(const char* name) {
    step = name;
    deck::diag("step", {{"requests", requests}, {"step", name}});
}

void keepTime() {
    if (sys::now() < deadline) return;
    deadline = std::numeric_limits<double>::infinity();  // no way back here while the run ends
    restoreBox();
    fail(Why::notResponding);
}

void keepAccess(int code) {
    if (code == sys::axAPIDisabled) fail(Why::notTrusted);
}

void run(const std::vector<std::string>& arguments) {
    const deck::CommandLine line = deck::readCommandLine(arguments, {{"--host-name", true}}, true);
    if (line.fault) fail(Why::generalUsage);
    if (line.help) {
        deck::writeText(helpText);
        sys::exitProcess(0);
    }
    if (line.version) {
        deck::emit(deck::versionLine("deckthreads"));
        std::fflush(stdout);
        sys::exitProcess(0);
    }
    // Ill-formed bytes read as U+FFFD, as in a window title: the result is
    // UTF-8 text whatever the host passed.
    if (line.has("--host-name")) hostName = deck::repairUtf8(line.values.at("--host-name"));
    deck::openLogOf(line, "deckthreads");
    started = sys::now();
    const std::vector<std::string>& operands = line.operands;
    sys::axSetGlobalMessagingTimeout(messagingTimeout);
    if (operands.size() < 2) fail(Why::generalUsage);
    command = operands[0];
    windowTitle = bare(operands[1]);
    deadline = sys::now() + runTime;
    const bool posting = deck::textEqual(command, "post") && operands.size() >= 5;
    ReplyInput replyGiven;
    if (posting) replyGiven = operands[4] == "-" ? readReplyInput(0) : ReplyInput{operands[4]};

    stepTo("access");
    if (!sys::axIsProcessTrusted()) fail(Why::notTrusted);
    stepTo("powerpoint");
    std::vector<sys::RunningApp> running = sys::runningApplicationsWithBundleIdentifier(bundleId);
    if (running.empty()) fail(Why::notRunning);
    const std::int32_t pid = sys::processIdentifier(running.front());
    app = sys::axCreateApplication(pid);
    sys::axSetMessagingTimeout(app, messagingTimeout);

    stepTo("window");
    window = findDocWindow(pid);
    // A minimised window cannot take keyboard input, so a post into it
    // cannot work: it is refused before the pane is touched. A listing
    // reads a minimised window as any other.
    if (deck::textEqual(command, "post") && isMinimised(window)) fail(Why::minimised);
    stepTo("pane");
    if (!ensurePane()) fail(Why::paneClosed);
    stepTo("threads");

    if (deck::textEqual(command, "list")) {
        withReplies = operands.size() > 2 && operands[2] == "--replies";
        listCommand();
    }
    if (posting)
        if (std::optional<std::int64_t> index = threadIndex(operands[2])) postCommand(*index, operands[3], replyGiven);
    fail(Why::postUsage);
}

}  // namespace deckthreads
