// The SQLite store: one file in the data folder, WAL journal, one connection that writes, one
// that checkpoints and one per concurrent reader, so that neither a query nor a checkpoint
// holds up a commit and readers do not wait for each other.
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "server/log.h"
#include "server/store.h"
#include "server/store_schema.h"
#include "server/timings.h"

namespace lark::server {
namespace {

using nlohmann::json;

struct DbCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;

// A prepared statement, reset and cleared when it goes out of scope.
class Statement {
  public:
    Statement(sqlite3* db, const std::string& sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK) {
            log::error(std::string("sqlite prepare: ") + sqlite3_errmsg(db));
            stmt_ = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    explicit operator bool() const { return stmt_ != nullptr; }
    void bind(int i, std::int64_t v) { sqlite3_bind_int64(stmt_, i, v); }
    void bind(int i, double v) { sqlite3_bind_double(stmt_, i, v); }
    void bind(int i, const std::string& v) {
        sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    }
    void bindBlob(int i, const std::string& v) {
        sqlite3_bind_blob(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    }
    void bind(int i, const QueryValue& v) {
        std::visit([&](const auto& x) { bind(i, x); }, v);
    }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step() {
        int rc = sqlite3_step(stmt_);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            log::error(std::string("sqlite step: ") + sqlite3_errmsg(db_));
        }
        return rc;
    }
    void reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    std::int64_t integer(int col) { return sqlite3_column_int64(stmt_, col); }
    std::string text(int col) {
        const void* p = sqlite3_column_blob(stmt_, col);
        int n = sqlite3_column_bytes(stmt_, col);
        return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(n))
                 : std::string();
    }
    // The same into a string the caller keeps, so a long scan allocates nothing per row.
    void textInto(int col, std::string& out) {
        const void* p = sqlite3_column_blob(stmt_, col);
        out.assign(p ? static_cast<const char*>(p) : "",
                   static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)));
    }
    bool isReal(int col) { return sqlite3_column_type(stmt_, col) == SQLITE_FLOAT; }
    double real(int col) { return sqlite3_column_double(stmt_, col); }

  private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

bool exec(sqlite3* db, const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        log::error(std::string("sqlite: ") + (err ? err : "error"));
        sqlite3_free(err);
        return false;
    }
    return true;
}

constexpr int kBusyTimeoutMs = 5000;

std::variant<Db, StoreError> openConnection(const std::string& path) {
    sqlite3* raw = nullptr;
    int rc =
        sqlite3_open_v2(path.c_str(), &raw,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    Db db(raw);
    if (rc != SQLITE_OK) {
        return StoreError{"cannot open " + path + ": " + (raw ? sqlite3_errmsg(raw) : "error")};
    }
    sqlite3_busy_timeout(raw, kBusyTimeoutMs);
    return db;
}

// Ends a transaction that failed. SQLite rolls some failures back itself (a full disk, an I/O
// error, a trigger's RAISE(ROLLBACK)); a second ROLLBACK would only log a false error.
void abandonTransaction(sqlite3* db) {
    if (!sqlite3_get_autocommit(db)) exec(db, "ROLLBACK");
}

// Brings the schema up to the last step; false (logged) when a step fails, which leaves the
// store at the version before it. The version is PRAGMA user_version, 0 for a new file or one
// made before the steps were numbered; each step runs in the same transaction as its bump.
bool migrate(sqlite3* db) {
    Statement version(db, "PRAGMA user_version");
    if (!version || version.step() != SQLITE_ROW) return false;
    const std::int64_t at = version.integer(0);
    const std::vector<std::string> migrations = schemaSteps(kSqliteTypes);
    const auto steps = static_cast<std::int64_t>(migrations.size());
    if (at > steps) {
        log::error("the database was written by a newer larkspan-server (schema " +
                   std::to_string(at) + ")");
        return false;
    }
    for (std::int64_t step = at; step < steps; ++step) {
        const std::string bump = "PRAGMA user_version=" + std::to_string(step + 1);
        if (!exec(db, "BEGIN IMMEDIATE")) return false;
        if (!exec(db, migrations[static_cast<std::size_t>(step)].c_str()) ||
            !exec(db, bump.c_str()) || !exec(db, "COMMIT")) {
            abandonTransaction(db);
            return false;
        }
    }
    return true;
}

// Reader connections, one per query running at the same moment: WAL lets them read in
// parallel, so a query waits for neither another query nor a commit.
class ReaderPool {
  public:
    explicit ReaderPool(std::string path) : path_(std::move(path)) {}

    class Lease {
      public:
        Lease(ReaderPool& pool, Db db) : pool_(pool), db_(std::move(db)) {}
        ~Lease() {
            if (db_) pool_.giveBack(std::move(db_));
        }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        sqlite3* get() const { return db_.get(); }

      private:
        ReaderPool& pool_;
        Db db_;
    };

    // A connection of its own for the caller; null when none can be opened.
    Lease take() {
        {
            std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                Db db = std::move(idle_.back());
                idle_.pop_back();
                return Lease(*this, std::move(db));
            }
        }
        auto opened = openConnection(path_);
        if (auto* e = std::get_if<StoreError>(&opened)) {
            log::error(e->message);
            return Lease(*this, nullptr);
        }
        return Lease(*this, std::move(std::get<Db>(opened)));
    }

  private:
    // Beyond this many idle connections a returned one is closed.
    static constexpr std::size_t kMaxIdle = 16;
    void giveBack(Db db) {
        std::lock_guard lock(mutex_);
        if (idle_.size() < kMaxIdle) idle_.push_back(std::move(db));
    }

    std::string path_;
    std::mutex mutex_;
    std::vector<Db> idle_;
};

class SqliteStore final : public Store {
  public:
    SqliteStore(Db writer, std::string path, Db checkpointer, const SqliteOptions& options)
        : writer_(std::move(writer)),
          readers_(path),
          checkpointer_(std::move(checkpointer)),
          walLimitBytes_(options.walLimitBytes),
          checkpointHold_(options.checkpointHold),
          checkpointSync_(options.checkpointSync),
          dbPath_(path),
          walPath_(path + "-wal") {
        Statement pageSize(writer_.get(), "PRAGMA page_size");
        if (pageSize && pageSize.step() == SQLITE_ROW) pageBytes_ = pageSize.integer(0);
        // Told of the log's length after every commit, so the checkpoint reacts within one
        // commit rather than one period.
        sqlite3_wal_hook(writer_.get(), &SqliteStore::afterCommit, this);
        checkpointThread_ = std::thread([this] { checkpointLoop(); });
    }

    ~SqliteStore() override {
        {
            std::lock_guard lock(checkpointMutex_);
            stopCheckpoints_ = true;
        }
        checkpointWake_.notify_all();
        checkpointThread_.join();
    }

    // One server per file: the rate rules are the report desk's, so every report is stored.
    std::optional<std::vector<ReportOutcome>> addReports(
        const std::vector<Report>& reports) override {
        // Allocated first: once the batch is committed nothing may fail, or stored reports
        // would be answered as not stored.
        std::vector<ReportOutcome> outcomes(reports.size(), ReportOutcome::Stored);
        auto lock = writing();
        if (!exec(writer_.get(), "BEGIN IMMEDIATE")) return std::nullopt;
        bool ok = true;
        try {
            ok = insertReports(reports) && exec(writer_.get(), "COMMIT");
        } catch (...) {
            abandonTransaction(writer_.get());
            throw;
        }
        if (!ok) {
            abandonTransaction(writer_.get());
            return std::nullopt;
        }
        return outcomes;
    }

    // Inside the batch's transaction; false when a report could not be inserted.
    bool insertReports(const std::vector<Report>& reports) {
        // Kept prepared: batches are small when reports arrive one by one.
        for (const Report& r : reports) {
            auto& kept = r.counter ? insertCounter_ : insertReport_;
            if (!kept) {
                kept = std::make_unique<Statement>(
                    writer_.get(), std::string("INSERT INTO ") +
                                       (r.counter ? "counter_reports" : "reports") +
                                       "(location_id, planet_id, device_id, user_type, address, "
                                       "created_at) VALUES(?,?,?,?,?,?)");
            }
            Statement& st = *kept;
            if (!st) {
                kept.reset();  // prepared again next time
                return false;
            }
            st.bind(1, r.locationId);
            st.bind(2, r.planetId);
            st.bind(3, r.deviceId);
            st.bind(4, r.userType);
            st.bind(5, r.address);
            st.bind(6, r.createdAt);
            const bool done = st.step() == SQLITE_DONE;
            st.reset();
            if (!done) return false;
        }
        return true;
    }

    std::optional<std::int64_t> forEachReportSince(
        std::int64_t since, std::int64_t after,
        const std::function<bool(const Report&)>& visit) override {
        return scanSince("reports", false, since, after, visit);
    }

    std::optional<std::int64_t> forEachCounterReportSince(
        std::int64_t since, std::int64_t after,
        const std::function<bool(const Report&)>& visit) override {
        return scanSince("counter_reports", true, since, after, visit);
    }

    std::optional<std::int64_t> deleteReportsBefore(std::int64_t before, int maxRows) override {
        auto lock = writing();
        if (!exec(writer_.get(), "BEGIN IMMEDIATE")) return std::nullopt;
        std::int64_t deleted = 0;
        for (const char* table : {"reports", "counter_reports"}) {
            Statement st(writer_.get(), std::string("DELETE FROM ") + table +
                                            " WHERE id IN (SELECT id FROM " + table +
                                            " WHERE created_at < ? ORDER BY created_at LIMIT ?)");
            bool ok = static_cast<bool>(st);
            if (ok) {
                st.bind(1, before);
                st.bind(2, static_cast<std::int64_t>(maxRows));
                ok = st.step() == SQLITE_DONE;
            }
            if (!ok) {
                abandonTransaction(writer_.get());
                return std::nullopt;
            }
            deleted = std::max<std::int64_t>(deleted, sqlite3_changes(writer_.get()));
        }
        if (!exec(writer_.get(), "COMMIT")) {
            abandonTransaction(writer_.get());
            return std::nullopt;
        }
        return deleted;
    }

    std::vector<Report> recentReports(std::int64_t since, int limit) override {
        auto db = readers_.take();
        if (!db.get()) return {};
        Statement st(db.get(),
                     std::string("SELECT ") + kReportColumns +
                         " FROM reports WHERE created_at > ? ORDER BY created_at DESC, id DESC "
                         "LIMIT ?");
        std::vector<Report> out;
        if (!st) return out;
        st.bind(1, since);
        st.bind(2, static_cast<std::int64_t>(limit));
        while (st.step() == SQLITE_ROW) readReport(st, out.emplace_back());
        return out;
    }

    std::optional<std::int64_t> addLiveUpdate(const json& data, std::int64_t expirationDate,
                                              std::int64_t createdAt) override {
        auto lock = writing();
        Statement st(writer_.get(),
                     "INSERT INTO live_updates(data, expiration_date, created_at) VALUES(?,?,?)");
        if (!st) return std::nullopt;
        st.bind(1, data.dump());
        st.bind(2, expirationDate);
        st.bind(3, createdAt);
        if (st.step() != SQLITE_DONE) return std::nullopt;
        ++objectsVersion_;
        return sqlite3_last_insert_rowid(writer_.get());
    }

    std::optional<std::int64_t> addXurLocation(const std::string& date, const std::string& text,
                                               std::int64_t createdAt) override {
        auto lock = writing();
        Statement st(writer_.get(),
                     "INSERT INTO xur_locations(date, location_text, created_at) VALUES(?,?,?)");
        if (!st) return std::nullopt;
        st.bind(1, date);
        st.bind(2, text);
        st.bind(3, createdAt);
        if (st.step() != SQLITE_DONE) return std::nullopt;
        ++objectsVersion_;
        return sqlite3_last_insert_rowid(writer_.get());
    }

    std::optional<std::vector<StoredObject>> queryObjects(const ObjectQuery& q) override {
        // Every client value is bound.
        std::string sql = objectQuerySql(q, [](int, const QueryValue*) { return "?"; });

        auto db = readers_.take();
        if (!db.get()) return {};
        Statement st(db.get(), sql);
        if (!st) return std::nullopt;
        int index = 1;
        for (const Condition& c : q.conditions) {
            for (const QueryValue& v : c.values) st.bind(index++, v);
        }
        st.bind(index, static_cast<std::int64_t>(q.limit));
        std::vector<StoredObject> out;
        int rc;
        while ((rc = st.step()) == SQLITE_ROW) out.push_back(readObject(*q.cls, st));
        if (rc != SQLITE_DONE) return std::nullopt;
        return out;
    }

    std::uint64_t objectsVersion() const override { return objectsVersion_.load(); }

    bool setXurRecord(const json& record, std::int64_t createdAt) override {
        auto lock = writing();
        Statement st(writer_.get(), "INSERT INTO xur_records(record, created_at) VALUES(?,?)");
        if (!st) return false;
        st.bind(1, record.dump());
        st.bind(2, createdAt);
        return st.step() == SQLITE_DONE;
    }

    std::optional<json> latestXurRecord() override {
        auto db = readers_.take();
        if (!db.get()) return {};
        Statement st(db.get(),
                     "SELECT record, created_at FROM xur_records ORDER BY id DESC LIMIT 1");
        if (!st || st.step() != SQLITE_ROW) return std::nullopt;
        json record = json::parse(st.text(0), nullptr, false);
        if (record.is_discarded()) return std::nullopt;
        // When it was published, as the live data's objects carry theirs.
        if (record.is_object() && !record.contains("createdAt"))
            record["createdAt"] = st.integer(1);
        return record;
    }

    bool putFile(const std::string& name, const std::string& content,
                 std::int64_t modified) override {
        auto lock = writing();
        Statement st(writer_.get(),
                     "INSERT INTO files(name, content, etag, modified) VALUES(?,?,?,?) "
                     "ON CONFLICT(name) DO UPDATE SET content = excluded.content, "
                     "etag = excluded.etag, modified = excluded.modified");
        if (!st) return false;
        st.bind(1, name);
        st.bindBlob(2, content);
        st.bind(3, fileTag(content));
        st.bind(4, modified);
        return st.step() == SQLITE_DONE;
    }

    std::optional<StoredFile> file(const std::string& name) override {
        auto db = readers_.take();
        if (!db.get()) return {};
        Statement st(db.get(), "SELECT content, etag, modified FROM files WHERE name = ?");
        if (!st) return std::nullopt;
        st.bind(1, name);
        if (st.step() != SQLITE_ROW) return std::nullopt;
        return StoredFile{st.text(0), st.text(1), st.integer(2)};
    }

  private:
    std::optional<std::int64_t> scanSince(const std::string& table, bool counter,
                                          std::int64_t since, std::int64_t after,
                                          const std::function<bool(const Report&)>& visit) {
        auto db = readers_.take();
        if (!db.get()) return std::nullopt;
        // Rows are stored in the order they were admitted, which is time order: the index
        // finds the first recent one and the table is then read straight on, rather than
        // one index lookup per row.
        Statement st(db.get(), std::string("SELECT ") + kReportColumns + ", id FROM " + table +
                                   " WHERE id >= (SELECT min(id) FROM " + table +
                                   " WHERE created_at > ?1) AND id > ?2 AND created_at > ?1 "
                                   "ORDER BY id");
        if (!st) return std::nullopt;
        st.bind(1, since);
        st.bind(2, after);
        int rc;
        Report r;
        r.counter = counter;
        std::int64_t last = after;
        while ((rc = st.step()) == SQLITE_ROW) {
            readReport(st, r);
            // A report the visitor declines is not read: the next call starts with it.
            if (!visit(r)) return last;
            last = st.integer(6);
        }
        if (rc != SQLITE_DONE) return std::nullopt;
        return last;
    }

    static int afterCommit(void* self, sqlite3* db, const char*, int logPages) {
        auto* store = static_cast<SqliteStore*>(self);
        const std::int64_t logBytes = static_cast<std::int64_t>(logPages) * store->pageBytes_;
        if (logBytes > store->walLimitBytes_) {
            {
                std::lock_guard lock(store->checkpointMutex_);
                store->logOverLimit_ = true;
            }
            store->checkpointWake_.notify_all();
        }
        if (logBytes > kHardLogLimits * store->walLimitBytes_) store->restartLog(db);
        return SQLITE_OK;
    }

    // The background copy cannot empty the log while some reader still reads an older state,
    // and it loses the race to a writer on a slow disk: past a few times the limit the writer
    // itself waits (briefly) for the readers to move on and copies the log, so the file has a
    // bound whatever the readers and the disk do. Commits pay for it only in that case.
    static constexpr std::int64_t kHardLogLimits = 4;
    static constexpr int kRestartWaitMs = 250;
    void restartLog(sqlite3* db) {
        const auto held = std::chrono::steady_clock::now();
        sqlite3_busy_timeout(db, kRestartWaitMs);
        sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_RESTART, nullptr, nullptr);
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        if (checkpointHold_) checkpointHold_->record(std::chrono::steady_clock::now() - held);
    }

    // The writer never checkpoints (that would stall a commit for as long as the copy and its
    // sync take); this thread copies the log into the database in the background instead. A
    // passive copy never finishes while writers keep appending, so the log would grow
    // without end under steady load: past the limit the copy waits for the writer, copies
    // everything and empties the file.
    static void syncFile(const std::string& path) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        ::fdatasync(fd);
        ::close(fd);
    }

    // The write lock for one write, taken once the checkpoint's last pass has ended if one is
    // running: a write during the pass would leave the log's end beyond what it copies, so the
    // log would not start again. The wait is short: past it the write goes ahead (the pass
    // still copies what it set out to, durably, and the log is emptied at the next try), so a
    // sync the disk is slow to answer holds the commits for kLastPassWait at most, unless the
    // log has reached twice its limit.
    static constexpr auto kLastPassWait = std::chrono::milliseconds(4);
    std::unique_lock<std::mutex> writing() {
        std::unique_lock lock(writeMutex_);
        if (!lastPassRunning_) return lock;
        const auto waiting = std::chrono::steady_clock::now();
        if (lastPassMustEnd_) {
            lastPassDone_.wait(lock, [&] { return !lastPassRunning_; });
        } else if (!lastPassDone_.wait_for(lock, kLastPassWait,
                                           [&] { return !lastPassRunning_; })) {
            lastPassRunning_ = false;  // lost this time: the writes after this one go on too
        }
        if (checkpointHold_) checkpointHold_->record(std::chrono::steady_clock::now() - waiting);
        return lock;
    }

    static constexpr auto kSlowSync = std::chrono::milliseconds(4);
    static constexpr auto kSlowSyncPause = std::chrono::milliseconds(10);
    void checkpointLoop() {
        std::unique_lock lock(checkpointMutex_);
        for (;;) {
            checkpointWake_.wait_for(lock, std::chrono::milliseconds(250),
                                     [&] { return stopCheckpoints_ || logOverLimit_; });
            if (stopCheckpoints_) break;
            bool overLimit = logOverLimit_;
            logOverLimit_ = false;
            lock.unlock();
            int logPages = 0, copied = 0;
            sqlite3_wal_checkpoint_v2(checkpointer_.get(), nullptr, SQLITE_CHECKPOINT_PASSIVE,
                                      &logPages, &copied);
            if (overLimit || static_cast<std::int64_t>(logPages) * pageBytes_ > walLimitBytes_) {
                // The pass above copied the bulk while the writer went on; with the writes held
                // off (writing()), a last pass copies the little written since and completes, and
                // the next commit starts the log again from its beginning (journal_size_limit then
                // cuts the file back). The writer waits only for that last pass, so as much as
                // can be is done before it: another pass over what came meanwhile, and the
                // syncs of the log and of the database (a pass that does not reach the log's
                // end leaves the pages it copied unsynced, and the last pass would otherwise
                // sync them all while the writer waits): it then syncs only what follows.
                sqlite3_wal_checkpoint_v2(checkpointer_.get(), nullptr, SQLITE_CHECKPOINT_PASSIVE,
                                          &logPages, nullptr);
                const auto syncing = std::chrono::steady_clock::now();
                syncFile(walPath_);
                syncFile(dbPath_);
                const auto synced = std::chrono::steady_clock::now() - syncing;
                if (checkpointSync_) checkpointSync_->record(synced);
                // Other writers on the disk come in bursts: while it has just taken long over
                // a sync, the last pass's own sync would likely take long too, with every
                // commit waiting. The writer is held once the disk answers quickly again, or
                // at twice the limit whatever the disk does, so the log keeps its bound.
                if (synced > kSlowSync &&
                    static_cast<std::int64_t>(logPages) * pageBytes_ < 2 * walLimitBytes_) {
                    lock.lock();
                    checkpointWake_.wait_for(lock, kSlowSyncPause,
                                             [&] { return stopCheckpoints_; });
                    logOverLimit_ = true;
                    continue;
                }
                {
                    // Once the write under way (if any) has ended.
                    std::lock_guard writing(writeMutex_);
                    lastPassRunning_ = true;
                    lastPassMustEnd_ =
                        static_cast<std::int64_t>(logPages) * pageBytes_ >= 2 * walLimitBytes_;
                }
                sqlite3_wal_checkpoint_v2(checkpointer_.get(), nullptr, SQLITE_CHECKPOINT_PASSIVE,
                                          nullptr, nullptr);
                {
                    std::lock_guard writing(writeMutex_);
                    lastPassRunning_ = false;
                }
                lastPassDone_.notify_all();
            }
            lock.lock();
        }
        lock.unlock();
        sqlite3_wal_checkpoint_v2(checkpointer_.get(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr,
                                  nullptr);
    }

    std::mutex writeMutex_;
    // The checkpoint's last pass is running; writes wait for it (with writeMutex_), for as
    // long as it takes when the log has reached twice its limit.
    std::condition_variable lastPassDone_;
    bool lastPassRunning_ = false;
    bool lastPassMustEnd_ = false;
    Db writer_;
    ReaderPool readers_;
    Db checkpointer_;
    std::int64_t walLimitBytes_;
    DurationHistogram* checkpointHold_;
    DurationHistogram* checkpointSync_;
    std::string dbPath_;
    std::string walPath_;
    std::int64_t pageBytes_ = 4096;
    std::atomic<std::uint64_t> objectsVersion_{0};
    std::unique_ptr<Statement> insertReport_;   // on writer_, under writeMutex_
    std::unique_ptr<Statement> insertCounter_;  // the same
    std::mutex checkpointMutex_;
    std::condition_variable checkpointWake_;
    bool stopCheckpoints_ = false;
    bool logOverLimit_ = false;
    std::thread checkpointThread_;
};

}  // namespace

std::variant<std::unique_ptr<Store>, StoreError> openSqliteStore(const std::string& folder,
                                                                 const SqliteOptions& options) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return StoreError{"cannot create the data folder " + folder + ": " + ec.message()};
    std::string path = (std::filesystem::path(folder) / "larkspan.sqlite").string();

    auto writer = openConnection(path);
    if (auto* e = std::get_if<StoreError>(&writer)) return *e;
    sqlite3* w = std::get<Db>(writer).get();
    // FULL syncs the log at every commit; NORMAL leaves that to the checkpoint, which syncs
    // before it copies.
    const char* syncPragma = options.sync == CommitSync::EveryCommit ? "PRAGMA synchronous=FULL"
                                                                     : "PRAGMA synchronous=NORMAL";
    // A log emptied by a checkpoint is also cut back to the limit on disk.
    std::string sizeLimit = "PRAGMA journal_size_limit=" + std::to_string(options.walLimitBytes);
    if (!exec(w, "PRAGMA journal_mode=WAL") || !exec(w, syncPragma) ||
        !exec(w, "PRAGMA wal_autocheckpoint=0") || !exec(w, sizeLimit.c_str()) || !migrate(w)) {
        return StoreError{"cannot prepare the database " + path};
    }
    auto checkpointer = openConnection(path);
    if (auto* e = std::get_if<StoreError>(&checkpointer)) return *e;
    if (!exec(std::get<Db>(checkpointer).get(), "PRAGMA synchronous=FULL")) {
        return StoreError{"cannot prepare the database " + path};
    }
    return std::unique_ptr<Store>(new SqliteStore(std::move(std::get<Db>(writer)), path,
                                                  std::move(std::get<Db>(checkpointer)), options));
}

}  // namespace lark::server
