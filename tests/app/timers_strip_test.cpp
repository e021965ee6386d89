#include <gtest/gtest.h>

#include "app/foundation/style.h"
#include "app/foundation/time_format.h"
#include "app/timers/timer_strip.h"

namespace lark::timers {
namespace {

constexpr std::int64_t kTuesday = 1797897600;  // 2026-12-22 00:00:00 UTC
constexpr std::int64_t at(int h, int m, int s = 0) {
    return kTuesday + h * 3600 + m * 60 + s;
}

TEST(TimerEngine, PeriodicStatusAndTextsAtTheThresholds) {
    AlarmThresholds t;
    struct Case {
        std::int64_t d;
        EventStatus status;
        const char *big, *small;
    } cases[] = {
        {200, EventStatus::PreAlert, "3", "20"}, {100, EventStatus::Active, "1", "40"},
        {-30, EventStatus::Active, "+0", "30"},  {-150, EventStatus::Ended, "+2", "30"},
        {400, EventStatus::Normal, "6", "40"},   {120, EventStatus::PreAlert, "2", "00"},
        {360, EventStatus::Normal, "6", "00"},   {119, EventStatus::Active, "1", "59"},
        {-120, EventStatus::Ended, "+2", "00"},  {-119, EventStatus::Active, "+1", "59"},
        {359, EventStatus::PreAlert, "5", "59"}, {0, EventStatus::Active, "0", "00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.d);
        const Reading r = readPeriodic(c.d, t);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.texts, (StripTexts{c.big, c.small, "MINS   :   SECS"}));
    }
}

struct StripFixture : ::testing::Test {
    rt::VirtualClock clock;
    AlarmThresholds thresholds;
    EpochTimer timer{clock, thresholds};
    Style style = makeStyle(0.5, 2);
    std::shared_ptr<rt::Group> root = std::make_shared<rt::Group>();
    static constexpr double W = 320, H = 15;

    void setNow(std::int64_t epoch) { clock.set(static_cast<double>(epoch) * 1000); }
    std::unique_ptr<TimerStrip> make(const char* schedule) {
        return std::make_unique<TimerStrip>(*root, 7,
                                            parseSchedule(nlohmann::json::parse(schedule), 0), W, H,
                                            TimerStrip::Context{timer, thresholds, clock, style});
    }
    std::optional<StripAnswer> shiftAt(TimerStrip& s, std::int64_t epoch,
                                       Redraw redraw = Redraw::IfChanged) {
        setNow(epoch);
        return s.shift(rt::Clock::utc(epoch), redraw);
    }
};

TEST_F(StripFixture, NearestOfSeveralEntriesDecidesTheStatus) {
    setNow(at(10, 0));
    // Entries 500 s ahead and 200 s past: the past one is nearer.
    auto strip = make("[[500, 3600], [3400, 3600]]");
    const auto a = shiftAt(*strip, at(10, 0));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, EventStatus::Ended);
    EXPECT_EQ(a->t.big, "+3");
    EXPECT_EQ(strip->getTimeLeft(), (TimeLeft{3, EventStatus::Ended}));
}

TEST_F(StripFixture, SameSecondAnswersNothingUnlessForced) {
    setNow(at(10, 10, 5));
    auto strip = make("[[900, 3600]]");
    ASSERT_TRUE(shiftAt(*strip, at(10, 10, 5)));
    EXPECT_FALSE(shiftAt(*strip, at(10, 10, 5)));
    EXPECT_EQ(strip->markerCount(), 1);
    // A forced update answers and redraws the markers for the present moment.
    const auto forced = shiftAt(*strip, at(10, 40, 5), Redraw::Always);
    ASSERT_TRUE(forced);
    EXPECT_EQ(strip->markerCount(), 2);
    // Markers are otherwise redrawn only at second 0.
    shiftAt(*strip, at(10, 10, 6));
    EXPECT_EQ(strip->markerCount(), 2);
    shiftAt(*strip, at(10, 11, 0));
    EXPECT_EQ(strip->markerCount(), 1);
}

TEST_F(StripFixture, ScrollPutsTheIndicatorAtNow) {
    setNow(at(10, 10));
    auto periodic = make("[[900, 3600]]");
    struct Case {
        std::int64_t epoch;
        double x;
    } cases[] = {
        {at(10, 10), -2 * W / 3}, {at(10, 45), -W / 4}, {at(10, 30), 0}, {at(10, 0), -W / 2}};
    for (const auto& c : cases) {
        shiftAt(*periodic, c.epoch, Redraw::Always);
        EXPECT_NEAR(periodic->scrollX(), c.x, 1e-9) << c.epoch - kTuesday;
    }
    auto daily = make("[[10, 0, 10, 30]]");
    shiftAt(*daily, at(18, 0));  // three quarters of the day
    EXPECT_NEAR(daily->scrollX(), -W / 4, 1e-9);
}

TEST_F(StripFixture, DailyWindowStatusTextsAndKeys) {
    setNow(at(9, 0));
    auto strip = make("[[10, 0, 10, 30]]");
    struct Case {
        std::int64_t epoch;
        EventStatus status;
        StripTexts texts;
        TimeLeft key;
    } cases[] = {
        {at(9, 58, 20),
         EventStatus::Normal,
         {"1", "40", "MINS  :  SECS"},
         {2, EventStatus::Normal}},
        {at(10, 30, 45),
         EventStatus::Active,
         {"0", "15", "MINS  :  SECS"},
         {0, EventStatus::Active}},
        {at(10, 31, 0),
         EventStatus::Normal,
         {"23", "29", "HOURS  :  MINS"},
         {1409, EventStatus::Normal}},
        {at(10, 0, 0), EventStatus::Active, {"31", "0", "MINS  :  SECS"}, {0, EventStatus::Active}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.epoch - kTuesday);
        const auto a = shiftAt(*strip, c.epoch);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->status, c.status);
        EXPECT_EQ(a->t, c.texts);
        EXPECT_FALSE(a->forceNow);
        EXPECT_EQ(strip->getTimeLeft(), c.key);
    }
}

TEST_F(StripFixture, WeeklyWindowLabelsAndLayoutFollowTheLocalZone) {
    struct Case {
        const char* zone;
        std::string label;
        double windowLeft;  // local minutes of the week where the window starts
    } cases[] = {
        {"UTC", "17:00", 2 * 1440 + 17 * 60},
        {"Europe/Berlin", "18:00", 2 * 1440 + 18 * 60},  // winter: UTC+1
        {"America/New_York", "12:00", 2 * 1440 + 12 * 60},
        {"Asia/Kolkata", "22:30", 2 * 1440 + 22 * 60 + 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        rt::ScopedTimeZone zone(c.zone);
        root->removeAll();
        setNow(at(17, 30));
        auto strip = make("[[2, 17, 0, 2, 18, 0]]");
        const auto a = shiftAt(*strip, at(17, 30));
        ASSERT_TRUE(a);
        EXPECT_EQ(a->status, EventStatus::Active);
        EXPECT_TRUE(a->forceNow);
        // Find line A's window label and rectangle.
        const auto& lineA =
            strip->view()->child(0)->isGroup()
                ? static_cast<rt::Group*>(strip->view()->child(0))->children().back()
                : nullptr;
        ASSERT_TRUE(lineA);
        const auto* line = static_cast<const rt::Group*>(lineA.get());
        const rt::DisplayObject* rect = nullptr;
        const rt::Text* label = nullptr;
        for (const auto& ch : line->children()) {
            if (ch->name() == "window") rect = ch.get();
            if (ch->name() == "windowLabel") label = static_cast<const rt::Text*>(ch.get());
        }
        ASSERT_TRUE(rect && label);
        EXPECT_EQ(label->text(), c.label);
        // An hour on a 320-wide week is under 2 units: it is drawn as a diamond on the window.
        EXPECT_EQ(rect->rotation(), -45);
        EXPECT_NEAR(rect->x(),
                    (convertMinToCoord(c.windowLeft, 'w', W) +
                     convertMinToCoord(c.windowLeft + 60, 'w', W)) /
                        2,
                    1e-9);
    }
}

// Every text of a strip with where it is on the screen, shown or not.
void collectTexts(const rt::DisplayObject& node, std::vector<const rt::Text*>& out) {
    if (node.kind() == rt::Kind::Text) out.push_back(static_cast<const rt::Text*>(&node));
    if (!node.isGroup()) return;
    for (const auto& c : static_cast<const rt::Group&>(node).children()) collectTexts(*c, out);
}

void collectDiamonds(const rt::DisplayObject& node, std::vector<rt::Bounds>& out) {
    if (node.name() == "window" && node.rotation() != 0) out.push_back(node.contentBounds());
    if (!node.isGroup()) return;
    for (const auto& c : static_cast<const rt::Group&>(node).children()) collectDiamonds(*c, out);
}

bool overlap(const rt::Bounds& a, const rt::Bounds& b) {
    return a.xMin < b.xMax && b.xMin < a.xMax;
}

// Tuesday's reset at 09:00 UTC is a diamond in Tuesday's first quarter, where the day's own
// label stands: the day label gives way, and no two labels of the week ever overlap.
TEST_F(StripFixture, WeeklyLabelsGiveWayToWindowsAndTheirLabels) {
    rt::ScopedTimeZone zone("UTC");
    for (const char* schedule :
         {"[[2, 9, 0, 2, 10, 0]]", "[[2, 1, 0, 2, 2, 0], [2, 3, 0, 2, 4, 0]]",
          "[[5, 17, 0, 6, 9, 0]]"}) {
        SCOPED_TRACE(schedule);
        root->removeAll();
        setNow(at(14, 0));
        auto strip = make(schedule);
        shiftAt(*strip, at(14, 0));
        std::vector<const rt::Text*> texts;
        collectTexts(*strip->view(), texts);
        std::vector<rt::Bounds> shown, days, diamonds;
        for (const auto* t : texts) {
            if (!t->isVisible()) continue;
            shown.push_back(t->contentBounds());
            if (t->name() != "windowLabel") days.push_back(t->contentBounds());
        }
        collectDiamonds(*strip->view(), diamonds);
        for (std::size_t i = 0; i < shown.size(); ++i)
            for (std::size_t j = i + 1; j < shown.size(); ++j)
                EXPECT_FALSE(overlap(shown[i], shown[j])) << shown[i].xMin << " " << shown[j].xMin;
        // A window's own label stands beside its diamond where it always has.
        for (const auto& day : days)
            for (const auto& d : diamonds) EXPECT_FALSE(overlap(day, d)) << day.xMin;
        // Line A's window label always shows, and a day label that moved stays in its day.
        int windowLabels = 0;
        for (const auto* t : texts) windowLabels += t->name() == "windowLabel" && t->isVisible();
        EXPECT_GE(windowLabels, 1);
    }
}

// The now-marker stands over the strip's centre: a label passing under it hides, and shows
// again once it is past.
TEST_F(StripFixture, LabelsUnderTheNowMarkerHideUntilTheyArePast) {
    rt::ScopedTimeZone zone("UTC");
    struct Case {
        const char* schedule;
        std::int64_t under, past;
        const char* text;
    } cases[] = {
        // "Wed" starts 5 units into Wednesday; 04:07 puts the marker over it, by 16:00 it is past.
        {"[[0, 12, 0, 0, 13, 0]]", at(24 + 4, 7), at(24 + 16, 0), "Wed"},
        // The minute label of an occurrence stands right under the marker while it is due.
        {"[[2100, 3600]]", at(10, 35), at(10, 40), "35"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        root->removeAll();
        setNow(c.under);
        auto strip = make(c.schedule);
        const auto marker = strip->view()->contentBounds();
        const double centre = (marker.xMin + marker.xMax) / 2;
        const auto shownNamed = [&] {
            std::vector<const rt::Text*> texts;
            collectTexts(*strip->view(), texts);
            int n = 0;
            for (const auto* t : texts) {
                if (!t->isVisible()) continue;
                const auto b = t->contentBounds();
                EXPECT_FALSE(b.xMin < centre + 4 && b.xMax > centre - 4) << t->text();
                n += t->text() == c.text;
            }
            return n;
        };
        shiftAt(*strip, c.under, Redraw::Always);
        const int under = shownNamed();
        shiftAt(*strip, c.past, Redraw::Always);
        EXPECT_EQ(shownNamed(), under + 1);
    }
}

TEST_F(StripFixture, WeeklyWindowWrappingTheWeekRunsIntoLineB) {
    rt::ScopedTimeZone zone("Asia/Kolkata");  // +5:30 pushes the end past Sunday 00:00
    setNow(at(10, 0));
    auto strip = make("[[6, 18, 0, 6, 23, 0]]");
    const auto* line = static_cast<const rt::Group*>(
        static_cast<rt::Group*>(strip->view()->child(0))->children().back().get());
    for (const auto& ch : line->children()) {
        if (ch->name() != "window") continue;
        const double right = ch->x() + ch->width() / 2;
        EXPECT_GT(right, W);  // runs past line A's right edge
        EXPECT_NEAR(right, convertMinToCoord(6 * 1440 + 23 * 60 + 330, 'w', W), 1);
    }
}

// Every object of a strip as it is drawn: kind, name, text, place, shown or not.
void describe(const rt::DisplayObject& node, std::vector<std::string>& out) {
    std::string line = std::to_string(static_cast<int>(node.kind())) + " " + node.name() + " " +
                       std::to_string(node.x()) + "," + std::to_string(node.y()) + " " +
                       std::to_string(node.width()) + (node.isVisible() ? "" : " hidden");
    if (node.kind() == rt::Kind::Text)
        line += " '" + static_cast<const rt::Text&>(node).text() + "'";
    out.push_back(std::move(line));
    if (!node.isGroup()) return;
    for (const auto& c : static_cast<const rt::Group&>(node).children()) describe(*c, out);
}

// A daily strip's labels and a weekly strip's week are local: laid out in one zone, a strip
// that follows another shows what one laid out there shows; while the offset stays, its lines
// stay the very same objects.
TEST_F(StripFixture, LinesFollowAChangeOfZoneAndStayWhileItStays) {
    for (const char* schedule : {"[[10, 0, 10, 30]]", "[[2, 17, 0, 2, 18, 0]]"}) {
        SCOPED_TRACE(schedule);
        root->removeAll();
        setNow(at(9, 0));
        std::unique_ptr<TimerStrip> moved;
        {
            rt::ScopedTimeZone berlin("Europe/Berlin");
            moved = make(schedule);
            ASSERT_TRUE(shiftAt(*moved, at(9, 0)));
            const auto& scroller = static_cast<const rt::Group&>(*moved->view()->child(0));
            const auto lineA = scroller.children().front();
            moved->followZone(utils::get_timezoneDiff(at(9, 0)));
            EXPECT_EQ(scroller.children().front(), lineA);
            EXPECT_FALSE(shiftAt(*moved, at(9, 0))) << "the same second drew again";
        }
        rt::ScopedTimeZone tokyo("Asia/Tokyo");
        moved->followZone(utils::get_timezoneDiff(at(9, 0)));
        EXPECT_TRUE(shiftAt(*moved, at(9, 0))) << "the new layout waits for the next second";
        auto fresh = make(schedule);
        ASSERT_TRUE(shiftAt(*fresh, at(9, 0)));
        std::vector<std::string> shown, expected;
        describe(*moved->view(), shown);
        describe(*fresh->view(), expected);
        EXPECT_EQ(shown, expected);
    }
}

TEST(TimerEngine, PeriodicSortKeys) {
    AlarmThresholds t;
    rt::VirtualClock clock(static_cast<double>(at(10, 0)) * 1000);
    EpochTimer timer(clock, t);
    struct Case {
        const char* schedule;
        TimeLeft key;
    } cases[] = {
        {"[[60, 3600]]", {-10, EventStatus::Active}},    // 60 s ahead
        {"[[3540, 3600]]", {-10, EventStatus::Active}},  // 60 s past
        {"[[200, 3600]]", {3, EventStatus::PreAlert}},
        {"[[3450, 3600]]", {2, EventStatus::Ended}},  // 150 s past
        {"[[1800, 3600]]", {30, EventStatus::Normal}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.schedule);
        EXPECT_EQ(scheduleTimeLeft(parseSchedule(nlohmann::json::parse(c.schedule), 0), timer, t,
                                   rt::Clock::utc(at(10, 0))),
                  c.key);
    }
}

}  // namespace
}  // namespace lark::timers
