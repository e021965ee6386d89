// A restart on a large store: only the reports that still count are read, so the server is
// ready at once whatever the store holds, and reports past their retention are deleted in
// the background while it serves.
#include <sqlite3.h>

#include <chrono>
#include <thread>

#include "server/store.h"
#include "server_fixture.h"

namespace lark::server::testing {
namespace {

std::int64_t sqlCount(const std::filesystem::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    std::int64_t n = -1;
    if (sqlite3_open(file.c_str(), &db) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW) {
            n = sqlite3_column_int64(st, 0);
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return n;
}

class LargeStore : public ServerTest {
  protected:
    // A million reports over the last 60 days, built in SQL (the API would take minutes),
    // then a flood over the last 100 s: one report from each of kRecent devices at location
    // 10, more than the server reads before it answers.
    static constexpr std::int64_t kOldReports = 1'000'000;
    static constexpr std::int64_t kRecent = 250'000;
    void SetUp() override {
        settings.reportRetentionDays = 30;
        {
            SqliteOptions options;
            auto opened = openSqliteStore(settings.dataFolder.string(), options);
            ASSERT_TRUE(std::holds_alternative<std::unique_ptr<Store>>(opened));
        }
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file().c_str(), &db), SQLITE_OK);
        std::string sql =
            "BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
            std::to_string(kOldReports) +
            ") INSERT INTO reports(location_id, planet_id, device_id, user_type, address, "
            "created_at) SELECT 10, 1, printf('00000000-0000-4000-9000-%012d', i), 'pro', "
            "'10.0.0.' || (i % 250), " +
            std::to_string(kStart - 60 * 86400) + " + i * (60 * 86400 - 3600) / " +
            std::to_string(kOldReports) +
            " FROM n; WITH RECURSIVE d(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM d WHERE i < " +
            std::to_string(kRecent) +
            ") INSERT INTO reports(location_id, planet_id, device_id, user_type, address, "
            "created_at) SELECT 10, 1, printf('00000000-0000-4000-8000-%012d', i), 'pro', "
            "'10.1.' || (i % 200) || '.' || (i % 250), " +
            std::to_string(kStart - 100) + " + i * 90 / " + std::to_string(kRecent) +
            " FROM d; COMMIT;";
        char* err = nullptr;
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << err;
        sqlite3_close(db);
        auto began = std::chrono::steady_clock::now();
        startServer();
        startedIn = std::chrono::steady_clock::now() - began;
    }
    std::filesystem::path file() const { return settings.dataFolder / "larkspan.sqlite"; }
    std::chrono::steady_clock::duration startedIn{};
};

TEST_F(LargeStore, RestartIsReadyAtOnceKeepsTheRecentStateAndSweepsOldReports) {
    // Well under a second in a release build; the bound leaves room for a sanitizer build on
    // a busy machine, while reading the whole flood first would take many seconds.
    EXPECT_LT(startedIn, std::chrono::seconds(2));
    // Served at once; the report routes ask for a moment until the flood is read.
    EXPECT_EQ(query("XurLocation", "").status, 200);
    publishEventDb();
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    ClientResponse res;
    do {
        res = call("getRecentEvents", {{"cd", "QRZ"}});
        if (res.status == 503) {
            EXPECT_EQ(res.headers["retry-after"], "1");
            // The flood may finish loading between the two calls: then device 7 is held back.
            int refused = call("submitReport", report(11, 1, device(7))).status;
            EXPECT_TRUE(refused == 503 || refused == 429) << refused;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    } while (res.status == 503 && std::chrono::steady_clock::now() < until);
    ASSERT_EQ(res.status, 200) << res.body;
    // Every recent report is in again: the devices are held back and all of them count.
    EXPECT_EQ(bodyOf(res)["result"][0], nlohmann::json({10}));
    EXPECT_EQ(bodyOf(res)["result"][1], nlohmann::json({kRecent}));
    res = call("submitReport", report(11, 1, device(static_cast<int>(kRecent))));
    EXPECT_EQ(res.status, 429) << res.body;
    EXPECT_EQ(call("submitReport", report(11, 1, device(static_cast<int>(kRecent) + 1))).status,
              200);

    const std::int64_t cutoff = kStart - 30 * 86400;
    std::int64_t keep = sqlCount(
        file(), "SELECT count(*) FROM reports WHERE created_at >= " + std::to_string(cutoff));
    until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::int64_t old = -1;
    while (std::chrono::steady_clock::now() < until) {
        old = sqlCount(file(),
                       "SELECT count(*) FROM reports WHERE created_at < " + std::to_string(cutoff));
        if (old == 0) break;
        // Served all along: the sweep runs between commits, in short transactions.
        EXPECT_EQ(call("getRecentEvents", {{"cd", "QRZ"}}).status, 200);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(old, 0);
    EXPECT_EQ(sqlCount(file(), "SELECT count(*) FROM reports"), keep);
    EXPECT_GT(keep, kOldReports / 3);
}

}  // namespace
}  // namespace lark::server::testing
