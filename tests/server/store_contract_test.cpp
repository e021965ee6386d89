// What every store promises, run against SQLite and against PostgreSQL (a throwaway cluster,
// skipped when its programs are not installed): the same calls give the same answers.
#include <gtest/gtest.h>

#include "server/store.h"
#include "server_fixture.h"
#include "throwaway_postgres.h"

namespace lark::server::testing {
namespace {

using nlohmann::json;

Report reportAt(int device, std::int64_t time, const std::string& address = "10.0.0.1",
                std::int64_t location = 10) {
    return {location, 1, deviceId(device), "pro", address, time};
}

class StoreContract : public ::testing::TestWithParam<std::string> {
  protected:
    TempDir dir;
    std::unique_ptr<ThrowawayPostgres> postgres;
    std::unique_ptr<Store> store;

    void SetUp() override {
        if (GetParam() != "sqlite" && !ThrowawayPostgres::missing().empty()) return;
        store = open({});
    }

    std::unique_ptr<Store> open(RateRules rules) {
        if (GetParam() == "sqlite") {
            auto opened = openSqliteStore(dir.path.string(), {});
            if (auto* e = std::get_if<StoreError>(&opened)) ADD_FAILURE() << e->message;
            return std::get<std::unique_ptr<Store>>(std::move(opened));
        }
        if (!postgres) postgres = std::make_unique<ThrowawayPostgres>();
        if (!postgres->error().empty()) {
            ADD_FAILURE() << postgres->error();
            return nullptr;
        }
        PostgresOptions options;
        options.connection = postgres->connection();
        options.rules = rules;
        auto opened = openPostgresStore(options);
        if (auto* e = std::get_if<StoreError>(&opened)) {
            ADD_FAILURE() << e->message;
            return nullptr;
        }
        return std::get<std::unique_ptr<Store>>(std::move(opened));
    }

    std::vector<std::int64_t> idsOf(const ObjectQuery& q) {
        std::vector<std::int64_t> out;
        auto objects = store->queryObjects(q);
        EXPECT_TRUE(objects.has_value());
        for (const StoredObject& o : objects.value_or(std::vector<StoredObject>{})) {
            out.push_back(std::get<std::int64_t>(*fieldOf(*q.cls, o, "objectId")));
        }
        return out;
    }
};

// Skips PostgreSQL's run on a machine without its server programs.
#define SKIP_WITHOUT_STORE()                                                 \
    do {                                                                     \
        if (GetParam() != "sqlite" && !ThrowawayPostgres::missing().empty()) \
            GTEST_SKIP() << ThrowawayPostgres::missing();                    \
        ASSERT_TRUE(store) << "the store did not open";                      \
    } while (0)

TEST_P(StoreContract, ReportsComeBackNewestFirstAndInStorageOrder) {
    SKIP_WITHOUT_STORE();
    std::vector<Report> batch;
    for (int i = 1; i <= 5; ++i)
        batch.push_back(reportAt(i, kStart + i, "10.0.0." + std::to_string(i)));
    auto outcomes = store->addReports(batch);
    ASSERT_TRUE(outcomes);
    EXPECT_EQ(*outcomes, std::vector<ReportOutcome>(5, ReportOutcome::Stored));

    auto recent = store->recentReports(kStart + 2, 2);
    ASSERT_EQ(recent.size(), 2u);
    EXPECT_EQ(recent[0].deviceId, deviceId(5));
    EXPECT_EQ(recent[1].deviceId, deviceId(4));
    EXPECT_EQ(recent[0].address, "10.0.0.5");
    EXPECT_EQ(recent[0].createdAt, kStart + 5);

    // Oldest first; a report the visitor declines is where the next call begins.
    std::vector<std::string> seen;
    auto last = store->forEachReportSince(kStart + 1, 0, [&](const Report& r) {
        if (seen.size() == 2) return false;
        seen.push_back(r.deviceId);
        return true;
    });
    ASSERT_TRUE(last);
    EXPECT_EQ(seen, (std::vector<std::string>{deviceId(2), deviceId(3)}));
    seen.clear();
    auto end = store->forEachReportSince(kStart + 1, *last, [&](const Report& r) {
        seen.push_back(r.deviceId);
        return true;
    });
    EXPECT_EQ(seen, (std::vector<std::string>{deviceId(4), deviceId(5)}));
    // Nothing new after the end: the same number back.
    EXPECT_EQ(store->forEachReportSince(kStart + 1, *end, [](const Report&) { return true; }), end);

    EXPECT_EQ(store->deleteReportsBefore(kStart + 4, 2), 2);
    EXPECT_EQ(store->deleteReportsBefore(kStart + 4, 2), 1);
    EXPECT_EQ(store->deleteReportsBefore(kStart + 4, 2), 0);
    EXPECT_EQ(store->recentReports(0, 100).size(), 2u);
}

TEST_P(StoreContract, CounterReportsKeepToTheirOwnTable) {
    SKIP_WITHOUT_STORE();
    Report counter = reportAt(1, kStart + 1);
    counter.counter = true;
    // A device's counter-report beside its report: a separate interval, both stored.
    auto outcomes = store->addReports({reportAt(1, kStart), counter});
    ASSERT_TRUE(outcomes);
    EXPECT_EQ(*outcomes, std::vector<ReportOutcome>(2, ReportOutcome::Stored));
    EXPECT_EQ(store->recentReports(0, 100).size(), 1u);
    std::vector<Report> counters;
    auto collect = [&](const Report& r) {
        counters.push_back(r);
        return true;
    };
    auto last = store->forEachCounterReportSince(kStart, 0, collect);
    ASSERT_TRUE(last);
    ASSERT_EQ(counters.size(), 1u);
    EXPECT_TRUE(counters[0].counter);
    EXPECT_EQ(counters[0].deviceId, deviceId(1));
    EXPECT_EQ(counters[0].createdAt, kStart + 1);
    // Read on from the last number: only what came since, reports not among it.
    Report later = reportAt(2, kStart + 2, "10.0.0.2");
    later.counter = true;
    ASSERT_TRUE(store->addReports({reportAt(3, kStart + 2, "10.0.0.3"), later}));
    counters.clear();
    auto end = store->forEachCounterReportSince(kStart, *last, collect);
    ASSERT_EQ(counters.size(), 1u);
    EXPECT_EQ(counters[0].deviceId, deviceId(2));
    counters.clear();
    EXPECT_EQ(store->forEachCounterReportSince(kStart, *end, collect), end);
    EXPECT_TRUE(counters.empty());
    // Retention takes both kinds.
    EXPECT_EQ(store->deleteReportsBefore(kStart + 10, 100), 2);
    EXPECT_EQ(store->forEachCounterReportSince(0, 0, collect), 0);
    EXPECT_TRUE(counters.empty());
    EXPECT_TRUE(store->recentReports(0, 100).empty());
}

TEST_P(StoreContract, ObjectQueriesFilterSortAndLimitAlike) {
    SKIP_WITHOUT_STORE();
    auto& live = liveUpdatesClass();
    std::uint64_t version = store->objectsVersion();
    // Two records share an expiration, so ties show their order.
    std::vector<std::int64_t> ids;
    for (auto [exp, created] : {std::pair{500, 10}, {700, 20}, {500, 30}, {900, 40}}) {
        auto id = store->addLiveUpdate(json{{"missions", {{"n", created}}}, {"x", "é\"\\"}}, exp,
                                       created);
        ASSERT_TRUE(id);
        ids.push_back(*id);
    }
    EXPECT_NE(store->objectsVersion(), version);
    EXPECT_LT(ids[0], ids[1]);

    const FieldSpec* exp = live.field("expirationDate");
    const FieldSpec* created = live.field("createdAt");
    struct Case {
        const char* what;
        ObjectQuery query;
        std::vector<std::int64_t> expected;
    };
    const Case cases[] = {
        {"no condition: storage order", {&live, {}, nullptr, false, 100}, ids},
        {"$gt a whole number",
         {&live, {{created, Operator::GreaterThan, {std::int64_t{20}}}}, nullptr, false, 100},
         {ids[2], ids[3]}},
        {"$gt a fraction",
         {&live, {{created, Operator::GreaterThan, {29.5}}}, nullptr, false, 100},
         {ids[2], ids[3]}},
        {"$in and $gt together",
         {&live,
          {{exp, Operator::In, {std::int64_t{500}, std::int64_t{900}}},
           {created, Operator::GreaterThan, {std::int64_t{15}}}},
          nullptr,
          false,
          100},
         {ids[2], ids[3]}},
        {"descending with a tie: the later stored first",
         {&live, {}, exp, true, 100},
         {ids[3], ids[1], ids[2], ids[0]}},
        {"ascending with a tie", {&live, {}, exp, false, 3}, {ids[0], ids[2], ids[1]}},
        {"limit", {&live, {}, created, true, 1}, {ids[3]}},
    };
    for (const Case& c : cases) EXPECT_EQ(idsOf(c.query), c.expected) << c.what;

    // The stored JSON comes back as the text it was stored as.
    auto objects = store->queryObjects({&live, {}, nullptr, false, 1});
    ASSERT_TRUE(objects && objects->size() == 1);
    auto text = std::get<JsonText>(*fieldOf(live, objects->front(), "data")).text;
    EXPECT_EQ(json::parse(text), (json{{"missions", {{"n", 10}}}, {"x", "é\"\\"}}));

    auto& xur = xurLocationClass();
    ASSERT_TRUE(store->addXurLocation("010116", "Tower", 100));
    ASSERT_TRUE(store->addXurLocation("080116", "Reef", 200));
    auto found = store->queryObjects(
        {&xur, {{xur.field("date"), Operator::In, {std::string("080116")}}}, nullptr, false, 10});
    ASSERT_TRUE(found && found->size() == 1);
    EXPECT_EQ(std::get<std::string>(*fieldOf(xur, found->front(), "locationText")), "Reef");
}

TEST_P(StoreContract, RecordsAndFilesKeepTheirBytes) {
    SKIP_WITHOUT_STORE();
    EXPECT_FALSE(store->latestXurRecord());
    ASSERT_TRUE(store->setXurRecord(json{{"start", 1}, {"items", json::object()}}, 10));
    ASSERT_TRUE(store->setXurRecord(json{{"start", 2}, {"items", json::object()}}, 20));
    EXPECT_EQ((*store->latestXurRecord())["start"], 2);

    EXPECT_FALSE(store->file("none.txt"));
    const std::string binary("a\0b\xff\n", 5);
    ASSERT_TRUE(store->putFile("f.bin", binary, 111));
    ASSERT_TRUE(store->putFile("f.bin", binary + "c", 222));  // replaces
    auto file = store->file("f.bin");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->content, binary + "c");
    EXPECT_EQ(file->modified, 222);
    // The tag depends on the content only, so it is the same whichever store keeps the file.
    EXPECT_EQ(file->etag, "\"5fba0037db0cd322\"");
}

// A shared store applies the rate rules in the batch's transaction; a store of one server
// leaves them to its report desk and stores everything.
TEST_P(StoreContract, ASharedStoreAppliesTheRateRules) {
    SKIP_WITHOUT_STORE();
    if (!store->shared()) {
        auto outcomes = store->addReports({reportAt(1, kStart), reportAt(1, kStart + 1)});
        ASSERT_TRUE(outcomes);
        EXPECT_EQ(*outcomes, std::vector<ReportOutcome>(2, ReportOutcome::Stored));
        return;
    }
    store = open({180, 2, 60});
    ASSERT_TRUE(store);
    using enum ReportOutcome;
    struct Step {
        const char* what;
        std::vector<Report> batch;
        std::vector<ReportOutcome> expected;
    };
    const Step steps[] = {
        {"a device twice in one batch",
         {reportAt(1, kStart), reportAt(1, kStart)},
         {Stored, DeviceTooSoon}},
        {"the same device in a later batch, its id in capitals",
         {[] {
             Report r = reportAt(1, kStart + 179);
             for (char& c : r.deviceId) c = static_cast<char>(std::toupper(c));
             return r;
         }()},
         {DeviceTooSoon}},
        {"a second device of the address, then a third over the cap",
         {reportAt(2, kStart + 1), reportAt(3, kStart + 2), reportAt(4, kStart + 2, "10.0.0.2")},
         {Stored, AddressCapped, Stored}},
        {"the capped device is free to report from elsewhere",
         {reportAt(3, kStart + 3, "10.0.0.3")},
         {Stored}},
        {"the address's window ends", {reportAt(5, kStart + 61)}, {Stored}},
        {"the device's interval ends", {reportAt(1, kStart + 180, "10.0.0.9")}, {Stored}},
    };
    for (const Step& s : steps) {
        auto outcomes = store->addReports(s.batch);
        ASSERT_TRUE(outcomes) << s.what;
        EXPECT_EQ(*outcomes, s.expected) << s.what;
    }
    EXPECT_EQ(store->recentReports(0, 100).size(), 6u);

    store = open({180, 0, 60});  // no cap
    std::vector<Report> many;
    for (int i = 100; i < 130; ++i) many.push_back(reportAt(i, kStart + 100));
    EXPECT_EQ(*store->addReports(many), std::vector<ReportOutcome>(30, Stored));
}

TEST(MaskedConnection, HidesEveryFormOfThePassword) {
    const std::pair<const char*, const char*> cases[] = {
        {"postgresql://larkspan:s3cr:et@db.example:5432/larkspan",
         "postgresql://larkspan:***@db.example:5432/larkspan"},
        {"postgresql://u:p%40ss@h/db?sslmode=require", "postgresql://u:***@h/db?sslmode=require"},
        {"postgresql://u@h/db?password=secret&sslmode=require",
         "postgresql://u@h/db?password=***&sslmode=require"},
        {"host=h user=u password='a b\\' c' dbname=d", "host=h user=u password=*** dbname=d"},
        {"postgresql://h/db", "postgresql://h/db"},
    };
    for (auto [given, shown] : cases) EXPECT_EQ(maskedConnection(given), shown) << given;
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreContract, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace lark::server::testing
