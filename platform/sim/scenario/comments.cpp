// A document window's Comments pane as scenario files describe it (the
// "comments" object of a document, and the threads of addThread events).
#include "platform/sim/scenario/scenario.h"

namespace sim {

namespace {

// A reply on its way: {"text", "after"}.
PostingSpec postingFrom(const At& p) {
    objectWith(p, keys::posting);
    return {requiredText(p, "text"), secondsOr(p, "after", 0)};
}

// Reads a thread and, through "nested", the threads below it by calling itself with depth + 1.
// threadFrom starts at depth 0, so an outermost thread with maxThreadNesting levels below it still
// passes.
ThreadSpec threadAtDepth(const At& j, int depth) {
    // Checked before any key is read, so that the recursion ends however deep the JSON goes.
    if (depth > maxThreadNesting)
        refuse(j, "is nested too deep (" + std::to_string(maxThreadNesting) + " levels at most)");
    objectWith(j, keys::thread);
    ThreadSpec t;
    t.author = textOr(j, "author", "");
    t.text = textOr(j, "text", "");
    // The fallbacks come from the fresh ThreadSpec itself, so a flag's default is set in the
    // struct alone.
    t.header = flagOr(j, "header", t.header);
    t.replyBox = flagOr(j, "replyBox", t.replyBox);
    t.postButton = flagOr(j, "postButton", t.postButton);
    t.draft = textOr(j, "draft", "");
    t.draftSelected = flagOr(j, "draftSelected", t.draftSelected);
    eachItem(j, "replies", [&](const At& r, std::size_t) { t.replies.push_back({text(r)}); });
    eachItem(j, "posting", [&](const At& p, std::size_t) { t.posting.push_back(postingFrom(p)); });
    eachItem(j, "nested", [&](const At& n, std::size_t) { t.nested.push_back(threadAtDepth(n, depth + 1)); });
    return t;
}

}  // namespace

ThreadSpec threadFrom(const At& j) { return threadAtDepth(j, 0); }

CommentsSpec commentsFrom(const At& j) {
    objectWith(j, keys::comments);
    CommentsSpec spec;
    spec.open = flagOr(j, "open", spec.open);
    // Three cases: without the key the spec keeps its own default, null clears the value, and a
    // number of seconds sets it. An explicit null is therefore not the same as leaving the key
    // out.
    if (has(j, "opensAfter"))
        spec.opensAfter = member(j, "opensAfter").value.is_null()
                              ? std::nullopt
                              : std::optional<double>(seconds(member(j, "opensAfter")));
    spec.pressRefused = flagOr(j, "pressRefused", spec.pressRefused);
    spec.focusRefused = flagOr(j, "focusRefused", spec.focusRefused);
    spec.typingRefused = flagOr(j, "typingRefused", spec.typingRefused);
    spec.takesKeys = flagOr(j, "takesKeys", spec.takesKeys);
    spec.typingDelay = secondsOr(j, "typingDelay", spec.typingDelay);
    spec.postDelay = secondsOr(j, "postDelay", spec.postDelay);
    if (has(j, "postOutcome")) {
        spec.postOutcome = requiredText(j, "postOutcome");
        // The outcome stays plain text, so a misspelt one has to be caught here. The refusal
        // points at the member, not at the whole object.
        if (spec.postOutcome != "posts" && spec.postOutcome != "refused" && spec.postOutcome != "nothing" &&
            spec.postOutcome != "timesOut")
            refuse(member(j, "postOutcome"), "must be \"posts\", \"refused\", \"nothing\" or \"timesOut\"");
    }
    eachItem(j, "threads", [&](const At& t, std::size_t) { spec.threads.push_back(threadFrom(t)); });
    return spec;
}

// For JSON that stands alone: "comments" becomes the root of its path.
CommentsSpec commentsFromJson(const nlohmann::json& j) { return commentsFrom({j, "comments"}); }

}  // namespace sim
