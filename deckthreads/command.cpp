// Command line, window selection and the result line.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "common/ax.h"
#include "common/channel.h"
#include "common/names.h"
#include "common/text.h"
#include "deckthreads/deckthreads.h"
#include "platform/process.h"
#include "platform/workspace.h"

namespace deckthreads {

namespace {

const char* const generalUsage = "usage: deckthreads list|post <window> ...";
const char* const postUsage = "usage: deckthreads post <window> <index> <head> <reply>";

// Requests to a busy PowerPoint give up after this: process-wide, so that
// every element is bounded, and on the application element as well.
constexpr float messagingTimeout = 2.0f;

std::vector<sys::AXElement> appWindows() { return deck::elements(app, ppt::attrWindows); }

sys::AXElement findDocWindow() {
    for (const sys::AXElement& w : appWindows())
        if (deck::textEqual(bare(str(w, ppt::attrTitle)), windowTitle)) return w;
    return {};
}

}  // namespace

std::string bare(const std::string& title) {
    static const icu::UnicodeString pattern = icu::UnicodeString::fromUTF8(R"(\.(pptx?|potx?|ppsx?)$)");
    icu::UnicodeString input = icu::UnicodeString::fromUTF8(title);
    UErrorCode status = U_ZERO_ERROR;
    icu::RegexMatcher matcher(pattern, input, UREGEX_CASE_INSENSITIVE, status);
    icu::UnicodeString out = matcher.replaceAll(icu::UnicodeString(), status);
    if (U_FAILURE(status)) return title;
    std::string text;
    out.toUTF8String(text);
    return text;
}

std::string squash(const std::string& text) {
    icu::UnicodeString input = icu::UnicodeString::fromUTF8(text);
    icu::UnicodeString out;
    bool gap = false;
    for (int32_t i = 0; i < input.length();) {
        UChar32 c = input.char32At(i);
        i += U16_LENGTH(c);
        if (u_isUWhiteSpace(c)) {
            gap = !out.isEmpty();
            continue;
        }
        if (gap) out.append(UChar(u' '));
        gap = false;
        out.append(c);
    }
    std::string result;
    out.toUTF8String(result);
    return result;
}

void finish(const deck::Json& result) {
    std::optional<std::string> line = deck::compactText(result);
    deck::lineSink(line ? *line : "{}");
    std::fflush(stdout);
    sys::exitProcess(0);
}

void fail(const std::string& reason) {
    finish({{"posted", false}, {"reason", reason}, {"threads", deck::Json::array()}});
}

void run(const std::vector<std::string>& operands) {
    sys::axSetGlobalMessagingTimeout(messagingTimeout);
    bundleId = ppt::bundleId;
    if (operands.size() < 2) fail(generalUsage);
    command = operands[0];
    windowTitle = bare(operands[1]);

    if (!sys::axIsProcessTrusted()) fail("Accessibility access is not granted to Marrowby");
    std::vector<sys::RunningApp> running = sys::runningApplicationsWithBundleIdentifier(bundleId);
    if (running.empty()) fail("PowerPoint is not running");
    app = sys::axCreateApplication(sys::processIdentifier(running.front()));
    sys::axSetMessagingTimeout(app, messagingTimeout);

    window = findDocWindow();
    if (!window) fail("the window \"" + windowTitle + "\" is not open");
    if (!ensurePane()) fail("the Comments pane would not open");

    if (deck::textEqual(command, "list")) listCommand();
    if (deck::textEqual(command, "post") && operands.size() >= 5)
        if (std::optional<std::int64_t> index = deck::parseDecimalInt64(operands[2])) postCommand(*index, operands[3], operands[4]);
    fail(postUsage);
}

}  // namespace deckthreads
