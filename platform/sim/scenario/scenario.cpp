// Playing scenarios: building the declared world, the timeline and the
// control file's events; the built-in default world; the world of a process
// run. Reading and checking a file is read.cpp's; the event kinds
// are events.cpp's.
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "common/channel.h"
#include "common/names.h"
#include "platform/process.h"
#include "platform/runloop.h"
#include "platform/sim/macos/internal.h"
#include "platform/sim/macos/world.h"
#include "platform/sim/scenario/scenario.h"

namespace sim {

namespace {

using nlohmann::json;

std::shared_ptr<Live> current;  // the scenario loaded last
std::vector<DocWindow> loaded;  // the document windows it built, or the default world's

DocWindow launchTree(Live& live, std::int32_t pid, const DocDecl& d) {
    DocWindow dw;
    dw.window = buildTree(appNode(pid), *d.tree);
    if (!d.window.empty()) {
        dw.number = live.windows.at(d.window);
    } else {
        dw.number = addWindow(WindowSpec{pid, 0, *d.tree->frame, true, d.number});
    }
    link(dw.number, dw.window);
    postFrom(dw.window, ppt::windowCreated);
    return dw;
}

// A dump's window list: each window in its place, front to back, with its
// layer, on-screen state and Space as the dump shows them.
void placeWindows(const std::vector<WindowDecl>& list) {
    for (auto w = list.rbegin(); w != list.rend(); ++w) {
        ServerWindow* server = serverWindow(w->spec.number);
        if (!server) continue;
        server->layer = w->spec.layer;
        server->onscreen = w->spec.onscreen;
        server->otherSpace = w->otherSpace;
        orderFront(w->spec.number);
    }
}

void schedule(const std::shared_ptr<Live>& live, const EventDecl& e, sys::Time start) {
    if (e.kind->play) return e.kind->play(live, e, start + e.at);
    at(start + e.at, [live, e] { e.kind->run(*live, e); });
}

void reportControl(const std::string& what) {
    std::fprintf(stderr, "decksim: %s\n", what.c_str());
    std::fflush(stderr);
}

// One line of the control file: an event as in the timeline, whose "at"
// (default 0) counts from its arrival. A line that is not a valid event is
// reported and skipped.
void playOn(const std::shared_ptr<Live>& live, json e, std::shared_ptr<const void> hold = nullptr) {
    if (e.is_object() && !e.contains("at")) e["at"] = 0;
    EventDecl event = readEvent({e, "control"}, live->apps);
    event.hold = std::move(hold);
    schedule(live, event, now());
}

// The control lines in flight: a line counts from its arrival until what it
// does is done (at once for most events, at a drag's release, when an
// event for later has played), and the reader takes no more while the
// count is at the programs' own bound on their input, so that the writer
// waits in its write, as on a pipe: what the lines hold stays bounded,
// however fast they come.
struct ControlQueue {
    std::mutex lock;
    std::condition_variable room;
    std::size_t lines = 0, bytes = 0;
};

// One line's place in the queue, given back when the last of what the line
// scheduled lets go of it.
struct ControlPlace {
    std::shared_ptr<ControlQueue> queue;
    std::size_t bytes = 0;
    ~ControlPlace() {
        {
            std::lock_guard<std::mutex> hold(queue->lock);
            queue->lines -= 1;
            queue->bytes -= bytes;
        }
        queue->room.notify_one();
    }
};

std::shared_ptr<const void> takePlace(const std::shared_ptr<ControlQueue>& queue, std::size_t bytes) {
    std::unique_lock<std::mutex> hold(queue->lock);
    queue->room.wait(hold, [&] { return queue->lines < deck::maxQueuedLines && queue->bytes < deck::maxQueuedBytes; });
    queue->lines += 1;
    queue->bytes += bytes;
    auto place = std::make_shared<ControlPlace>();
    place->queue = queue;
    place->bytes = bytes;
    return place;
}

void runControlLine(const std::shared_ptr<Live>& live, const std::string& line, std::shared_ptr<const void> hold) {
    try {
        json e;
        try {
            e = parseScenarioText(line);
        } catch (const ScenarioError& x) {
            // A line has no line feed: its place is its column.
            throw ScenarioError("control: " + x.where.substr(x.where.find("column")), x.fault);
        }
        playOn(live, std::move(e), std::move(hold));
    } catch (const std::exception& x) {
        reportControl(x.what());
    }
}

// Reads the control file (typically a FIFO, whose opening waits for a
// writer) on a thread of its own; each line is handed to the main thread in
// arrival order, through the main queue, which also wakes a sleeping loop.
// Lines are bounded as the programs' own input is: a longer one is dropped
// as it streams in, never held; and so is the queue (ControlQueue).
void listenForControl(const std::shared_ptr<Live>& live, const std::string& path) {
    std::thread([live, path, queue = std::make_shared<ControlQueue>()] {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return reportControl("control: cannot open " + path);
        deck::PendingInput pending;
        std::vector<char> buffer(65536);
        for (;;) {
            ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            const bool wasOverlong = pending.overlong;
            for (std::string& line :
                 deck::cutLines(pending, std::string_view(buffer.data(), static_cast<std::size_t>(n))))
                if (!line.empty()) {
                    std::shared_ptr<const void> place = takePlace(queue, line.size());
                    sys::mainQueueAsync([live, line = std::move(line), place = std::move(place)]() mutable {
                        runControlLine(live, line, std::move(place));
                    });
                }
            if (pending.overlong && !wasOverlong)
                reportControl("control: a line longer than " + std::to_string(deck::maxLineBytes) + " bytes, skipped");
        }
        ::close(fd);
    }).detach();
}

void build(const Scenario& sc) {
    auto live = std::make_shared<Live>();
    live->apps = sc.apps;
    current = live;
    loaded.clear();
    setTrusted(sc.trusted);
    if (sc.screens) setScreens(*sc.screens);
    if (sc.pointer) world().pointer = *sc.pointer;
    for (auto& a : sc.apps) {
        if (!a.running) continue;
        const std::int32_t pid = launchDecl(*live, a);
        if (a.frontmost) setFrontmost(pid);
    }
    if (sc.frontmost) setFrontmost(live->pids.count(*sc.frontmost) ? live->pids[*sc.frontmost] : 0);
    placeWindows(sc.windowList);
    auto start = now();
    for (auto& e : sc.timeline) schedule(live, e, start);
    if (sc.control) listenForControl(live, *sc.control);
}

}  // namespace

std::int32_t launchDecl(Live& live, const AppDecl& decl) {
    AppSpec spec = decl.spec;
    if (decl.host) spec.pid = sys::parentProcessId();
    auto pid = launch(spec);
    // What a dump left unnamed stays so: nothing names it, and its dump
    // names nothing either.
    if (!decl.id.empty()) live.pids[decl.id] = pid;
    setDelay(pid, decl.busy);
    for (auto& w : decl.windows) {
        auto spec2 = w.spec;
        spec2.pid = pid;
        const std::uint32_t number = addWindow(spec2);
        if (w.otherSpace) setOtherSpace(number, true);
        if (!w.id.empty()) live.windows[w.id] = number;
    }
    for (auto& d : decl.docs) {
        DocWindow dw;
        if (d.tree) {
            dw = launchTree(live, pid, d);
        } else {
            dw = addDocWindow(pid, d.spec, d.number);
            if (d.spec.comments) addComments(dw, d.comments);
            if (d.minimized) minimize(dw);
            if (d.otherSpace) setOtherSpace(dw.number, true);
            loaded.push_back(dw);
        }
        if (!d.id.empty()) live.docs[d.id] = dw;
    }
    return pid;
}

const AppDecl& declOf(const Live& live, const std::string& id) {
    for (auto& a : live.apps)
        if (a.id == id) return a;
    throw std::logic_error("checked at load");
}

std::int32_t pidOf(const Live& live, const json& args) {
    auto it = live.pids.find(args.at("app").get<std::string>());
    return it == live.pids.end() ? 0 : it->second;
}

std::uint32_t numberOf(const Live& live, const std::string& id) {
    if (auto d = live.docs.find(id); d != live.docs.end()) return d->second.number;
    auto w = live.windows.find(id);
    return w == live.windows.end() ? 0 : w->second;
}

const DocWindow& docOf(const Live& live, const json& args) {
    static const DocWindow none;
    auto it = live.docs.find(args.at("window").get<std::string>());
    // A document of an application not launched yet: nothing to change.
    return it == live.docs.end() ? none : it->second;
}

std::shared_ptr<Live> liveScenario() { return current; }

std::vector<DocWindow> docWindows() { return loaded; }

void resetWorlds() { loaded.clear(); }

void playEvent(const nlohmann::json& event) {
    if (!current) throw ScenarioError("control", "no scenario is loaded");
    playOn(current, event);
}

void loadScenario(const nlohmann::json& scenario) {
    build(isDump(scenario) ? readDump(scenario) : readScenario(scenario));
}

void loadScenarioFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ScenarioError(path, "cannot be read");
    std::stringstream bytes;
    bytes << in.rdbuf();
    try {
        loadScenario(parseScenarioText(bytes.str()));
    } catch (const ScenarioError& e) {
        throw ScenarioError(e.where.empty() ? path : path + ": " + e.where, e.fault);
    } catch (const std::bad_alloc&) {
        throw ScenarioError(path, "memory ran out while it was read and built");
    }
}

void loadDefaultWorld() {
    loaded.clear();
    current.reset();
    setTrusted(true);
    auto finder = launch(AppSpec{"com.apple.finder", "Finder", 0, false});
    addWindow(WindowSpec{finder, 0, {{40, 60}, {900, 560}}, true});
    auto pid = launchPowerPoint();
    DocWindowSpec spec;
    spec.title = "Quarterly Review.pptx";
    auto doc = addDocWindow(pid, spec);
    CommentsSpec comments;
    ThreadSpec first, second;
    first.author = "Dana Whitfield";
    first.text = "Can we move the revenue chart to slide 3?";
    // Spread over several lines with runs of spaces, as people type them.
    second.author = "Priya Natarajan";
    second.text = "  The Q3 numbers\n   look   low here;\n\n  please  check   them\tagainst the forecast.  ";
    comments.threads = {first, second};
    addComments(doc, comments);
    setFrontmost(pid);
    loaded.push_back(doc);
}

void internal::loadProcessWorld() {
    resetWorld();
    resetPowerPoint();
    const char* path = std::getenv("DECKSIM_WORLD");
    try {
        if (path)
            loadScenarioFile(path);
        else
            loadDefaultWorld();
    } catch (const std::exception& e) {
        // The simulated platform failing, not the program: one line on
        // standard error, and a status of its own.
        std::fprintf(stderr, "decksim: %s\n", e.what());
        std::fflush(stderr);
        sys::exitProcess(scenarioRefused);
    }
    startDump();
}

}  // namespace sim
