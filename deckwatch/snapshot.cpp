// The accessibility snapshot of PowerPoint's windows, with the per-window
// caches of slide panes and zoom controls, sent as "ax" when changed.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include "common/ax.h"
#include "common/channel.h"
#include "common/names.h"
#include "common/text.h"
#include "deckwatch/deckwatch.h"

namespace deckwatch {

static std::int64_t windowKey(const sys::AXElement& window) {
    return static_cast<std::int64_t>(sys::axHash(window));
}

static void ensureAppElement() {
    if (axApp) return;
    axApp = sys::axCreateApplication(pid());
    sys::axSetMessagingTimeout(axApp, messagingTimeout);
    panes.clear();
    zoomButtons.clear();
}

static std::vector<sys::AXElement> windowElements() { return deck::elements(axApp, ppt::attrWindows); }

static bool hasSheet(const sys::AXElement& window) {
    for (const sys::AXElement& c : deck::children(window))
        if (deck::role(c) == ppt::roleSheet) return true;
    return false;
}

// The cached pane while it still has a frame (handed back too), else a new
// search; the cache follows the outcome.
static sys::AXElement currentPane(const sys::AXElement& window, std::int64_t key,
                                  std::optional<deck::Frame>& paneFrame) {
    sys::AXElement pane;
    auto cached = panes.find(key);
    if (cached != panes.end() && (paneFrame = deck::frame(cached->second))) {
        pane = cached->second;
    } else {
        pane = findPane(window);
        if (pane) paneFrame = deck::frame(pane);
    }
    if (pane)
        panes[key] = pane;
    else
        panes.erase(key);
    return pane;
}

// The cached zoom control while its title can be read (handed back too),
// else a new search; the cache follows the outcome.
static sys::AXElement currentZoomButton(const sys::AXElement& window, std::int64_t key, sys::AXValue& title) {
    sys::AXElement button;
    auto cached = zoomButtons.find(key);
    if (cached != zoomButtons.end() && !(title = deck::attr(cached->second, ppt::attrTitle)).isNone()) {
        button = cached->second;
    } else {
        button = findZoomButton(window);
        if (button) title = deck::attr(button, ppt::attrTitle);
    }
    if (button)
        zoomButtons[key] = button;
    else
        zoomButtons.erase(key);
    return button;
}

// The text without its last user-perceived character (a whole grapheme
// cluster, so a letter with its accents goes at once).
static std::string dropLastCharacter(const std::string& text) {
    bool ascii = true;
    for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
        std::size_t drop = text.ends_with("\r\n") ? 2 : 1;
        return text.size() <= drop ? std::string() : text.substr(0, text.size() - drop);
    }
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || u.isEmpty()) return {};
    it->setText(u);
    std::int32_t lastStart = it->preceding(u.length());
    if (lastStart == icu::BreakIterator::DONE) lastStart = 0;
    std::string out;
    u.tempSubString(0, lastStart).toUTF8String(out);
    return out;
}

// A cached control's title is taken as it now reads: its last character is
// dropped whatever it is, so "1000" reads as 100 and "Fit" as nothing.
static std::optional<std::int64_t> zoomValue(const sys::AXValue& title) {
    const std::string* text = title.text();
    if (!text) return std::nullopt;
    std::string rest = dropLastCharacter(*text);
    if (rest.empty()) return std::nullopt;
    return deck::parseDecimalInt64(rest);
}

static sys::AXElement scrollBar(const sys::AXElement& pane, const char* attribute) {
    sys::AXValue v = deck::attr(pane, attribute);
    const sys::AXElement* e = v.element();
    return e ? *e : sys::AXElement{};
}

static void addCanvas(Json::object_t& record, const sys::AXElement& pane, const deck::Frame& paneFrame) {
    sys::AXElement layout;
    for (const sys::AXElement& c : deck::children(pane)) {
        if (deck::role(c) != ppt::roleLayoutArea) continue;
        layout = c;
        break;
    }
    if (!layout) return;
    std::optional<deck::Frame> canvas = deck::frame(layout);
    if (!canvas) return;
    record.emplace("pane", deck::frameJson(paneFrame));
    record.emplace("canvas", deck::frameJson(*canvas));
    if (sys::AXElement h = scrollBar(pane, ppt::attrHorizontalScrollBar))
        if (auto f = deck::frame(h)) record.emplace("h", deck::frameJson(*f));
    if (sys::AXElement v = scrollBar(pane, ppt::attrVerticalScrollBar))
        if (auto f = deck::frame(v)) record.emplace("v", deck::frameJson(*f));
}

// One window's record, or nothing for a window without a text title or a
// frame (whose cache entries are then left alone).
static std::optional<Json> windowRecord(const sys::AXElement& window) {
    sys::AXValue title = deck::attr(window, ppt::attrTitle);
    if (!title.text()) return std::nullopt;
    std::optional<deck::Frame> bounds = deck::frame(window);
    if (!bounds) return std::nullopt;
    std::int64_t key = windowKey(window);

    sys::AXValue main = deck::attr(window, ppt::attrMain);
    Json::object_t record;
    record.emplace("title", *title.text());
    record.emplace("window", deck::frameJson(*bounds));
    record.emplace("main", main.boolean() ? *main.boolean() : false);
    if (hasSheet(window)) record.emplace("sheet", true);

    std::optional<deck::Frame> paneFrame;
    sys::AXElement pane = currentPane(window, key, paneFrame);
    sys::AXValue zoomTitle;
    if (currentZoomButton(window, key, zoomTitle))
        if (auto zoom = zoomValue(zoomTitle)) record.emplace("zoom", *zoom);
    if (pane && paneFrame) addCanvas(record, pane, *paneFrame);
    return Json(std::move(record));
}

Json axSnapshot() {
    Json::object_t snapshot;
    snapshot.emplace("trusted", trusted);
    if (!trusted) return snapshot;
    Json windows = Json::array();
    if (pptApp && pid() != 0) {
        ensureAppElement();
        for (const sys::AXElement& w : windowElements())
            if (auto record = windowRecord(w)) windows.push_back(std::move(*record));
    }
    snapshot.emplace("windows", std::move(windows));
    return snapshot;
}

void sampleAx() {
    Json snapshot = axSnapshot();
    std::optional<std::string> text = deck::canonicalText(snapshot);
    if (!text || *text == lastAx) return;
    lastAx = std::move(*text);
    snapshot["t"] = "ax";
    snapshot["at"] = nowMs();
    deck::emit(snapshot);
}

}  // namespace deckwatch
