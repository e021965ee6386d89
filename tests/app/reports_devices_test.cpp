// Two whole apps on simulator hosts share one real larkspan-server: a report made on one
// reaches the other with its next poll.
#include <gtest/gtest.h>

#include <fstream>

#include "app/shell/app.h"
#include "reports_fixture.h"
#include "shell_fixture.h"

namespace lark::testing {
namespace {

std::string shippedApiKey() {
    std::ifstream in(std::string(LARK_SOURCE_DIR) + "/resources/config/deployment.json");
    auto j = nlohmann::json::parse(in, nullptr, false);
    return j.is_object() ? j["backend"].value("apiKey", "") : "";
}

struct Phone : WholeApp {
    void start(const std::string& backend) {
        host::HostOptions o = appHostOptions(dirs, at(0, 17), backend);
        o.resources = std::string(LARK_SOURCE_DIR) + "/resources";
        startWholeApp(host, app, o);
    }
    void tap(double x, double y) {
        host->touch(rt::TouchPhase::Began, x, y);
        host->advance(40);
        host->touch(rt::TouchPhase::Ended, x, y);
    }
    const timers::EventRow* reportedRow(int location) const {
        for (const auto& r : app->destinylib().currentEvents())
            if (r->data().typeEvent == "custom" && r->data().locationId == location) return r.get();
        return nullptr;
    }
};

class TwoPhones : public ::testing::Test, protected LoopbackBackend {
  protected:
    Phone a, b;

    void SetUp() override {
        serverClock->store(at(0, 17));
        startServer(shippedApiKey());
        a.start(backend);
        b.start(backend);
    }
    // The hosts before the server, as WholeAppOnBackend has it.
    void TearDown() override {
        a.stopApp();
        b.stopApp();
        server.reset();
    }

    // Both phones on, in steps of 50 ms; check runs after each step.
    void advanceBoth(std::int64_t untilEpoch, const std::function<void()>& check = {}) {
        while (a.host->clock().nowMs() < static_cast<double>(untilEpoch) * 1000) {
            *serverClock = a.host->clock().nowSeconds();
            a.host->advance(50);
            b.host->advance(50);
            if (check) check();
        }
    }
};

TEST_F(TwoPhones, AReportOnOnePhoneShowsAsAGanRowOnTheOtherUntilItExpires) {
    advanceBoth(at(0, 18));  // past the first page's interaction lock
    for (Phone* p : {&a, &b}) p->app->carousel().goDirectlyToPage(1);
    advanceBoth(at(0, 30));
    ASSERT_EQ(a.app->carousel().getCurrentPage(), 1);
    ASSERT_EQ(b.app->carousel().getCurrentPage(), 1);

    // Phone A: the report button, then The Steppes, the first of the Cosmodrome's six.
    auto* button = ShellSim::find(a.app->content(), "reportButton");
    ASSERT_NE(button, nullptr);
    // The touch area is invisible: its middle from its own box.
    const rt::Point middle = button->localToContent(button->boxLeft() + button->width() / 2,
                                                    button->boxTop() + button->height() / 2);
    a.tap(middle.x, middle.y);
    a.host->advance(500);
    ASSERT_NE(a.app->reportlib().window(), nullptr);
    const double panelTop = a.host->stage().height() - (80 + 6 * 40 + 40);
    a.tap(a.host->stage().width() / 2, panelTop + 100);
    advanceBoth(at(0, 32));
    EXPECT_EQ(a.app->reportlib().window(), nullptr);
    const timers::EventRow* own = a.reportedRow(1);
    ASSERT_NE(own, nullptr);
    EXPECT_NE(findText(*own->view(), "REL: LOW"), nullptr);

    // Phone B hears of it with its poll at 00:01:43, announced under "G.A.N.".
    bool announced = false;
    auto& strip = b.app->topBar().notificationAlert();
    advanceBoth(at(1, 46), [&] {
        // The strip shows its texts in capitals.
        announced |= strip.locationText()->text() == "NEW EVENTS DETECTED" &&
                     strip.statusText()->text() == "G.A.N.";
    });
    EXPECT_TRUE(announced);
    const timers::EventRow* seen = b.reportedRow(1);
    ASSERT_NE(seen, nullptr);
    EXPECT_NE(findText(*seen->view(), "REL: LOW"), nullptr);
    EXPECT_EQ(seen->bigText(), "+1");
    advanceBoth(at(2, 35));
    EXPECT_EQ(b.reportedRow(1)->bigText(), "+2");  // counting up from the report

    // 271 s after the report both rows slide out.
    advanceBoth(at(4, 59));
    EXPECT_NE(a.reportedRow(1), nullptr);
    EXPECT_NE(b.reportedRow(1), nullptr);
    advanceBoth(at(5, 3));
    EXPECT_EQ(a.reportedRow(1), nullptr);
    EXPECT_EQ(b.reportedRow(1), nullptr);
    EXPECT_TRUE(a.app->customevents().events().empty());
    EXPECT_TRUE(b.app->customevents().events().empty());
}

}  // namespace
}  // namespace lark::testing
