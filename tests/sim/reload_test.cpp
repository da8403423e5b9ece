// A world's dump read back as a world: every shipped world, played to its
// end, and the default world come back as the same state, as the seam shows
// it too; replies on their way arrive after the reload; a dump that cannot
// be used is refused with its place.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/accessibility.h"
#include "platform/sim/scenario/jsonread.h"
#include "platform/sim/sim.h"
#include "platform/workspace.h"
#include "probe/record.h"

namespace {

using nlohmann::json;

double lastEventTime(const json& scenario) {
    double last = 0;
    for (const auto& e : scenario.value("timeline", json::array())) last = std::max(last, e.value("at", 0.0));
    return last;
}

// The dump without the moment it was taken.
json state() {
    json d = sim::dumpWorld();
    d.erase("date");
    return d;
}

// What the seam shows of every running application, as a recording.
std::vector<std::string> recorded() {
    std::vector<std::string> out;
    for (const std::int32_t pid : sim::runningPids()) out.push_back(probe::recordScenario(pid, 60));
    return out;
}

void expectComesBack(const char* what) {
    SCOPED_TRACE(what);
    const json before = sim::dumpWorld();
    const json shown = state();
    const std::vector<std::string> seen = recorded();
    sim::reset();
    sim::loadScenario(before);
    EXPECT_EQ(state(), shown);
    EXPECT_EQ(recorded(), seen);
}

TEST(Reload, EveryShippedWorldAndTheDefaultOneComeBackAsTheirDump) {
    int played = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(DECK_SOURCE_DIR) / "worlds")) {
        if (entry.path().extension() != ".json") continue;
        std::ifstream in(entry.path());
        json scenario = json::parse(in);
        if (scenario.contains("control")) continue;  // refused in-process
        sim::reset();
        sim::loadScenario(scenario);
        sim::advance(lastEventTime(scenario) + 1.0);
        expectComesBack(entry.path().filename().c_str());
        ++played;
    }
    EXPECT_GT(played, 0);
    sim::reset();
    sim::loadDefaultWorld();
    expectComesBack("the default world");
}

// A world with what a dump must carry beyond the shipped worlds: a host, a
// busy application, windows on another Space and off screen, a tree on a
// plain window of another layer, a document moved behind another, hidden
// and minimised ones, a scrolled slide, a pane's own answers and a reply on
// its way.
const char* const wideWorld = R"({
  "screens": [{"x": 0, "y": 0, "width": 1440, "height": 900}, {"x": 1440, "y": 0, "width": 1920, "height": 1080}],
  "pointer": {"x": 2000, "y": 300},
  "apps": [
    {"id": "host", "name": "Marrowby", "bundleId": "com.marrowby.Marrowby", "host": true},
    {"id": "notes", "name": "Notes", "bundleId": null, "hidden": true,
     "windows": [{"id": "n", "bounds": {"x": 10, "y": 10, "width": 300, "height": 200}, "otherSpace": true}]},
    {"id": "ppt", "powerpoint": true, "busy": 0.01,
     "windows": [{"id": "float", "layer": 3, "number": 900, "bounds": {"x": 1500, "y": 100, "width": 400, "height": 300}},
                 {"id": "off", "onscreen": false}],
     "documents": [
       {"id": "rec", "window": "float", "tree": {"role": "AXWindow", "title": "Rec.pptx",
         "children": [{"role": "AXScrollArea", "attributes": {"AXVerticalScrollBar": {"element": "v"}},
                       "children": [{"role": "AXScrollBar", "id": "v", "settable": ["AXValue"], "actions": ["AXPress"]}]}]}},
       {"id": "a", "title": "A.pptx", "zoom": null, "slidePane": false, "ribbonButtons": 40, "number": 500,
        "comments": {"open": true, "focusRefused": true, "postDelay": 9, "opensAfter": null,
                     "threads": [{"author": "Ana", "text": "One", "draftSelected": true, "draft": "Mine",
                                  "posting": [{"text": "On its way", "after": 3}],
                                  "nested": [{"header": false, "replyBox": false}]}]}},
       {"id": "b", "title": "B.pptx", "main": false, "scroll": {"x": 12, "y": 30}, "scrollBars": false,
        "comments": false, "sheet": true},
       {"id": "c", "title": "C.pptx", "main": false, "minimized": true},
       {"id": "far", "title": "Far.pptx", "main": false, "otherSpace": true, "frame": {"x": 1600, "y": 80, "width": 900, "height": 700}}]}
  ],
  "frontmost": "host",
  "timeline": [{"at": 0.5, "do": "front", "window": "b"}, {"at": 0.5, "do": "keys", "window": "a", "value": false}]
})";

TEST(Reload, AWiderWorldComesBackToo) {
    sim::reset();
    sim::loadScenario(json::parse(std::string(wideWorld)));
    sim::advance(1);
    const json d = sim::dumpWorld();
    EXPECT_EQ(d["apps"][0]["host"], true);
    EXPECT_EQ(d["apps"][2]["busy"], 0.01);
    EXPECT_EQ(d["screens"].size(), 2u);
    EXPECT_EQ(d["documents"][1]["comments"]["threads"][0]["posting"], (json{{{"text", "On its way"}, {"after", 2.0}}}));
    expectComesBack("the wider world");
}

// A reply on its way when the dump was taken shows after the time it had
// left, less the time since the dump (by its date), also when the pane was
// closed meanwhile; a reply whose time has come shows at once.
TEST(Reload, AReplyOnItsWayArrivesAfterTheReload) {
    const json world = json::parse(R"({"apps": [{"id": "ppt", "powerpoint": true, "documents": [{"id": "deck",
        "comments": {"open": true, "threads": [{"author": "Ana", "text": "One",
                                                "posting": [{"text": "Done.", "after": 2}]}]}}]}]})");
    auto replies = [] {
        return sim::dumpWorld()["documents"][0]["comments"]["threads"][0].value("replies", json::array());
    };
    auto shownReplies = [] {
        const sim::DocWindow doc = sim::docWindows().at(0);
        return sim::commentsPane(doc) ? sim::threadsShown(sim::commentsPane(doc)).at(0).replies.size() : 0;
    };
    sim::reset();
    sim::loadScenario(world);
    sim::advance(0.5);
    json dump = sim::dumpWorld();
    ASSERT_EQ(dump["documents"][0]["comments"]["threads"][0]["posting"][0]["after"], 1.5);

    sim::reset();
    sim::loadScenario(dump);
    sim::advance(1.4);
    EXPECT_EQ(replies(), json::array());
    sim::closeComments(sim::docWindows().at(0));
    sim::advance(0.2);
    EXPECT_EQ(replies(), json{"Done."});
    sim::openComments(sim::docWindows().at(0));
    sim::advance(1);
    EXPECT_EQ(shownReplies(), 1u);

    // Taken a second before the reload: a second less to go. Two: at once.
    const std::pair<double, double> earlier[] = {{1000, 0.5}, {2000, 0.0}};
    for (const auto& [ms, left] : earlier) {
        json older = dump;
        older["date"] = sim::startTime * 1000 - ms;
        sim::reset();
        sim::loadScenario(older);
        EXPECT_EQ(sim::dumpWorld()["documents"][0]["comments"]["threads"][0]["posting"][0]["after"], left) << ms;
        sim::advance(left + 0.001);
        EXPECT_EQ(replies(), json{"Done."}) << ms;
    }
}

// Post pressed, then the pane closed before the reply shows: PowerPoint
// keeps the reply, and the pane shows it when it opens again; a dump taken
// meanwhile has it on its way.
TEST(Reload, APostedReplyOutlivesAPaneClosedBeforeItShows) {
    sim::reset();
    sim::loadScenario(json::parse(R"({"apps": [{"id": "ppt", "powerpoint": true, "documents": [{"id": "deck",
        "comments": {"open": true, "postDelay": 1, "threads": [{"author": "Ana", "text": "One", "draft": "Done."}]}}]}]})"));
    const sim::DocWindow doc = sim::docWindows().at(0);
    sim::NodeRef post;
    std::vector<sim::NodeRef> todo{sim::commentsPane(doc)};
    while (!todo.empty() && !post) {
        sim::NodeRef n = todo.back();
        todo.pop_back();
        if (sim::textOf(n, "AXTitle") == "Post comment") post = n;
        for (const sim::NodeRef& c : sim::childrenOf(n)) todo.push_back(c);
    }
    ASSERT_TRUE(post);
    ASSERT_EQ(sys::axPerformAction(sim::element(post), "AXPress"), 0);
    sim::advance(0.5);
    sim::closeComments(doc);
    const json thread = sim::dumpWorld()["documents"][0]["comments"]["threads"][0];
    EXPECT_EQ(thread["posting"], (json{{{"text", "Done."}, {"after", 0.5}}}));
    EXPECT_EQ(thread["replies"], json::array());
    sim::advance(1);
    EXPECT_EQ(sim::dumpWorld()["documents"][0]["comments"]["threads"][0]["replies"], json{"Done."});
    sim::openComments(doc);
    sim::advance(1);
    ASSERT_TRUE(sim::commentsPane(doc));
    EXPECT_EQ(sim::threadsShown(sim::commentsPane(doc)).at(0).replies.size(), 1u);
}

// The place and the fault a dump is refused for.
std::string refusal(const json& dump) {
    sim::reset();
    try {
        sim::loadScenario(dump);
    } catch (const sim::ScenarioError& e) {
        return e.what();
    }
    return "";
}

TEST(Reload, ADumpThatCannotBeUsedIsRefusedWithItsPlace) {
    sim::reset();
    sim::loadScenario(json::parse(std::string(wideWorld)));
    const json good = sim::dumpWorld();
    ASSERT_EQ(refusal(good), "");
    auto with = [&](const char* pointer, json value) {
        json d = good;
        d[json::json_pointer(pointer)] = std::move(value);
        return d;
    };
    const std::pair<json, std::string> cases[] = {
        {with("/documnets", 1), "documnets: unknown key"},
        {with("/documents/1/number", 4242), "documents[1].number: names no window of \"windows\""},
        {with("/documents/2/number", good["documents"][1]["number"]),
         "documents[2].number: another document stands on that window"},
        {with("/documents/1/zoom", 0), "documents[1].zoom: must be a whole number from 1 to 10000"},
        {with("/documents/1/comments/threads/0/posting/0/after", -1),
         "documents[1].comments.threads[0].posting[0].after: must be a number of seconds, 0 or more"},
        {with("/apps/1/pid", good["apps"][0]["pid"]), "apps[1].pid: two applications have the pid"},
        {with("/apps/1/colour", "red"), "apps[1].colour: unknown key"},
        {with("/windows/0/pid", 7), "windows[0].pid: names no application of \"apps\": 7"},
        {with("/windows/1/number", good["windows"][0]["number"]), "windows[1].number: two windows have the number"},
        {with("/screens/0/width", "wide"), "screens[0].width: must be a number"},
    };
    for (const auto& [dump, expected] : cases) {
        const std::string got = refusal(dump);
        EXPECT_EQ(got.substr(0, expected.size()), expected) << got;
    }
}

}  // namespace
