// Each program's command line as a host or a person runs it: --version and
// --help answer and exit 0, and an option a program does not know is a
// usage error, never its normal mode.
#include <chrono>

#include <gtest/gtest.h>

#include "common/cli.h"
#include "common/json.h"
#include "tests/support/process.h"

namespace {

using deck::Json;
using namespace std::chrono_literals;

decktest::RunResult runWith(const std::string& program, std::vector<std::string> args) {
    decktest::ProcessOptions options;
    options.textOutput = args == std::vector<std::string>{"--help"};
    options.args = std::move(args);
    options.world = decktest::sourcePath("worlds/watch-static.json");
    decktest::RunResult r = decktest::run(decktest::binary(program), options, 5s);
    EXPECT_EQ(r.status, 0) << program;
    EXPECT_EQ(r.stderrText, "") << program;
    return r;
}

TEST(HostCommandLine, EveryProgramNamesItsBuildAndItsUsage) {
    for (const std::string program : {"deckwatch", "deckthreads", "deckscript"}) {
        SCOPED_TRACE(program);
        decktest::RunResult version = runWith(program, {"--version"});
        ASSERT_EQ(version.lines.size(), 1u);
        EXPECT_EQ(Json::parse(version.lines[0]), (Json{{"platform", "sim"},
                                                       {"program", program},
                                                       {"protocol", 2},
                                                       {"t", "version"},
                                                       {"version", deck::programVersion()}}));

        decktest::RunResult help = runWith(program, {"--help"});
        ASSERT_FALSE(help.lines.empty());
        EXPECT_EQ(help.lines[0].rfind("usage: " + program, 0), 0u) << help.lines[0];

        decktest::RunResult wrong = runWith(program, {"--onse"});
        ASSERT_EQ(wrong.lines.size(), 1u);
        Json line = Json::parse(wrong.lines[0]);
        EXPECT_EQ(line["code"], "usage");
        if (program != "deckthreads") {
            EXPECT_EQ(line["t"], "usage");
            EXPECT_NE(line["reason"].get<std::string>().find("--onse"), std::string::npos);
        }
    }
}

// An argument that is not UTF-8 (as a shell's $'\xff' passes it) is a
// usage error like any other: one line, with the argument's text repaired.
TEST(HostCommandLine, AnArgumentThatIsNotUtf8GetsItsUsageLine) {
    for (const std::string program : {"deckwatch", "deckscript"}) {
        for (const std::string arg : {"--\xff", "x\xff", "--\xed\xa0\x80=1"}) {
            SCOPED_TRACE(program + " " + arg);
            decktest::RunResult r = runWith(program, {arg});
            ASSERT_EQ(r.lines.size(), 1u);
            Json line = Json::parse(r.lines[0]);
            EXPECT_EQ(line["code"], "usage");
            EXPECT_NE(line["reason"].get<std::string>().find("\xef\xbf\xbd"), std::string::npos) << r.lines[0];
        }
    }
}

}  // namespace
