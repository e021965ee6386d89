// The SQLite store under failure and sustained writes: a failed batch leaves nothing behind
// and logs no false error, and the write-ahead log stays bounded while writers never pause.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "server/store.h"
#include "server_fixture.h"

namespace lark::server::testing {
namespace {

std::unique_ptr<Store> openStore(const std::filesystem::path& folder, std::int64_t walLimit) {
    SqliteOptions options;
    options.walLimitBytes = walLimit;
    auto opened = openSqliteStore(folder.string(), options);
    if (auto* e = std::get_if<StoreError>(&opened)) ADD_FAILURE() << e->message;
    return std::get<std::unique_ptr<Store>>(std::move(opened));
}

void execSql(const std::filesystem::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << err;
    sqlite3_free(err);
    sqlite3_close(db);
}

Report reportOf(const std::string& device, std::int64_t time) {
    return {10, 1, device, "pro", "127.0.0.1", time};
}

TEST(SqliteStore, AFailedBatchIsRolledBackOnceAndTheStoreGoesOn) {
    TempDir dir;
    auto store = openStore(dir.path, 16 << 20);
    // SQLite ends the transaction itself on some failures (a full disk, RAISE(ROLLBACK)) and
    // leaves it open on others (RAISE(ABORT)); the store must handle both.
    execSql(dir.path / "larkspan.sqlite",
            "CREATE TRIGGER fail_rollback BEFORE INSERT ON reports WHEN NEW.user_type = 'rb' "
            "BEGIN SELECT RAISE(ROLLBACK, 'disk full'); END;"
            "CREATE TRIGGER fail_abort BEFORE INSERT ON reports WHEN NEW.user_type = 'ab' "
            "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    int n = 0;
    for (const char* failing : {"rb", "ab"}) {
        Report bad = reportOf(deviceId(++n), kStart);
        bad.userType = failing;
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(store->addReports({reportOf(deviceId(++n), kStart), bad})) << failing;
        std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(log.find("cannot rollback"), std::string::npos) << failing << ": " << log;
        EXPECT_EQ(log.find("no transaction"), std::string::npos) << failing << ": " << log;
        EXPECT_TRUE(store->recentReports(0, 100).empty()) << failing;
        // No transaction was left open: the next batch commits on its own.
        EXPECT_TRUE(store->addReports({reportOf(deviceId(++n), kStart)})) << failing;
        EXPECT_EQ(store->recentReports(0, 100).size(), 1u) << failing;
        execSql(dir.path / "larkspan.sqlite", "DELETE FROM reports");
    }
}

// A store written before the schema had numbered steps gains the counter-reports table and
// keeps its reports; one written by a newer server is refused rather than misread.
TEST(SqliteStore, AnOlderStoreIsMigratedAndANewerOneRefused) {
    TempDir dir;
    execSql(dir.path / "larkspan.sqlite",
            "CREATE TABLE reports(id INTEGER PRIMARY KEY, location_id INTEGER NOT NULL, "
            "planet_id INTEGER NOT NULL, device_id TEXT NOT NULL, user_type TEXT NOT NULL, "
            "address TEXT NOT NULL, created_at INTEGER NOT NULL);"
            "INSERT INTO reports VALUES(1, 10, 1, 'd', 'pro', '127.0.0.1', 1000);");
    {
        auto store = openStore(dir.path, 16 << 20);
        ASSERT_TRUE(store);
        EXPECT_EQ(store->recentReports(0, 10).size(), 1u);
        Report counter = reportOf(deviceId(2), 1100);
        counter.counter = true;
        ASSERT_TRUE(store->addReports({counter, reportOf(deviceId(3), 1100)}));
        std::vector<Report> seen;
        EXPECT_TRUE(store->forEachCounterReportSince(0, 0, [&](const Report& r) {
            seen.push_back(r);
            return true;
        }));
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_TRUE(seen[0].counter);
        EXPECT_EQ(seen[0].deviceId, deviceId(2));
        EXPECT_EQ(store->recentReports(0, 10).size(), 2u);  // reports only
        EXPECT_EQ(store->deleteReportsBefore(2000, 10), 2);
    }
    execSql(dir.path / "larkspan.sqlite", "PRAGMA user_version=99");
    ::testing::internal::CaptureStderr();
    auto opened = openSqliteStore(dir.path.string(), SqliteOptions{});
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(std::holds_alternative<StoreError>(opened));
    EXPECT_NE(log.find("newer"), std::string::npos) << log;
}

// Writers that never stop and readers that always hold a snapshot: a passive checkpoint alone
// never finishes then, and the log grew by every page written; a background checkpoint that
// lags behind the writer on a slow disk does the same.
TEST(SqliteStore, TheWriteAheadLogStaysBoundedThroughAFlood) {
    TempDir dir;
    constexpr std::int64_t kLimit = 1 << 20;
    constexpr std::int64_t kBound = 8 << 20;
    constexpr std::int64_t kWritten = 12 << 20;  // more data than the bound
    auto store = openStore(dir.path, kLimit);
    auto wal = dir.path / "larkspan.sqlite-wal";
    std::atomic<bool> done{false};
    std::thread reader([&] {
        ObjectQuery q{&liveUpdatesClass(), {}, nullptr, false, 100};
        while (!done) {
            store->queryObjects(q);
            store->recentReports(kStart, 10);
        }
    });
    // Two raw readers whose snapshots overlap, each held 20 ms: at any moment one of them
    // reads an older state than the last commit, as slow queries under load do.
    auto holdSnapshots = [&](int offsetMs) {
        sqlite3* db = nullptr;
        sqlite3_open((dir.path / "larkspan.sqlite").c_str(), &db);
        std::this_thread::sleep_for(std::chrono::milliseconds(offsetMs));
        while (!done) {
            sqlite3_exec(db, "BEGIN; SELECT count(*) FROM sqlite_master;", nullptr, nullptr,
                         nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        }
        sqlite3_close(db);
    };
    std::thread slowReaderA(holdSnapshots, 0), slowReaderB(holdSnapshots, 10);
    std::atomic<std::int64_t> largest{0};
    std::thread sampler([&] {
        while (!done) {
            std::error_code ec;
            auto size = static_cast<std::int64_t>(std::filesystem::file_size(wal, ec));
            if (!ec && size > largest) largest = size;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    auto dataBytes = [&] {
        return static_cast<std::int64_t>(std::filesystem::file_size(dir.path / "larkspan.sqlite"));
    };
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int n = 0;
    std::int64_t rows = 0;
    while (dataBytes() < kWritten && std::chrono::steady_clock::now() < giveUp) {
        std::vector<Report> batch;
        for (int i = 1; i <= 500; ++i)
            batch.push_back(reportOf(deviceId(n + i), kStart + n / 1000));
        ASSERT_TRUE(store->addReports(batch));
        rows += 500;
        n += 500;
    }
    done = true;
    reader.join();
    slowReaderA.join();
    slowReaderB.join();
    sampler.join();
    EXPECT_GE(dataBytes(), kWritten) << "the flood did not write enough to show the bound";
    EXPECT_LT(largest.load(), kBound) << "after " << rows << " reports";
    EXPECT_EQ(static_cast<std::int64_t>(store->recentReports(0, 1 << 30).size()), rows);
}

}  // namespace
}  // namespace lark::server::testing
