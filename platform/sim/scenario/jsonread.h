// Reading scenario JSON: one set of helpers for the scenario reader and the
// Comments-pane reader. Each value travels with its path in the file
// ("apps[0].documents[1].zoom"), so that a refusal names where it happened.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/values.h"

namespace sim {

// A scenario that cannot be used: where (a key's path, or "line L, column
// C" for a syntax error) and what is wrong. what() is "where: fault", one
// printable line: control characters of keys and texts quoted in it show as
// \uXXXX escapes.
struct ScenarioError : std::runtime_error {
    std::string where, fault;
    ScenarioError(std::string where, std::string fault);
};

// One value of the file and its path.
struct At {
    const nlohmann::json& value;
    std::string path;
};

[[noreturn]] void refuse(const At& at, const std::string& fault);

// The value of a key of an object, and an item of a list.
At member(const At& object, const char* key);
At item(const At& list, std::size_t index);
bool has(const At& object, const char* key);

// The value must be an object holding only these keys; a list.
void objectWith(const At& at, const std::vector<const char*>& keys);
void listOf(const At& at);

// Each item, with its index, of the list an object holds under `key`, when
// it holds the key (which must then be a list).
template <class Each>
void eachItem(const At& object, const char* key, Each each) {
    if (!has(object, key)) return;
    At list = member(object, key);
    listOf(list);
    for (std::size_t i = 0; i < list.value.size(); ++i) each(item(list, i), i);
}

// The keys each object of a scenario file may hold; the readers refuse any
// other, and docs/schema/scenario.schema.json lists the same (a test holds
// the two together).
namespace keys {
inline const std::vector<const char*> world = {"trusted",   "screens",  "pointer", "apps",
                                               "frontmost", "timeline", "control"};
inline const std::vector<const char*> app = {"id",     "name",    "bundleId", "powerpoint", "host",   "pid",
                                             "hidden", "running", "busy",     "documents",  "windows"};
inline const std::vector<const char*> window = {"id", "number", "bounds", "layer", "onscreen", "otherSpace"};
// A document built from parameters, and one given as its tree.
inline const std::vector<const char*> document = {
    "id",    "title",    "frame",  "main",      "zoom",   "slidePane", "scrollBars", "ribbonDecoy", "ribbonButtons",
    "sheet", "comments", "number", "minimized", "scroll", "otherSpace"};
inline const std::vector<const char*> treeDocument = {"id", "tree", "window", "number"};
inline const std::vector<const char*> comments = {"open",          "opensAfter", "pressRefused", "focusRefused",
                                                  "typingRefused", "takesKeys",  "typingDelay",  "postDelay",
                                                  "postOutcome",   "threads"};
inline const std::vector<const char*> thread = {"author", "text",          "header",  "replyBox", "postButton",
                                                "draft",  "draftSelected", "replies", "posting",  "nested"};
inline const std::vector<const char*> posting = {"text", "after"};
// A dump (its documents' keys are a document's above).
inline const std::vector<const char*> dump = {"date", "trusted",   "screens",   "pointer",
                                              "apps", "frontmost", "documents", "windows"};
inline const std::vector<const char*> dumpApp = {"id",   "pid",  "name",      "bundleId",
                                                 "host", "busy", "frontmost", "hidden"};
inline const std::vector<const char*> dumpWindow = {"id", "number", "pid", "layer", "bounds", "onscreen", "otherSpace"};
inline const std::vector<const char*> element = {"id",    "role",    "subrole",  "title",      "description", "value",
                                                 "frame", "actions", "settable", "attributes", "children"};
}  // namespace keys

// Typed reads of one value. Whole numbers are refused outside [low, high]
// rather than wrapped; numbers must be finite.
double number(const At& at);
std::int64_t whole(const At& at, std::int64_t low, std::int64_t high);
bool flag(const At& at);
std::string text(const At& at);
double seconds(const At& at);  // a finite number, 0 or more
// {"x", "y", "width", "height"}
sys::Rect rect(const At& at);
// {"x", "y"}
sys::Point point(const At& at);

// The same for a key of an object: the fallback when the key is absent;
// the required forms refuse an absent key.
double numberOr(const At& object, const char* key, double fallback);
double requiredNumber(const At& object, const char* key);
std::int64_t wholeOr(const At& object, const char* key, std::int64_t fallback, std::int64_t low, std::int64_t high);
bool flagOr(const At& object, const char* key, bool fallback);
bool requiredFlag(const At& object, const char* key);
std::string textOr(const At& object, const char* key, const std::string& fallback);
std::string requiredText(const At& object, const char* key);
double secondsOr(const At& object, const char* key, double fallback);
sys::Rect rectOr(const At& object, const char* key, sys::Rect fallback);

// How deep values may nest in a scenario text (objects and lists, counted
// together): every reader of the text recurses, so a deeper value is refused
// before anything is built from it.
inline constexpr int maxNesting = 512;

// A file's bytes as JSON; a syntax error, a NUL byte, a number out of range
// or a value nested deeper than maxNesting is refused with its line and
// column.
nlohmann::json parseScenarioText(std::string_view bytes);

}  // namespace sim
