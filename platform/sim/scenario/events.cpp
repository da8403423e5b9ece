// The kinds of scenario events, one table entry each: name, keys, what it
// names, the checks of its values and what it does. Adding an event means
// adding an entry here (and a line in README.md).
#include "platform/sim/macos/world.h"
#include "platform/sim/scenario/scenario.h"

namespace sim {

namespace {

using nlohmann::json;

// ---------------------------------------------------------------- checks

void numbers(const At& e, std::initializer_list<const char*> keys) {
    // The values are dropped: these calls are made for their refusals, and the actions read the
    // numbers again from the event's args.
    for (const char* k : keys) requiredNumber(e, k);
}

void pointIfGiven(const At& e) {
    if (has(e, "x") != has(e, "y")) refuse(e, "\"x\" and \"y\" go together");
    if (has(e, "x")) numbers(e, {"x", "y"});
}

// Either 0 or 1, and 0 when the key is missing; the actions fall back to the same 0 when they read
// args.
int buttonOf(const At& e) { return static_cast<int>(wholeOr(e, "button", 0, 0, 1)); }

void buttonAndPoint(const At& e) {
    buttonOf(e);
    pointIfGiven(e);
}

void value(const At& e) { requiredFlag(e, "value"); }

// Goes from the outside in, the list's shape before each point's and that before its numbers, so
// that no entry is asked for that isn't there.
void checkDrag(const At& e) {
    buttonOf(e);
    At path = member(e, "path");
    const char* shape = "must be a list of at least two [x, y] points";
    if (!path.value.is_array() || path.value.size() < 2) refuse(path, shape);
    for (std::size_t i = 0; i < path.value.size(); ++i) {
        At p = item(path, i);
        if (!p.value.is_array() || p.value.size() != 2) refuse(p, "must be an [x, y] point");
        number(item(p, 0)), number(item(p, 1));
    }
    // dragStep times each step as a multiple of this value: with 0 all steps would fall on the
    // same instant, and with less than 0 before the start.
    if (has(e, "step") && !(number(member(e, "step")) > 0)) refuse(member(e, "step"), "must be more than 0");
}

// Limits the number itself, without regard to how many threads the window holds. The checks and
// the actions both read the index through here, so they agree on its range.
std::size_t threadIndex(const At& e) { return static_cast<std::size_t>(whole(member(e, "thread"), 0, 100000)); }

// An added thread's keys are those of a thread in "comments".
json threadPart(const json& event) {
    // Works on a copy, as the event keeps its own keys. The three erased ones belong to the event
    // and not to a thread; erasing an absent key does nothing.
    json t = event;
    for (const char* k : {"at", "do", "window"}) t.erase(k);
    return t;
}

// ---------------------------------------------------------------- actions

sys::Point pointOf(const json& a) { return {a["x"].get<double>(), a["y"].get<double>()}; }

void movePointerIfGiven(const json& a) {
    if (a.contains("x")) movePointer(pointOf(a));
}

// args is const here, and nlohmann's const operator[] must not be given a missing key, so this is
// for kinds that require a window. A drag, whose window is optional, reads it with value instead.
std::string windowId(const EventDecl& e) { return e.args["window"].get<std::string>(); }
std::uint32_t windowNumber(const Live& live, const EventDecl& e) { return numberOf(live, windowId(e)); }
const DocWindow& doc(const Live& live, const EventDecl& e) { return docOf(live, e.args); }
std::int32_t pid(const Live& live, const EventDecl& e) { return pidOf(live, e.args); }

// A drag as it plays: its path, and what its steps need. One step waits on
// the clock at a time, each putting the next in its place, so that a long
// path holds its points and no more.
struct Drag {
    std::shared_ptr<Live> live;
    std::vector<sys::Point> path;
    int button = 0;
    double step = 0.016;
    std::string window;
    sys::Time start = 0;
    std::shared_ptr<const void> hold;  // a control line's place, until the release
};

// The drag's step `i` (the press at 0, the release at the path's end).
void dragStep(const std::shared_ptr<Drag>& d, std::size_t i) {
    // A path of 3 points at the default 0.016 takes four steps: the press at start, drags to the
    // second and third points 0.016 and 0.032 later, and the release at 0.048, when i equals the
    // path's size.
    if (i == 0) {
        movePointer(d->path[0]);
        press(d->button);
    } else if (i < d->path.size()) {
        // The window moves by the pointer's change, so the grabbed spot stays under the pointer:
        // from (100, 10) to (130, 15) shifts its origin by 30 and 5. It is looked up anew at each
        // step, and without a server window the pointer drags on alone.
        const sys::Point from = d->path[i - 1], to = d->path[i];
        // A window dragged by its title bar follows the pointer.
        if (!d->window.empty())
            if (auto win = serverWindow(numberOf(*d->live, d->window)))
                moveWindow(win->number, {win->bounds.origin.x + to.x - from.x, win->bounds.origin.y + to.y - from.y});
        drag(to, d->button);
    } else {
        // The last step puts nothing more on the clock, so the Drag, and the hold with it, can be
        // freed.
        release(d->button);
        return;
    }
    // Counted from start rather than from the current time, so that late steps do not add up. The
    // lambda's copy of d keeps the drag alive until then.
    at(d->start + d->step * static_cast<double>(i + 1), [d, i] { dragStep(d, i + 1); });
}

// Copies what the steps need into the Drag, since they run later and must not refer to e. Even the
// press waits on the clock, for start.
void playDrag(const std::shared_ptr<Live>& live, const EventDecl& e, sys::Time start) {
    const json& a = e.args;
    auto d = std::make_shared<Drag>();
    d->live = live;
    d->button = a.value("button", 0);
    // This fallback, not the one in Drag, is what a drag without "step" plays with.
    d->step = a.value("step", 0.016);
    d->window = a.value("window", "");
    d->start = start;
    d->hold = e.hold;
    d->path.reserve(a["path"].size());
    for (const json& p : a["path"]) d->path.push_back({p[0].get<double>(), p[1].get<double>()});
    at(start, [d] { dragStep(d, 0); });
}

void relaunchDecl(Live& live, const EventDecl& e) {
    const AppDecl& decl = declOf(live, e.args["app"].get<std::string>());
    // Quits first, while the app's id still leads to the old process; the launch comes after.
    quit(pid(live, e));
    // PowerPoint reopens its documents in the new process.
    AppDecl copy = decl;
    // Changed on a copy, so the declaration stays as written for later events. The new process
    // takes over neither the declared pid nor the host mark.
    copy.spec.pid = 0;
    copy.host = false;
    launchDecl(live, copy);
}

// The last slot of an entry is for a kind that plays over time, and drag alone fills it, in place
// of an action. The actions read args without testing them again, so a key read with operator[]
// has to be covered by the entry's check or by its target.
const std::vector<EventKind> kinds = {
    // Windows of the window server (and their accessibility windows).
    {"move",
     {"window", "x", "y"},
     Target::window,
     [](const At& e) {
         numbers(e, {"x", "y"});
     },
     [](Live& l, const EventDecl& e) { moveWindow(windowNumber(l, e), pointOf(e.args)); },
     {}},
    {"resize",
     {"window", "width", "height"},
     Target::window,
     [](const At& e) {
         numbers(e, {"width", "height"});
     },
     [](Live& l, const EventDecl& e) {
         resizeWindow(windowNumber(l, e), {e.args["width"].get<double>(), e.args["height"].get<double>()});
     },
     {}},
    {"close",
     {"window", "announced"},
     Target::window,
     [](const At& e) { flagOr(e, "announced", true); },
     [](Live& l, const EventDecl& e) {
         // The id may stand for a document or for a plain window. Documents take closeDocWindow,
         // which is told whether the closing is announced, true by default; for other windows
         // "announced" has no effect.
         if (l.docs.count(windowId(e)))
             closeDocWindow(doc(l, e), e.args.value("announced", true));
         else
             closeWindow(windowNumber(l, e));
     },
     {}},
    {"onscreen",
     {"window", "value"},
     Target::window,
     value,
     [](Live& l, const EventDecl& e) { setOnscreen(windowNumber(l, e), e.args["value"].get<bool>()); },
     {}},
    {"front", {"window"}, Target::window, {}, [](Live& l, const EventDecl& e) { orderFront(windowNumber(l, e)); }, {}},

    // Input.
    {"pointer",
     {"x", "y"},
     Target::none,
     [](const At& e) {
         numbers(e, {"x", "y"});
     },
     [](Live&, const EventDecl& e) { movePointer(pointOf(e.args)); },
     {}},
    {"click",
     {"x", "y", "button"},
     Target::none,
     buttonAndPoint,
     [](Live&, const EventDecl& e) {
         // The order matters: the pointer goes to the point first, so that both the click and
         // pointerTopLeft below use the new place. clickPowerPoint is called for button 0 only.
         movePointerIfGiven(e.args);
         int button = e.args.value("button", 0);
         click(button);
         if (button == 0) clickPowerPoint(pointerTopLeft());
     },
     {}},
    {"press",
     {"x", "y", "button"},
     Target::none,
     buttonAndPoint,
     [](Live&, const EventDecl& e) { movePointerIfGiven(e.args), press(e.args.value("button", 0)); },
     {}},
    {"release",
     {"x", "y", "button"},
     Target::none,
     buttonAndPoint,
     [](Live&, const EventDecl& e) { movePointerIfGiven(e.args), release(e.args.value("button", 0)); },
     {}},
    {"drag", {"path", "button", "step", "window"}, Target::optionalWindow, checkDrag, {}, playDrag},
    {"key", {}, Target::none, {}, [](Live&, const EventDecl&) { key(); }, {}},
    {"scroll",
     {"x", "y"},
     Target::none,
     pointIfGiven,
     [](Live&, const EventDecl& e) { movePointerIfGiven(e.args), scroll(); },
     {}},
    {"magnify",
     {"x", "y"},
     Target::none,
     pointIfGiven,
     [](Live&, const EventDecl& e) { movePointerIfGiven(e.args), magnify(); },
     {}},

    // Applications and the system.
    {"launch",
     {"app"},
     Target::app,
     {},
     [](Live& l, const EventDecl& e) { launchDecl(l, declOf(l, e.args["app"].get<std::string>())); },
     {}},
    {"quit", {"app"}, Target::app, {}, [](Live& l, const EventDecl& e) { quit(pid(l, e)); }, {}},
    {"relaunch", {"app"}, Target::app, {}, relaunchDecl, {}},
    {"frontmost",
     {"app"},
     Target::appOrNull,
     {},
     [](Live& l, const EventDecl& e) { setFrontmost(e.args["app"].is_null() ? 0 : pid(l, e)); },
     {}},
    {"hide", {"app"}, Target::app, {}, [](Live& l, const EventDecl& e) { setHidden(pid(l, e), true); }, {}},
    {"unhide", {"app"}, Target::app, {}, [](Live& l, const EventDecl& e) { setHidden(pid(l, e), false); }, {}},
    {"space", {}, Target::none, {}, [](Live&, const EventDecl&) { changeSpace(); }, {}},
    {"trust",
     {"value"},
     Target::none,
     value,
     [](Live&, const EventDecl& e) { setTrusted(e.args["value"].get<bool>()); },
     {}},
    {"access",
     {"value"},
     Target::none,
     value,
     [](Live&, const EventDecl& e) { setAccess(e.args["value"].get<bool>()); },
     {}},
    {"quitRequest", {}, Target::none, {}, [](Live&, const EventDecl&) { quitRequest(); }, {}},
    {"logout", {}, Target::none, {}, [](Live&, const EventDecl&) { logout(); }, {}},
    {"date",
     {"by"},
     Target::none,
     [](const At& e) { numbers(e, {"by"}); },
     [](Live&, const EventDecl& e) { shiftDate(e.args["by"].get<double>()); },
     {}},
    {"post",
     {"app", "notification"},
     Target::app,
     [](const At& e) { requiredText(e, "notification"); },
     [](Live& l, const EventDecl& e) { post(pid(l, e), e.args["notification"].get<std::string>()); },
     {}},
    {"busy",
     {"app", "seconds"},
     Target::app,
     [](const At& e) { seconds(member(e, "seconds")); },
     [](Live& l, const EventDecl& e) { setDelay(pid(l, e), e.args["seconds"].get<double>()); },
     {}},

    // PowerPoint's document windows, built or given as a tree.
    {"title",
     {"window", "title"},
     Target::document,
     [](const At& e) { requiredText(e, "title"); },
     [](Live& l, const EventDecl& e) { setTitle(doc(l, e), e.args["title"].get<std::string>()); },
     {}},
    {"main", {"window"}, Target::document, {}, [](Live& l, const EventDecl& e) { makeMain(doc(l, e)); }, {}},
    {"minimize", {"window"}, Target::document, {}, [](Live& l, const EventDecl& e) { minimize(doc(l, e)); }, {}},
    {"restore", {"window"}, Target::document, {}, [](Live& l, const EventDecl& e) { restore(doc(l, e)); }, {}},

    // Built document windows only: PowerPoint's own layout and panes.
    {"zoom",
     {"window", "percent"},
     Target::builtDocument,
     [](const At& e) { whole(member(e, "percent"), 1, 10000); },
     [](Live& l, const EventDecl& e) { setZoom(doc(l, e), e.args["percent"].get<int>()); },
     {}},
    {"scrollSlide",
     {"window", "dx", "dy"},
     Target::builtDocument,
     [](const At& e) {
         // One of the two is enough, and the other counts as 0: {"dy": 40} scrolls by 0 and 40.
         // The numberOr calls below are there for their checks alone.
         if (!has(e, "dx") && !has(e, "dy")) refuse(e, "needs \"dx\" or \"dy\"");
         numberOr(e, "dx", 0), numberOr(e, "dy", 0);
     },
     [](Live& l, const EventDecl& e) { scrollSlide(doc(l, e), e.args.value("dx", 0.0), e.args.value("dy", 0.0)); },
     {}},
    {"openSheet", {"window"}, Target::builtDocument, {}, [](Live& l, const EventDecl& e) { openSheet(doc(l, e)); }, {}},
    {"closeSheet",
     {"window"},
     Target::builtDocument,
     {},
     [](Live& l, const EventDecl& e) { closeSheet(doc(l, e)); },
     {}},
    {"keys",
     {"window", "value"},
     Target::builtDocument,
     value,
     [](Live& l, const EventDecl& e) { setKeyWindow(doc(l, e), e.args["value"].get<bool>()); },
     {}},
    {"addThread",
     {"window", "author", "text", "header", "replyBox", "postButton", "draft", "draftSelected", "replies", "nested"},
     Target::builtDocument,
     [](const At& e) {
         // Builds the whole thread and drops it, so that whatever threadFrom refuses, nested
         // threads included, comes up when the event is checked and not first when it plays.
         threadFrom({threadPart(e.value), e.path});
     },
     [](Live& l, const EventDecl& e) {
         addThread(doc(l, e), threadFrom({threadPart(e.args), e.where}));
     },
     {}},
    {"addReply",
     {"window", "thread", "text"},
     Target::builtDocument,
     [](const At& e) { threadIndex(e), requiredText(e, "text"); },
     [](Live& l, const EventDecl& e) {
         addThreadReply(doc(l, e), threadIndex(e.arg()), e.args["text"].get<std::string>());
     },
     {}},
    {"draft",
     {"window", "thread", "text"},
     Target::builtDocument,
     [](const At& e) { threadIndex(e), requiredText(e, "text"); },
     [](Live& l, const EventDecl& e) { setDraft(doc(l, e), threadIndex(e.arg()), e.args["text"].get<std::string>()); },
     {}},
    {"openComments",
     {"window"},
     Target::builtDocument,
     {},
     [](Live& l, const EventDecl& e) { openComments(doc(l, e)); },
     {}},
    {"closeComments",
     {"window"},
     Target::builtDocument,
     {},
     [](Live& l, const EventDecl& e) { closeComments(doc(l, e)); },
     {}},
    {"rebuildRibbon",
     {"window"},
     Target::builtDocument,
     {},
     [](Live& l, const EventDecl& e) { rebuildRibbon(doc(l, e)); },
     {}},
};

}  // namespace

const std::vector<EventKind>& eventKinds() { return kinds; }

// Searches by exact name and gives null for an unknown one. The table is const and lives until the
// program ends, so callers may keep the pointer.
const EventKind* eventKind(const std::string& name) {
    for (const EventKind& k : kinds)
        if (name == k.name) return &k;
    return nullptr;
}

}  // namespace sim
