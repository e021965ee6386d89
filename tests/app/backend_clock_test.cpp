// The corrected clock: the whole app on the simulator against a real larkspan-server whose
// clock runs off the device's, with and without answers slower than a second, and the
// countdowns it then shows; the Date parser and the settings note's text.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "app/backend/server_clock.h"
#include "app/foundation/time_format.h"
#include "app/shell/app.h"
#include "foundation_fixtures.h"
#include "reports_fixture.h"
#include "shell_fixture.h"

namespace lark::testing {
namespace {

// One event at every full UTC hour on planet 1, which page 0 lists; seven planets, as the page
// table has rows for.
constexpr const char* kHourlyDb =
    R"({"check":"QRZ","s":"20261222","gan":1,"pn":[{"i":1,"n":"EARTH"},{"i":2,"n":"B"},)"
    R"({"i":3,"n":"C"},{"i":4,"n":"D"},{"i":5,"n":"E"},{"i":6,"n":"F"},{"i":7,"n":"G"}],)"
    R"("l":[{"i":10,"p":1,"n":"STEPPES"}],"e":[{"i":1,"l":10,"r":1,"d":"Hourly","t":[[0,3600]]}]})";
// 12:20:00 UTC: the next hour is 40 minutes away, whatever offset the table gives.
constexpr std::int64_t kDeviceStart = kMidnight + 12 * 3600 + 20 * 60;

// Holds the first `slow` answers back for delayMs of virtual time, as a slow network would.
class SlowHttp final : public rt::Http {
  public:
    SlowHttp(rt::Http& inner, rt::Scheduler& scheduler, int slow, double delayMs)
        : inner_(inner), scheduler_(scheduler), slow_(slow), delayMs_(delayMs) {}

    RequestId request(rt::HttpRequest req,
                      std::function<void(const rt::HttpResponse&)> done) override {
        const bool hold = answered_++ < slow_;
        return inner_.request(std::move(req), [this, hold, done](const rt::HttpResponse& r) {
            if (!hold) return done(r);
            scheduler_.after(delayMs_, [done, r] { done(r); });
        });
    }
    RequestId download(rt::HttpRequest req, rt::Directory dir, std::string filename,
                       std::function<void(const rt::DownloadResult&)> done) override {
        return inner_.download(std::move(req), dir, std::move(filename), std::move(done));
    }
    void cancel(RequestId id) override { inner_.cancel(id); }

  private:
    rt::Http& inner_;
    rt::Scheduler& scheduler_;
    int slow_;
    double delayMs_;
    int answered_ = 0;
};

// The app on a runtime whose HTTP is slowed down.
struct Held {
    SlowHttp http;
    rt::Services services;
    rt::Runtime runtime;
    std::optional<App> app;
    Held(rt::Runtime& rt, int slow)
        : http(rt.services.http, rt.scheduler, slow, 8000),
          services{rt.services.alerts,  rt.services.webViews, rt.services.browser, http,
                   rt.services.files,   rt.services.audio,    rt.services.system,  rt.services.push,
                   rt.services.notices, rt.services.clipboard},
          runtime{rt.clock, rt.scheduler, rt.stage, rt.transitions, services, rt.errors} {}
};

// Whether a text under node starts with the prefix.
bool hasTextStarting(const rt::DisplayObject& node, const std::string& prefix) {
    if (node.kind() == rt::Kind::Text)
        return static_cast<const rt::Text&>(node).text().rfind(prefix, 0) == 0;
    if (!node.isGroup()) return false;
    for (const auto& c : static_cast<const rt::Group&>(node).children())
        if (hasTextStarting(*c, prefix)) return true;
    return false;
}

class ClockCorrection : public WholeAppOnBackend {
  protected:
    void SetUp() override {
        // The key of the app's shipped deployment settings.
        startServer(kShippedApiKey, kHourlyDb);
        std::filesystem::create_directories(dirs.base / "docs");
        std::ofstream(dirs.base / "docs" / "eventdb.txt") << kHourlyDb;
    }

    // The server's clock runs `ahead` seconds off the device's; the first `slow` answers take
    // 8 s each.
    void startApp(std::int64_t ahead, int slow = 0, std::optional<std::string> address = {}) {
        stopApp();
        const std::string backendAddress = address.value_or(backend);
        const host::HostOptions o = appHostOptions(dirs, kDeviceStart, backendAddress);
        *serverClock = kDeviceStart + ahead;
        host = std::make_unique<sim::SimHost>(o);
        host->start([this, ahead, slow, backendAddress](rt::Runtime& rt) -> std::shared_ptr<void> {
            followDeviceClock(rt, ahead);
            auto held = std::make_shared<Held>(rt, slow);
            held->app.emplace(held->runtime, AppOptions{std::nullopt, backendAddress});
            held->app->start();
            app = &*held->app;
            return held;
        });
    }

    // The countdown of the hourly row, as shown after a forced update at this moment.
    timers::StripTexts shown() {
        app->destinylib().updateAllAndRearrange();
        for (const auto& row : app->destinylib().currentEvents())
            if (row->data().typeEvent != "custom") return {row->bigText(), row->smallText(), ""};
        ADD_FAILURE() << "no hourly row";
        return {};
    }
    // What the row must show when the true time is device + correction.
    timers::StripTexts expected(double correctionMs) const {
        const auto now =
            static_cast<std::int64_t>(std::floor((host->clock().nowMs() + correctionMs) / 1000));
        const std::int64_t left = 3600 - now % 3600;
        const auto ms = utils::s2ms(left);
        return {std::to_string(left / 60), ms.ss, ""};
    }
};

// Seconds the server runs ahead of the device (negative: the device is fast), and how many of
// the first answers are slower than a second.
struct Row {
    std::int64_t ahead;
    int slow;
};

TEST_F(ClockCorrection, TimersCountToTheServersTimeForEveryOffset) {
    const Row rows[] = {{-90, 0}, {-42, 0}, {-2, 0},  {0, 0}, {2, 0},  {42, 0},
                        {90, 0},  {-90, 3}, {-42, 1}, {0, 3}, {42, 3}, {90, 1}};
    for (const Row& r : rows) {
        SCOPED_TRACE("server ahead " + std::to_string(r.ahead) + " s, slow answers " +
                     std::to_string(r.slow));
        std::filesystem::remove(dirs.base / "docs" / PrefManager::kFileName);
        startApp(r.ahead, r.slow);
        // Three rounds at most, each five probes 1.2 s apart plus the slow answers' 8 s.
        host->advance(30'000);
        EXPECT_FALSE(app->serverClock().measuring());
        const auto correction = app->serverClock().correctionMs();
        if (r.ahead == 0) {
            EXPECT_FALSE(correction) << *correction;
        } else {
            ASSERT_TRUE(correction);
            // A Date is cut to its second; the samples' phases bring the median within 0.3 s.
            EXPECT_NEAR(*correction, r.ahead * 1000.0, 300);
        }
        EXPECT_EQ(shown(), expected(correction.value_or(0)));
        host->advance(61'500);
        EXPECT_EQ(shown(), expected(correction.value_or(0)));
        // Kept for the next start, whether or not it is large enough to apply.
        const auto kept = prefs::clockOffset(app->preferences());
        ASSERT_TRUE(kept);
        EXPECT_NEAR(*kept, r.ahead * 1000.0, 300);
    }
}

TEST_F(ClockCorrection, NoCorrectionWithoutAnAnswerOrWithTheSwitchOff) {
    // A run that measured 42 s; the next start cannot reach the backend: the kept offset is
    // not applied on a guess.
    startApp(42);
    host->advance(10'000);
    ASSERT_TRUE(app->serverClock().correctionMs());
    startApp(42, 0, "http://127.0.0.1:" + std::to_string(closedLoopbackPort()));
    host->advance(10'000);
    EXPECT_FALSE(app->serverClock().correctionMs());
    EXPECT_EQ(shown(), expected(0));
    EXPECT_TRUE(app->reachability().offline());

    // Switched off: the device's clock, and nothing measured.
    app->preferences().setPreferences(prefs::kClockCorrection, false);
    app->preferences().savePreferences();
    startApp(42);
    host->advance(10'000);
    EXPECT_FALSE(app->serverClock().correctionMs());
    EXPECT_EQ(shown(), expected(0));
    // Switched on from the settings: measured at once.
    app->serverClock().setEnabled(true);
    host->advance(10'000);
    ASSERT_TRUE(app->serverClock().correctionMs());
    EXPECT_EQ(shown(), expected(*app->serverClock().correctionMs()));
}

TEST_F(ClockCorrection, SettingsPageShowsTheMeasuredOffset) {
    struct Case {
        std::int64_t ahead;
        const char* note;  // null: no note
        const char* shot;
    };
    const Case cases[] = {
        {-42, "Device clock is 42 s fast \u2014 timers corrected", "clock-fast.png"},
        {90, "Device clock is 90 s slow \u2014 timers corrected", nullptr},
        {0, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ahead);
        startApp(c.ahead);
        host->advance(10'000);
        app->carousel().goDirectlyToPage(19);
        host->advance(1'000);
        auto* page = app->carousel().settingsPage();
        ASSERT_NE(page, nullptr);
        const rt::Text* note = c.note ? findText(*page, c.note) : nullptr;
        if (c.note) {
            ASSERT_NE(note, nullptr);
            // Inside the screen, under the switch's label.
            const auto b = note->contentBounds();
            EXPECT_GE(b.xMin, 0);
            EXPECT_LE(b.xMax, 375);
        } else {
            EXPECT_FALSE(hasTextStarting(*page, "Device clock"));
        }
        if (c.shot) {
            const std::string dir = std::string(LARK_BINARY_DIR) + "/clock-shots";
            std::string why;
            EXPECT_TRUE(host->writeShot(dir + "/" + c.shot, &why)) << why;
        }
    }
}

// With the clock's and the G.A.N.'s switches the cards reach below a phone's screen: a drag
// brings the last one up, and no further.
TEST_F(ClockCorrection, SettingsCardsBelowTheScreenAreReachedByADrag) {
    startApp(-42);
    host->advance(10'000);
    app->carousel().goDirectlyToPage(19);
    host->advance(1'000);
    auto* page = app->carousel().settingsPage();
    ASSERT_NE(page, nullptr);
    const rt::DisplayObject* store = ShellSim::find(*page, "openStore");
    ASSERT_NE(store, nullptr);
    ASSERT_GT(store->contentBounds().yMax, 667);
    auto drag = [&](double fromY, double toY) {
        host->touch(rt::TouchPhase::Began, 30, fromY);
        for (int i = 1; i <= 10; ++i)
            host->touch(rt::TouchPhase::Moved, 30, fromY + (toY - fromY) * i / 10);
        host->touch(rt::TouchPhase::Ended, 30, toY);
        host->settle();
    };
    drag(640, 140);
    EXPECT_LT(store->contentBounds().yMax, 667);
    EXPECT_GT(store->contentBounds().yMax, 640);  // the last card stops at the page's end
    drag(200, 660);
    EXPECT_GT(store->contentBounds().yMax, 667);
    const rt::DisplayObject* first = ShellSim::find(*page, "idleSwitch");
    ASSERT_NE(first, nullptr);
    EXPECT_GT(first->contentBounds().yMin, app->topBar().getHeightWithoutMap());
}

TEST(ClockCorrectionParts, DateHeadersAreReadOnlyInTheirOneForm) {
    EXPECT_EQ(backend::parseHttpDate("Fri, 01 Jan 2016 12:00:00 GMT"), 1451649600);
    EXPECT_EQ(backend::parseHttpDate("Tue, 29 Feb 2028 23:59:59 GMT"), 1835481599);
    for (const char* bad : {"", "Fri, 01 Jan 2016 12:00:00 UTC", "Fri, 1 Jan 2016 12:00:00 GMT",
                            "Friday, 01-Jan-16 12:00:00 GMT", "Fri, 01 Jam 2016 12:00:00 GMT",
                            "Fri, 01 Jan 2016 24:00:00 GMT", "Fri, 01 Jan 2016 12:0x:00 GMT",
                            "Fri, 32 Jan 2016 12:00:00 GMT"}) {
        EXPECT_FALSE(backend::parseHttpDate(bad)) << bad;
    }
}

TEST(ClockCorrectionParts, NoteSaysFastOrSlowFromOneSecondOn) {
    struct Case {
        std::optional<double> ms;
        const char* text;
    };
    const Case cases[] = {
        {-42'000, "Device clock is 42 s fast \u2014 timers corrected"},
        {42'400, "Device clock is 42 s slow \u2014 timers corrected"},
        {-1'000, "Device clock is 1 s fast \u2014 timers corrected"},
        {999, ""},
        {-999, ""},
        {std::nullopt, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(backend::clockCorrectionText(c.ms), c.text);
}

}  // namespace
}  // namespace lark::testing
