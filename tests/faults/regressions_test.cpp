// Faults that the fault schedule found in the programs, each pinned by the
// smallest world that shows it.
#include <gtest/gtest.h>

#include "common/ax.h"
#include "common/names.h"
#include "deckwatch/deckwatch.h"
#include "platform/sim/sim.h"
#include "tests/deckwatch/fixture.h"

namespace {

using namespace watchtest;

// The ribbon (a tab group) holds a "150%" button that is not the zoom. Once
// one read of the ribbon's role failed while the zoom search ran, the search
// went into the ribbon, found that button, and the cache kept it for as long
// as its title could be read: the agent reported 150 for good.
TEST(ZoomSearch, AnElementWhoseRoleCannotBeReadIsNotEntered) {
    const std::vector<int> codes = {sys::axCannotComplete, sys::axInvalidUIElement, sys::axNoValue};
    for (int code : codes) {
        freshAgent();
        PowerPoint p = launchPowerPoint(1);
        const sim::DocWindow& doc = p.windows[0];
        deckwatch::findPowerPoint();
        deckwatch::sampleAx();

        // One sample in which the cached control's title and the ribbon's
        // role cannot be read.
        sim::fail(doc.zoomButton, ppt::attrTitle, code);
        sim::fail(doc.ribbon, ppt::attrRole, code);
        deckwatch::seenElements.clear();
        EXPECT_FALSE(deckwatch::findZoomButton(deck::children(sim::element(doc.window)))) << code;
        deckwatch::noteNotification({}, true);  // as a change of focus would: the next sample reads again
        deckwatch::sampleAx();
        sim::fail(doc.zoomButton, ppt::attrTitle, 0);
        sim::fail(doc.ribbon, ppt::attrRole, 0);

        // What the window shows is what the host hears once the reads work.
        deckwatch::sampleAx();
        std::vector<Json> ax = sent("ax");
        ASSERT_FALSE(ax.empty());
        EXPECT_EQ(ax.back()["windows"][0]["zoom"], 100) << code;
    }
}

}  // namespace
