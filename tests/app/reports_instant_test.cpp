// Two devices on one real server: a report made on one reaches the other's G.A.N. rows over
// the push channel within a second of real time, and a "not happening" from the other lowers
// the level both show. Each device is the crowd-report modules on their own simulator host
// (virtual time, moved in step for both) with the window's push client on the real stream.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "reports_fixture.h"
#include "runtime/net/push_client.h"

namespace lark::testing {
namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kDeviceB = "1f0e0d0c-0b0a-4908-8706-050403020101";

const timers::EventRow* reportedRow(const Device& d, int location) {
    for (const auto& r : d.lib->currentEvents())
        if (r->data().typeEvent == "custom" && r->data().locationId == location) return r.get();
    return nullptr;
}

const reports::ReportedEvent* entryOf(const Device& d, int location) {
    for (const auto& e : d.custom->events())
        if (e.locationId == location) return &e;
    return nullptr;
}

class TwoDevices : public ::testing::Test, protected LoopbackBackend {
  protected:
    struct Phone {
        std::unique_ptr<sim::SimHost> host;
        Device* device = nullptr;
        std::unique_ptr<net::PushClient> push;
    };
    Phone a, b;

    void SetUp() override {
        startServer();
        start(a, kDevice);
        start(b, kDeviceB);
    }
    void TearDown() override {
        for (Phone* p : {&a, &b}) {
            p->push.reset();
            p->host.reset();
        }
        server.reset();
    }

    void start(Phone& p, const std::string& deviceId) {
        p.host = std::make_unique<sim::SimHost>(deviceHost(kStart));
        p.host->start([this, &p, deviceId](rt::Runtime& runtime) -> std::shared_ptr<void> {
            auto d = std::make_shared<Device>(runtime, backend, false, deviceId);
            p.device = d.get();
            return d;
        });
        p.push = std::make_unique<net::PushClient>(net::PushClientOptions{.backendUrl = backend});
        p.push->init(srvt::kPushKey, "", [](const std::string&, const nlohmann::json&, bool) {});
        p.device->custom->listen(*p.push);
        p.device->showPage(1);
    }

    // Both devices and the server's clock move on together.
    void advance(double ms) {
        a.host->advance(ms);
        b.host->advance(ms);
        *serverClock = a.host->clock().nowSeconds();
    }
    bool streamsOpen() {
        return waitUntil([&] { return a.push->connected() && b.push->connected(); });
    }
    // Real milliseconds from `since` until pred holds (the event loop running), or -1.
    static double msUntil(Clock::time_point since, const std::function<bool()>& pred) {
        if (!waitUntil(pred, 5000)) return -1;
        return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
    }
};

TEST_F(TwoDevices, AReportOnOneDeviceIsARowOnTheOtherWithinASecond) {
    ASSERT_TRUE(streamsOpen());
    std::vector<double> latencies;
    // One report per device interval: a round every 181 s, on two locations by turns.
    for (int round = 0; round < 8; ++round) {
        const int location = 1 + round % 2;
        const std::int64_t at = a.host->clock().nowSeconds();
        const auto sent = Clock::now();
        a.device->report->sendFeedback(location, 1);
        const double ms = msUntil(sent, [&] {
            const reports::ReportedEvent* e = entryOf(*b.device, location);
            return e && e->reportedAt == at;
        });
        ASSERT_GE(ms, 0) << "round " << round << " never reached device B";
        latencies.push_back(ms);
        // B took it in as a poll's answer would be: the message, and the page 100 ms later.
        const reports::ReportedEvent* e = entryOf(*b.device, location);
        EXPECT_EQ(e->numberReports, 1);
        EXPECT_TRUE(e->pushed);
        advance(150);
        const timers::EventRow* row = reportedRow(*b.device, location);
        ASSERT_NE(row, nullptr) << round;
        EXPECT_NE(findText(*row->view(), "REL: LOW"), nullptr);
        EXPECT_EQ(row->bigText(), "+0");
        advance(181'000);
    }
    EXPECT_EQ(b.device->notesOf(reports::kNewEventsMessage).size(), latencies.size());
    std::sort(latencies.begin(), latencies.end());
    const double median = latencies[latencies.size() / 2];
    std::printf("report on device A to applied on device B: median %.1f ms, max %.1f ms\n", median,
                latencies.back());
    RecordProperty("median_ms", std::to_string(median));
    EXPECT_LT(latencies.back(), 1000);
}

TEST_F(TwoDevices, InstantReportsOffLeaveTheRowsToThePoll) {
    ASSERT_TRUE(streamsOpen());
    b.device->preferences.setPreferences(prefs::kGanInstant, false);
    a.device->report->sendFeedback(1, 1);
    // The report reaches A's own stream, so it has gone out on B's as well.
    ASSERT_TRUE(waitUntil([&] { return entryOf(*a.device, 1) != nullptr; }));
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(entryOf(*b.device, 1), nullptr);
    b.device->custom->downloadCustomEventsFromNetwork();
    advance(1000);
    ASSERT_NE(entryOf(*b.device, 1), nullptr);
    EXPECT_FALSE(entryOf(*b.device, 1)->pushed);
}

TEST_F(TwoDevices, NotHappeningOnTheOtherDeviceLowersTheWeightedLevel) {
    ASSERT_TRUE(streamsOpen());
    // Two more players and A report the Steppes: HIGH.
    reportAs(1, 1, otherDevice(7));
    reportAs(1, 1, otherDevice(8));
    a.device->report->sendFeedback(1, 1);
    ASSERT_TRUE(waitUntil([&] {
        auto* e = entryOf(*b.device, 1);
        return e && e->numberReports == 3;
    }));
    advance(150);
    const timers::EventRow* row = reportedRow(*b.device, 1);
    ASSERT_NE(row, nullptr);
    EXPECT_NE(findText(*row->view(), "REL: HIGH"), nullptr);

    // B taps the row and says it is not happening.
    const rt::Bounds box = row->view()->contentBounds();
    const double x = (box.xMin + box.xMax) / 2, y = (box.yMin + box.yMax) / 2;
    b.host->touch(rt::TouchPhase::Began, x, y);
    b.host->touch(rt::TouchPhase::Ended, x, y);
    auto& alerts = b.host->services().alerts();
    ASSERT_EQ(alerts.open().size(), 1u);
    EXPECT_EQ(alerts.open()[0].title, reports::kCounterTitle);
    EXPECT_EQ(alerts.open()[0].buttons, (std::vector<std::string>{"Cancel", "Not happening"}));
    ASSERT_TRUE(alerts.answer(std::string(reports::kCounterButton)));
    // Each reporter keeps half its trust and B's word counts against them: 3 x 0.5 - 1.
    for (Phone* p : {&a, &b}) {
        ASSERT_TRUE(waitUntil([&] {
            auto* e = entryOf(*p->device, 1);
            return e && e->weight == 0.5;
        }));
        EXPECT_EQ(entryOf(*p->device, 1)->numberReports, 3);  // the count keeps its meaning
    }
    advance(600);
    row = reportedRow(*b.device, 1);
    ASSERT_NE(row, nullptr);
    EXPECT_NE(findText(*row->view(), "REL: LOW"), nullptr);
    EXPECT_EQ(b.device->notesOf(reports::kCounterSentMessage).size(), 1u);

    // The poll agrees; with weighing off the same answer reads as the count alone.
    b.device->custom->downloadCustomEventsFromNetwork();
    advance(1000);
    EXPECT_EQ(b.device->custom->level(*entryOf(*b.device, 1)), 1);
    b.device->preferences.setPreferences(prefs::kGanTrust, false);
    EXPECT_EQ(b.device->custom->level(*entryOf(*b.device, 1)), 3);
}

}  // namespace
}  // namespace lark::testing
