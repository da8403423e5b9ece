// What every fuzz target shares: a failed invariant ends the run as a crash,
// which libFuzzer reports and saves, and which fails the corpus replay; and
// the lines a program writes, kept in memory instead of printed.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/channel.h"

// No message of our own: only libFuzzer writes to stderr, and its report of
// the crash carries the stack that names the invariant.
#define FUZZ_CHECK(condition)           \
    do {                                \
        if (!(condition)) std::abort(); \
    } while (0)

namespace fuzz {

// Every line the program writes from now on goes here, not to stdout.
inline std::vector<std::string>& captured() {
    static std::vector<std::string> lines;
    return lines;
}

inline void captureLines() {
    captured().clear();
    deck::lineSink = [](const std::string& line) { captured().push_back(line); };
}

// The input cut at every `separator`; a trailing piece without one counts
// too, so that every byte reaches the target.
inline std::vector<std::string> split(std::string_view bytes, char separator) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= bytes.size(); ++i) {
        if (i == bytes.size() || bytes[i] == separator) {
            if (i < bytes.size() || start < bytes.size()) out.emplace_back(bytes.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

}  // namespace fuzz
