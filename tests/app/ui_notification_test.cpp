#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui_fixture.h"

namespace lark {
namespace {

using testing::UiHarness;
using ui::NotificationEntry;

// What the strip showed, with the time its opening began, sampled every 10 ms.
struct Shown {
    double atMs;
    std::string location, word;
};

std::vector<Shown> watch(UiHarness& h, double forMs) {
    std::vector<Shown> out;
    const double start = h.nowMs();
    bool wasClosed = h.strip().isReady();
    for (double t = 0; t < forMs; t += 10) {
        h.advance(10);
        bool closed = h.strip().isReady();
        if (wasClosed && !closed)
            out.push_back({h.nowMs() - start, h.strip().locationText()->text(),
                           h.strip().statusText()->text()});
        wasClosed = closed;
    }
    return out;
}

TEST(NotificationStrip, RejectsAnEntryOfTheSameTypeAndLocationQueuedOrOnShow) {
    UiHarness h;
    auto& s = h.strip();
    EXPECT_TRUE(s.addToNotification({ui::NotificationType::Active, "Skywatch", 3}));
    EXPECT_FALSE(s.addToNotification(
        {ui::NotificationType::Active, "Skywatch again", 3}));  // same type and place
    EXPECT_TRUE(
        s.addToNotification({ui::NotificationType::PreAlert, "Skywatch", 3}));  // another type
    EXPECT_TRUE(
        s.addToNotification({ui::NotificationType::Active, "Rocketyard", 4}));  // another place
    EXPECT_TRUE(s.addToNotification(
        {ui::NotificationType::Message, "Downloading updates...", std::nullopt}));
    // Two messages without a location id are the same entry.
    EXPECT_FALSE(
        s.addToNotification({ui::NotificationType::Message, "Data Received", std::nullopt}));
    EXPECT_TRUE(
        s.addToNotification({ui::NotificationType::Gan, "new events detected", std::nullopt}));
    EXPECT_EQ(s.queue().size(), 5u);

    // Still rejected while the first one is on show.
    h.advance(300);
    ASSERT_FALSE(s.isReady());
    EXPECT_EQ(s.locationText()->text(), "SKYWATCH");
    EXPECT_FALSE(s.addToNotification({ui::NotificationType::Active, "Skywatch", 3}));
}

TEST(NotificationStrip, ABurstShowsInOrderEachAfterTheLastHasClosed) {
    UiHarness h;
    auto& s = h.strip();
    s.addToNotification({ui::NotificationType::PreAlert, "Skywatch", 3});
    h.advance(200);
    // Each new entry restarts the 250 ms start timer.
    s.addToNotification({ui::NotificationType::Active, "Rocketyard", 4});
    s.addToNotification({ui::NotificationType::Message, "Event Submitted", std::nullopt});
    auto shown = watch(h, 7000);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].location, "SKYWATCH");
    EXPECT_EQ(shown[0].word, "Approaching");
    EXPECT_EQ(shown[1].location, "ROCKETYARD");
    EXPECT_EQ(shown[1].word, "Now");
    EXPECT_EQ(shown[2].location, "EVENT SUBMITTED");
    EXPECT_EQ(shown[2].word, "");
    EXPECT_NEAR(shown[0].atMs, 250, 20);
    // 1300 ms on show, then the default transition time to close.
    EXPECT_NEAR(shown[1].atMs - shown[0].atMs, 1800, 40);
    EXPECT_NEAR(shown[2].atMs - shown[1].atMs, 1800, 40);
    EXPECT_TRUE(s.isReady());
    EXPECT_EQ(s.group()->alpha(), 0);
    EXPECT_TRUE(s.queue().empty());
}

TEST(NotificationStrip, ClearingClosesAtOnceAndDropsEverythingQueued) {
    UiHarness h;
    auto& s = h.strip();
    s.addToNotification({ui::NotificationType::PreAlert, "Skywatch", 3});
    s.addToNotification({ui::NotificationType::PreAlert, "Rocketyard", 4});
    h.advance(600);
    ASSERT_GT(s.group()->height(), 1);
    s.clearNotifications();
    EXPECT_TRUE(s.isReady());
    EXPECT_EQ(s.group()->alpha(), 0);
    EXPECT_TRUE(s.queue().empty());
    // The next page's first entry gets its whole 1300 ms: no timer of the cleared one is
    // left to close it early. The cleared entry may come again.
    EXPECT_TRUE(s.addToNotification({ui::NotificationType::PreAlert, "Skywatch", 3}));
    auto shown = watch(h, 260);
    ASSERT_EQ(shown.size(), 1u);
    h.advance(1250);
    EXPECT_EQ(s.group()->height(), ui::NotificationStrip::kOpenHeight);
    EXPECT_EQ(s.queue().size(), 1u);
    // Nothing else was left queued.
    EXPECT_TRUE(watch(h, 5000).empty());
}

TEST(NotificationStrip, RemovingTheEntryOnShowLeavesTheNextOneQueued) {
    UiHarness h;
    auto& s = h.strip();
    s.addToNotification({ui::NotificationType::PreAlert, "Skywatch", 3});
    s.addToNotification({ui::NotificationType::PreAlert, "Rocketyard", 4});
    h.advance(300);
    ASSERT_EQ(s.locationText()->text(), "SKYWATCH");
    s.removeNotification(0);
    s.removeNotification(5);  // no such place
    ASSERT_EQ(s.queue().size(), 1u);
    auto shown = watch(h, 3000);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].location, "ROCKETYARD");
}

TEST(NotificationStrip, ClearingBeforeTheStartTimerShowsNothing) {
    UiHarness h;
    h.strip().addToNotification({ui::NotificationType::Active, "Skywatch", 3});
    h.advance(100);
    h.strip().clearNotifications();
    EXPECT_TRUE(watch(h, 2000).empty());
    EXPECT_TRUE(h.played().empty());
}

TEST(NotificationStrip, WordsAndColoursByType) {
    struct Case {
        int type;
        const char* word;
        Color color;
    } cases[] = {
        {1, "Approaching", {0.8, 0.5, 0.05}},
        {2, "Now", {1, 0.3, 0.05}},
        {3, "Leaving", {0.7, 0, 0}},
        {8, "G.A.N.", {1, 0.3, 0.05}},
        {9, "", {0.8, 0.8, 0.8}},
        {5, "Approaching", {0.8, 0.5, 0.05}},
        {0, "Approaching", {0.8, 0.5, 0.05}},
    };
    UiHarness h;
    auto& s = h.strip();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        s.clearNotifications();
        s.addToNotification({static_cast<ui::NotificationType>(c.type), "Ember Caves", 11});
        h.advance(300);
        EXPECT_EQ(s.statusText()->text(), c.word);
        EXPECT_EQ(std::get<Color>(s.background()->fill()), c.color);
        EXPECT_DOUBLE_EQ(s.background()->alpha(), 0.8);
    }
}

TEST(NotificationStrip, TextsSlideInFromBeyondTheScreenEdges) {
    UiHarness h;
    auto& s = h.strip();
    s.addToNotification({ui::NotificationType::Active, "The Divide", 3});
    h.advance(260);
    const double W = 375;
    // The children's origin is the strip's centre, which is the screen's centre.
    EXPECT_LE(s.locationText()->x() + s.locationText()->width(), -W / 2);
    EXPECT_GE(s.statusText()->x() - s.statusText()->width(), W / 2);
    h.advance(1100);
    EXPECT_NEAR(s.locationText()->x(), -W / 2 + 10, 0.01);
    EXPECT_NEAR(s.statusText()->x(), W / 2 - 10, 0.01);
    EXPECT_EQ(s.group()->height(), ui::NotificationStrip::kOpenHeight);
    EXPECT_EQ(s.locationText()->font(), "Lato-Black");
    EXPECT_EQ(std::get<Color>(s.locationText()->fill()), Color::gray(0.2));
}

TEST(NotificationStrip, LocationsAreUpperCasedAccentsIncluded) {
    UiHarness h;
    h.strip().addToNotification(
        {ui::NotificationType::Message, "Xûr is at the Tower", std::nullopt});
    h.advance(300);
    EXPECT_EQ(h.strip().locationText()->text(), "XÛR IS AT THE TOWER");
}

TEST(AlertSound, NowPlaysOnChannelOneUnlessMuted) {
    UiHarness h;
    h.strip().addToNotification({ui::NotificationType::PreAlert, "Skywatch", 3});
    h.advance(2100);
    EXPECT_TRUE(h.played().empty());  // approaching is silent

    h.strip().addToNotification({ui::NotificationType::Active, "Skywatch", 3});
    const double added = h.nowMs();
    h.advance(300);
    ASSERT_EQ(h.played().size(), 1u);
    EXPECT_EQ(h.played()[0].file, "sounds/alert.wav");
    EXPECT_EQ(h.played()[0].channel, 1);
    // Played as the entry shows, not as it is queued.
    EXPECT_NEAR(h.played()[0].timeMs - added, 250, 20);

    h.advance(2000);
    h.mute(true);
    h.strip().addToNotification({ui::NotificationType::Active, "Rocketyard", 4});
    h.advance(300);
    EXPECT_EQ(h.strip().statusText()->text(), "Now");
    EXPECT_EQ(std::get<Color>(h.strip().background()->fill()), (Color{1, 0.3, 0.05}));
    EXPECT_EQ(h.played().size(), 1u);
}

}  // namespace
}  // namespace lark
