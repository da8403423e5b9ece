// A hung or slow PowerPoint on the virtual clock, for the tests and the
// benchmark that measures it: the agent until the host's death ends it, and
// one deckthreads run, each timed in simulated seconds.
#pragma once

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "common/channel.h"
#include "common/names.h"
#include "deckthreads/deckthreads.h"
#include "deckthreads/state.h"
#include "deckwatch/deckwatch.h"
#include "deckwatch/state.h"
#include "platform/sim/powerpoint/comments.h"
#include "platform/sim/sim.h"

namespace hung {

// The programs' messaging time-outs.
constexpr double agentTimeout = 0.25, threadsTimeout = 2.0;
// A read that takes this long gives up at either time-out: PowerPoint hangs.
constexpr double hangs = 10.0;
// What attaching the agent's observer asks of PowerPoint: the application's
// registrations, then its one window's.
constexpr long registrations = std::size(ppt::applicationNotifications) + std::size(ppt::windowNotifications);

// ---------------------------------------------------------------- the agent

// PowerPoint in front with one document window, and the agent running.
// Every read takes `delay` from the start of the slow spell: from the very
// start when `cold`, so that the first snapshot searches the tree slowly, or
// after a warm-up with the caches filled.
constexpr double warmUp = 2.0;

struct AgentRun {
    double beatGap = 0;         // the largest gap between heartbeats
    double exitAfterDeath = 0;  // from the host's death to the exit
    bool exited = false;
};

inline void startAgent(std::int32_t& ppt, sim::DocWindow& doc) {
    deck::lineSink = [](const std::string&) {};
    ppt = sim::launchPowerPoint();
    doc = sim::addDocWindow(ppt, {});
    sim::setFrontmost(ppt);
    sim::runPending();
}

// A window drag with the button held: the fast timers never stop.
inline void holdAndDrag(std::uint32_t window) {
    sim::press();
    for (int i = 0; i < 4000; ++i)
        sim::at(sim::now() + 0.02 * i, [window, i] {
            sim::drag({300.0 + i % 200, 100});
            sim::moveWindow(window, {100.0 + i % 200, 80});
        });
}

// The agent from start-up until it exits, the host having died `after`
// seconds into the slow spell. (With two timers that overrun, the run loop
// never falls idle: the exit is what ends the run.)
inline AgentRun agentUntilExit(double delay, bool cold, bool dragging, double after) {
    sim::reset();
    const sys::Time death = sim::startTime + (cold ? 0 : warmUp) + after;
    std::size_t from = 0;  // the last access query before the spell (start-up's, when cold)
    AgentRun run;
    try {
        std::int32_t ppt = 0;
        sim::DocWindow doc;
        startAgent(ppt, doc);
        if (cold) sim::setDelay(ppt, delay);
        deckwatch::resetState();
        // Once the agent has taken its parent: a host dead before that is
        // not the one it started with.
        sim::at(death, [] { sim::hostDies(); });
        deckwatch::prepareAgent();
        deckwatch::startHeartbeat();
        if (!cold) {
            sim::advance(warmUp);
            sim::setDelay(ppt, delay);
            from = sim::trustQueryTimes().size() - 1;
        }
        if (dragging) holdAndDrag(doc.number);
        for (int i = 0; i < 1000; ++i) sim::advance(1.0);
    } catch (const sim::Exit& exit) {
        run.exited = exit.status == 0;
        // Each heartbeat asks for the access after checking the parent; the
        // one that exits asks nothing, and begins now.
        std::vector<sys::Time> times = sim::trustQueryTimes();
        std::vector<sys::Time> beats(times.begin() + static_cast<long>(from), times.end());
        beats.push_back(sim::now());
        for (std::size_t i = 1; i < beats.size(); ++i) run.beatGap = std::max(run.beatGap, beats[i] - beats[i - 1]);
        run.exitAfterDeath = sim::now() - death;
    }
    return run;
}

// Reads of one accessibility sample of the same world, with no delay: of the
// first (which searches the tree) when `cold`, else of a later one.
inline long sampleReads(bool cold) {
    sim::reset();
    std::int32_t ppt = 0;
    sim::DocWindow doc;
    startAgent(ppt, doc);
    deckwatch::resetState();
    deckwatch::findPowerPoint();
    if (!cold) deckwatch::sampleAx();
    long before = sim::totalReads();
    deckwatch::sampleAx();
    return sim::totalReads() - before;
}

// ---------------------------------------------------------------- deckthreads

// When the delay sets in: from the start, or at a step of the run. The pane
// is open from the start, except when the run presses its toggle: then it
// shows 0.5 s after the press, which comes at once.
enum class From { start, togglePressed, paneShown, postPressed };

inline const std::vector<std::string> listOperands = {"list", "Deck.pptx"};
inline const std::vector<std::string> postOperands = {"post", "Deck.pptx", "1", "Thread of Ben", "Thanks"};

struct ThreadsRun {
    double seconds = 0;  // simulated, until the result line
    long reads = 0;
    int status = -1;
    std::vector<std::string> lines;
};

// One run with every read taking `delay` once `from` is reached.
inline ThreadsRun threadsRun(const std::vector<std::string>& operands, double delay, From from) {
    sim::reset();
    std::int32_t pid = sim::launchPowerPoint();
    sim::DocWindow doc = sim::addDocWindow(pid, {});
    sim::CommentsSpec comments;
    comments.open = from == From::start || from == From::postPressed;
    for (const char* author : {"Ana", "Ben", "Cleo"}) {
        sim::ThreadSpec t;
        t.author = author;
        t.text = std::string("Thread of ") + author;
        comments.threads.push_back(t);
    }
    sim::addComments(doc, comments);
    sim::setFrontmost(pid);
    sim::runPending();

    auto slowFrom = [pid, delay](double at) { sim::after(at, [pid, delay] { sim::setDelay(pid, delay); }); };
    switch (from) {
    case From::start: sim::setDelay(pid, delay); break;
    case From::togglePressed: slowFrom(0.05); break;  // the first look after the press is slow
    case From::paneShown: slowFrom(0.55); break;      // the pane has just shown
    case From::postPressed: slowFrom(0.35); break;    // typing shows at 0.3 s, the press follows at once
    }

    ThreadsRun run;
    deckthreads::resetState();
    deck::lineSink = [&run](const std::string& line) { run.lines.push_back(line); };
    const sys::Time start = sim::now();
    const long reads = sim::totalReads();
    try {
        deckthreads::run(operands);
    } catch (const sim::Exit& exit) {
        run.status = exit.status;
    }
    run.seconds = sim::now() - start;
    run.reads = sim::totalReads() - reads;
    return run;
}

}  // namespace hung
