/*
 * Starts the two long-running programs, builds the lines a test sends them and checks what comes
 * back. A watch process is handed over once its three start-up lines have been read, a script
 * process just as it was started. Ending a run through finish closes the input, drains the output
 * and then expects exit status 0. Mismatches are recorded as non-fatal expectations, so a helper
 * carries on and still returns after one.
 */
#include "tests/host/host.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace hosttest {

namespace {

// As a host may start them: a broken pipe would end them unless they see to
// it themselves.
decktest::ProcessOptions hostOptions() {
    decktest::ProcessOptions options;
    options.brokenPipeKills = true;
    return options;
}

decktest::ProcessOptions quietWorld() {
    decktest::ProcessOptions options = hostOptions();
    options.world = decktest::sourcePath("worlds/host-quiet.json");
    return options;
}

decktest::Process afterStartUp(decktest::Process p) {
    for (const char* kind : {"hello", "track", "ax"}) {
        auto line = decktest::readLine(p);
        auto message = line ? object(*line) : std::nullopt;
        EXPECT_TRUE(message && message->value("t", "") == kind)
            << "start-up line " << kind << ": " << line.value_or("none");
    }
    return p;
}

// `extra` lands after the interest object's closing brace, still inside the outer one, so text
// that isn't empty must begin with a comma, as in `,"pad":1`.
std::string interest(const std::string& region, const std::string& extra) {
    return R"({"interest":{"bounds":{"x":0,"y":0},"regions":[)" + region + "]}" + extra + "}\n";
}

}  // namespace

decktest::Process startWatch() { return afterStartUp(decktest::start(decktest::binary("deckwatch"), quietWorld())); }

decktest::Process startWatchUnderHost() {
    return afterStartUp(decktest::startUnderHost(decktest::binary("deckwatch"), quietWorld()));
}

decktest::Process startScript() { return decktest::start(decktest::binary("deckscript"), hostOptions()); }

decktest::Process startScriptUnderHost() {
    return decktest::startUnderHost(decktest::binary("deckscript"), hostOptions());
}

std::string worldFile(const Json& world) {
    // mkstemp writes the chosen name over the X's, so this has to be a writable array.
    char path[] = "/tmp/deck-host-world-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return {};
    const std::string text = world.dump();
    (void)!::write(fd, text.data(), text.size());
    close(fd);
    static std::vector<std::string> made;
    // Declared after `made`, so it is destroyed before it and the list still exists while the
    // files are removed.
    static struct Cleanup {
        ~Cleanup() {
            for (const auto& file : made) std::remove(file.c_str());
        }
    } cleanup;
    made.push_back(path);
    return path;
}

std::optional<Json> object(const std::string& line) {
    auto value = deck::parseJson(line.data(), line.size());
    if (!value || !value->is_object()) return std::nullopt;
    return value;
}

std::string request(const Json& id, const std::string& source) {
    return Json{{"id", id}, {"script", source}}.dump() + "\n";
}

std::string aroundPointer(const std::string& extra) {
    // Spans x 400 to 600 and y 300 to 500, which holds the resting pointer at 500, 400.
    return interest(R"({"x":400,"y":300,"width":200,"height":200})", extra);
}

std::string awayFromPointer() { return interest(R"({"x":0,"y":0,"width":10,"height":10})", ""); }

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::vector<bool> pointersUntil(decktest::Process& p, bool inside) {
    std::vector<bool> seen;
    while (auto line = decktest::readLine(p)) {
        auto message = object(*line);
        EXPECT_TRUE(message) << "not one JSON object: " << line->substr(0, 200);
        if (!message || message->value("t", "") != "pointer") continue;
        // A missing "inside" counts as the opposite of the wanted value, so it can't end the loop.
        seen.push_back(message->value("inside", !inside));
        if (seen.back() == inside) break;
    }
    return seen;
}

std::vector<std::string> finish(decktest::Process& p) {
    decktest::closeInput(p);
    // Reading comes before waiting: a program blocked on a full stdout pipe could not exit.
    std::vector<std::string> lines = decktest::readAll(p);
    EXPECT_EQ(decktest::wait(p), 0);
    for (const auto& line : lines) EXPECT_TRUE(object(line)) << "not one JSON object: " << line.substr(0, 200);
    EXPECT_EQ(p.outPending.size(), 0u) << "an unfinished last line: " << p.outPending.substr(0, 200);
    decktest::stop(p);
    EXPECT_EQ(p.errText, "");
    return lines;
}

void joinWriter(std::thread& writer, decktest::Process& p) {
    if (::testing::Test::HasFailure()) kill(p.pid, SIGKILL);
    writer.join();
}

}  // namespace hosttest
