// decksim-inspect [scenario.json] [--at SECONDS]
//
// Prints a simulated world as the programs see it: every running
// application's accessibility tree through the programs' own readers (one
// element per line, indented by depth, with its role, title or description,
// and frame), then the running applications and the window server's list.
// Without a file it shows the world a program would get: DECKSIM_WORLD's
// scenario, or the built-in default world. With --at, the scenario's
// timeline runs that many seconds first.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/ax.h"
#include "platform/process.h"
#include "platform/sim/internal.h"
#include "platform/sim/sim.h"
#include "platform/windowserver.h"
#include "platform/workspace.h"

namespace {

// Deep enough for any PowerPoint window; a cycle in a scenario's tree stops here.
constexpr int maxDepth = 40;

std::string inQuotes(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c == '"') out += "\\\"";
        else out += c;
    }
    return out + "\"";
}

std::string number(double d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", d);
    return buf;
}

std::string textOf(const sys::AXElement& e, const char* name) {
    auto v = deck::attr(e, name);
    return v.text() ? *v.text() : std::string();
}

void printElement(const sys::AXElement& e, int depth) {
    std::string line(static_cast<std::size_t>(depth) * 2, ' ');
    line += deck::role(e);
    auto title = textOf(e, "AXTitle");
    auto description = textOf(e, "AXDescription");
    if (!title.empty()) line += " " + inQuotes(title);
    else if (!description.empty()) line += " " + inQuotes(description);
    if (auto f = deck::frame(e))
        line += " {x=" + number(f->x) + " y=" + number(f->y) + " w=" + number(f->w) + " h=" + number(f->h) + "}";
    std::printf("%s\n", line.c_str());
    if (depth >= maxDepth) return;
    for (auto& c : deck::children(e)) printElement(c, depth + 1);
}

std::string numberAt(const sys::Dictionary& d, const char* key) {
    auto it = d.find(key);
    if (it == d.end()) return "-";
    if (auto n = it->second.number()) return number(*n);
    if (auto b = it->second.boolean()) return *b ? "true" : "false";
    return "?";
}

void printWindowServer() {
    std::printf("window server (all windows, front to back):\n");
    auto list = sys::windowListCopyWindowInfo(0, 0);
    if (!list || !list->array()) {
        std::printf("  (no list)\n");
        return;
    }
    for (auto& item : *list->array()) {
        auto d = item.dictionary();
        if (!d) continue;
        std::string bounds = "-";
        if (auto b = d->find(sys::kWindowBounds); b != d->end() && b->second.dictionary()) {
            auto& r = *b->second.dictionary();
            bounds = "{x=" + numberAt(r, "X") + " y=" + numberAt(r, "Y") + " w=" + numberAt(r, "Width") +
                     " h=" + numberAt(r, "Height") + "}";
        }
        std::printf("  window %s pid %s layer %s onscreen %s %s\n", numberAt(*d, sys::kWindowNumber).c_str(),
                    numberAt(*d, sys::kWindowOwnerPID).c_str(), numberAt(*d, sys::kWindowLayer).c_str(),
                    numberAt(*d, sys::kWindowIsOnscreen).c_str(), bounds.c_str());
    }
}

void printApplications() {
    auto front = sys::frontmostApplication();
    std::printf("accessibility %s\n", sys::axIsProcessTrusted() ? "trusted" : "not trusted");
    std::printf("running applications:\n");
    for (auto pid : sim::runningPids()) {
        auto app = sim::runningApp(pid);
        auto bundle = sys::bundleIdentifier(app);
        std::printf("  pid %d %s%s%s\n", pid, bundle ? bundle->c_str() : "(no bundle id)",
                    sys::isHidden(app) ? " hidden" : "",
                    front && sys::processIdentifier(front) == pid ? " frontmost" : "");
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string file;
    double at = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--at" && i + 1 < argc) at = std::atof(argv[++i]);
        else file = a;
    }
    sim::reset();
    if (file.empty()) {
        try {
            sim::internal::loadProcessWorld();
        } catch (const sim::Exit&) {
            return 0;  // the scenario was refused; the platform said why
        }
    } else {
        try {
            sim::loadScenarioFile(file);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "decksim: %s\n", e.what());
            return 0;
        }
    }
    if (at > 0) sim::advance(at);
    for (auto pid : sim::runningPids()) {
        auto app = sys::axCreateApplication(pid);
        printElement(app, 0);
    }
    printApplications();
    printWindowServer();
    return 0;
}
