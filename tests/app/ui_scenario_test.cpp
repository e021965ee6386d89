#include <gtest/gtest.h>

#include <algorithm>

#include "app/ui/top_bar.h"
#include "shell_fixture.h"
#include "support/loopback_server.h"

namespace lark {
namespace {

// The whole app on the built resources: the alert sound and the images exist only there.
struct BuiltShellSim : testing::ShellSim {
    BuiltShellSim() { resources = std::string(LARK_BINARY_DIR) + "/resources"; }
};
using ShellSim = BuiltShellSim;

// The dots of the shown map against the status map of the page's rows: coloured where a row
// is due, white where no row is.
void expectDotsFollowStatuses(ShellSim& s) {
    const auto statuses = s.app->destinylib().getStatusCurrentEvents();
    for (const auto& dot : s.app->topBar().dots()) {
        SCOPED_TRACE(dot.locationId);
        const Color fill = std::get<Color>(dot.circle->fill());
        auto it = statuses.find(dot.locationId);
        if (it == statuses.end()) {
            EXPECT_EQ(fill, Color{});
            continue;
        }
        const Color expected[] = {ui::kMapColors.normal, ui::kMapColors.prealert,
                                  ui::kMapColors.active, ui::kMapColors.postalert};
        const int status = static_cast<int>(it->second);
        if (status >= 0 && status <= 3) {
            EXPECT_EQ(fill, expected[status]);
        }
    }
}

// The Cosmodrome at noon on 2026-01-01: Forgotten Shore's event is five minutes away, so it
// is announced at once and starts about three minutes later.
TEST(UiScenario, AnApproachingEventIsAnnouncedThenStartsWithTheAlertSound) {
    ShellSim s;
    s.start();
    s.settleLock();
    s.carousel().goDirectlyToPage(1);
    auto& bar = s.app->topBar();
    auto& strip = bar.notificationAlert();
    const auto& played = s.host->services().audio().played();

    s.wait(1500);
    ASSERT_FALSE(strip.isReady());
    EXPECT_EQ(strip.locationText()->text(), "FORGOTTEN SHORE");
    EXPECT_EQ(strip.statusText()->text(), "Approaching");
    EXPECT_EQ(bar.dots().size(), 6u);
    expectDotsFollowStatuses(s);
    EXPECT_TRUE(played.empty());

    // Until it starts, in steps short enough to find the strip freshly opened.
    double waited = 0;
    while (strip.statusText()->text() != "Now" && waited < 300'000) {
        s.wait(100);
        waited += 100;
    }
    ASSERT_EQ(strip.statusText()->text(), "Now");
    EXPECT_EQ(strip.locationText()->text(), "FORGOTTEN SHORE");
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].channel, 1);
    EXPECT_EQ(played[0].file, "sounds/alert.wav");
    expectDotsFollowStatuses(s);

    // The active dot beats with every tick.
    const ui::TopBar::Dot* active = nullptr;
    for (const auto& d : bar.dots()) {
        if (std::get<Color>(d.circle->fill()) == ui::kMapColors.active) active = &d;
    }
    ASSERT_NE(active, nullptr);
    double largest = 0;
    for (int i = 0; i < 100; ++i) {
        s.wait(10);
        largest = std::max(largest, active->circle->xScale());
    }
    EXPECT_GT(largest, 1.2);

    // A page change while it shows closes the strip at once.
    ASSERT_FALSE(strip.isReady());
    s.carousel().onArrow(1);
    EXPECT_TRUE(strip.isReady());
    EXPECT_EQ(strip.group()->alpha(), 0);
    EXPECT_EQ(s.page(), 2);
}

TEST(UiScenario, MutedTheStartingEventShowsWithoutSound) {
    ShellSim s;
    s.start();
    s.app->preferences().setPreferences(prefs::kMuteAudio, true);
    s.settleLock();
    s.carousel().goDirectlyToPage(1);
    auto& strip = s.app->topBar().notificationAlert();
    double waited = 0;
    while (strip.statusText()->text() != "Now" && waited < 300'000) {
        s.wait(1000);
        waited += 1000;
    }
    EXPECT_EQ(strip.statusText()->text(), "Now");
    EXPECT_EQ(std::get<Color>(strip.background()->fill()), (Color{1, 0.3, 0.05}));
    EXPECT_TRUE(s.host->services().audio().played().empty());
    // Unmuted, the next start sounds.
    s.app->preferences().setPreferences(prefs::kMuteAudio, false);
    strip.clearNotifications();
    strip.addToNotification({ui::NotificationType::Active, "The Steppes", 5});
    s.wait(300);
    EXPECT_EQ(s.host->services().audio().played().size(), 1u);
}

// The same noon, with the app suspended over the start: nothing runs while it is, and the
// first moment after resume shows the event under way.
TEST(UiScenario, ASuspendedAppStandsStillAndCatchesUpOnResume) {
    testing::LoopbackServer backend;
    auto polls = [&] {
        return std::count_if(
            backend.requests().begin(), backend.requests().end(),
            [](const auto& r) { return r.path.find("getRecentEvents") != std::string::npos; });
    };
    ShellSim s;
    s.backend = backend.url("");
    s.start();
    s.settleLock();
    s.carousel().goDirectlyToPage(1);
    auto& strip = s.app->topBar().notificationAlert();
    const auto& played = s.host->services().audio().played();
    s.wait(1500);
    ASSERT_EQ(strip.statusText()->text(), "Approaching");

    s.run("suspend");
    const auto polled = polls();
    const nlohmann::json still = s.host->dump()["tree"];
    const double suspendedAt = s.host->clock().nowMs();
    s.wait(250'000);
    EXPECT_EQ(s.host->clock().nowMs(), suspendedAt + 250'000);
    EXPECT_EQ(s.host->dump()["tree"], still) << "a countdown or an animation moved";
    EXPECT_TRUE(played.empty());
    EXPECT_EQ(polls(), polled);
    EXPECT_EQ(s.host->scheduler().nextDueMs(), std::nullopt);

    s.run("resume");
    EXPECT_NE(s.host->dump()["tree"], still);
    s.wait(500);  // the strip's change of message
    EXPECT_EQ(strip.statusText()->text(), "Now");
    EXPECT_EQ(played.size(), 1u);
    // The tick goes on from the resume, one a second, polling again on its own schedule.
    s.wait(130'000);
    EXPECT_GT(polls(), polled);
}

}  // namespace
}  // namespace lark
