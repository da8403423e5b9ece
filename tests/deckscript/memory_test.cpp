// A request that memory runs out on while it is read. Allocations of this
// test binary can be made to fail from a size on, on the calling thread
// only, so that the parse of a long request runs out of memory here and
// nowhere else.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <utility>

#include "deckscript/deckscript.h"
#include "deckscript/state.h"
#include "platform/sim/script_sim.h"
#include "platform/sim/sim.h"
#include "tests/support/capture.h"

namespace {
thread_local std::size_t failFrom = 0;  // 0: no allocation fails
}

// Both halves replaced, so that every allocation and its release are the
// C library's pair (the compiler sees the release inlined after the
// library's own new and would warn of a mismatch that is not one).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
    if (failFrom != 0 && size >= failFrom) throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using deck::Json;

struct ReadingOutOfMemory : ::testing::Test {
    void SetUp() override {
        sim::reset();
        sim::resetScripts();
        decktest::captureOutput();
        deckscript::resetState();
    }
    void TearDown() override { sim::resetScripts(); }
    // The line handed to the per-line step while allocations of a megabyte or
    // more fail: its long text cannot be held while it is parsed.
    void readShort(std::string line) {
        failFrom = 1 << 20;
        deckscript::queueRequestLine(std::move(line));
        failFrom = 0;
    }
};

TEST_F(ReadingOutOfMemory, TheRequestIsAnsweredOutOfMemoryInItsTurn) {
    const std::string text(4 << 20, 'x');
    deckscript::queueRequestLine(R"({"id":1,"script":"return 1"})");
    readShort(R"({"id" : [7, "a"],"script":"return \")" + text + R"(\""})");
    readShort(R"({"script":"return \")" + text + R"(\""})");  // no id: nothing to answer
    deckscript::queueRequestLine(R"({"id":3,"script":"return 3"})");
    sim::runPending();
    auto replies = decktest::capturedMessages();
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0]["id"], 1);
    EXPECT_EQ(replies[1], (Json{{"id", {7, "a"}},
                                {"ok", false},
                                {"code", "out-of-memory"},
                                {"error", "execution error: Out of memory. (-108)"},
                                {"number", -108}}));
    EXPECT_EQ(replies[2]["id"], 3);
}

}  // namespace
