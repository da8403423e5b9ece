// Scenario files as a process run sees them: a refused file ends the run
// with status 2 and one line; DECKSIM_DUMP leaves the world's state behind;
// a recording of a simulated world plays back as the same tree.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/sim/sim.h"
#include "platform/workspace.h"
#include "probe/record.h"
#include "tests/support/process.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

struct Scratch {
    fs::path dir = fs::temp_directory_path() / ("scenario-process-" + std::to_string(getpid()));
    Scratch() { fs::create_directories(dir); }
    ~Scratch() { fs::remove_all(dir); }
    std::string write(const std::string& name, const std::string& text) const {
        std::ofstream(dir / name) << text;
        return (dir / name).string();
    }
};

decktest::RunResult runOn(const std::string& program, const std::string& world, std::vector<std::string> args = {},
                          const std::string& input = "") {
    decktest::ProcessOptions options;
    options.world = world;
    options.args = std::move(args);
    if (input.empty()) return decktest::run(decktest::binary(program), options);
    decktest::Process p = decktest::start(decktest::binary(program), options);
    decktest::send(p, input);
    decktest::closeInput(p);
    decktest::RunResult r;
    r.lines = decktest::readAll(p);
    r.status = decktest::wait(p);
    r.stderrText = p.errText;
    decktest::stop(p);
    return r;
}

TEST(ScenarioProcess, ARefusedScenarioEndsEveryProgramWithStatusTwoAndOneLine) {
    Scratch scratch;
    const std::pair<std::string, std::string> files[] = {
        {"{\n  \"apps\": [\n    {\"pid\": 4294967297}\n  ]\n}\n",
         ": apps[0].pid: must be a whole number from 0 to 2147483647\n"},
        {"{\n  \"trusted\": tru\n}\n", ": line 2, column 17: not valid JSON: "},
    };
    const std::pair<const char*, std::vector<std::string>> programs[] = {
        {"deckwatch", {}}, {"deckwatch", {"--once"}}, {"deckthreads", {"list", "Deck"}}, {"decksim-inspect", {}}};
    for (const auto& [text, fault] : files) {
        std::string path = scratch.write("bad.json", text);
        for (const auto& [program, args] : programs) {
            SCOPED_TRACE(std::string(program) + " on " + text);
            decktest::RunResult r = runOn(program, path, args);
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.stdoutText, "");
            EXPECT_EQ(r.stderrText.rfind("decksim: " + path + fault, 0), 0u) << r.stderrText;
            EXPECT_EQ(std::count(r.stderrText.begin(), r.stderrText.end(), '\n'), 1) << r.stderrText;
        }
    }
    // deckscript too, once it makes its first platform call.
    decktest::RunResult r = runOn("deckscript", scratch.write("bad.json", files[0].first), {},
                                  "{\"id\":1,\"script\":\"return 1\"}\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.stderrText.find("apps[0].pid"), std::string::npos) << r.stderrText;
}

TEST(ScenarioProcess, InspectHelpsAndShowsValues) {
    decktest::ProcessOptions help;
    help.args = {"--help"};
    decktest::RunResult r = decktest::run(decktest::binary("decksim-inspect"), help);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.stdoutText.find("usage: decksim-inspect"), std::string::npos);
    EXPECT_NE(r.stdoutText.find("--values"), std::string::npos);

    help.args = {"--bogus"};
    r = decktest::run(decktest::binary("decksim-inspect"), help);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.stderrText.find("unknown option --bogus"), std::string::npos);

    Scratch scratch;
    std::string world = scratch.write(
        "w.json", R"({"apps": [{"id": "ppt", "powerpoint": true, "documents": [{"id": "deck", "title": "D.pptx",
           "zoom": 80, "comments": {"open": true, "threads": [{"author": "Ana", "text": "Hi", "draft": "Half"}]}}]}]})");
    help.args = {world, "--values"};
    r = decktest::run(decktest::binary("decksim-inspect"), help);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.stdoutText.find("AXButton title=\"80%\""), std::string::npos) << r.stdoutText;
    EXPECT_NE(r.stdoutText.find("AXTextArea description=\"Reply\" value=\"Half\""), std::string::npos);
    EXPECT_NE(r.stdoutText.find("AXTextArea value=\"Hi\""), std::string::npos);
}

// A text of `depth` nested lists as the value of the key "unknown" of a
// key event, which the timeline and a control line both take.
std::string deepEvent(int depth) {
    return R"({"at":0,"do":"key","unknown":)" + std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(depth), ']') + "}";
}

// Values nested deeper than any reader may recurse, even on a small stack,
// end the run as a refused scenario, with the place; on a control line they
// are refused and skipped, as is a line without end, and the run goes on.
TEST(ScenarioProcess, DeepValuesAndEndlessControlLinesAreRefusedNotACrash) {
    Scratch scratch;
    std::string path = scratch.write("deep.json", R"({"timeline":[)" + deepEvent(20000) + "]}");
    const std::pair<const char*, const char*> programs[] = {{"deckwatch", "--once"}, {"decksim-inspect", "--values"}};
    for (const auto& [program, option] : programs) {
        SCOPED_TRACE(program);
        decktest::ProcessOptions o;
        o.world = path;
        o.args = {"-c", "ulimit -s 1024 && exec \"$0\" \"$1\"", decktest::binary(program), option};
        decktest::RunResult r = decktest::run("/bin/sh", o);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.stdoutText, "");
        // The event's prefix takes 42 bytes and three levels: the 510th list
        // opens the 513th.
        EXPECT_EQ(r.stderrText, "decksim: " + path + ": line 1, column 552: nested too deep (512 levels at most)\n");
    }

    decktest::ControlledRun run = decktest::startControlled(decktest::binary("deckwatch"),
                                                            {{"apps", {{{"id", "ppt"}, {"powerpoint", true}}}}});
    ASSERT_TRUE(decktest::readLine(run.process));  // hello
    // A line nested too deep, one of 40 MiB without a line feed (cut off at
    // the programs' own line bound), then an event that still plays.
    std::string bytes = deepEvent(150000) + "\n" + std::string(std::size_t{40} << 20, ' ') + "\n";
    ASSERT_EQ(write(run.control, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ASSERT_TRUE(decktest::sendEvents(run, {{{"do", "quit"}, {"app", "ppt"}}}));
    bool quit = false;
    while (auto line = decktest::readLine(run.process))
        if ((quit = json::parse(*line).value("running", true) == false)) break;
    EXPECT_TRUE(quit) << "the event after them did not play";
    EXPECT_EQ(decktest::finishControlled(run), 0);
    EXPECT_EQ(run.process.errText,
              "decksim: control: column 541: nested too deep (512 levels at most)\n"
              "decksim: control: a line longer than 33554432 bytes, skipped\n");
}

// The sanitizer's own memory beside the program's: figures of memory are
// left out under it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool underAddressSanitizer = true;
#elif defined(__has_feature)
constexpr bool underAddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool underAddressSanitizer = false;
#endif

// Threads added at one moment cost what each one builds: twelve thousand
// come at once (each one added cost as much as all before it, some minutes
// in all).
TEST(ScenarioProcess, ManyThreadsAddedAtOneMomentAreBuiltSoon) {
    Scratch scratch;
    json timeline = json::array();
    for (int i = 0; i < 12000; ++i)
        timeline.push_back(
            {{"at", 0}, {"do", "addThread"}, {"window", "deck"}, {"author", "A"}, {"text", "t" + std::to_string(i)}});
    const json world = {
        {"apps",
         {{{"id", "ppt"}, {"powerpoint", true}, {"documents", {{{"id", "deck"}, {"comments", {{"open", true}}}}}}}}},
        {"timeline", timeline}};
    decktest::ProcessOptions options;
    options.world = scratch.write("threads.json", world.dump());
    options.args = {"--at", "0.1"};
    decktest::RunResult r = decktest::run(decktest::binary("decksim-inspect"), options, std::chrono::seconds(60));
    EXPECT_EQ(r.status, 0);
    std::size_t cards = 0;
    for (std::size_t at = 0; (at = r.stdoutText.find("Comment thread from A", at)) != std::string::npos; ++at) ++cards;
    EXPECT_EQ(cards, 12000u);
}

// Control lines that come faster than they play, or that schedule much:
// each line counts against a bound until what it does is done, and the
// desktop reads no more while the bound is reached, so that the writer
// waits as on a full pipe. Events for later hold the queue; a drag holds
// its path, not a scheduled step for every point.
TEST(ScenarioProcess, ControlLinesHoldTheWriterBackAndDragsTheirPathOnly) {
    decktest::ControlledRun run = decktest::startControlled(decktest::binary("deckwatch"),
                                                            {{"apps", {{{"id", "ppt"}, {"powerpoint", true}}}}});
    ASSERT_TRUE(decktest::readLine(run.process));  // hello
    ASSERT_EQ(::fcntl(run.control, F_SETFL, O_NONBLOCK), 0);
    const std::string later = R"({"at":1000,"do":"key"})"
                              "\n";
    long taken = 0;
    for (; taken < 100000; ++taken) {
        const ssize_t n = ::write(run.control, later.data(), later.size());
        if (n < 0 && errno == EAGAIN) {
            // Taken in now and then as the reader cuts the pipe into lines:
            // a full pipe for a while says it has stopped.
            bool stillFull = true;
            for (int look = 0; look < 20 && stillFull; ++look) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                stillFull = ::write(run.control, later.data(), later.size()) < 0;
                if (!stillFull) ++taken;
            }
            if (stillFull) break;
            continue;
        }
        ASSERT_EQ(n, static_cast<ssize_t>(later.size()));
    }
    EXPECT_LT(taken, 10000) << "the events for later were all taken in";
    EXPECT_EQ(decktest::finishControlled(run), 0);

    if (underAddressSanitizer) return;  // its own memory beside the program's
    run = decktest::startControlled(decktest::binary("deckwatch"), {{"apps", {{{"id", "ppt"}, {"powerpoint", true}}}}});
    ASSERT_TRUE(decktest::readLine(run.process));
    std::string drag = R"({"do":"drag","step":1000,"path":[)";
    for (int i = 0; i < 400000; ++i) drag += (i ? ",[" : "[") + std::to_string(i % 1000) + ",300]";
    drag += "]}\n";
    std::thread writer([&] {
        for (int k = 0; k < 5; ++k) (void)!::write(run.control, drag.data(), drag.size());
        const std::string quitLine = R"({"do":"quit","app":"ppt"})"
                                     "\n";
        (void)!::write(run.control, quitLine.data(), quitLine.size());
    });
    bool quit = false;
    while (auto line = decktest::readLine(run.process, std::chrono::seconds(60)))
        if ((quit = json::parse(*line).value("running", true) == false)) break;
    writer.join();
    EXPECT_TRUE(quit);
    EXPECT_LT(decktest::peakResidentKb(run.process.pid), 200 * 1024) << "five drags of 400,000 points";
    EXPECT_EQ(decktest::finishControlled(run), 0);
}

// ---------------------------------------------------------------- dump

json readJsonFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) return nullptr;
    return json::parse(in, nullptr, false);
}

// A document with a pane whose first thread holds a draft.
const char* const reviewWorld = R"({
  "apps": [{"id": "ppt", "powerpoint": true, "documents": [{"id": "deck", "title": "Review.pptx",
    "comments": {"open": true, "typingDelay": 0.05, "postDelay": 0.1, "threads": [
      {"author": "Ana", "text": "Shorter title?", "draft": "Working on it"},
      {"author": "Ben", "text": "Check slide 2"}]}}]}],
  "frontmost": "ppt"
})";

TEST(ScenarioProcess, TheDumpShowsAPostedReplyAndAKeptDraft) {
    Scratch scratch;
    std::string world = scratch.write("w.json", reviewWorld);
    std::string dump = (scratch.dir / "dump.json").string();
    setenv("DECKSIM_DUMP", dump.c_str(), 1);
    decktest::RunResult r = runOn("deckthreads", world, {"post", "Review", "1", "Check slide 2", "Checked."});
    unsetenv("DECKSIM_DUMP");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.stderrText, "");
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_EQ(json::parse(r.lines[0])["posted"], true);
    json d = readJsonFile(dump);
    ASSERT_TRUE(d.is_object()) << "no dump";
    ASSERT_EQ(d["documents"].size(), 1u);
    EXPECT_EQ(d["documents"][0]["id"], "deck");
    const json& threads = d["documents"][0]["comments"]["threads"];
    ASSERT_EQ(threads.size(), 2u) << d.dump();
    EXPECT_EQ(threads[0]["draft"], "Working on it");
    EXPECT_EQ(threads[0]["replies"], json::array());
    EXPECT_EQ(threads[1]["replies"], (json{"Checked."}));
    EXPECT_EQ(threads[1]["draft"], "");

    // The agent writes it when its input ends, from the state it left.
    json minimised = json::parse(std::string(reviewWorld));
    minimised["timeline"] = {{{"at", 0}, {"do", "minimize"}, {"window", "deck"}}};
    world = scratch.write("w2.json", minimised.dump());
    fs::remove(dump);
    setenv("DECKSIM_DUMP", dump.c_str(), 1);
    decktest::Process p = decktest::start(decktest::binary("deckwatch"), [&] {
        decktest::ProcessOptions o;
        o.world = world;
        return o;
    }());
    unsetenv("DECKSIM_DUMP");
    // Up to the "track" line that no longer lists the window and the "ax"
    // line that lists it off screen (minimised windows stay in AXWindows).
    bool goneFromTrack = false, offScreenInAx = false;
    while (!(goneFromTrack && offScreenInAx))
        if (auto line = decktest::readLine(p)) {
            json m = json::parse(*line);
            goneFromTrack = goneFromTrack || (m["t"] == "track" && m["windows"].empty() && m["running"] == true);
            offScreenInAx = offScreenInAx ||
                            (m["t"] == "ax" && m["windows"].size() == 1 && !m["windows"][0].contains("id"));
        } else {
            break;
        }
    EXPECT_TRUE(goneFromTrack);
    EXPECT_TRUE(offScreenInAx);
    decktest::endCleanly(p);
    d = readJsonFile(dump);
    ASSERT_TRUE(d.is_object()) << "no dump from the agent";
    EXPECT_EQ(d["documents"][0]["minimized"], true);
}

// deckthreads' result on a world, with the world's state left in `dump`.
json resultWithDump(const std::string& world, const std::string& dump, const std::vector<std::string>& args) {
    setenv("DECKSIM_DUMP", dump.c_str(), 1);
    decktest::RunResult r = runOn("deckthreads", world, args);
    unsetenv("DECKSIM_DUMP");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.stderrText, "");
    return r.lines.size() == 1 ? json::parse(r.lines[0]) : json();
}

json withoutDate(json dump) {
    dump.erase("date");
    return dump;
}

// A run's dump is where the next run starts: the reply it posted is there,
// and the next run's dump shows the same state. A reply PowerPoint was still
// saving when the run gave up on it arrives once its time has come, also
// when that time passed between the runs.
TEST(ScenarioProcess, ADumpReadBackCarriesAPostToTheNextRun) {
    Scratch scratch;
    const std::string first = (scratch.dir / "first.json").string(), second = (scratch.dir / "second.json").string();
    const std::vector<std::string> post{"post", "Review", "1", "Check slide 2", "Checked."};
    const std::vector<std::string> list{"list", "Review", "--replies"};
    EXPECT_EQ(resultWithDump(scratch.write("w.json", reviewWorld), first, post)["posted"], true);
    json listing = resultWithDump(first, second, list);
    ASSERT_EQ(listing["threads"].size(), 2u) << listing;
    EXPECT_EQ(listing["threads"][1]["replies"], json{"Checked."});
    EXPECT_EQ(listing["threads"][0]["replies"], json::array());
    EXPECT_EQ(withoutDate(readJsonFile(second)), withoutDate(readJsonFile(first)));

    // Saved 4.5 s after the press, when the run has given up after 4 s.
    json slow = json::parse(std::string(reviewWorld));
    slow["apps"][0]["documents"][0]["comments"]["postDelay"] = 4.5;
    EXPECT_EQ(resultWithDump(scratch.write("slow.json", slow.dump()), first, post)["code"], "not-shown");
    json dump = readJsonFile(first);
    const json& posting = dump["documents"][0]["comments"]["threads"][1]["posting"];
    ASSERT_EQ(posting.size(), 1u) << dump.dump();
    EXPECT_EQ(posting[0]["text"], "Checked.");
    EXPECT_GT(posting[0]["after"].get<double>(), 0);
    EXPECT_LE(posting[0]["after"].get<double>(), 0.5);
    // The next run a second later, as its date tells.
    dump["date"] = dump["date"].get<double>() - 1000;
    listing = resultWithDump(scratch.write("later.json", dump.dump()), second, list);
    EXPECT_EQ(listing["threads"][1]["replies"], json{"Checked."}) << listing;
}

// Each failure that only a world's own keys bring about, as deckthreads
// gives it: a window on another Space, a reply box that refuses the focus,
// one that refuses the typed text.
TEST(ScenarioProcess, TheRefusalKeysGiveDeckthreadsTheirCodes) {
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"list", "Elsewhere"}, "window-on-another-space"},
        {{"post", "Focus", "0", "Check the totals", "Hi"}, "focus-refused"},
        {{"post", "Typing", "0", "Check the totals", "Hi"}, "typing-refused"},
    };
    for (const auto& [args, code] : cases) {
        decktest::RunResult r = runOn("deckthreads", decktest::sourcePath("worlds/threads-refusals.json"), args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.stderrText, "");
        ASSERT_EQ(r.lines.size(), 1u);
        EXPECT_EQ(json::parse(r.lines[0])["code"], code) << r.lines[0];
    }
}

// The agent's input ends while it writes lines as fast as a long drag makes
// them: the main thread may be about to start a line as the reader ends the
// process, and the dump must come all the same, every time. A dump that
// cannot be written fails the run loudly.
TEST(ScenarioProcess, TheDumpIsWrittenEveryTimeTheInputEndsAndItsFailureIsStatusTwo) {
    Scratch scratch;
    json path = json::array();
    for (int i = 0; i < 3000; ++i) path.push_back({400 + i % 200, 90 + i / 200});
    json busy = json::parse(std::string(reviewWorld));
    busy["timeline"] = {{{"at", 0}, {"do", "drag"}, {"window", "deck"}, {"path", path}, {"step", 0.002}}};
    std::string world = scratch.write("busy.json", busy.dump());
    std::string dump = (scratch.dir / "dump.json").string();
    setenv("DECKSIM_DUMP", dump.c_str(), 1);
    int lost = 0;
    for (int run = 0; run < 30; ++run) {
        fs::remove(dump);
        decktest::ProcessOptions o;
        o.world = world;
        decktest::Process p = decktest::start(decktest::binary("deckwatch"), o);
        // Closed as the agent starts its work (its first samples, the drag):
        // the main thread is then about to write most of the time.
        ASSERT_TRUE(decktest::readLine(p));  // hello
        decktest::closeInput(p);
        decktest::readAll(p);
        EXPECT_EQ(decktest::wait(p), 0);
        decktest::stop(p);
        lost += !readJsonFile(dump).is_object();
    }
    EXPECT_EQ(lost, 0) << "dumps lost in 30 runs";

    setenv("DECKSIM_DUMP", "/dev/full", 1);
    decktest::RunResult r = runOn("deckwatch", world, {"--once"});
    unsetenv("DECKSIM_DUMP");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.stderrText, "decksim: cannot write the dump file /dev/full\n");
}

// ---------------------------------------------------------------- recordings

// What the two programs make of a world: the snapshot (its time stamp
// aside) and the listing of each document window.
std::vector<std::string> programsSee(const std::string& world, const std::vector<std::string>& titles) {
    std::vector<std::string> out;
    decktest::RunResult once = runOn("deckwatch", world, {"--once"});
    EXPECT_EQ(once.status, 0);
    EXPECT_EQ(once.stderrText, "");
    out.insert(out.end(), once.lines.begin(), once.lines.end());
    for (const std::string& title : titles) {
        decktest::RunResult list = runOn("deckthreads", world, {"list", title});
        EXPECT_EQ(list.status, 0);
        EXPECT_EQ(list.stderrText, "");
        out.insert(out.end(), list.lines.begin(), list.lines.end());
    }
    return out;
}

// A world with what both programs look at: two documents, one with a
// sheet, a zoom and an open pane with nested cards, replies and a draft;
// one without scroll bars or zoom, minimised in a third.
const char* const richWorld = R"({
  "apps": [
    {"id": "finder", "name": "Finder", "bundleId": "com.apple.finder",
     "windows": [{"id": "files", "bounds": {"x": 0, "y": 30, "width": 500, "height": 400}}]},
    {"id": "ppt", "powerpoint": true,
     "windows": [{"id": "palette", "layer": 3, "bounds": {"x": 1500, "y": 100, "width": 200, "height": 300}}],
     "documents": [
       {"id": "a", "title": "Alpha.pptx", "zoom": 125, "sheet": true,
        "comments": {"open": true, "threads": [
          {"author": "Ana", "text": "  Two\n  lines  ", "replies": ["Yes", "No"], "draft": "Maybe",
           "nested": [{"author": "Ben", "text": "Inner"}]},
          {"author": "Cy", "text": "Headless", "header": false}]}},
       {"id": "b", "title": "Beta", "main": false, "zoom": null, "scrollBars": false,
        "frame": {"x": 400, "y": 300, "width": 900, "height": 600}, "comments": {"open": true}},
       {"id": "c", "title": "Gamma.pptx", "main": false}]}
  ],
  "frontmost": "ppt",
  "timeline": [{"at": 0, "do": "minimize", "window": "c"}]
})";

TEST(ScenarioProcess, ARecordedWorldPlaysBackAsTheSameTree) {
    Scratch scratch;
    std::string original = scratch.write("rich.json", richWorld);

    // Record the world as a process would see it, in-process.
    sim::reset();
    sim::loadScenario(json::parse(std::string(richWorld)));
    sim::advance(0.1);
    auto ppt = sys::runningApplicationsWithBundleIdentifier("com.microsoft.Powerpoint").at(0);
    std::string recording = probe::recordScenario(sys::processIdentifier(ppt), 40);
    json recorded = json::parse(recording);
    ASSERT_EQ(recorded["apps"].size(), 1u);
    // Only the trees in AXWindows (the minimised one too), each standing on
    // its window-server window.
    ASSERT_EQ(recorded["apps"][0]["documents"].size(), 3u) << recording;
    for (const json& d : recorded["apps"][0]["documents"]) EXPECT_TRUE(d.contains("window")) << d.dump();
    std::string played = scratch.write("recorded.json", recording);

    std::vector<std::string> titles{"Alpha", "Beta"};
    std::vector<std::string> expected = programsSee(original, titles);
    ASSERT_EQ(expected.size(), 3u);
    EXPECT_NE(expected[0].find("\"sheet\":true"), std::string::npos) << expected[0];
    EXPECT_NE(expected[1].find("Inner"), std::string::npos) << expected[1];
    EXPECT_EQ(programsSee(played, titles), expected);

    // And the recording records the same again: nothing is lost on the way.
    sim::reset();
    sim::loadScenarioFile(played);
    ppt = sys::runningApplicationsWithBundleIdentifier("com.microsoft.Powerpoint").at(0);
    EXPECT_EQ(probe::recordScenario(sys::processIdentifier(ppt), 40), recording);
}

// The start of the agent's stream, time stamps aside.
std::vector<json> agentStart(const std::string& world) {
    decktest::ProcessOptions o;
    o.world = world;
    decktest::Process p = decktest::start(decktest::binary("deckwatch"), o);
    std::vector<json> out;
    for (int i = 0; i < 3; ++i)
        if (auto line = decktest::readLine(p)) {
            out.push_back(json::parse(*line));
            out.back().erase("at");
        }
    decktest::endCleanly(p);
    return out;
}

TEST(ScenarioProcess, AWindowWrittenOutAsItsTreeIsSeenAsTheBuiltOne) {
    Scratch scratch;
    std::string built = scratch.write("built.json", R"({
      "apps": [{"id": "ppt", "powerpoint": true, "documents": [{"id": "deck", "title": "Recorded.pptx",
        "comments": {"open": true, "threads": [{"author": "Ana Lima", "text": "Shorter title?", "replies": ["Agreed."]}]}}]}],
      "frontmost": "ppt"})");
    // The same window, written out by hand in the explicit-tree form (its
    // timeline left out, so that nothing moves while the programs look).
    json tree = readJsonFile(decktest::sourcePath("worlds/tree-window.json"));
    tree.erase("timeline");
    std::string written = scratch.write("written.json", tree.dump());
    std::vector<std::string> seen = programsSee(built, {"Recorded"});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NE(seen[0].find("\"zoom\":100"), std::string::npos) << seen[0];
    EXPECT_EQ(programsSee(written, {"Recorded"}), seen);
    std::vector<json> start = agentStart(built);
    ASSERT_EQ(start.size(), 3u);
    EXPECT_EQ(agentStart(written), start);
}

TEST(ScenarioProcess, ARecordingStopsAtItsDepth) {
    sim::reset();
    sim::loadScenario(json::parse(std::string(richWorld)));
    auto ppt = sys::runningApplicationsWithBundleIdentifier("com.microsoft.Powerpoint").at(0);
    json shallow = json::parse(probe::recordScenario(sys::processIdentifier(ppt), 1));
    const json& tree = shallow["apps"][0]["documents"][0]["tree"];
    EXPECT_EQ(tree["title"], "Alpha.pptx");
    ASSERT_FALSE(tree["children"].empty());
    for (const json& c : tree["children"]) EXPECT_FALSE(c.contains("children")) << c.dump();
}

}  // namespace
