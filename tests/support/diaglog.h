// A diagnostics file (--log) for a test: a fresh path in a scratch
// directory, and its lines read back parsed, each also kept for the
// protocol check against docs/schema/diag.schema.json.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/diag.h"
#include "common/json.h"
#include "tests/support/process.h"

namespace decktest {

struct DiagLog {
    std::string dir;
    std::string path;

    DiagLog() {
        char scratch[] = "/tmp/deck-diag-XXXXXX";
        dir = ::mkdtemp(scratch) ? scratch : "/tmp";
        path = dir + "/diag.jsonl";
    }
    ~DiagLog() {
        deck::closeLog();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    DiagLog(const DiagLog&) = delete;
    DiagLog& operator=(const DiagLog&) = delete;

    // Every line in the file, once what this process queued is written.
    std::vector<deck::Json> lines() const {
        EXPECT_TRUE(deck::drainLog(std::chrono::seconds(10)));
        std::vector<deck::Json> out;
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);) {
            recordLine("diag", line);
            std::optional<deck::Json> parsed = deck::parseJson(line.data(), line.size());
            EXPECT_TRUE(parsed) << line;
            if (parsed) out.push_back(*parsed);
        }
        return out;
    }

    // Each line as "event" or "event:why", "started" left out.
    std::vector<std::string> events() const {
        std::vector<std::string> out;
        for (const deck::Json& line : lines()) {
            const std::string event = line.value("event", "?");
            if (event == "started") continue;
            out.push_back(line.contains("why") ? event + ":" + line.value("why", "?") : event);
        }
        return out;
    }
};

}  // namespace decktest
