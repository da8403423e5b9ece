// decksim-inspect [scenario.json] [--at SECONDS] [--values] [--dump]
//
// Prints a simulated world as the programs see it: every running
// application's accessibility tree through the programs' own readers (one
// element per line, indented by depth, with its role, title or description,
// and frame), then the running applications and the window server's list.
// Without a file it shows the world a program would get: DECKSIM_WORLD's
// scenario, or the built-in default world. With --at, the scenario's
// timeline runs that many seconds first. --values shows every text an
// element holds (title, description, value: texts, drafts, zoom titles);
// --dump prints the world's state as DECKSIM_DUMP writes it, instead.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/ax.h"
#include "common/json.h"
#include "platform/process.h"
#include "platform/sim/macos/internal.h"
#include "platform/sim/sim.h"
#include "platform/windowserver.h"
#include "platform/workspace.h"

namespace {

// Deep enough for any PowerPoint window; a cycle in a scenario's tree stops here.
constexpr int maxDepth = 40;

// Escapes newline, tab and double quote so that one element stays on one output line; all other
// bytes, UTF-8 sequences included, pass through unchanged.
std::string inQuotes(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '"')
            out += "\\\"";
        else
            out += c;
    }
    return out + "\"";
}

// %g keeps six significant digits and drops trailing zeros: 100.0 prints as 100, 0.5 as 0.5,
// 1234567 as 1.23457e+06. Its longest results fit well within the 32 bytes.
std::string number(double d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", d);
    return buf;
}

// An attribute with no text value comes back as an empty string, so callers can't tell a missing
// title from an empty one and leave out both.
std::string textOf(const sys::AXElement& e, const char* name) {
    auto v = deck::attr(e, name);
    return v.text() ? *v.text() : std::string();
}

// Set by main while it parses the arguments, before printElement reads it.
bool showValues = false;

// An empty result means there is nothing to show, such as for a list or an element. An empty text
// still yields a pair of quotes, so printElement prints value="" for an empty text field but no
// value at all for a missing one.
std::string valueText(const sys::AXValue& v) {
    if (auto t = v.text()) return inQuotes(*t);
    if (auto n = v.number()) return number(*n);
    if (auto b = v.boolean()) return *b ? "true" : "false";
    return {};
}

// Prints the element before its children, two spaces of indent per level, so an element at depth 3
// starts after six spaces. Without --values a single text is shown: the title, or the description
// when the title is empty.
void printElement(const sys::AXElement& e, int depth) {
    std::string line(static_cast<std::size_t>(depth) * 2, ' ');
    line += deck::role(e);
    auto title = textOf(e, "AXTitle");
    auto description = textOf(e, "AXDescription");
    if (showValues) {
        if (auto subrole = textOf(e, "AXSubrole"); !subrole.empty()) line += " (" + subrole + ")";
        if (!title.empty()) line += " title=" + inQuotes(title);
        if (!description.empty()) line += " description=" + inQuotes(description);
        if (auto value = valueText(deck::attr(e, "AXValue")); !value.empty()) line += " value=" + value;
    } else if (!title.empty()) {
        line += " " + inQuotes(title);
    } else if (!description.empty()) {
        line += " " + inQuotes(description);
    }
    // An element without a frame gets no braces, which keeps it distinct from one whose frame is
    // all zeros.
    if (auto f = deck::frame(e))
        line += " {x=" + number(f->x) + " y=" + number(f->y) + " w=" + number(f->w) + " h=" + number(f->h) + "}";
    std::printf("%s\n", line.c_str());
    // Tested after printing, so an element at depth 40 still gets its line and only its children
    // are left out.
    if (depth >= maxDepth) return;
    for (auto& c : deck::children(e)) printElement(c, depth + 1);
}

// Tells the cases apart in the output: "-" for a missing key, "?" for a value that is neither
// number nor boolean. Booleans are accepted because the onscreen entry is printed through here as
// well.
std::string numberAt(const sys::Dictionary& d, const char* key) {
    auto it = d.find(key);
    if (it == d.end()) return "-";
    if (auto n = it->second.number()) return number(*n);
    if (auto b = it->second.boolean()) return *b ? "true" : "false";
    return "?";
}

void printWindowServer() {
    std::printf("window server (all windows, front to back):\n");
    // Zero for both arguments asks for the whole list, not just what is on screen; the onscreen
    // column tells the two apart.
    auto list = sys::windowListCopyWindowInfo(0, 0);
    if (!list || !list->array()) {
        std::printf("  (no list)\n");
        return;
    }
    for (auto& item : *list->array()) {
        auto d = item.dictionary();
        if (!d) continue;
        // Stays "-" unless the entry holds a dictionary of bounds. Within such a dictionary a
        // missing side shows as "-" by itself, as in w=-.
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
    // In a world without access, reads through an element fail with axAPIDisabled, so this line
    // helps explain bare trees printed above it.
    std::printf("accessibility %s\n", sys::axIsProcessTrusted() ? "trusted" : "not trusted");
    std::printf("running applications:\n");
    for (auto pid : sim::runningPids()) {
        // The frontmost application was fetched once before the loop and may be null; it is tested
        // before its pid is compared, and then no line is marked frontmost.
        auto app = sim::runningApp(pid);
        auto bundle = sys::bundleIdentifier(app);
        std::printf("  pid %d %s%s%s\n", pid, bundle ? bundle->c_str() : "(no bundle id)",
                    sys::isHidden(app) ? " hidden" : "",
                    front && sys::processIdentifier(front) == pid ? " frontmost" : "");
    }
}

// Shared by --help, which prints it to standard output, and badUsage, which prints it to standard
// error. Keep it in step with the options parsed in main.
const char* const usage =
    "usage: decksim-inspect [scenario.json] [--at SECONDS] [--values] [--dump]\n"
    "\n"
    "Prints a simulated world as the programs see it: every running application's\n"
    "accessibility tree (one element per line, indented by depth: role, title or\n"
    "description, frame), then the running applications and the window server's\n"
    "windows, front to back. Without a file, the world a program would get\n"
    "(DECKSIM_WORLD's scenario, or the built-in default world).\n"
    "\n"
    "  --at SECONDS  let the scenario's timeline run this long first\n"
    "  --values      show each element's subrole, title, description and value\n"
    "                (texts, reply-box drafts, zoom titles)\n"
    "  --dump        print the world's state as DECKSIM_DUMP writes it at exit\n"
    "  --help        this text\n"
    "\n"
    "A scenario that cannot be used is named on standard error (status 2).\n";

// Never returns, and main relies on that: after a failed check it goes straight on to use the
// argument.
[[noreturn]] void badUsage(const std::string& why) {
    std::fprintf(stderr, "decksim-inspect: %s\n%s", why.c_str(), usage);
    std::exit(2);
}

}  // namespace

// Parses all arguments before touching the world, then resets it, loads it, runs its timeline and
// prints. That order matters: the timeline comes from the loaded scenario, and both kinds of
// output must show the world after --at has elapsed.
int main(int argc, char** argv) {
    std::string file;
    double at = 0;
    bool dump = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(usage, stdout);
            return 0;
        } else if (a == "--at") {
            if (i + 1 >= argc) badUsage("--at needs a number of seconds");
            char* end = nullptr;
            // Takes the next argument whatever it looks like, so "--at -3" is reported as a bad
            // number of seconds and not as an unknown option.
            at = std::strtod(argv[++i], &end);
            // An empty argument leaves end on its terminator and would pass as 0, hence the
            // separate first test. "5s" stops at the s, and strtod accepts "inf" and "nan", which
            // isfinite turns away.
            if (*argv[i] == '\0' || *end != '\0' || !std::isfinite(at) || at < 0)
                badUsage(std::string("--at needs a number of seconds, not ") + argv[i]);
        } else if (a == "--values") {
            showValues = true;
        } else if (a == "--dump") {
            // A lone "-" is not treated as an option by the next test; it falls through and is
            // taken as a file name.
            dump = true;
        } else if (a.size() > 1 && a[0] == '-') {
            badUsage("unknown option " + a);
        } else if (!file.empty()) {
            badUsage("one scenario file at most");
        } else {
            file = a;
        }
    }
    sim::reset();
    if (file.empty()) {
        try {
            sim::internal::loadProcessWorld();
        } catch (const sim::Exit& e) {
            return e.status;  // the scenario was refused; the platform said why
        }
    } else {
        try {
            sim::loadScenarioFile(file);
        } catch (const std::exception& e) {
            // Catches any standard exception; for a ScenarioError, what() reads "where: fault", so
            // the message names the place in the scenario.
            std::fprintf(stderr, "decksim: %s\n", e.what());
            return sim::internal::scenarioRefused;
        }
    }
    if (at > 0) sim::advance(at);
    if (dump) {
        std::printf("%s\n", sim::dumpWorld().dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
        return 0;
    }
    for (auto pid : sim::runningPids()) {
        // Goes through the same call a program would use to reach an application, not through the
        // simulator's own nodes, so failures and delays set in the scenario apply here too.
        auto app = sys::axCreateApplication(pid);
        printElement(app, 0);
    }
    printApplications();
    printWindowServer();
    return 0;
}
