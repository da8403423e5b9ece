// A PowerPoint that hangs (every read gives up at the time-out) or is slow
// (every read answers just before it), on the virtual clock: the agent's
// heartbeat keeps going and the host's death still ends it, and deckthreads
// still ends with one result line. The bounds follow from the time-outs;
// bench/faults prints the exact figures.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/faults/fixture.h"
#include "tests/faults/hung.h"
#include "tests/support/process.h"

namespace {

const double slowAgentRead = hung::agentTimeout - 0.0001;
const double slowThreadsRead = hung::threadsTimeout - 0.001;

// A heartbeat may have to wait for the sample under way and for one more
// that fell due before it; a sample costs at most its reads times the
// time-out, so the beat is never further apart than a second and two such
// samples, and the host's death is noticed within as much. A PowerPoint
// that hangs from the start never lets the observer attach, so each beat
// also tries the registrations, each given up at the time-out.
TEST(HungPowerPoint, TheAgentKeepsItsHeartbeatAndNoticesTheHostsDeath) {
    struct Row {
        const char* name;
        double delay;
        bool cold, dragging;
    };
    const std::vector<Row> rows = {
        {"hung, warm, idle", hung::hangs, false, false},   {"hung, warm, dragging", hung::hangs, false, true},
        {"hung, cold, idle", hung::hangs, true, false},    {"hung, cold, dragging", hung::hangs, true, true},
        {"slow, warm, idle", slowAgentRead, false, false}, {"slow, warm, dragging", slowAgentRead, false, true},
        {"slow, cold, idle", slowAgentRead, true, false},  {"slow, cold, dragging", slowAgentRead, true, true},
    };
    for (const Row& row : rows) {
        // A hung read costs one time-out; a slow one answers, so a sample
        // costs all of its reads.
        const bool hangs = row.delay > hung::agentTimeout;
        long reads = hangs ? 1 : hung::sampleReads(row.cold);
        long registrations = hangs && row.cold ? hung::registrations : 0;
        double bound = 1.0 + static_cast<double>(2 * reads + registrations) * hung::agentTimeout;
        for (double after = 0; after < 10; after += 0.25) {
            hung::AgentRun run = hung::agentUntilExit(row.delay, row.cold, row.dragging, after);
            ASSERT_TRUE(run.exited) << row.name << ", host dies at " << after;
            EXPECT_LE(run.exitAfterDeath, bound) << row.name << ", host dies at " << after;
            EXPECT_LE(run.beatGap, bound) << row.name << ", host dies at " << after;
        }
    }
}

// Hung or slow, a run ends within its time: a read under way when the time
// is up may take one more time-out, and putting the reply box back another.
TEST(HungPowerPoint, DeckthreadsEndsWithOneResultLine) {
    using hung::From;
    struct Row {
        const char* name;
        const std::vector<std::string>& operands;
        From from;
    };
    const std::vector<Row> rows = {
        {"list, from the start", hung::listOperands, From::start},
        {"list, once the toggle is pressed", hung::listOperands, From::togglePressed},
        {"list, once the pane shows", hung::listOperands, From::paneShown},
        {"post, from the start", hung::postOperands, From::start},
        {"post, once the pane shows", hung::postOperands, From::paneShown},
        {"post, once Post is pressed", hung::postOperands, From::postPressed},
    };
    const double bound = deckthreads::runTime + 2 * hung::threadsTimeout;
    for (const Row& row : rows) {
        for (double delay : {hung::hangs, slowThreadsRead}) {
            hung::ThreadsRun run = hung::threadsRun(row.operands, delay, row.from);
            SCOPED_TRACE(std::string(row.name) + (delay > hung::threadsTimeout ? ", hung" : ", slow"));
            EXPECT_EQ(run.status, 0);
            ASSERT_EQ(run.lines.size(), 1u);
            decktest::recordLine("deckthreads", run.lines[0]);
            EXPECT_LE(run.seconds, bound);
        }
    }
}

}  // namespace
