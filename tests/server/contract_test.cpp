// The server's answer to every call the app makes, as the app reads it.
#include <thread>

#include "raw_socket.h"
#include "server_fixture.h"

namespace lark::server::testing {
namespace {

using nlohmann::json;

// Writes a filter as the query value: letters, digits and underscores stay, other bytes become a
// percent sign and two lower-case hex digits. For example {"a":1} becomes %7b%22a%22%3a1%7d.
std::string encodeWhere(const json& where) {
    std::string out;
    // Unsigned, because isalnum is undefined for negative values and a negative char would print
    // as more than two hex digits.
    for (unsigned char c : where.dump()) {
        if (std::isalnum(c) || c == '_') {
            out += static_cast<char>(c);
        } else {
            // Room for the percent sign, two digits and the closing zero.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02x", c);
            out += hex;
        }
    }
    return out;
}

class Contract : public ServerTest {};

TEST_F(Contract, RecentEventsCountDistinctDevicesPerLocationWithTheLatestTime) {
    publishEventDb();
    // With no reports the answer still has its four lists, each empty, so a reader can index them
    // without a check.
    EXPECT_EQ(bodyOf(call("getRecentEvents", {{"cd", "QRZ"}})),
              json::parse(R"({"result": [[], [], [], []]})"));

    ASSERT_EQ(call("submitReport", report(10, 1, device(1))).status, 200);
    // The second report at location 10 comes 5 seconds after the first, so the expected time shows
    // that the latest one is given.
    advance(5);
    ASSERT_EQ(call("submitReport", report(10, 1, device(2))).status, 200);
    json textIds = report(20, 2, device(3));
    textIds["planetId"] = "2";  // ids as numeric texts are taken as numbers
    ASSERT_EQ(call("submitReport", textIds).status, 200);
    advance(1);
    json r = bodyOf(call("getRecentEvents", {{"cd", "QRZ"}}));
    // The lists run in parallel: ids, device counts, latest times, weights. Read downwards,
    // location 10 has 2 devices, was last seen at kStart + 5 and weighs 2.0; location 20 has 1
    // device and weighs 1.0.
    EXPECT_EQ(r["result"], json::parse("[[10, 20], [2, 1], [" + std::to_string(kStart + 5) + ", " +
                                       std::to_string(kStart + 5) + "], [2.0, 1.0]]"));
}

// A counter-report: the same checks and interval as a report (each kind its own interval),
// only where a report stands, and it moves the weights alone.
TEST_F(Contract, CounterReportsLowerTheWeightAndLeaveTheOldListsAlone) {
    publishEventDb();
    auto lists = [&] { return bodyOf(call("getRecentEvents", {{"cd", "QRZ"}}))["result"]; };
    // No report stands at location 10 yet, so there is nothing to contradict.
    auto refused = call("submitCounterReport", report(10, 1, device(2)));
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(bodyOf(refused)["errorCode"], 111);
    json bad = report(10, 2, device(2));
    EXPECT_EQ(call("submitCounterReport", bad).status, 400);

    ASSERT_EQ(call("submitReport", report(10, 1, device(1))).status, 200);
    // The same device is held back even at another location, which is why device 2 makes the
    // report for location 11.
    ASSERT_EQ(call("submitReport", report(11, 1, device(1))).status, 429);
    ASSERT_EQ(call("submitReport", report(11, 1, device(2))).status, 200);
    advance(1);
    const json before = lists();
    // Device 2 contradicts location 10: its own report's interval does not hold it back.
    ASSERT_EQ(call("submitCounterReport", report(10, 1, device(2))).status, 200);
    // The interval of counter-reports also belongs to the device and not to the location: location
    // 11 was not contradicted before, yet the answer is 429.
    auto again = call("submitCounterReport", report(11, 1, device(2)));
    EXPECT_EQ(again.status, 429);
    EXPECT_NE(bodyOf(again)["error"].get<std::string>().find("counter-report"), std::string::npos);
    // The answer is rebuilt at most once a second. Without this step the list from before the
    // counter-report could come back, and the comparison would show no change.
    advance(1);
    const json after = lists();
    // Ids, counts and times stay as they were; index 3, the weights, is compared separately.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(after[i], before[i]) << i;
    EXPECT_EQ(before[3], json({1.0, 1.0}));
    // Each location had one report and so a weight of 1.0. The counter-report takes 1.0 from
    // location 10, which stays listed at 0.0.
    EXPECT_EQ(after[3], json({0.0, 1.0}));
    // Stored apart from the reports, which the admin listing shows as before.
    EXPECT_EQ(
        bodyOf(send({"GET", "/admin/reports", {{"X-Admin-Key", kAdminKey}}, ""}, true))["result"]
            .size(),
        2u);
    // A restart reads the counter-reports back: the weight holds.
    restartServer();
    EXPECT_EQ(lists()[3], json({0.0, 1.0}));
    // The interval is still running after the restart too, so restarting does not give a device a
    // fresh turn.
    EXPECT_EQ(call("submitCounterReport", report(11, 1, device(2))).status, 429);
}

TEST_F(Contract, ReportsLeaveRecentEventsAtTheEndOfTheirLifetime) {
    publishEventDb();
    ASSERT_EQ(call("submitReport", report(11, 1, device(1))).status, 200);
    // 269 s old: still alive in the app, so still listed; 270 s old: the app would drop it.
    advance(269);
    EXPECT_EQ(bodyOf(call("getRecentEvents", {{"cd", "QRZ"}}))["result"][0], json({11}));
    // One second is also enough for the answer to be built anew, so the empty list is not hidden
    // by the one just read.
    advance(1);
    EXPECT_EQ(bodyOf(call("getRecentEvents", {{"cd", "QRZ"}}))["result"][0], json::array());
}

TEST_F(Contract, RecentEventsAnswerIsRebuiltAtMostOnceASecond) {
    publishEventDb();
    auto before = call("getRecentEvents", {{"cd", "QRZ"}}).body;
    ASSERT_EQ(call("submitReport", report(10, 1, device(1))).status, 200);
    // The report was accepted, but within the same second the answer is the earlier one, byte for
    // byte. The call before the report is needed to have such an answer in place.
    EXPECT_EQ(call("getRecentEvents", {{"cd", "QRZ"}}).body, before);
    advance(1);
    EXPECT_NE(call("getRecentEvents", {{"cd", "QRZ"}}).body, before);
}

TEST_F(Contract, SubmittedReportIsStoredWithEveryField) {
    publishEventDb();
    auto res = call("submitReport", report(20, 2, device(7)));
    ASSERT_EQ(res.status, 200) << res.body;
    EXPECT_TRUE(bodyOf(res).contains("result"));
    // The window of 60 seconds takes in the report, which is 0 seconds old because the clock has
    // not moved.
    auto list = send({"GET", "/admin/reports?seconds=60", {{"X-Admin-Key", kAdminKey}}, ""}, true);
    json reports = bodyOf(list)["result"];
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0]["locationId"], 20);
    EXPECT_EQ(reports[0]["planetId"], 2);
    EXPECT_EQ(reports[0]["userId"], device(7));
    EXPECT_EQ(reports[0]["userType"], "pro");
    // The test connects over loopback, so this is the address the server saw on the connection.
    EXPECT_EQ(reports[0]["address"], "127.0.0.1");
    EXPECT_EQ(reports[0]["createdAt"], kStart);
}

TEST_F(Contract, XurDataIsTheLatestPublishedRecord) {
    // Before the first publish there is no record to give, and the answer is 404, not an empty
    // result.
    EXPECT_EQ(call("getXurData", {{"cd", "QRZ"}}).status, 404);
    json first = {{"start", 1}, {"end", 2}, {"next", 3}, {"items", json::object()}};
    json second = {{"start", 10},
                   {"end", 20},
                   {"next", 30},
                   {"items", {{"Gear", json::array()}}},
                   {"extra", "kept"}};
    ASSERT_EQ(adminPost("xur", first.dump()).status, 200);
    // Gives the second record a publish time of its own, so the createdAt expected below cannot be
    // mistaken for the start time.
    advance(30);
    ASSERT_EQ(adminPost("xur", second.dump()).status, 200);
    auto res = call("getXurData", {{"cd", "QRZ"}});
    ASSERT_EQ(res.status, 200);
    // With the time it was published, unless the record names one itself.
    second["createdAt"] = kStart + 30;
    // The whole record is compared, so the field named extra, which nothing here needs, has to
    // come back as well.
    EXPECT_EQ(bodyOf(res)["result"], second);
    json own = first;
    own["createdAt"] = 5;
    ASSERT_EQ(adminPost("xur", own.dump()).status, 200);
    // This record claims a createdAt of 5, far earlier than the one before it, and still it is the
    // one returned: the latest is the last one published, not the one with the highest createdAt.
    EXPECT_EQ(bodyOf(call("getXurData", {{"cd", "QRZ"}}))["result"], own);
}

TEST_F(Contract, LiveUpdatesQueryOfTheAppGivesTheNewestUnexpiredRecord) {
    // The time is put in twice: inside data as part of the content, and beside it as
    // expirationDate, the field the filter below looks at.
    auto publish = [&](const std::string& name, std::int64_t expires) {
        json body = {{"data", {{"missions", {{"k", name}}}, {"dailyExpiration", expires}}},
                     {"expirationDate", expires}};
        ASSERT_EQ(adminPost("liveupdates", body.dump()).status, 200);
    };
    publish("old", kStart + 100);
    advance(10);
    publish("newer", kStart + 5000);
    advance(10);
    // The newest record is the expired one, so sorting alone would put it first; the filter has to
    // remove it.
    publish("expired", kStart - 1);

    // The clock stands at kStart + 20. The filter leaves the records ending at +100 and +5000, the
    // order puts the later created one first, and the limit of 1 keeps just that.
    std::string q = "sortField=createdAt&sortOrder=DESC&limit=1&where=" +
                    encodeWhere({{"expirationDate", {{"$gt", kStart + 20}}}});
    auto res = query("LiveUpdates", q);
    ASSERT_EQ(res.status, 200) << res.body;
    json list = bodyOf(res)["result"];
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["data"]["missions"]["k"], "newer");
    EXPECT_EQ(list[0]["expirationDate"], kStart + 5000);
    EXPECT_EQ(list[0]["createdAt"], kStart + 10);
    EXPECT_TRUE(list[0]["objectId"].is_string());

    // Without the limit both unexpired records come back, newest first.
    res = query("LiveUpdates", "sortField=createdAt&sortOrder=DESC&where=" +
                                   encodeWhere({{"expirationDate", {{"$gt", kStart + 20}}}}));
    list = bodyOf(res)["result"];
    // The expired record stays out, and the older of the two comes second.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1]["data"]["missions"]["k"], "old");
}

TEST_F(Contract, XurLocationQueryMatchesTheDateListWithATextLimit) {
    ASSERT_EQ(
        adminPost("xurlocation", R"({"date": "010116", "locationText": "Tower, North"})").status,
        200);
    ASSERT_EQ(adminPost("xurlocation", R"({"date": "080116", "locationText": "Reef"})").status,
              200);
    // The record asked for was published second, so an answer that ignored the filter and took the
    // first one would be noticed.
    auto res =
        query("XurLocation", "limit=1&where=" + encodeWhere({{"date", {{"$in", {"080116"}}}}}));
    ASSERT_EQ(res.status, 200) << res.body;
    json list = bodyOf(res)["result"];
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["locationText"], "Reef");
    EXPECT_EQ(list[0]["date"], "080116");

    res = query("XurLocation", "where=" + encodeWhere({{"date", {{"$in", {"150116"}}}}}));
    // A filter that matches nothing gives an empty list and not an error.
    EXPECT_EQ(bodyOf(res)["result"], json::array());
}

TEST_F(Contract, LimitAboveTheMaximumIsClamped) {
    // The three records are identical and are still counted as three: publishing adds a record and
    // does not replace an equal one.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(adminPost("xurlocation", R"({"date": "010116", "locationText": "x"})").status,
                  200);
    }
    restartServer();
    // This number has 20 digits and does not fit in 64 bits. It must count as a very large limit,
    // not as an error or as zero.
    EXPECT_EQ(bodyOf(query("XurLocation", "limit=99999999999999999999"))["result"].size(), 3u);
    // The changed setting takes effect with the restart that follows. Of the three stored records,
    // two may now be returned.
    settings.limitMax = 2;
    restartServer();
    EXPECT_EQ(bodyOf(query("XurLocation", "limit=1000"))["result"].size(), 2u);
    // Leaving the limit out does not lift the maximum.
    EXPECT_EQ(bodyOf(query("XurLocation", ""))["result"].size(), 2u);
}

TEST_F(Contract, EventDatabaseIsServedRawWithAValidator) {
    EXPECT_EQ(send({"GET", "/files/eventdb.txt", {}, ""}).status, 404);
    publishEventDb();
    auto first = send({"GET", "/files/eventdb.txt", {}, ""});
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(first.body, kEventDb);
    ASSERT_TRUE(first.headers.count("etag"));
    ASSERT_TRUE(first.headers.count("last-modified"));
    std::string etag = first.headers["etag"];

    auto cached = send({"GET", "/files/eventdb.txt", {{"If-None-Match", etag}}, ""});
    EXPECT_EQ(cached.status, 304);
    EXPECT_EQ(cached.body, "");
    // The tag is marked weak and stands in a list with another one; a match with either entry is
    // enough for a 304.
    EXPECT_EQ(send({"GET", "/files/eventdb.txt", {{"If-None-Match", "W/" + etag + ", \"x\""}}, ""})
                  .status,
              304);
    // A tag that does not match brings the whole file.
    EXPECT_EQ(send({"GET", "/files/eventdb.txt", {{"If-None-Match", "\"other\""}}, ""}).status,
              200);
    EXPECT_EQ(send({"GET",
                    "/files/eventdb.txt",
                    {{"If-Modified-Since", first.headers["last-modified"]}},
                    ""})
                  .status,
              304);

    // A new publish changes the validator, so the app's stored copy is replaced.
    std::string next =
        std::string(kEventDb).replace(std::string(kEventDb).find("20160101"), 8, "20160102");
    // The new text differs in one digit and has the same length, so a tag made from the size alone
    // would not change.
    ASSERT_EQ(adminPost("eventdb", next).status, 200);
    auto changed = send({"GET", "/files/eventdb.txt", {{"If-None-Match", etag}}, ""});
    EXPECT_EQ(changed.status, 200);
    EXPECT_EQ(changed.body, next);
}

// Devices set their clocks by the Date of any answer: successes, refusals, unknown routes,
// malformed requests and the admin listener all carry (the push stream's head too) the server's
// clock.
TEST_F(Contract, EveryAnswerCarriesTheServersClockAsItsDate) {
    publishEventDb();
    // 3723 seconds are 1 hour, 2 minutes and 3 seconds, and the clock starts at 12:00:00.
    advance(3723);  // 13:02:03
    const std::string expected = "Fri, 01 Jan 2016 13:02:03 GMT";
    struct Row {
        const char* what;
        ClientResponse answer;
    };
    // The requests run here, before the loop, while the clock stands still, so one expected text
    // fits each row. The star in If-None-Match matches whatever file is there and so gives the
    // 304.
    const Row rows[] = {
        {"success", call("getRecentEvents", {{"cd", "QRZ"}})},
        {"not modified", send({"GET", "/files/eventdb.txt", {{"If-None-Match", "*"}}, ""})},
        {"no such route", send({"GET", "/1/nothing", appHeaders(), ""})},
        {"wrong key", send({"POST", "/1/code/larkspan_getRecentEvents", {}, "{}"})},
        {"admin", adminPost("eventdb", kEventDb)},
    };
    for (const Row& r : rows) {
        // 0 is not an HTTP status, so a row without a proper answer shows up here and not just as
        // a missing date.
        EXPECT_NE(r.answer.status, 0) << r.what;
        EXPECT_EQ(r.answer.headers.count("date") ? r.answer.headers.at("date") : "", expected)
            << r.what;
    }
    // A header line without a colon has to be sent as raw text. The reply is raw too, so the
    // header is searched for as it is spelled on the wire.
    const std::string malformed = rawExchange(server->port(), "GET / HTTP/1.1\r\nHost\r\n\r\n");
    EXPECT_EQ(statusOf(malformed), 400);
    EXPECT_NE(malformed.find("Date: " + expected + "\r\n"), std::string::npos) << malformed;
}

TEST_F(Contract, EventDatabaseWithoutTheQrzCheckIsRefused) {
    // The bodies are a wrong check value, a list in place of an object, text that is not JSON, and
    // an object without the check. The last has the right check and is refused for its location
    // entry.
    for (const char* body : {R"({"check":"XYZ","l":[]})", R"(["check","QRZ"])", "not json",
                             R"({"l":[]})", R"({"check":"QRZ","l":[{"i":"10","p":1}]})"}) {
        EXPECT_EQ(adminPost("eventdb", body).status, 400) << body;
    }
    // A refused body leaves nothing behind to be served.
    EXPECT_EQ(send({"GET", "/files/eventdb.txt", {}, ""}).status, 404);
}

TEST_F(Contract, AppHeadersMissingOrWrongAreRefused) {
    struct Row {
        const char* name;
        const char* header;
        const char* value;  // nullptr: left out
    } rows[] = {
        {"no app id", "X-Halvinet-APP-ID", nullptr},
        {"no api key", "X-Halvinet-API-KEY", nullptr},
        {"no app name", "X-Halvinet-APP-NAME", nullptr},
        {"wrong app id", "X-Halvinet-APP-ID", "http://elsewhere"},
        {"wrong api key", "X-Halvinet-API-KEY", "11111111-2222-4333-8444-555555555556"},
        {"short api key", "X-Halvinet-API-KEY", "1111"},
        {"wrong app name", "X-Halvinet-APP-NAME", "other"},
    };
    for (const Row& row : rows) {
        // Made anew for each row, so exactly one header differs from a good request.
        auto headers = appHeaders();
        if (row.value)
            headers[row.header] = row.value;
        else
            headers.erase(row.header);
        // Function calls and object queries are both tried, because each kind of route has to ask
        // for the headers.
        for (const ClientRequest& req :
             {ClientRequest{"POST", "/1/code/larkspan_getRecentEvents", headers, R"({"cd":"QRZ"})"},
              ClientRequest{"GET", "/1/objects/larkspan_XurLocation", headers, ""}}) {
            auto res = send(req);
            EXPECT_EQ(res.status, 401) << row.name << " " << req.target;
            EXPECT_EQ(bodyOf(res)["errorCode"], 109) << row.name;
            EXPECT_TRUE(bodyOf(res)["error"].is_string()) << row.name;
        }
    }
    // The session token header is accepted alongside the others.
    auto headers = appHeaders();
    headers["X-Halvinet-Session-Token"] = "t";
    EXPECT_EQ(send({"POST", "/1/code/larkspan_getRecentEvents", headers, R"({"cd":"QRZ"})"}).status,
              200);
}

TEST_F(Contract, ManyClientsAreServedAtOnce) {
    publishEventDb();
    std::vector<std::thread> threads;
    // The threads only count, and the check is made once at the end. The counter is atomic because
    // eight threads raise it.
    std::atomic<int> ok{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 25; ++i) {
                auto res = exchange(
                    "127.0.0.1", server->port(),
                    {"POST", "/1/code/larkspan_getRecentEvents", appHeaders(), R"({"cd":"QRZ"})"});
                // An exchange that brought no answer is tested for first, so it lowers the count
                // and is not read.
                if (res && res->status == 200) ok++;
            }
        });
    }
    // Joined before the count is read: 8 threads with 25 requests each make 200, and one failed
    // request is enough to miss it.
    for (auto& th : threads) th.join();
    EXPECT_EQ(ok, 200);
}

}  // namespace
}  // namespace lark::server::testing
