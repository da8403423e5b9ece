// Scenario files in-process: what a bad file is refused for, and what each
// kind of event does to the world and posts.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/ax.h"
#include "platform/accessibility.h"
#include "platform/sim/powerpoint/comments.h"
#include "platform/sim/scenario/jsonread.h"
#include "platform/sim/scenario/scenario.h"
#include "platform/sim/sim.h"
#include "platform/windowserver.h"

namespace {

using nlohmann::json;
using Strings = std::vector<std::string>;

// ---------------------------------------------------------------- refusals

// The place and the fault a scenario is refused for; "" when it loads.
std::string refusal(const json& scenario) {
    // Starts from an empty world, so that a case neither meets nor adds to what the last one
    // loaded. After a load that succeeds the world stays in place: a caller that got "" may go on
    // to look at what was built.
    sim::reset();
    try {
        sim::loadScenario(scenario);
    } catch (const sim::ScenarioError& e) {
        // The text holds the place and the fault joined by ": ". A fault of the scenario as a
        // whole has an empty place, so its text begins with the colon, as in ": must be an
        // object".
        return e.what();
    }
    return "";
}

// Puts `doc` at apps[0].documents[0], the path that the expected texts spell out. json::array says
// outright that one document makes a list of one; bare braces round a single json value could also
// be read as that value itself.
json withDoc(const json& doc) {
    return {{"apps", {{{"id", "ppt"}, {"powerpoint", true}, {"documents", json::array({doc})}}}}};
}

// Puts `event` at timeline[0] of a world with two windows to name: "deck", a PowerPoint document,
// and "plain", a window of the same application without a document behind it. The second lets an
// event name a window that exists but is of the wrong sort.
json withEvent(const json& event) {
    json s = withDoc({{"id", "deck"}});
    s["apps"][0]["windows"] = {{{"id", "plain"}}};
    s["timeline"] = json::array({event});
    return s;
}

// Table of scenarios and the text that each must be refused with. A new key or rule of the reader
// gets its row here; the place in the text is as much part of the check as the fault.
TEST(ScenarioRefusals, NameTheKeyAtFaultAndTheFault) {
    // The big numbers are ones that would look valid if cut to 32 bits: 4294967296 is 2^32, so
    // 4294967297 would become pid 1, 4294967396 a zoom of 100 and 4294967296 button 0. 2147483648
    // is one more than a signed 32-bit number holds, and 18446744073709551615 would turn into -1
    // as a signed 64-bit one.
    const std::pair<json, std::string> cases[] = {
        {json::array(), ": must be an object"},
        {{{"trusted", 1}}, "trusted: must be true or false"},
        {{{"tursted", true}}, "tursted: unknown key"},
        {withDoc({{"id", "deck"}, {"zoon", 100}}), "apps[0].documents[0].zoon: unknown key"},
        {withDoc({{"frame", {{"x", 0}, {"y", 0}, {"width", 10}}}}),
         "apps[0].documents[0].frame: \"height\" is missing"},
        {withDoc({{"comments", {{"threads", {{{"author", 3}}}}}}}),
         "apps[0].documents[0].comments.threads[0].author: must be a text"},
        {withDoc({{"comments", {{"typingDelay", -1}}}}),
         "comments.typingDelay: must be a number of seconds, 0 or more"},
        {withEvent({{"at", -1}, {"do", "key"}}), "timeline[0].at: must be a number of seconds, 0 or more"},
        {withEvent({{"do", "key"}}), "timeline[0]: \"at\" is missing"},
        {withEvent({{"at", 0}, {"do", "jump"}}), "timeline[0].do: unknown event \"jump\""},
        {withEvent({{"at", 0}, {"do", "key"}, {"x", 1}}), "timeline[0].x: unknown key for \"key\""},
        {withEvent({{"at", 0}, {"do", "click"}, {"x", 1}}), "timeline[0]: \"x\" and \"y\" go together"},
        {withEvent({{"at", 0}, {"do", "zoom"}, {"window", "plain"}, {"percent", 50}}),
         "timeline[0].window: \"plain\" is not a PowerPoint document window"},
        {withEvent({{"at", 0}, {"do", "quit"}, {"app", "keynote"}}), "timeline[0].app: names no application"},
        {withEvent({{"at", 0}, {"do", "drag"}, {"path", {{1, 2}}}}),
         "timeline[0].path: must be a list of at least two"},
        {withEvent({{"at", 0}, {"do", "addReply"}, {"window", "deck"}, {"thread", -1}, {"text", "x"}}),
         "timeline[0].thread: must be a whole number from 0"},
        {withEvent({{"at", 0}, {"do", "addThread"}, {"window", "deck"}, {"replies", {1}}}),
         "timeline[0].replies[0]: must be a text"},
        {withEvent({{"at", 0}, {"do", "scrollSlide"}, {"window", "deck"}}), "timeline[0]: needs \"dx\" or \"dy\""},
        // Whole numbers out of range are refused, never wrapped.
        {{{"apps", {{{"pid", 4294967297ll}}}}}, "apps[0].pid: must be a whole number from 0 to 2147483647"},
        {{{"apps", {{{"pid", -1}}}}}, "apps[0].pid: must be a whole number"},
        {{{"apps", {{{"pid", 18446744073709551615ull}}}}}, "apps[0].pid: must be a whole number"},
        {{{"apps", {{{"pid", 501.5}}}}}, "apps[0].pid: must be a whole number"},
        {withDoc({{"zoom", 4294967396ll}}), "apps[0].documents[0].zoom: must be a whole number from 1 to 10000"},
        {withDoc({{"ribbonButtons", 4294967297ll}}), "apps[0].documents[0].ribbonButtons: must be a whole number"},
        {withEvent({{"at", 0}, {"do", "zoom"}, {"window", "deck"}, {"percent", 4294967396ll}}),
         "timeline[0].percent: must be a whole number from 1 to 10000"},
        {withEvent({{"at", 0}, {"do", "click"}, {"button", 4294967296ll}}),
         "timeline[0].button: must be a whole number from 0 to 1"},
        {{{"apps", {{{"windows", {{{"layer", 2147483648ll}}}}}}}}, "apps[0].windows[0].layer: must be a whole number"},
        {{{"apps", {{{"windows", {{{"number", 4294967296ll}}}}}}}},
         "apps[0].windows[0].number: must be a whole number"},
        // Trees.
        {withDoc({{"tree", {{"role", "AXGroup"}}}}), "apps[0].documents[0].tree.role: must be \"AXWindow\""},
        {withDoc({{"tree", {{"role", "AXWindow"}}}}), "apps[0].documents[0].tree: needs a \"frame\""},
        {withDoc({{"tree",
                   {{"role", "AXWindow"},
                    {"frame", {{"x", 0}, {"y", 0}, {"width", 9}, {"height", 9}}},
                    {"children",
                     {{{"role", "AXScrollArea"}, {"attributes", {{"AXVerticalScrollBar", {{"element", "bar"}}}}}}}}}}}),
         "tree.children[0].attributes.AXVerticalScrollBar.element: names no element of this tree: \"bar\""},
        {withDoc({{"tree", {{"role", "AXWindow"}, {"attributes", {{"AXTitle", "x"}}}}}}),
         "tree.attributes.AXTitle: is given by \"title\""},
        {withDoc({{"tree", {{"role", "AXWindow"}}}, {"window", "nowhere"}}), "documents[0].window: names no window"},
        {withDoc({{"tree", {{"role", "AXWindow"}}}, {"window", "w"}, {"number", 7}}),
         "documents[0].number: a tree on a \"window\" has that window's"},
        // A document's window number is unique among all windows.
        {{{"apps", {{{"windows", {{{"number", 300}}}}, {"documents", {{{"number", 300}}}}}}}},
         "apps[0].documents[0]: two windows have the number 300"},
        {withDoc({{"scroll", {{"x", 1}}}}), "apps[0].documents[0].scroll: \"y\" is missing"},
        {withDoc({{"comments", {{"threads", {{{"posting", {{{"after", 1}}}}}}}}}}),
         "comments.threads[0].posting[0]: \"text\" is missing"},
    };
    for (const auto& [scenario, expected] : cases) {
        // A scenario that loads gives "", in which no expected text is found, so a missing refusal
        // fails here as well as a wrong one. Finding rather than comparing lets a row leave out
        // the start of a long path or the end of a fault.
        std::string got = refusal(scenario);
        EXPECT_NE(got.find(expected), std::string::npos) << scenario.dump() << "\n  gave: " << got;
    }
}

// Takes one tree window through two lists of event kinds: those that need the parts of a built
// PowerPoint window are refused by name, those that act on the window as a whole load. A kind that
// changes sides must move from one list to the other.
TEST(ScenarioRefusals, ATreeWindowRefusesWhatOnlyABuiltWindowCanDo) {
    json s = withDoc(
        {{"id", "t"}, {"tree", {{"role", "AXWindow"}, {"frame", {{"x", 0}, {"y", 0}, {"width", 9}, {"height", 9}}}}}});
    for (const char* kind : {"zoom", "scrollSlide", "openSheet", "addThread", "closeComments", "rebuildRibbon"}) {
        json e{{"at", 0}, {"do", kind}, {"window", "t"}};
        // Zoom and scrollSlide get the value they work with, so that the refusal is about the tree
        // and not about a missing key: without "dx" or "dy", for one, scrollSlide is refused for
        // that.
        if (std::string(kind) == "zoom") e["percent"] = 50;
        if (std::string(kind) == "scrollSlide") e["dy"] = 5;
        s["timeline"] = json::array({e});
        EXPECT_NE(refusal(s).find("\"t\" is given as a tree"), std::string::npos) << kind;
    }
    // Only the loading is checked for these: the clock is not advanced after it, and what the
    // events do to a window is left to the tests that play them.
    for (const char* kind : {"title", "main", "minimize", "restore", "close", "move"}) {
        json e{{"at", 0}, {"do", kind}, {"window", "t"}};
        if (std::string(kind) == "title") e["title"] = "New";
        // The comma makes both assignments one statement, so that both stand under the `if`; the
        // other kinds must not get "x" or "y", which would be unknown keys for them.
        if (std::string(kind) == "move") e["x"] = 5, e["y"] = 5;
        s["timeline"] = json::array({e});
        EXPECT_EQ(refusal(s), "") << kind;
    }
}

// Checks the two ways a file itself can fail, by its syntax and by not being there. Both use the
// same path, first written and then removed.
TEST(ScenarioRefusals, ASyntaxErrorGivesTheFileLineAndColumn) {
    // The process id in the name keeps test processes that run at the same time from writing over
    // each other's file.
    auto path = std::filesystem::temp_directory_path() / ("scenario-syntax-" + std::to_string(getpid()) + ".json");
    // The stream is a temporary that ends with this statement, which flushes and closes the file
    // before it is loaded. In the third line the two spaces, "apps", the colon, a space and the
    // bracket take columns 1 to 11, so the stray comma is at column 12.
    std::ofstream(path) << "{\n  \"trusted\": true,\n  \"apps\": [,]\n}\n";
    sim::reset();
    try {
        sim::loadScenarioFile(path.string());
        // The expectations stand in the handler, so without this line a load that wrongly succeeds
        // would pass unnoticed.
        ADD_FAILURE() << "loaded";
    } catch (const sim::ScenarioError& e) {
        EXPECT_EQ(e.where, path.string() + ": line 3, column 12") << e.what();
        // Only the start is compared: what follows is the JSON parser's own wording.
        EXPECT_EQ(e.fault.rfind("not valid JSON: ", 0), 0u) << e.fault;
    }
    std::filesystem::remove(path);
    try {
        sim::loadScenarioFile(path.string());
        ADD_FAILURE() << "loaded a missing file";
    } catch (const sim::ScenarioError& e) {
        EXPECT_EQ(std::string(e.what()), path.string() + ": cannot be read");
    }
}

// Texts built out of a prefix, `depth` openings and their closings.
std::string nestedText(const std::string& before, const std::string& open, int depth, const std::string& close,
                       const std::string& after) {
    // All openings come first, then all closings: "[" and "]" at depth 3 give [[[]]]. With an
    // opening such as {"a": the innermost key is left without a value, which is not JSON; that
    // does no harm in a case whose depth is refused long before the parser gets there.
    std::string text = before;
    for (int i = 0; i < depth; ++i) text += open;
    for (int i = 0; i < depth; ++i) text += close;
    return text + after;
}

std::string repeated(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// Like `refusal`, but from the text on, so that the parser's faults are covered too: depth, NUL
// bytes and numbers no double can hold are met before there is a json value to load. The text
// comes from no file, so the place starts with the line or the key.
std::string textRefusal(const std::string& text) {
    sim::reset();
    try {
        sim::loadScenario(sim::parseScenarioText(text));
    } catch (const sim::ScenarioError& e) {
        return e.what();
    }
    return "";
}

// Values that every reader would recurse into, bytes the parser would
// ignore, and faults the parser reports without their place: each refused
// with the place, as one printable line.
TEST(ScenarioRefusals, DeepValuesNulBytesAndHugeNumbersAreRefusedWithTheirPlace) {
    // This text ends with seven objects and lists still open, and its case closes seven. The 506th
    // list after it is therefore level 513, the first one past the bound, and its bracket is at
    // column tree.size() + 506.
    const std::string tree = R"({"apps":[{"powerpoint":true,"documents":[{"tree":{"role":"AXWindow",)"
                             R"("frame":{"x":0,"y":0,"width":9,"height":9},"attributes":{"AXList":)";
    const std::string event = R"({"apps":[{"id":"ppt"}],"timeline":[{"at":0,"do":"key","unknown":)";
    // Seven levels are open here as well, and each nested card adds two, its object and its
    // "nested" list. 102 cards come to 7 + 204 = 211 levels, well under 512, so what refuses them
    // is the separate bound on cards. The outermost card is threads[0], which leaves 101 times
    // ".nested[0]" in the place of the 102nd.
    const std::string pane = R"({"apps":[{"powerpoint":true,"documents":[{"comments":{"threads":[)";
    // The tree's value starts at level 7 (six objects and lists around it),
    // so its 506th list opens level 513.
    const std::string tooDeep = "nested too deep (512 levels at most)";
    // The case with the NUL byte is given with its length, since a string made from a plain
    // literal would end at that byte and lose what follows. Its first 17 bytes are a whole valid
    // object, so the fault is at column 18. 1e400 is beyond the largest double, about 1.8e308, and
    // starts at column 17. In the last case the escaped characters of the key must come back as
    // escapes.
    const std::pair<std::string, std::string> cases[] = {
        {nestedText(tree, "[", 50000, "]", "}}}]}]}"),
         "line 1, column " + std::to_string(tree.size() + 506) + ": " + tooDeep},
        {nestedText(event, "[", 150000, "]", "}]}"), tooDeep},
        {nestedText(event, "{\"a\":", 150000, "}", "}]}"), tooDeep},
        {nestedText(pane, R"({"nested":[)", 102, "]}", "]}}]}]}"), "apps[0].documents[0].comments.threads[0]" +
                                                                       repeated(".nested[0]", 101) +
                                                                       ": is nested too deep (100 levels at most)"},
        {std::string("{\"trusted\":false}\0{\"garbage", 28), "line 1, column 18: not valid JSON: a NUL byte"},
        {R"({"pointer":{"x":1e400,"y":0}})", "line 1, column 17: not valid JSON: number overflow parsing '1e400'"},
        {"{\"tr\\u0000u\\nsted\": true}", "tr\\u0000u\\u000asted: unknown key"},
    };
    // Each expected text is the end of the refusal, so a case may leave out the line and column
    // and give the fault alone.
    for (const auto& [text, expected] : cases) {
        std::string got = textRefusal(text);
        // Some of these texts are hundreds of thousands of bytes long; the trace keeps enough to
        // tell the cases apart.
        SCOPED_TRACE(text.substr(0, 120));
        // The smaller of the two sizes keeps substr in range when the refusal is shorter than what
        // is expected, or empty: the two then simply differ, instead of an exception ending the
        // test.
        EXPECT_EQ(got.substr(got.size() - std::min(got.size(), expected.size())), expected) << got;
        // The set of characters is built with its length of 2, or the NUL in it would be taken as
        // the end and only line feeds looked for.
        EXPECT_EQ(got.find_first_of(std::string("\n\0", 2)), std::string::npos) << "one printable line";
    }
    // At the bounds: a tree of 200 levels with deep attribute lists, and
    // cards nested 100 deep, load.
    std::string deepTree = R"({"apps":[{"powerpoint":true,"documents":[{"tree":)";
    // Each element adds an object and a "children" list. The 200th stands at level 6 + 2 * 199 =
    // 404, and its attributes and the three lists in them reach 408, still within the 512 levels
    // for the text.
    for (int i = 0; i < 200; ++i) deepTree += R"({"role":"AXGroup","attributes":{"AXList":[[[1]]]},"children":[)";
    deepTree += R"({"role":"AXGroup"})";
    for (int i = 0; i < 200; ++i) deepTree += "]}";
    // Only the first "AXGroup", the root's, is replaced, and the next line likewise puts a frame
    // before the first "attributes" only: a tree's root must be an "AXWindow" with a frame, while
    // the elements below it stay as they are.
    deepTree.replace(deepTree.find("AXGroup"), 7, "AXWindow");
    deepTree.insert(deepTree.find(R"("attributes")"), R"("frame":{"x":0,"y":0,"width":9,"height":9},)");
    deepTree += "}]}]}";
    EXPECT_EQ(textRefusal(deepTree), "");
    // One card fewer than the refused case: threads[0] with 100 nested below it is the deepest
    // that loads.
    EXPECT_EQ(textRefusal(nestedText(pane, R"({"nested":[)", 101, "]}", "]}}]}]}")), "");
}

// A small file may ask for a world of millions of elements or steps: it is
// refused at the document or event where what it would build and schedule
// passes the bound, before anything is built, and what is within the bound
// loads.
TEST(ScenarioRefusals, WhatAScenarioWouldBuildAndScheduleIsBounded) {
    // Makes `count` documents with the same keys and an id of their own each, d0, d1 and so on.
    auto documents = [](int count, const json& keys) {
        json docs = json::array();
        for (int i = 0; i < count; ++i) {
            json doc = keys;
            doc["id"] = "d" + std::to_string(i);
            docs.push_back(doc);
        }
        return json{{"apps", {{{"id", "ppt"}, {"powerpoint", true}, {"documents", docs}}}}};
    };
    json path = json::array();
    // The loop includes 100000 itself, so the path has 100,001 points: one drag is enough to pass
    // the bound on its own.
    for (int i = 0; i <= 100000; ++i) path.push_back({i % 500, 300});
    json events = json::array();
    for (int i = 0; i < 100000; ++i) events.push_back({{"at", 0}, {"do", "key"}});
    json longDrag = withEvent({{"at", 0}, {"do", "drag"}, {"path", path}});
    json manyEvents = withEvent({{"at", 0}, {"do", "key"}});
    // withEvent takes a single event, so the full list replaces its timeline afterwards. The world
    // counts 56, which leaves room for 99,944 events; the next one, at index 99944, is the first
    // too many.
    manyEvents["timeline"] = events;
    const std::string tooLarge =
        ": the scenario is too large: it would build and schedule more than 100000 things "
        "(accessibility elements, windows and the timeline's steps) in all";
    // Where each is refused: the first place past the bound.
    const std::pair<json, std::string> cases[] = {
        {documents(50, {{"ribbonButtons", 10000}}), "apps[0].documents[9]"},  // 10,048 each
        {documents(20000, json::object()), "apps[0].documents[1851]"},        // 54 each
        {longDrag, "timeline[0]"},
        {manyEvents, "timeline[99944]"},  // after the 56 of the world
    };
    // Whole texts are compared here, so the place must be exact. Nine documents of 10,048 make
    // 90,432 and the tenth, index 9, makes 100,480. At 54 each, 1851 documents make 99,954 and the
    // next, index 1851, makes 100,008.
    for (const auto& [scenario, place] : cases) EXPECT_EQ(refusal(scenario), place + tooLarge);
    EXPECT_EQ(refusal(documents(9, {{"ribbonButtons", 10000}})), "");
}

// What the reader counts for a built document (48, its ribbon's buttons, 6
// for each thread and 1 for each reply) is not less than what is built.
TEST(ScenarioRefusals, TheCountOfADocumentCoversWhatItBuilds) {
    // Three cards in all, two threads and one nested, with two replies, so that each part of the
    // reader's sum has something to count.
    const json doc = {{"id", "deck"},
                      {"ribbonButtons", 300},
                      {"sheet", true},
                      {"comments",
                       {{"open", true},
                        {"threads",
                         {{{"author", "A"}, {"text", "one"}, {"replies", {"r1", "r2"}}},
                          {{"author", "B"}, {"text", "two"}, {"nested", {{{"author", "C"}, {"text", "three"}}}}}}}}}};
    // An assertion, since the counting below reads the world that this load leaves behind.
    ASSERT_EQ(refusal(withDoc(doc)), "");
    // Counts a node and everything under it. It is a std::function taken by reference because a
    // lambda cannot call itself by its own name when that name is declared with `auto`.
    std::function<std::size_t(const sim::NodeRef&)> count = [&](const sim::NodeRef& node) {
        std::size_t n = 1;
        for (const sim::NodeRef& c : sim::childrenOf(node)) n += count(c);
        return n;
    };
    const std::size_t built = count(sim::docWindows().front().window);
    // The sum is 48 + 300 + 8 + 6 + 6 = 368. If a built window gains elements, the reader's count
    // has to grow with it, or a scenario could build more than its bound says.
    EXPECT_LE(built, 48u + 300u + (6 + 2) + 6 + 6);
    // Guards the check above, which a window built with next to nothing in it would pass as well.
    EXPECT_GT(built, 300u);
}

// Reads a schema from the source tree, not from beside the test binary. A file that is missing or
// is not JSON makes the parser throw, which fails the test.
json schemaFile(const char* name) {
    std::ifstream in(std::string(DECK_SOURCE_DIR) + "/docs/schema/" + name);
    return json::parse(in);
}

// The scenario schema that hosts validate their files with lists exactly
// what the reader takes: every object's keys, every event kind and its keys,
// and nothing more, so that a file the schema passes is not refused; so
// does the dump's, which the reader takes too.
TEST(ScenarioSchema, ListsEveryKeyAndEventKindTheReaderTakesAndNoOther) {
    const json schema = schemaFile("scenario.schema.json");
    const json dump = schemaFile("dump.schema.json");
    const json& defs = schema["$defs"];
    using Names = std::set<std::string>;
    // Both sides are compared as sets, so the order in which the reader and the schema list their
    // keys does not matter.
    auto namesOf = [](const std::vector<const char*>& keys) { return Names(keys.begin(), keys.end()); };
    auto propertiesOf = [](const json& object) {
        Names out;
        for (const auto& [key, value] : object["properties"].items()) out.insert(key);
        return out;
    };
    // The schema describes built documents and tree documents by one definition, so the reader's
    // two lists are joined before they are compared with it.
    Names document = namesOf(sim::keys::document);
    document.insert(sim::keys::treeDocument.begin(), sim::keys::treeDocument.end());
    const std::pair<const json*, Names> objects[] = {
        {&defs["world"], namesOf(sim::keys::world)},
        {&defs["app"], namesOf(sim::keys::app)},
        {&defs["window"], namesOf(sim::keys::window)},
        {&defs["document"], document},
        {&defs["comments"], namesOf(sim::keys::comments)},
        {&defs["thread"], namesOf(sim::keys::thread)},
        {&defs["element"], namesOf(sim::keys::element)},
        {&defs["posting"], namesOf(sim::keys::posting)},
        {&dump, namesOf(sim::keys::dump)},
        {&dump["$defs"]["app"], namesOf(sim::keys::dumpApp)},
        {&dump["$defs"]["window"], namesOf(sim::keys::dumpWindow)},
    };
    for (const auto& [object, keys] : objects) {
        EXPECT_EQ(propertiesOf(*object), keys);
        // Without this the schema would let keys through that it does not list, and the reader
        // would then refuse them as unknown.
        EXPECT_EQ((*object)["additionalProperties"], false) << object->dump().substr(0, 80);
    }

    // The kinds are held in three places that must agree: the reader's table, the enum of "do",
    // and the branches that give each kind its keys.
    Names kinds, enumerated;
    for (const sim::EventKind& kind : sim::eventKinds()) kinds.insert(kind.name);
    for (const json& name : defs["event"]["properties"]["do"]["enum"]) enumerated.insert(name.get<std::string>());
    EXPECT_EQ(enumerated, kinds);
    Names described;
    for (const json& each : defs["event"]["allOf"]) {
        // A branch is chosen by the value of "do" in its "if" part, and its "then" part lists the
        // keys for that kind.
        const std::string name = each["if"]["properties"]["do"]["const"];
        described.insert(name);
        const sim::EventKind* kind = sim::eventKind(name);
        // Stops the test before the pointer is used: a branch for a kind the reader does not know
        // has no keys to compare with.
        ASSERT_NE(kind, nullptr) << name;
        Names keys = namesOf(kind->keys);
        // Every event takes "at" and "do", whatever its kind, so they are added to the kind's keys
        // before the comparison.
        keys.insert({"at", "do"});
        EXPECT_EQ(propertiesOf(each["then"]), keys) << name;
        EXPECT_EQ(each["then"]["additionalProperties"], false) << name;
    }
    // A kind in the enum but without a branch would get past the loop above, which looks only at
    // the branches there are; this finds it.
    EXPECT_EQ(described, kinds);
}

// ---------------------------------------------------------------- events

std::vector<std::string> delivered;
// The observer's callback: keeps the names in the order of delivery and nothing of the element
// they came from. It is a plain function without a fixture to write to, hence the list outside the
// fixture.
void remember(sys::AXObserverRef*, const sys::AXElement&, const std::string& name, void*) { delivered.push_back(name); }

// A running scenario with an observer on PowerPoint, as the agent has one.
struct Events : ::testing::Test {
    sys::AXObserver observer;
    // Set by `play`, which has to run before the helpers that ask the application for its windows.
    std::int32_t pid = 0;

    // Loads first, as the observer needs the pid of a running PowerPoint, and registers before the
    // clock is moved, so that events from second 1 on are all heard. Only the names listed here
    // can turn up in what `until` returns. The ASSERT ends this function alone, not the test that
    // called it.
    void play(json scenario) {
        sim::reset();
        delivered.clear();
        sim::loadScenario(scenario);
        pid = sys::processIdentifier(sys::runningApplicationsWithBundleIdentifier("com.microsoft.Powerpoint").at(0));
        ASSERT_EQ(sys::axObserverCreate(pid, remember, observer), 0);
        for (auto n : {"AXWindowMiniaturized", "AXWindowDeminiaturized", "AXMainWindowChanged", "AXValueChanged",
                       "AXCreated", "AXUIElementDestroyed"})
            sys::axObserverAddNotification(observer, sys::axCreateApplication(pid), n, nullptr);
        // An observer delivers through its run loop source, so without this the list would stay
        // empty.
        sys::runLoopAddSource(sys::axObserverGetRunLoopSource(observer), sys::RunLoopMode::defaultMode);
    }
    // `t` is counted from the start of the scenario, like "at", not from the last call: until(1.5)
    // and then until(2.5) advance by 1.5 s and 1 s. Times must therefore rise within a test. The
    // names are handed over and the list emptied, so a call whose result is dropped also clears
    // the way for the next one.
    Strings until(double t) {
        sim::advance(t - (sim::now() - sim::startTime));
        auto out = delivered;
        delivered.clear();
        return out;
    }
    // Titles of the windows as an accessibility client reads them, in the order of "AXWindows";
    // "?" stands for a window without a text title.
    std::vector<std::string> axTitles() {
        std::vector<std::string> out;
        for (auto& w : deck::elements(sys::axCreateApplication(pid), "AXWindows")) {
            auto t = deck::attr(w, "AXTitle");
            out.push_back(t.text() ? *t.text() : "?");
        }
        return out;
    }
    // Gives a list, not one title, so that a moment with no main window or with two shows up in
    // the comparison.
    std::vector<std::string> mainTitles() {
        std::vector<std::string> out;
        for (auto& w : deck::elements(sys::axCreateApplication(pid), "AXWindows"))
            if (sys::AXValue m = deck::attr(w, "AXMain"); m.boolean() && *m.boolean())
                out.push_back(*deck::attr(w, "AXTitle").text());
        return out;
    }
    // Window numbers on screen, front to back.
    std::vector<std::int64_t> onScreen() {
        std::vector<std::int64_t> out;
        // The option leaves out windows that are not on screen, which is how a minimised one drops
        // out of the result while `axTitles` still has it.
        auto list = sys::windowListCopyWindowInfo(sys::kWindowListOptionOnScreenOnly, 0);
        for (auto& d : *list->array()) out.push_back(*d.dictionary()->at(sys::kWindowNumber).integer());
        return out;
    }
};

// Window a is the main one and has an open pane with one thread; window b overlaps it. Their
// numbers come out as 100 and 101, and b starts in front although a is main, which the tests on
// screen order and clicks build on.
json twoDocs(json timeline) {
    return {{"apps",
             {{{"id", "ppt"},
               {"powerpoint", true},
               {"documents",
                {{{"id", "a"},
                  {"title", "A.pptx"},
                  {"comments", {{"open", true}, {"threads", {{{"author", "Ana"}, {"text", "One"}}}}}}},
                 {{"id", "b"},
                  {"title", "B.pptx"},
                  {"main", false},
                  {"frame", {{"x", 300}, {"y", 200}, {"width", 900}, {"height", 700}}}}}}}}},
            {"frontmost", "ppt"},
            {"timeline", timeline}};
}

// A minimised window leaves the screen and stays in "AXWindows", as on macOS.
TEST_F(Events, MinimiseAndRestoreLeaveAndRejoinTheScreenAndPassMainOn) {
    play(twoDocs({{{"at", 1}, {"do", "minimize"}, {"window", "a"}}, {{"at", 2}, {"do", "restore"}, {"window", "a"}}}));
    EXPECT_EQ(axTitles(), (Strings{"A.pptx", "B.pptx"}));
    EXPECT_EQ(onScreen(), (std::vector<std::int64_t>{101, 100}));
    // The order counts: the window reports that it is minimised first, then the application that
    // another window has become main. Restoring runs the same way round.
    EXPECT_EQ(until(1.5), (Strings{"AXWindowMiniaturized", "AXMainWindowChanged"}));
    EXPECT_EQ(axTitles(), (Strings{"A.pptx", "B.pptx"}));
    EXPECT_EQ(mainTitles(), (Strings{"B.pptx"}));
    EXPECT_EQ(onScreen(), (std::vector<std::int64_t>{101}));
    EXPECT_EQ(until(2.5), (Strings{"AXWindowDeminiaturized", "AXMainWindowChanged"}));
    EXPECT_EQ(axTitles(), (Strings{"A.pptx", "B.pptx"}));
    EXPECT_EQ(mainTitles(), (Strings{"A.pptx"}));
    EXPECT_EQ(onScreen(), (std::vector<std::int64_t>{100, 101})) << "a restored window comes to the front";
}

// Main and screen order are separate here: window b, number 101, is in front from the start, and
// the event makes it main as well.
TEST_F(Events, MainMovesToTheNamedWindow) {
    play(twoDocs({{{"at", 1}, {"do", "main"}, {"window", "b"}}}));
    EXPECT_EQ(mainTitles(), (Strings{"A.pptx"}));
    EXPECT_EQ(until(1.5), (Strings{"AXMainWindowChanged"}));
    EXPECT_EQ(mainTitles(), (Strings{"B.pptx"}));
    EXPECT_EQ(onScreen().front(), 101);
}

TEST_F(Events, ScrollingTheSlideMovesTheCanvasAndPostsFromTheScrollBar) {
    play(twoDocs({{{"at", 1}, {"do", "scrollSlide"}, {"window", "a"}, {"dy", 40}}}));
    // Reads the frame anew at each call, since the point is to compare it before and after the
    // slide has moved.
    auto canvas = [&] { return *deck::frame(sim::element(sim::docWindows()[0].layout)); };
    auto before = canvas();
    EXPECT_EQ(until(1.5), (Strings{"AXValueChanged"}));
    auto after = canvas();
    // Scrolling by a positive "dy" moves the canvas up: 40 points down the slide put its top 40
    // points higher on the screen.
    EXPECT_EQ(after.y, before.y - 40);
    EXPECT_EQ(after.x, before.x);
    // The scroll survives a relayout by zoom or resize.
    sim::setZoom(sim::docWindows()[0], 100);
    // The zoom is 100 already, so setting it lays the window out again at the same scale, and any
    // difference would be a lost scroll.
    EXPECT_EQ(canvas(), after);
}

// Plays one timeline of clicks at screen points worked out from the window frames, and looks at
// the world between them. The points depend on the status bar's layout: if its widths change, the
// offsets here must follow.
TEST_F(Events, ClicksOnTheZoomStepsAndTheToggleActAsPowerPointDoes) {
    // Zoom In at the status bar's right end of window b (frame 300,200 900x700).
    auto zoomIn = [](double x0, double w, double y0, double h) {
        // A point 5 inside a button that starts 72 points from the window's right edge, 12 above
        // its bottom. For window b that is x = 300 + 900 - 72 + 5 = 1133 and y = 200 + 700 - 12 =
        // 888; Zoom Out is 188 further left, at 945.
        return json{{"x", x0 + w - 72 + 5}, {"y", y0 + h - 12}};
    };
    json in = zoomIn(300, 900, 200, 700), inA = zoomIn(100, 1280, 80, 800);
    // The point for window a's toggle is x = 1313 - 278 + 40 = 1075, y = 868. That also lies
    // within window b, which spans 300 to 1200 and 200 to 900, so at 6 s, with b in front, the
    // click does not reach a. Once a has come to the front at 6.8 s, the same point does.
    json s = twoDocs({{{"at", 1}, {"do", "click"}, {"x", in["x"]}, {"y", in["y"]}},
                      {{"at", 2}, {"do", "click"}, {"x", in["x"].get<double>() - 188}, {"y", in["y"]}},
                      {{"at", 3}, {"do", "click"}, {"x", in["x"].get<double>() - 188}, {"y", in["y"]}},
                      {{"at", 4}, {"do", "openSheet"}, {"window", "b"}},
                      {{"at", 5}, {"do", "click"}, {"x", in["x"]}, {"y", in["y"]}},
                      // Window a's Comments toggle, 350 points from its status bar's right end.
                      {{"at", 6}, {"do", "closeComments"}, {"window", "a"}},
                      {{"at", 6}, {"do", "click"}, {"x", inA["x"].get<double>() - 278 + 40}, {"y", inA["y"]}},
                      {{"at", 6.8}, {"do", "front"}, {"window", "a"}},
                      {{"at", 7}, {"do", "click"}, {"x", inA["x"].get<double>() - 278 + 40}, {"y", inA["y"]}}});
    // Given outright, so that the steps can be followed: 100 goes to 110 with one click on Zoom
    // In, then over 100 to 90 with two on Zoom Out.
    s["apps"][0]["documents"][1]["zoom"] = 100;
    play(s);
    auto zoomB = [] { return *sim::valueOf(sim::docWindows()[1].zoomButton, "AXTitle").text(); };
    until(1.5);
    EXPECT_EQ(zoomB(), "110%");
    until(3.5);
    EXPECT_EQ(zoomB(), "90%") << "two clicks on Zoom Out";
    until(5.5);
    EXPECT_EQ(zoomB(), "90%") << "a sheet takes the click";
    // 0.7 s after the click, longer than the pane takes to open, so a pane still closed means that
    // the click never reached the toggle and not that it is merely late.
    until(6.7);
    EXPECT_FALSE(sim::commentsPane(sim::docWindows()[0])) << "window b in front takes the click";
    until(7.4);
    // 0.4 s after the click the pane is still on its way; at 0.6 s, below, it is there.
    EXPECT_FALSE(sim::commentsPane(sim::docWindows()[0]));
    until(7.6);
    EXPECT_TRUE(sim::commentsPane(sim::docWindows()[0])) << "the toggle opens the pane after its delay";
}

// Follows the comments of one document while its pane is open, closed and open again. The reply at
// 5 s comes when there is no pane to show it, so it can only be seen at the end if the threads are
// kept apart from the pane's elements.
TEST_F(Events, ThreadsRepliesAndDraftsArriveWhileRunningAndOutliveTheClosedPane) {
    play(twoDocs({{{"at", 1}, {"do", "addThread"}, {"window", "a"}, {"author", "Ben"}, {"text", "Two"}},
                  {{"at", 2}, {"do", "addReply"}, {"window", "a"}, {"thread", 0}, {"text", "Agreed"}},
                  {{"at", 3}, {"do", "draft"}, {"window", "a"}, {"thread", 1}, {"text", "Half a thought"}},
                  {{"at", 4}, {"do", "closeComments"}, {"window", "a"}},
                  {{"at", 5}, {"do", "addReply"}, {"window", "a"}, {"thread", 1}, {"text", "Later"}},
                  {{"at", 6}, {"do", "openComments"}, {"window", "a"}}}));
    // Looks the pane up at each call, as closing destroys it and opening builds a new one. It must
    // not be called while the pane is closed.
    auto shown = [] { return sim::threadsShown(sim::commentsPane(sim::docWindows()[0])); };
    EXPECT_EQ(until(1.5), (Strings{"AXCreated"}));
    ASSERT_EQ(shown().size(), 2u);
    EXPECT_EQ(shown()[1].author, "Ben");
    EXPECT_EQ(until(2.5), (Strings{"AXCreated"}));
    EXPECT_EQ(shown()[0].replies.at(0).text, "Agreed");
    EXPECT_EQ(until(3.5), (Strings{"AXValueChanged"}));
    EXPECT_EQ(shown()[1].draft, "Half a thought");
    EXPECT_EQ(until(4.5), (Strings{"AXUIElementDestroyed"}));
    EXPECT_FALSE(sim::commentsPane(sim::docWindows()[0]));
    // Opening takes a moment here too: asked for at 6 s, the pane is not there at 6.4 s but is at
    // 6.6 s.
    until(6.4);
    EXPECT_FALSE(sim::commentsPane(sim::docWindows()[0]));
    // Opened again, the pane shows all of it.
    EXPECT_EQ(until(6.6), (Strings{"AXCreated"}));
    auto threads = shown();
    ASSERT_EQ(threads.size(), 2u);
    EXPECT_EQ(threads[0].replies.size(), 1u);
    EXPECT_EQ(threads[1].draft, "Half a thought");
    ASSERT_EQ(threads[1].replies.size(), 1u);
    EXPECT_EQ(threads[1].replies[0].text, "Later");
}

// ---------------------------------------------------------------- trees and dump

TEST(ScenarioTrees, ATreeIsBuiltAsWrittenWithReferencesActionsAndSettables) {
    // The scroll area names its scroll bar by the id "v" before the bar itself appears among its
    // children, so references have to be resolved over the whole tree and not as each element is
    // read.
    json tree = {
        {"role", "AXWindow"},
        {"title", "T.pptx"},
        {"frame", {{"x", 10}, {"y", 20}, {"width", 300}, {"height", 200}}},
        {"attributes", {{"AXMain", true}}},
        {"children",
         {{{"role", "AXScrollArea"},
           {"frame", {{"x", 10}, {"y", 40}, {"width", 300}, {"height", 160}}},
           {"attributes", {{"AXVerticalScrollBar", {{"element", "v"}}}}},
           {"children",
            {{{"role", "AXScrollBar"},
              {"id", "v"},
              {"value", 0.5},
              {"frame", {{"x", 295}, {"y", 40}, {"width", 15}, {"height", 160}}}},
             {{"role", "AXButton"}, {"title", "100%"}, {"actions", {"AXPress"}}, {"settable", {"AXValue"}}}}}}}}};
    sim::reset();
    sim::loadScenario(withDoc({{"id", "t"}, {"tree", tree}}));
    auto app = sys::axCreateApplication(
        sys::processIdentifier(sys::runningApplicationsWithBundleIdentifier("com.microsoft.Powerpoint").at(0)));
    auto windows = deck::elements(app, "AXWindows");
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(*deck::attr(windows[0], "AXTitle").text(), "T.pptx");
    EXPECT_TRUE(*deck::attr(windows[0], "AXMain").boolean());
    auto area = deck::children(windows[0]).at(0);
    auto bar = deck::attr(area, "AXVerticalScrollBar");
    ASSERT_TRUE(bar.element());
    // The attribute must give the very element that stands among the children, not another one
    // that looks the same.
    EXPECT_EQ(*bar.element(), deck::children(area).at(0));
    EXPECT_EQ(*deck::attr(*bar.element(), "AXValue").number(), 0.5);
    auto button = deck::children(area).at(1);
    // Actions are what the tree lists and no more: the button has "AXPress" and takes it, the
    // scroll area lists none and answers that it is unsupported.
    EXPECT_EQ(sys::axPerformAction(button, "AXPress"), 0);
    EXPECT_EQ(sys::axPerformAction(area, "AXPress"), sys::axActionUnsupported);
    // The button was written without a value; being named under "settable" is enough for one to be
    // set and read back.
    EXPECT_EQ(sys::axSetAttributeValue(button, "AXValue", sys::AXValue("x")), 0);
    EXPECT_EQ(*deck::attr(button, "AXValue").text(), "x");
    // Its own window-server window, from the root's frame.
    auto list = sys::windowListCopyWindowInfo(0, 0);
    ASSERT_EQ(list->array()->size(), 1u);
    EXPECT_EQ(*list->array()->at(0).dictionary()->at(sys::kWindowBounds).dictionary()->at("Width").number(), 300);
}

// A relaunch builds each document again from the one record the dump reports
// it from: the document comes back as the dump showed it before, zoomed,
// scrolled, renamed, moved and with its sheet.
TEST(ScenarioDump, ARelaunchBuildsEachDocumentAgainAsTheDumpShowedIt) {
    sim::reset();
    sim::loadScenario(withDoc({{"id", "deck"}, {"title", "A.pptx"}, {"zoom", 80}}));
    // A copy, taken before the relaunch and used for the changes that follow. The state afterwards
    // is read from the dump and not through this copy.
    const sim::DocWindow doc = sim::docWindows().at(0);
    sim::setZoom(doc, 130);
    sim::scrollSlide(doc, 20, 35);
    sim::openSheet(doc);
    sim::setTitle(doc, "B.pptx");
    sim::moveWindow(doc.number, {300, 200});
    // Lets the work that the changes left pending finish, so that the first dump shows a settled
    // window.
    sim::runPending();
    const json before = sim::dumpWorld()["documents"];
    ASSERT_EQ(before.size(), 1u);

    // With both rates at 1 and relaunch as the only kind, chance has no part in which fault comes.
    sim::FaultPlan plan;
    plan.rate = 1.0;
    plan.relaunchRate = 1.0;
    plan.kinds = {sim::Fault::relaunch};
    sim::startFaults(plan);
    sys::AXValue windows;
    // Read for its effect alone: an accessibility call gives the fault its occasion. Its result
    // and the title are not looked at.
    sys::axCopyAttributeValue(sim::element(doc.window), "AXTitle", windows);
    sim::advance(3.5);
    sim::stopFaults();
    const json after = sim::dumpWorld()["documents"];
    ASSERT_EQ(after.size(), 1u);
    // The comparison is key by key, so a failure names what was lost. State added to a document
    // that should outlive a relaunch belongs in this list.
    for (const char* key : {"title", "frame", "main", "minimized", "sheet", "zoom", "scroll"})
        EXPECT_EQ(after[0][key], before[0][key]) << key;
}

TEST(ScenarioDump, HoldsWindowsZoomPanesThreadsRepliesAndDrafts) {
    sim::reset();
    sim::loadScenario(twoDocs({{{"at", 1}, {"do", "zoom"}, {"window", "b"}, {"percent", 150}},
                               {{"at", 1}, {"do", "draft"}, {"window", "a"}, {"thread", 0}, {"text", "Kept"}},
                               {{"at", 1}, {"do", "addReply"}, {"window", "a"}, {"thread", 0}, {"text", "Yes"}},
                               {{"at", 1}, {"do", "minimize"}, {"window", "b"}}}));
    // Goes past all four events, which share the time 1, so the dump shows them together.
    sim::advance(2);
    json d = sim::dumpWorld();
    EXPECT_EQ(d["frontmost"], "ppt");
    ASSERT_EQ(d["apps"].size(), 1u);
    EXPECT_EQ(d["apps"][0]["id"], "ppt");
    ASSERT_EQ(d["documents"].size(), 2u);
    const json& a = d["documents"][0];
    EXPECT_EQ(a["id"], "a");
    EXPECT_EQ(a["title"], "A.pptx");
    EXPECT_EQ(a["main"], true);
    EXPECT_EQ(a["zoom"], 100);
    EXPECT_EQ(a["comments"]["open"], true);
    // The whole list is compared, so a key more or less in the dump fails. Header, reply box, post
    // button and the unselected draft were not given in the scenario: the dump writes out their
    // defaults.
    EXPECT_EQ(a["comments"]["threads"], (json{{{"author", "Ana"},
                                               {"text", "One"},
                                               {"header", true},
                                               {"replyBox", true},
                                               {"postButton", true},
                                               {"draftSelected", false},
                                               {"replies", {"Yes"}},
                                               {"draft", "Kept"}}}));
    const json& b = d["documents"][1];
    EXPECT_EQ(b["zoom"], 150);
    EXPECT_EQ(b["minimized"], true);
    // Window b was given no comments at all; the dump still reports its pane, as closed.
    EXPECT_EQ(b["comments"]["open"], false);
    ASSERT_EQ(d["windows"].size(), 2u);
    // The minimised window keeps its place ahead of a in this list and is told apart by "onscreen"
    // alone, unlike in a list of on-screen windows, which leaves it out.
    EXPECT_EQ(d["windows"][0]["id"], "b");
    EXPECT_EQ(d["windows"][0]["onscreen"], false);
    EXPECT_EQ(d["windows"][1]["id"], "a");
}

}  // namespace
