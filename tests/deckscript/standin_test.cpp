// The script stand-in through the seam: what compiles, what a run yields, and
// the platform's run-time errors.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/script.h"
#include "platform/sim/applescript/applescript.h"
#include "platform/sim/sim.h"

namespace {

struct StandIn : ::testing::Test {
    void SetUp() override {
        sim::reset();
        sim::resetScripts();
    }
    void TearDown() override { sim::resetScripts(); }
};

sys::ScriptOutcome runSource(const std::string& source) {
    auto script = sys::scriptCreate(source);
    EXPECT_TRUE(script);
    EXPECT_TRUE(sys::scriptCompile(script)) << source;
    return sys::scriptExecute(script);
}

std::string errorMessage(const sys::ScriptOutcome& o) {
    auto* m = o.error->at(sys::kScriptErrorMessage).text();
    return m ? *m : "<none>";
}

std::int64_t errorNumber(const sys::ScriptOutcome& o) {
    auto* n = o.error->at(sys::kScriptErrorNumber).integer();
    return n ? *n : -1;
}

TEST_F(StandIn, ResultsAndTheirTextForm) {
    struct Case {
        const char* source;
        const char* text;
    };
    const Case cases[] = {
        {"return \"hi\"", "hi"},
        {"return \"a\\\"b\\\\c\"", "a\"b\\c"},
        {"return 1 + 2 * 3", "7"},
        {"return (1 + 2) * 3", "9"},
        {"return 10 - 2 - 3", "5"},
        {"return -(2 + 3)", "-5"},
        {"return 5 / 2", "2.5"},
        {"return 4 / 2", "2.0"},
        {"return 7 div 2", "3"},
        {"return -7 div 2", "-3"},
        {"return -7 mod 2", "-1"},
        {"return 7.5 mod 2", "1.5"},
        {"return 7.5 div 2", "3"},
        {"return \"a\" & 1 + 2", "a3"},
        {"return \"n=\" & 2.5 & \"/\" & true", "n=2.5/true"},
        {"return \"2\" + 3", "5"},
        {"return \"2.5\" + 1", "3.5"},  // text made a real number
        {"return \"-.5e1\" + 0", "-5.0"},
        {"return false", "false"},
        {"return 1000.0", "1000.0"},
        {"return 10000.0", "1.0E+4"},
        {"return 0.00001", "1.0E-5"},
        {"return 536870911 + 1", "5.36870912E+8"},
        {"return 600000000", "6.0E+8"},
        {"set x to 2\nset X to x * 10\nreturn x", "20"},  // names ignore letter case
        {"SET y TO 3\nRETURN y", "3"},                    // so do keywords
        {"set s to \"a\" -- a comment\r\nreturn s & \"--b\"", "a--b"},
        {"set x to 1\rreturn x", "1"},
        {"1\n2", "2"},        // the last statement's value
        {"set x to 5", "5"},  // `set` yields its value
        {"return 1\nerror \"not reached\"", "1"},
    };
    for (const auto& c : cases) {
        auto o = runSource(c.source);
        EXPECT_FALSE(o.error) << c.source;
        EXPECT_TRUE(o.hasDescriptor) << c.source;
        EXPECT_EQ(o.stringValue, std::optional<std::string>(c.text)) << c.source;
    }
}

TEST_F(StandIn, NothingToReturnAndResultsWithoutText) {
    for (const char* source : {"", "-- only a comment\n\n", "return", "set x to 1\ndelay 0"}) {
        auto o = runSource(source);
        EXPECT_FALSE(o.error) << source;
        EXPECT_TRUE(o.hasDescriptor) << source;  // the null descriptor
        EXPECT_FALSE(o.stringValue) << source;
    }
    // `&` with a number on the left makes a list, whose descriptor has no text.
    auto list = runSource("return 1 & \"a\"");
    EXPECT_FALSE(list.error);
    EXPECT_TRUE(list.hasDescriptor);
    EXPECT_FALSE(list.stringValue);
}

TEST_F(StandIn, RunTimeErrorsCarryThePlatformsMessagesAndNumbers) {
    struct Case {
        const char* source;
        const char* message;
        std::int64_t number;
    };
    const Case cases[] = {
        {"return y", "The variable y is not defined.", -2753},
        {"set Foo to 1\nreturn foo + Bar", "The variable Bar is not defined.", -2753},
        {"return 1 / 0", "Can’t divide 1.0 by zero.", -2701},
        {"return 7 div 0", "Can’t divide 7 by zero.", -2701},
        {"return 7 mod 0.0", "Can’t divide 7 by zero.", -2701},
        {"error \"boom\" number 42", "boom", 42},
        {"error \"boom\"", "boom", -2700},
        {"error \"code \" & 7 number -(10)", "code 7", -10},
        {"error number 5", "An error of type 5 has occurred.", 5},
        {"error \"x\" number 2.5", "Can’t make 2.5 into type integer.", -1700},
        {"return \"a\" + 1", "Can’t make \"a\" into type number.", -1700},
        {"return \"inf\" + 1", "Can’t make \"inf\" into type number.", -1700},
        {"return \"1e400\" + 1", "Can’t make \"1e400\" into type number.", -1700},
        {"return \" 1.5\" + 1", "Can’t make \" 1.5\" into type number.", -1700},
        {"return (1 & 2) * 3", "Can’t make {1, 2} into type number.", -1700},
        {"return true + 1", "Can’t make true into type number.", -1700},
        {"return 1.0E+300 * 1.0E+300", "The result of a numeric operation was too large.", -2702},
        {"set a to 1\nerror \"stop\"\nreturn a", "stop", -2700},
    };
    for (const auto& c : cases) {
        auto o = runSource(c.source);
        ASSERT_TRUE(o.error) << c.source;
        EXPECT_FALSE(o.hasDescriptor) << c.source;
        EXPECT_EQ(errorMessage(o), c.message) << c.source;
        EXPECT_EQ(errorNumber(o), c.number) << c.source;
    }
}

TEST_F(StandIn, SourceOutsideTheSubsetDoesNotCompile) {
    const char* sources[] = {
        "return \"unterminated",
        "return \"bad escape \\q\"",
        "set to 1",
        "set x 1",
        "set return to 1",
        "return 1 +",
        "return (1",
        "return 1 2",
        "return 2x",
        "return 1.",
        "x = 1",
        "return {1, 2}",
        "tell application \"Finder\" to quit",
        "if true then return 1",
        "return pi",
        "delay",
        "return 1 ^ 2",
        "return \"caf\xc3\xa9\" & é",
    };
    long before = sim::scriptCompiles();
    for (const char* source : sources) {
        auto script = sys::scriptCreate(source);
        ASSERT_TRUE(script) << source;
        EXPECT_FALSE(sys::scriptCompile(script)) << source;
    }
    EXPECT_EQ(sim::scriptCompiles() - before, static_cast<long>(std::size(sources)));
}

TEST_F(StandIn, NestingIsBoundedButLongChainsAreNot) {
    auto nested = [](std::size_t depth) { return "return " + std::string(depth, '(') + "1" + std::string(depth, ')'); };
    EXPECT_EQ(runSource(nested(150)).stringValue, "1");
    EXPECT_FALSE(sys::scriptCompile(sys::scriptCreate(nested(5000))));
    std::string minuses;
    for (int i = 0; i < 5000; ++i) minuses += "- ";
    EXPECT_FALSE(sys::scriptCompile(sys::scriptCreate("return " + minuses + "1")));
    EXPECT_EQ(runSource("return - - 1").stringValue, "1");

    std::string chain = "return 0";
    for (int i = 0; i < 20000; ++i) chain += " + 1";
    EXPECT_EQ(runSource(chain).stringValue, "20000");
}

// What a compile makes is bounded as it compiles: short statements take
// some hundred times their bytes, so 4 MB of them fail to compile (soon,
// and without taking gigabytes) where fewer compile and run.
TEST_F(StandIn, WhatACompileMakesIsBounded) {
    auto ones = [](int count) {
        std::string text;
        for (int i = 0; i < count; ++i) text += "1\n";
        return text;
    };
    auto fewer = sys::scriptCreate(ones(20000) + "return 2");
    ASSERT_TRUE(sys::scriptCompile(fewer));
    EXPECT_EQ(sys::scriptExecute(fewer).stringValue, "2");
    EXPECT_GT(sys::scriptSize(fewer), 100u * 40000);
    EXPECT_FALSE(sys::scriptCompile(sys::scriptCreate(ones(2000000))));
}

TEST_F(StandIn, DelaySpendsVirtualTimeWithinTheLimit) {
    double start = sim::now();
    EXPECT_EQ(runSource("delay 1.5\nreturn \"done\"").stringValue, "done");
    EXPECT_DOUBLE_EQ(sim::now() - start, 1.5);

    runSource("delay -3");
    EXPECT_DOUBLE_EQ(sim::now() - start, 1.5);

    sim::setScriptLimits({0.25, sim::ScriptLimits{}.maxBytes});
    runSource("delay 30");
    EXPECT_DOUBLE_EQ(sim::now() - start, 1.75);

    auto bad = runSource("delay \"soon\"");
    ASSERT_TRUE(bad.error);
    EXPECT_EQ(errorNumber(bad), -1700);
}

TEST_F(StandIn, GrowthBeyondTheSizeLimitRunsOutOfMemory) {
    sim::setScriptLimits({1, 1000});
    std::string doubling = "set a to \"0123456789\"";
    for (int i = 0; i < 8; ++i) doubling += "\nset a to a & a";
    auto text = runSource(doubling);
    ASSERT_TRUE(text.error);
    EXPECT_EQ(errorMessage(text), "Out of memory.");
    EXPECT_EQ(errorNumber(text), -108);

    std::string lists = "set a to 1 & 2";
    for (int i = 0; i < 10; ++i) lists += "\nset a to a & a";
    EXPECT_EQ(errorNumber(runSource(lists)), -108);
}

// The bound counts bytes, copies included: a list of a few long texts, or a
// few copies of one, passes it as surely as a long text does.
TEST_F(StandIn, WhatARunMakesIsCountedInBytes) {
    sim::setScriptLimits({1, 100000});
    const std::string longText = "set t to \"" + std::string(10000, 't') + "\"\n";
    std::string list = longText + "set a to 1 & t\n";
    for (int i = 0; i < 4; ++i) list += "set a to a & a\n";
    EXPECT_EQ(errorNumber(runSource(list + "return 1")), -108);
    std::string copies = longText;
    for (int i = 0; i < 10; ++i) copies += "set c" + std::to_string(i) + " to t\n";
    EXPECT_EQ(errorNumber(runSource(copies + "return 1")), -108);
    // Within the bound, nothing changes.
    EXPECT_EQ(runSource(longText + "set a to 1 & t\nreturn t").stringValue, std::string(10000, 't'));
}

TEST_F(StandIn, EachRunStartsWithoutVariables) {
    auto script = sys::scriptCreate("set n to 1\nreturn n");
    ASSERT_TRUE(sys::scriptCompile(script));
    EXPECT_EQ(sys::scriptExecute(script).stringValue, "1");
    EXPECT_EQ(sys::scriptExecute(script).stringValue, "1");
    EXPECT_EQ(sim::scriptCompiles(), 1);
}

// A compiled script keeps its properties' values from one run to the next,
// as the platform does, until it is compiled again (its other variables
// start afresh each run); a value set before a failure stays set.
TEST_F(StandIn, PropertiesKeepTheirValuesFromRunToRun) {
    const std::string counter = "property n : 10 * 2\nset n to n + 1\nreturn n";
    auto script = sys::scriptCreate(counter);
    ASSERT_TRUE(sys::scriptCompile(script));
    EXPECT_EQ(sys::scriptExecute(script).stringValue, "21");
    EXPECT_EQ(sys::scriptExecute(script).stringValue, "22");
    EXPECT_EQ(runSource(counter).stringValue, "21");  // compiled afresh

    auto failing = sys::scriptCreate("prop t : \"a\"\nset t to t & \"b\"\nerror t");
    ASSERT_TRUE(sys::scriptCompile(failing));
    const std::size_t size = sys::scriptSize(failing);
    EXPECT_EQ(errorMessage(sys::scriptExecute(failing)), "ab");
    EXPECT_EQ(errorMessage(sys::scriptExecute(failing)), "abb");
    EXPECT_GT(sys::scriptSize(failing), size);

    for (const char* source : {"property n : m", "property n : 1\nproperty N : 2", "property : 1", "property n 1",
                               "property n : 1 / 0", "property return : 1"})
        EXPECT_FALSE(sys::scriptCompile(sys::scriptCreate(source))) << source;
}

TEST_F(StandIn, InjectedFailureAnswersOnceInPlaceOfTheRun) {
    auto script = sys::scriptCreate("return 1");
    ASSERT_TRUE(sys::scriptCompile(script));
    sim::failNextExecution({{sys::kScriptErrorNumber, 2.5}});
    auto failed = sys::scriptExecute(script);
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->count(sys::kScriptErrorMessage), 0u);
    EXPECT_EQ(sys::scriptExecute(script).stringValue, "1");
}

TEST_F(StandIn, SourceThatIsNotUtf8CannotBeLoaded) {
    EXPECT_FALSE(sys::scriptCreate("return \"\xff\""));
    EXPECT_FALSE(sys::scriptCreate("return \"\xed\xa0\x80\""));  // a lone surrogate
    EXPECT_TRUE(sys::scriptCreate("return \"\xe2\x80\x99\""));
}

}  // namespace
