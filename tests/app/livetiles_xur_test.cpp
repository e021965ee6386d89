/*
 * Drives the Xûr live data on a simulated device: the rule that turns three times into a status,
 * the cache file, the watch that ticks each minute and the cloud calls. The device tests share one
 * path: publish a record or plant a cache, start a device, listen, ask for data, settle, then
 * compare what was sent with what was expected. Taking payloads or notes empties the list, so each
 * check covers what came since the last one. Time passes by moving the virtual clock, which also
 * runs the watch.
 */
#include <gtest/gtest.h>

#include "app/foundation/time_format.h"
#include "livetiles_fixture.h"

namespace lark::testing {
namespace {

using livetiles::XurStatus;
using nlohmann::json;

constexpr const char* kXurFile = "xurupdates.db";

TEST(XurStatusTest, EverySecondOfASoundRecordHasAStatus) {
    // Each span includes its first second and excludes its last: 1999 is Active, 2000 and 2999 are
    // Inactive, 3000 is ToRefresh. Anything before the start is an Error.
    const std::int64_t s = 1000, e = 2000, n = 3000;
    const struct {
        std::int64_t now;
        XurStatus status;
    } rows[] = {
        {s - 1, XurStatus::Error},  {s, XurStatus::Active},
        {s + 1, XurStatus::Active}, {e - 1, XurStatus::Active},
        {e, XurStatus::Inactive},   {n - 1, XurStatus::Inactive},
        {n, XurStatus::ToRefresh},  {n + 100000, XurStatus::ToRefresh},
    };
    for (const auto& r : rows)
        EXPECT_EQ(LiveUpdates::getXurStatus(s, e, n, r.now), r.status) << r.now;
    // A visit of no length and a next visit right at its end are still sound.
    EXPECT_EQ(LiveUpdates::getXurStatus(s, s, s, s), XurStatus::ToRefresh);
    EXPECT_EQ(LiveUpdates::getXurStatus(s, e, e, e), XurStatus::ToRefresh);

    // Three rows hold a value that is no number, two hold times out of order. In the last one 1500
    // lies between start 1000 and end 3000, so the present time alone would give Active; the Error
    // has to come from next being before end.
    const json unsound[][3] = {
        {"1000", e, n}, {s, nullptr, n}, {s, e, json::array()}, {e, s, n}, {s, n, e},
    };
    for (const auto& u : unsound)
        EXPECT_EQ(LiveUpdates::getXurStatus(u[0], u[1], u[2], 1500), XurStatus::Error)
            << u[0] << u[1] << u[2];
}

TEST_F(LiveTest, XurVisitRunsActiveInactiveToRefreshActiveThroughTheWatch) {
    // One record carries the device through three statuses as the clock moves: Active now,
    // Inactive from + 100, ToRefresh from + 500.
    publishXur(xurRecord(kStart - 10, kStart + 100, kStart + 500));
    LiveDevice& d = startDevice();
    d.listen();
    d.live.getLatestXurData();
    d.live.startXurTimerChecker();
    settle();
    // No cache on a first start: cleaned, downloaded, saved and read back.
    EXPECT_EQ(d.takeNotes(), (std::vector<std::string>{"Cleaning Cache", "Downloading updates...",
                                                       "Data Received"}));
    EXPECT_EQ(d.takePayloads(), std::vector<std::string>{"xur:active"});
    ASSERT_TRUE(readDocument(kXurFile));

    // The first tick finds the visit still Active; the watch reports changes, not ticks.
    advanceTo(kStart + 60);
    EXPECT_TRUE(d.takePayloads().empty());
    advanceTo(kStart + 120);  // the watch's second tick: gone since + 100
    EXPECT_EQ(d.takePayloads(), std::vector<std::string>{"xur:inactive"});
    EXPECT_EQ(d.live.xurDataStatus(), XurStatus::Inactive);

    // The new start must lie before the tick at + 540, which is the first past + 500. A start
    // after it would make the downloaded record an Error, as the visit would not have begun.
    publishXur(xurRecord(kStart + 510, kStart + 1000, kStart + 2000));
    advanceTo(kStart + 480);
    EXPECT_TRUE(d.takePayloads().empty());
    advanceTo(kStart + 540);  // overdue since + 500: looked for, and found
    EXPECT_EQ(d.takePayloads(), (std::vector<std::string>{"xur:torefresh", "xur:active"}));
    EXPECT_EQ(d.live.xurDataStatus(), XurStatus::Active);
    EXPECT_EQ((*readDocument(kXurFile))["start"], kStart + 510);
}

TEST_F(LiveTest, XurOverdueInTheCacheWithNothingNewReportsIssuesAndWaits) {
    // Cache and server hold the same overdue record, so the download cannot bring a later visit.
    writeDocument(kXurFile, xurRecord(kStart - 1000, kStart - 900, kStart - 5).dump());
    publishXur(xurRecord(kStart - 1000, kStart - 900, kStart - 5));
    LiveDevice& d = startDevice();
    d.listen();
    d.live.getLatestXurData();
    d.live.startXurTimerChecker();
    settle();
    EXPECT_EQ(d.takePayloads(), (std::vector<std::string>{"xur:torefresh", "xur:nonew"}));
    EXPECT_EQ(d.live.xurDataStatus(), XurStatus::ToRefresh);
    // Ten more ticks pass while the status stays ToRefresh, and neither payload is repeated.
    advanceTo(kStart + 600);  // the watch sees no change
    EXPECT_TRUE(d.takePayloads().empty());
}

TEST_F(LiveTest, XurActiveThenOverdueAfterASuspendIsNotAWatchedTransition) {
    publishXur(xurRecord(kStart - 10, kStart + 100, kStart + 500));
    LiveDevice& d = startDevice();
    d.listen();
    d.live.getLatestXurData();
    settle();
    ASSERT_EQ(d.takePayloads(), std::vector<std::string>{"xur:active"});
    d.live.startXurTimerChecker();
    // Setting the clock skips the ticks in between, so the watch goes from Active straight to
    // ToRefresh and never sees Inactive. That pair sends nothing.
    host->clock().set(static_cast<double>(kStart + 1000) * 1000);  // asleep through it all
    advanceTo(kStart + 1100);
    EXPECT_TRUE(d.takePayloads().empty());
}

TEST_F(LiveTest, XurPullsWithinAMinuteSendOneCloudCall) {
    // The visit outlasts the test, so a second xur:active can only come from a pull, not from a
    // change of status.
    publishXur(xurRecord(kStart - 10, kStart + 1000, kStart + 5000));
    LiveDevice& d = startDevice();
    d.listen();
    d.live.getLatestXurData(livetiles::XurRead::Refresh);
    settle();
    ASSERT_EQ(d.takePayloads(), std::vector<std::string>{"xur:active"});
    // Drops the first download's notes, so that the count at the end covers the later pulls alone.
    d.takeNotes();
    advanceTo(kStart + 59);
    d.live.getLatestXurData(livetiles::XurRead::Refresh);
    settle();
    EXPECT_TRUE(d.takePayloads().empty());
    EXPECT_TRUE(d.takeNotes().empty());  // the cache was read, nothing sent
    // The limit itself is open: 59 s after the first call is too early, 60 s is enough.
    advanceTo(kStart + 60);
    d.live.getLatestXurData(livetiles::XurRead::Refresh);
    settle();
    EXPECT_EQ(d.takePayloads(), std::vector<std::string>{"xur:active"});
    EXPECT_EQ(d.count("Downloading updates..."), 1);
}

TEST_F(LiveTest, CheckLocationAsksOncePerMinuteOfQuiet) {
    const std::string date = utils::epochToXurLocationDateFormat(kStart);
    publishLocation(date, "Xûr is in the Tower, beside the Speaker's balcony.");
    LiveDevice& d = startDevice();
    std::vector<livetiles::LocationAnswer> answers;
    auto ask = [&](const std::string& on) {
        d.live.queryLastKnowLocation(
            on, [&](const livetiles::LocationAnswer& a) { answers.push_back(a); });
        settle();
    };
    ask(date);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].isError);
    EXPECT_EQ(answers[0].data["locationText"],
              "Xûr is in the Tower, beside the Speaker's balcony.");
    // These asks get no answer at all, not even an error. The last is at + 150, so + 211 is the
    // first ask after more than a minute of quiet.
    for (int s : {30, 60, 90, 120, 150}) {  // every 30 s: the wait starts anew each time
        advanceTo(kStart + s);
        ask(date);
    }
    EXPECT_EQ(answers.size(), 1u);
    advanceTo(kStart + 211);
    ask("311299");  // a date with no location
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_TRUE(answers[1].isError);
}

// Odd answers of the cloud function, each ending in what the Xûr page is told.
TEST(XurOddServer, OddAnswersEndInTheErrorPayloadOrAreDropped) {
    const std::int64_t t = kStart;
    const struct {
        const char* name;
        int status;
        std::string body;
        // An empty list means the page is told nothing.
        std::vector<std::string> payloads;
        // Whether the cache file exists afterwards. An answer with both start and items is written
        // even if its times then prove unusable.
        bool saved;
    } rows[] = {
        {"500", 500, R"({"error":"boom","errorCode":1})", {"xur:error"}, false},
        {"garbage", 200, "garbage", {"xur:error"}, false},
        {"a text", 200, R"({"result":"hello"})", {"xur:error"}, false},
        {"no start", 200, R"({"result":{"end":1,"next":2,"items":{}}})", {"xur:error"}, false},
        {"start but no items", 200, R"({"result":{"start":1,"end":2,"next":3}})", {}, false},
        {"times as texts",
         200,
         R"({"result":{"start":"monday","end":"tuesday","next":"friday","items":{}}})",
         {"xur:error"},
         true},
        {"times in the wrong order",
         200,
         json{{"result", xurRecord(t - 10, t - 20, t + 100)}}.dump(),
         {"xur:error"},
         true},
        {"negative times",
         200,
         json{{"result", xurRecord(-300, -200, -100)}}.dump(),
         {"xur:nonew"},
         true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Server, folder and host are new for each row, so no cache or recent call carries over.
        // The host is declared last and therefore goes first.
        LoopbackServer fixture;
        fixture.route("/1/code/larkspan_getXurData", FixtureResponse{r.status, {}, r.body});
        TempDir dir;
        host::HostOptions o;
        o.startMs = static_cast<double>(t) * 1000;
        o.documents = dir.path();
        o.resources = std::string(LARK_BINARY_DIR) + "/resources";
        sim::SimHost host(o);
        LiveDevice* d = &startLiveDevice(host, fixture.url(""));
        d->listen();
        d->live.getLatestXurData();
        host.settle();
        EXPECT_EQ(d->payloads, r.payloads);
        EXPECT_EQ(std::filesystem::exists(std::filesystem::path(dir.path()) / kXurFile), r.saved);
        // After an error the device holds no status at all, which differs from holding
        // XurStatus::Error.
        if (r.payloads == std::vector<std::string>{"xur:error"}) {
            EXPECT_FALSE(d->live.xurDataStatus());
        }
    }
}

TEST_F(LiveTest, DamagedXurCacheIsCleanedAndFetchedAgain) {
    // In turn: JSON cut short, an empty file, an object with a start alone, and valid JSON that is
    // no object.
    for (const std::string& damaged : {std::string("{\"start\": 12"), std::string(),
                                       json{{"start", 1}}.dump(), std::string("[1,2,3]")}) {
        SCOPED_TRACE(damaged);
        writeDocument(kXurFile, damaged);
        publishXur(xurRecord(kStart - 10, kStart + 100, kStart + 500));
        LiveDevice& d = startDevice();
        d.listen();
        d.live.getLatestXurData();
        settle();
        EXPECT_EQ(d.notes.front(), "Cleaning Cache");
        EXPECT_EQ(d.payloads, std::vector<std::string>{"xur:active"});
        // Ends this device before the next pass plants its file, so each damaged cache meets a
        // fresh start.
        host.reset();
    }
}

}  // namespace
}  // namespace lark::testing
