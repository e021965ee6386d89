#include <gtest/gtest.h>

#include "reports_fixture.h"

namespace lark::testing {
namespace {

using reports::kSubmittedMessage;
using rt::TouchPhase;

constexpr double kScreenH = 480;

std::vector<timers::LocationRecord> someLocations(int n) {
    std::vector<timers::LocationRecord> out;
    for (int i = 0; i < n; ++i) out.push_back({100 + i, 1, "Place " + std::to_string(i)});
    return out;
}

class ReportWindowTest : public ReportsTest {
  protected:
    double panelTop() const {
        const auto& p = device->report->window()->wheel()->panel();
        return kScreenH - p->height();
    }
    // The middle of location row i, or of the "Cancel" row for i = the number of locations.
    double rowY(int i) const { return panelTop() + 80 + 40 * i + 20; }

    void open(int planet) {
        device->report->showReportWindow(device->lib->db().getLocationsByPlanet(planet));
        host->advance(500);  // the panel has slid in
    }
    void drag(double x0, double y0, double x1, double y1) {
        host->touch(TouchPhase::Began, x0, y0);
        host->advance(30);
        host->touch(TouchPhase::Moved, x1, y1);
        host->advance(30);
        host->touch(TouchPhase::Ended, x1, y1);
        host->advance(30);
    }
    void tap(double x, double y) { drag(x, y, x, y); }
    std::size_t reportsStored() { return storedReports().size(); }
};

TEST_F(ReportWindowTest, PanelHeightFollowsTheLocationsUpTo360ThenScrolls) {
    struct Case {
        int locations;
        double height;
        bool locked;
    };
    Device& d = startDevice();
    for (const Case& c : std::vector<Case>{{4, 280, true}, {8, 360, false}}) {
        SCOPED_TRACE(c.locations);
        d.report->showReportWindow(someLocations(c.locations));
        host->advance(500);
        const ui::ReportWheel* wheel = d.report->window()->wheel();
        EXPECT_DOUBLE_EQ(wheel->panel()->height(), c.height);
        EXPECT_DOUBLE_EQ(wheel->list()->height(), c.height);
        EXPECT_EQ(wheel->list()->isLocked(), c.locked);
        EXPECT_EQ(wheel->list()->rowCount(), c.locations + 2);
        // Slid in: the panel lies along the bottom edge.
        EXPECT_NEAR(wheel->panel()->y(), kScreenH - c.height / 2, 0.01);
        EXPECT_NE(findText(*d.report->window()->group(), "Cancel"), nullptr);
        tap(160, rowY(c.locations > 6 ? 5 : c.locations));  // "Cancel" on 4, a row when cut
        host->advance(900);
    }
    // Cancel closed the first window; a row picked in the scrolling one closed it too.
    EXPECT_EQ(d.report->window(), nullptr);
}

// On the scrolling list a sideways move does not scroll, yet it is no tap either.
TEST_F(ReportWindowTest, AFingerThatMovesFivePointsSendsNothing) {
    struct Case {
        double dx, dy;
        bool scrolling;
        bool sent;
    };
    for (const Case& c : std::vector<Case>{{5, 0, false, false},
                                           {0, 5, false, false},
                                           {5, 0, true, false},
                                           {-4, 4, true, true},
                                           {4, -4, false, true}}) {
        SCOPED_TRACE(::testing::Message() << c.dx << "," << c.dy << " " << c.scrolling);
        Device& d = startDevice();
        if (c.scrolling) {
            d.report->showReportWindow(someLocations(8));
            host->advance(500);
        } else {
            open(1);
        }
        const double y = rowY(0);
        drag(160, y, 160 + c.dx, y + c.dy);
        host->advance(900);
        EXPECT_EQ(d.report->lastreporttime().has_value(), c.sent);
        EXPECT_EQ(d.report->window() == nullptr, c.sent);  // a pick closes the window
        if (c.sent && !c.scrolling) {
            auto stored = storedReports();
            ASSERT_FALSE(stored.empty());
            EXPECT_EQ(stored[0]["locationId"], 1);  // The Steppes, the first of planet 1
            EXPECT_EQ(stored[0]["planetId"], 1);
            EXPECT_EQ(stored[0]["userId"], kDevice);
            EXPECT_EQ(stored[0]["userType"], "pro");
        }
    }
}

TEST_F(ReportWindowTest, ATapOnTheBlurredAreaClosesWithoutSending) {
    Device& d = startDevice();
    open(1);
    const auto& bg = d.report->window()->background();
    ASSERT_NE(bg, nullptr);
    EXPECT_DOUBLE_EQ(bg->blurH(), 20);
    EXPECT_DOUBLE_EQ(bg->alpha(), 1);
    tap(160, 40);
    ASSERT_NE(d.report->window(), nullptr);
    EXPECT_TRUE(d.report->window()->closing());
    host->advance(700);
    ASSERT_NE(d.report->window(), nullptr);
    host->advance(100);
    EXPECT_EQ(d.report->window(), nullptr);
    EXPECT_FALSE(d.report->lastreporttime());
    EXPECT_EQ(reportsStored(), 0u);
    EXPECT_TRUE(d.notes.empty());
}

TEST_F(ReportWindowTest, OneReportPerThreeMinutesEachPickConfirmedAndShownAtOnce) {
    Device& d = startDevice();
    d.showPage(1);
    auto pickSkywatch = [&] {
        open(1);
        tap(160, rowY(1));
        return host->clock().nowMs();
    };
    const std::int64_t first = now();
    double picked = pickSkywatch();
    // The user's own row 400 ms after the pick; "Event Submitted" 500 ms after the answer.
    host->advance(399 - 30);
    EXPECT_TRUE(d.reportedRows().empty());
    host->advance(2);
    EXPECT_EQ(d.reportedRows(), std::vector<int>{2});
    EXPECT_TRUE(d.notesOf(kSubmittedMessage).empty());
    host->advance(100);
    ASSERT_EQ(d.notesOf(kSubmittedMessage).size(), 1u);
    EXPECT_NEAR(d.notes.back().atMs - picked, 500, 31);
    EXPECT_FALSE(d.notes.back().type);
    EXPECT_EQ(d.custom->events()[0].datasource, "local");
    EXPECT_EQ(reportsStored(), 1u);

    // Two minutes on: nothing sent, the same confirmation.
    advanceTo(first + 120);
    picked = pickSkywatch();
    host->advance(600);
    ASSERT_EQ(d.notesOf(kSubmittedMessage).size(), 2u);
    EXPECT_NEAR(d.notes.back().atMs - picked, 500, 31);
    EXPECT_EQ(d.report->lastreporttime(), first);
    EXPECT_EQ(reportsStored(), 1u);

    // Three minutes after the first: sent again.
    advanceTo(first + 180);
    pickSkywatch();
    host->advance(600);
    EXPECT_EQ(d.notesOf(kSubmittedMessage).size(), 3u);
    EXPECT_EQ(d.report->lastreporttime(), first + 180);
    EXPECT_EQ(reportsStored(), 2u);
}

TEST_F(ReportWindowTest, APickAtAnActiveLocationIsSentButAddsNoRow) {
    // 00:14:00: the Steppes' Warsat at :15 is a minute away, active.
    Device& d = startDevice(kStart - 17 + 14 * 60);
    d.showPage(1);
    ASSERT_EQ(d.lib->getStatusCurrentEvents().at(1), EventStatus::Active);
    open(1);
    tap(160, rowY(0));
    host->advance(1000);
    EXPECT_EQ(reportsStored(), 1u);
    EXPECT_EQ(d.notesOf(kSubmittedMessage).size(), 1u);
    EXPECT_TRUE(d.reportedRows().empty());
    EXPECT_TRUE(d.custom->events().empty());
}

}  // namespace
}  // namespace lark::testing

namespace lark::testing {
namespace {

TEST(Panel, RestsOutsideItsEdgeAndSlidesAlongIt) {
    struct Case {
        ui::PanelEdge edge;
        double w, h;        // default size on a 320 x 480 screen
        double outX, outY;  // resting place, centre
        double inX, inY;    // after show()
    };
    const double third = 480 * 0.33, side = 320 * 0.33;
    for (const Case& c : std::vector<Case>{
             {ui::PanelEdge::Top, 320, third, 160, -third / 2, 160, third / 2},
             {ui::PanelEdge::Bottom, 320, third, 160, 480 + third / 2, 160, 480 - third / 2},
             {ui::PanelEdge::Left, side, 480, -side / 2, 240, side / 2, 240},
             {ui::PanelEdge::Right, side, 480, 320 + side / 2, 240, 320 - side / 2, 240}}) {
        SCOPED_TRACE(static_cast<int>(c.edge));
        rt::VirtualClock clock(0);
        rt::Transitions transitions(clock);
        rt::Group root;
        int completed = 0;
        auto panel = ui::newPanel(
            root, transitions, {.location = c.edge, .onComplete = [&] { ++completed; }}, 320, 480);
        EXPECT_DOUBLE_EQ(panel->width(), c.w);
        EXPECT_DOUBLE_EQ(panel->height(), c.h);
        EXPECT_DOUBLE_EQ(panel->x(), c.outX);
        EXPECT_DOUBLE_EQ(panel->y(), c.outY);
        // A second show() does not carry it further in.
        panel->show();
        panel->show();
        EXPECT_EQ(panel->completeState(), "shown");
        clock.set(500);
        transitions.step();
        EXPECT_DOUBLE_EQ(panel->x(), c.inX);
        EXPECT_DOUBLE_EQ(panel->y(), c.inY);
        EXPECT_EQ(completed, 1);
        panel->hide();
        EXPECT_EQ(panel->completeState(), "hidden");
        clock.set(1000);
        transitions.step();
        EXPECT_DOUBLE_EQ(panel->x(), c.outX);
        EXPECT_DOUBLE_EQ(panel->y(), c.outY);
    }
}

}  // namespace
}  // namespace lark::testing
