// The PostgreSQL store: the store several servers share. Connections come from a small pool,
// each statement is prepared once per connection, a batch of reports is one call of a
// function in the database (one round trip) that also applies the rate rules, and one more
// connection listens for what the other servers change. A lost connection is dropped and
// opened again with back-off; meanwhile calls fail at once, so the server answers 503 rather
// than waiting. No call waits for the database longer than the store's limit.
#include <libpq-fe.h>
#include <poll.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_map>

#include "server/log.h"
#include "server/store.h"
#include "server/store_schema.h"

namespace lark::server {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// What only this store needs beside the shared tables, by schema step: the rate rules'
// tables and the address indexes that the batch function reads.
const char* const kOwnSteps[] = {
    R"sql(
CREATE INDEX IF NOT EXISTS reports_by_address ON reports(address, created_at);
CREATE TABLE IF NOT EXISTS report_devices(device TEXT PRIMARY KEY, last_at BIGINT NOT NULL);
CREATE TABLE IF NOT EXISTS report_batches(
  one BOOLEAN PRIMARY KEY DEFAULT TRUE CHECK (one), batches BIGINT NOT NULL);
INSERT INTO report_batches(one, batches) VALUES (TRUE, 0) ON CONFLICT DO NOTHING;
)sql",
    R"sql(
CREATE INDEX counter_reports_by_address ON counter_reports(address, created_at);
)sql",
};

// The schema's steps, as in the SQLite store: a store at version n (the row of
// larkspan_schema) runs the steps after n, all under an advisory lock so that servers
// starting together do not run them at once.
std::vector<std::string> migrations() {
    std::vector<std::string> steps = schemaSteps(kPostgresTypes);
    for (std::size_t i = 0; i < steps.size() && i < std::size(kOwnSteps); ++i)
        steps[i] += kOwnSteps[i];
    return steps;
}

// One batch of reports, written again at every start. The batch counter's row is taken first
// and held to the commit, so batches of every server run one after another: report ids grow
// in commit order (a reader that goes on from the last id it saw misses none) and two
// batches never wait for each other's rows. A counter-report has its own interval per device
// and shares the address's cap with the reports. Outcomes: 0 stored, 1 too soon for the
// device, 2 over the address's cap.
const char* const kBatchFunction = R"sql(
CREATE OR REPLACE FUNCTION larkspan_add_reports(
  locations BIGINT[], planets BIGINT[], devices TEXT[], types TEXT[], addresses TEXT[],
  times BIGINT[], counters BOOLEAN[], interval_s BIGINT, cap INT, window_s BIGINT)
RETURNS SMALLINT[] LANGUAGE plpgsql AS $$
DECLARE
  outcome SMALLINT[] := '{}';
  device_key TEXT;
  last_time BIGINT;
  recent INT;
BEGIN
  UPDATE report_batches SET batches = batches + 1;
  FOR i IN 1 .. coalesce(array_length(locations, 1), 0) LOOP
    device_key := lower(devices[i]) || CASE WHEN counters[i] THEN ' counter' ELSE '' END;
    SELECT last_at INTO last_time FROM report_devices WHERE device = device_key;
    IF FOUND AND times[i] - last_time < interval_s THEN
      outcome := outcome || 1::SMALLINT;
      CONTINUE;
    END IF;
    IF cap > 0 THEN
      SELECT (SELECT count(*) FROM (SELECT 1 FROM reports WHERE address = addresses[i]
                AND created_at > times[i] - window_s LIMIT cap) r)
           + (SELECT count(*) FROM (SELECT 1 FROM counter_reports WHERE address = addresses[i]
                AND created_at > times[i] - window_s LIMIT cap) c)
        INTO recent;
      IF recent >= cap THEN
        outcome := outcome || 2::SMALLINT;
        CONTINUE;
      END IF;
    END IF;
    INSERT INTO report_devices(device, last_at) VALUES (device_key, times[i])
      ON CONFLICT (device) DO UPDATE SET last_at = EXCLUDED.last_at;
    IF counters[i] THEN
      INSERT INTO counter_reports(location_id, planet_id, device_id, user_type, address, created_at)
        VALUES (locations[i], planets[i], devices[i], types[i], addresses[i], times[i]);
    ELSE
      INSERT INTO reports(location_id, planet_id, device_id, user_type, address, created_at)
        VALUES (locations[i], planets[i], devices[i], types[i], addresses[i], times[i]);
    END IF;
    outcome := outcome || 0::SMALLINT;
  END LOOP;
  RETURN outcome;
END $$;
)sql";

// Messages between servers go on one channel: "<sender> <kind> <rest>", where the sender is a
// random number each store picks, so a server skips its own.
constexpr const char* kChannel = "larkspan";
// NOTIFY takes at most 8000 bytes.
constexpr std::size_t kMaxNotice = 7900;
constexpr auto kFirstBackoff = std::chrono::milliseconds(100);
constexpr auto kLastBackoff = std::chrono::seconds(5);
// Rows read per query when reading on from a number.
constexpr int kScanChunk = 5000;

struct ResultFree {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

struct Param {
    std::string value;
    bool binary = false;
};

Param number(std::int64_t v) {
    return {std::to_string(v)};
}

// A PostgreSQL array literal of texts: every element quoted, quotes and backslashes escaped.
std::string textArray(const std::vector<Report>& reports, const std::string Report::*member) {
    std::string out = "{";
    for (std::size_t i = 0; i < reports.size(); ++i) {
        if (i) out += ',';
        out += '"';
        for (char c : reports[i].*member) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        out += '"';
    }
    return out + "}";
}

std::string numberArray(const std::vector<Report>& reports, std::int64_t Report::*member) {
    std::string out = "{";
    for (std::size_t i = 0; i < reports.size(); ++i) {
        if (i) out += ',';
        out += std::to_string(reports[i].*member);
    }
    return out + "}";
}

std::string flagArray(const std::vector<Report>& reports) {
    std::string out = "{";
    for (std::size_t i = 0; i < reports.size(); ++i)
        out += (i ? "," : "") + std::string(reports[i].counter ? "t" : "f");
    return out + "}";
}

// Waits until the socket is ready for `events` or the deadline passes; false on the deadline
// (or a socket gone).
bool waitForSocket(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        if (fd < 0) return false;
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, events, 0};
        int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready > 0) return true;
        if (ready == 0) return false;
        if (errno != EINTR) return false;
    }
}

// One connection and the statements prepared on it. Every call waits for its answer at most
// `limit`: a host that accepts and then says nothing (a frozen server, a cut network) must not
// hold the calling thread, which may be one that serves requests. A call that ran out of time
// leaves the connection broken, since its answer may still come.
class Connection {
  public:
    Connection(PGconn* conn, std::chrono::milliseconds limit) : conn_(conn), limit_(limit) {}
    ~Connection() { PQfinish(conn_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    PGconn* get() const { return conn_; }
    bool broken() const { return timedOut_ || PQstatus(conn_) != CONNECTION_OK; }
    bool timedOut() const { return timedOut_; }
    // Marks a connection whose set-up ran out of time.
    void giveUp() { timedOut_ = true; }

    // Whether the server closed the connection while it was idle (a restart, a terminated
    // backend): the closing shows as something to read.
    bool closedWhileIdle() {
        pollfd fd{PQsocket(conn_), POLLIN, 0};
        if (fd.fd < 0) return true;
        if (::poll(&fd, 1, 0) > 0) {
            PQconsumeInput(conn_);
            while (PGnotify* n = PQnotifies(conn_)) PQfreemem(n);
        }
        return broken();
    }

    // Runs `sql`, prepared on this connection the first time. Null (and logged) on failure.
    Result run(const std::string& sql, const std::vector<Param>& params,
               bool binaryResult = false) {
        const auto deadline = Clock::now() + limit_;
        auto [it, added] = prepared_.try_emplace(sql, "");
        if (added) {
            it->second = "s" + std::to_string(prepared_.size());
            bool sent = PQsendPrepare(conn_, it->second.c_str(), sql.c_str(),
                                      static_cast<int>(params.size()), nullptr) == 1;
            Result made = sent ? answer(deadline) : nullptr;
            if (PQresultStatus(made.get()) != PGRES_COMMAND_OK) {
                failed("postgresql prepare: ");
                prepared_.erase(it);
                return nullptr;
            }
        }
        std::vector<const char*> values;
        std::vector<int> lengths, formats;
        for (const Param& p : params) {
            values.push_back(p.value.c_str());
            lengths.push_back(static_cast<int>(p.value.size()));
            formats.push_back(p.binary ? 1 : 0);
        }
        bool sent = PQsendQueryPrepared(conn_, it->second.c_str(), static_cast<int>(params.size()),
                                        values.data(), lengths.data(), formats.data(),
                                        binaryResult ? 1 : 0) == 1;
        Result res = sent ? answer(deadline) : nullptr;
        auto status = PQresultStatus(res.get());
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            failed("postgresql: ");
            return nullptr;
        }
        return res;
    }

    // One or more statements without parameters; false (logged) when one failed.
    bool exec(const char* sql) {
        Result res = PQsendQuery(conn_, sql) == 1 ? answer(Clock::now() + limit_) : nullptr;
        auto status = PQresultStatus(res.get());
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            failed("postgresql: ");
            return false;
        }
        return true;
    }

    // What went wrong last: libpq's message, or that the answer did not come in time.
    std::string error() const {
        return timedOut_ ? "no answer within " + std::to_string(limit_.count()) + " ms"
                         : std::string(PQerrorMessage(conn_));
    }

  private:
    // The result of what was sent: the first that failed, else the last. Null when it did not
    // come by the deadline.
    Result answer(Clock::time_point deadline) {
        const int fd = PQsocket(conn_);
        // Whatever is left to send first (a large batch may not fit the socket at once).
        for (int left; (left = PQflush(conn_)) != 0;) {
            if (left < 0 || !waitForSocket(fd, POLLOUT | POLLIN, deadline)) return ranOut();
            if (!PQconsumeInput(conn_)) return nullptr;
        }
        Result kept;
        for (;;) {
            while (PQisBusy(conn_)) {
                if (!waitForSocket(fd, POLLIN, deadline)) return ranOut();
                if (!PQconsumeInput(conn_)) return nullptr;
            }
            Result next(PQgetResult(conn_));
            if (!next) return kept;
            auto status = PQresultStatus(next.get());
            bool failedHere = status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK;
            bool failedBefore = kept && PQresultStatus(kept.get()) != PGRES_TUPLES_OK &&
                                PQresultStatus(kept.get()) != PGRES_COMMAND_OK;
            if (!failedBefore || failedHere) kept = std::move(next);
        }
    }

    Result ranOut() {
        timedOut_ = true;
        return nullptr;
    }

    void failed(const char* what) { log::error(what + error()); }

    PGconn* conn_;
    const std::chrono::milliseconds limit_;
    bool timedOut_ = false;
    std::unordered_map<std::string, std::string> prepared_;  // text -> name
};

// Opens connections and keeps idle ones. After a failed attempt, further attempts wait for a
// back-off (0.1 s doubling to 5 s), and until then a caller is told at once there is none.
class Pool {
  public:
    Pool(std::string connection, std::string masked, std::size_t keep,
         std::chrono::milliseconds limit)
        : connection_(std::move(connection)),
          masked_(std::move(masked)),
          keep_(keep),
          limit_(limit) {}

    class Lease {
      public:
        Lease(Pool& pool, std::unique_ptr<Connection> conn) : pool_(pool), conn_(std::move(conn)) {}
        ~Lease() {
            if (conn_) pool_.giveBack(std::move(conn_));
        }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        explicit operator bool() const { return conn_ != nullptr; }
        Connection* operator->() const { return conn_.get(); }

      private:
        Pool& pool_;
        std::unique_ptr<Connection> conn_;
    };

    Lease take() {
        for (;;) {
            std::unique_ptr<Connection> conn;
            {
                std::lock_guard lock(mutex_);
                if (idle_.empty()) break;
                conn = std::move(idle_.back());
                idle_.pop_back();
            }
            if (!conn->closedWhileIdle()) return Lease(*this, std::move(conn));
            // One closed connection means the server went away: the others are closed too.
            dropIdle();
        }
        return Lease(*this, open());
    }

    // A new connection of its own for the caller (the listener's), under the same back-off.
    // While the store is taken as unreachable, one caller at a time tries again and the
    // others are told at once there is none: a silent host holds one thread, not all.
    std::unique_ptr<Connection> open() {
        {
            std::lock_guard lock(mutex_);
            if (Clock::now() < retryAt_) return nullptr;
            if (!reachable_ && probing_) return nullptr;
            probing_ = true;
        }
        auto conn = connect();
        // A commit returns once it is on the primary's disk, whatever the server's default,
        // and the server gives up a statement as soon as this side stops waiting for it.
        const std::string session = "SET synchronous_commit = on; SET statement_timeout = " +
                                    std::to_string(limit_.count());
        bool ok = conn && !conn->broken() && conn->exec(session.c_str());
        std::lock_guard lock(mutex_);
        probing_ = false;
        if (!ok) {
            // libpq's message names host and port, never the password.
            noteDownLocked(conn ? conn->error() : std::string("out of memory"),
                           conn && conn->timedOut());
            return nullptr;
        }
        PQsetNoticeProcessor(
            conn->get(), [](void*, const char*) {}, nullptr);
        if (!reachable_.exchange(true) && loggedDown_) log::info("postgresql is reachable again");
        loggedDown_ = false;
        backoff_ = Clock::duration::zero();
        return conn;
    }

    bool reachable() const { return reachable_; }

    void dropIdle() {
        std::vector<std::unique_ptr<Connection>> closing;
        std::lock_guard lock(mutex_);
        closing.swap(idle_);
    }

  private:
    // Connects without blocking, so the wait is this side's limit and not the operating
    // system's. The connection string's own values come after these and win.
    std::unique_ptr<Connection> connect() {
        // A connection that goes quiet later is noticed too: the kernel gives up on unanswered
        // data after the limit, and an idle connection (the listener's) is probed.
        const std::string userTimeout = std::to_string(limit_.count());
        const char* keys[] = {
            "application_name", "keepalives",       "keepalives_idle", "keepalives_interval",
            "keepalives_count", "tcp_user_timeout", "dbname",          nullptr};
        const char* values[] = {"larkspan-server",   "1",    "5", "2", "2", userTimeout.c_str(),
                                connection_.c_str(), nullptr};
        PGconn* raw = PQconnectStartParams(keys, values, 1);
        if (!raw) return nullptr;
        auto conn = std::make_unique<Connection>(raw, limit_);
        const auto deadline = Clock::now() + limit_;
        auto state = PGRES_POLLING_WRITING;
        while (PQstatus(raw) != CONNECTION_BAD && state != PGRES_POLLING_OK &&
               state != PGRES_POLLING_FAILED) {
            short events = state == PGRES_POLLING_READING ? POLLIN : POLLOUT;
            if (!waitForSocket(PQsocket(raw), events, deadline)) {
                conn->giveUp();
                return conn;
            }
            state = PQconnectPoll(raw);
        }
        if (state == PGRES_POLLING_OK) PQsetnonblocking(raw, 1);
        return conn;
    }

    // Under mutex_: the next attempt waits for the back-off, and the loss is logged once. A
    // host that stopped answering is not asked again before as long as a call waited for
    // it: each try holds its caller for the whole limit.
    void noteDownLocked(const std::string& why, bool silent) {
        const Clock::duration least = silent ? Clock::duration(limit_) : kFirstBackoff;
        backoff_ = std::min<Clock::duration>(std::max<Clock::duration>(kLastBackoff, least),
                                             std::max(least, backoff_ * 2));
        retryAt_ = Clock::now() + backoff_;
        if (reachable_.exchange(false) || !loggedDown_) {
            log::error("postgresql " + masked_ + " cannot be reached: " + why +
                       "; trying again in the background");
            loggedDown_ = true;
        }
    }

    void giveBack(std::unique_ptr<Connection> conn) {
        if (conn->broken()) {
            if (conn->timedOut()) {
                std::lock_guard lock(mutex_);
                noteDownLocked(conn->error(), true);
            }
            reachable_ = false;
            dropIdle();
            return;
        }
        std::lock_guard lock(mutex_);
        if (idle_.size() < keep_) idle_.push_back(std::move(conn));
    }

    const std::string connection_;
    const std::string masked_;
    const std::size_t keep_;
    const std::chrono::milliseconds limit_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Connection>> idle_;
    Clock::time_point retryAt_{};
    Clock::duration backoff_{};
    std::atomic<bool> reachable_{true};
    bool loggedDown_ = false;
    bool probing_ = false;
};

std::int64_t integerAt(const PGresult* r, int row, int col) {
    return std::strtoll(PQgetvalue(r, row, col), nullptr, 10);
}
std::string textAt(const PGresult* r, int row, int col) {
    return std::string(PQgetvalue(r, row, col), static_cast<std::size_t>(PQgetlength(r, row, col)));
}
// One row of a result, read as the shared row readers expect. Numbers come as text; the
// tables hold no fractions.
struct Row {
    const PGresult* result;
    int row;
    std::int64_t integer(int col) const { return integerAt(result, row, col); }
    std::string text(int col) const { return textAt(result, row, col); }
    void textInto(int col, std::string& out) const {
        out.assign(PQgetvalue(result, row, col),
                   static_cast<std::size_t>(PQgetlength(result, row, col)));
    }
    bool isReal(int) const { return false; }
    double real(int col) const { return std::strtod(PQgetvalue(result, row, col), nullptr); }
};
std::int64_t bigEndian64(const char* p) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | static_cast<unsigned char>(p[i]);
    return static_cast<std::int64_t>(v);
}

// The placeholder for a value, with its type spelt out so one prepared text fits it.
std::string placeholder(int index, const QueryValue& v) {
    const char* type = std::holds_alternative<std::int64_t>(v) ? "::bigint"
                       : std::holds_alternative<double>(v)     ? "::float8"
                                                               : "::text";
    return "$" + std::to_string(index) + type;
}

Param paramOf(const QueryValue& v) {
    if (auto* i = std::get_if<std::int64_t>(&v)) return number(*i);
    if (auto* d = std::get_if<double>(&v)) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.17g", *d);
        return {buf};
    }
    return {std::get<std::string>(v)};
}

class PostgresStore final : public Store {
  public:
    PostgresStore(const PostgresOptions& options, std::string masked)
        : rules_(options.rules),
          pool_(options.connection, std::move(masked), static_cast<std::size_t>(options.poolSize),
                std::chrono::milliseconds(std::max(1, options.waitLimitMs))) {
        std::random_device random;
        sender_ = std::to_string((static_cast<std::uint64_t>(random()) << 32) ^ random());
    }

    ~PostgresStore() override {
        {
            std::lock_guard lock(listenMutex_);
            stopListening_ = true;
        }
        listenWake_.notify_all();
        if (listener_.joinable()) listener_.join();
    }

    // Brings the schema up to its last step and writes the batch function; the reason when
    // the store cannot be prepared.
    std::optional<std::string> prepare() {
        auto conn = pool_.take();
        if (!conn) return "cannot connect";
        auto failed = [&]() -> std::optional<std::string> {
            std::string why = conn->error();
            conn->exec("ROLLBACK");
            return "cannot prepare the tables: " + why;
        };
        if (!conn->exec("BEGIN") || !conn->exec("SELECT pg_advisory_xact_lock(7273617)") ||
            !conn->exec("CREATE TABLE IF NOT EXISTS larkspan_schema(one BOOLEAN PRIMARY KEY "
                        "DEFAULT TRUE CHECK (one), version INT NOT NULL);"
                        "INSERT INTO larkspan_schema VALUES (TRUE, 0) ON CONFLICT DO NOTHING")) {
            return failed();
        }
        Result version = conn->run("SELECT version FROM larkspan_schema", {});
        if (!version || PQntuples(version.get()) != 1) return failed();
        const std::int64_t at = integerAt(version.get(), 0, 0);
        const std::vector<std::string> schema = migrations();
        const auto steps = static_cast<std::int64_t>(schema.size());
        if (at > steps) {
            conn->exec("ROLLBACK");
            return "the database was written by a newer larkspan-server (schema " +
                   std::to_string(at) + ")";
        }
        for (std::int64_t step = at; step < steps; ++step) {
            if (!conn->exec(schema[static_cast<std::size_t>(step)].c_str())) return failed();
        }
        std::string bump = "UPDATE larkspan_schema SET version = " + std::to_string(steps);
        if (!conn->exec(bump.c_str()) || !conn->exec(kBatchFunction) || !conn->exec("COMMIT"))
            return failed();
        return std::nullopt;
    }

    // Returns once the store listens (or after a few seconds without): what other servers
    // change after the server starts answering is heard.
    void startListening() {
        listener_ = std::thread([this] {
            pthread_setname_np(pthread_self(), "lark-pglisten");
            listenLoop();
        });
        std::unique_lock lock(listenMutex_);
        listenWake_.wait_for(lock, std::chrono::seconds(5), [&] { return listening_; });
    }

    std::optional<std::vector<ReportOutcome>> addReports(
        const std::vector<Report>& reports) override {
        if (reports.empty()) return std::vector<ReportOutcome>{};
        static const std::string sql =
            "SELECT larkspan_add_reports($1::bigint[], $2::bigint[], $3::text[], $4::text[], "
            "$5::text[], $6::bigint[], $7::boolean[], $8::bigint, $9::int, $10::bigint)";
        std::vector<Param> params{Param{numberArray(reports, &Report::locationId)},
                                  Param{numberArray(reports, &Report::planetId)},
                                  Param{textArray(reports, &Report::deviceId)},
                                  Param{textArray(reports, &Report::userType)},
                                  Param{textArray(reports, &Report::address)},
                                  Param{numberArray(reports, &Report::createdAt)},
                                  Param{flagArray(reports)},
                                  number(rules_.reportIntervalSeconds),
                                  number(rules_.addressCapReports),
                                  number(rules_.addressCapWindowSeconds)};
        // Room for the outcomes first: once the batch is committed nothing may fail, or
        // stored reports would be answered as not stored.
        std::vector<ReportOutcome> out;
        out.reserve(reports.size());
        auto conn = session();
        if (!conn) return std::nullopt;
        // One statement in its own transaction: committed (and synced) when the answer comes.
        Result res = conn->run(sql, params);
        if (!res || PQntuples(res.get()) != 1) return std::nullopt;
        // The answer is an array literal of digits: {0,1,0,...}.
        for (const char* p = PQgetvalue(res.get(), 0, 0); *p; ++p) {
            if (*p == '0') out.push_back(ReportOutcome::Stored);
            if (*p == '1') out.push_back(ReportOutcome::DeviceTooSoon);
            if (*p == '2') out.push_back(ReportOutcome::AddressCapped);
        }
        if (out.size() != reports.size()) {
            log::error("postgresql: the batch function answered " + std::to_string(out.size()) +
                       " outcomes for " + std::to_string(reports.size()) + " reports");
            return std::nullopt;
        }
        return out;
    }

    std::vector<Report> recentReports(std::int64_t since, int limit) override {
        auto conn = session();
        if (!conn) return {};
        Result res = conn->run(
            std::string("SELECT ") + kReportColumns +
                " FROM reports WHERE created_at > $1::bigint ORDER BY created_at DESC, id DESC "
                "LIMIT $2::bigint",
            {number(since), number(limit)});
        std::vector<Report> out;
        if (!res) return out;
        for (int i = 0; i < PQntuples(res.get()); ++i) {
            Row row{res.get(), i};
            readReport(row, out.emplace_back());
        }
        return out;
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
        auto conn = session();
        if (!conn) return std::nullopt;
        // One chunk of each kind, and the devices' last report times that went with them.
        Result res = conn->run(
            "WITH r AS (DELETE FROM reports WHERE id IN (SELECT id FROM reports WHERE "
            "created_at < $1::bigint ORDER BY created_at LIMIT $2::bigint) RETURNING 1), "
            "c AS (DELETE FROM counter_reports WHERE id IN (SELECT id FROM counter_reports WHERE "
            "created_at < $1::bigint ORDER BY created_at LIMIT $2::bigint) RETURNING 1), "
            "d AS (DELETE FROM report_devices WHERE device IN (SELECT device FROM report_devices "
            "WHERE last_at < $1::bigint LIMIT $2::bigint) RETURNING 1) "
            "SELECT greatest((SELECT count(*) FROM r), (SELECT count(*) FROM c)), "
            "(SELECT count(*) FROM d)",
            {number(before), number(maxRows)});
        if (!res || PQntuples(res.get()) != 1) return std::nullopt;
        return integerAt(res.get(), 0, 0);
    }

    std::optional<std::int64_t> addLiveUpdate(const json& data, std::int64_t expirationDate,
                                              std::int64_t createdAt) override {
        return addObject(
            "WITH added AS (INSERT INTO live_updates(data, expiration_date, created_at) "
            "VALUES($1::text, $2::bigint, $3::bigint) RETURNING id) "
            "SELECT id, pg_notify($4::text, $5::text) FROM added",
            {{data.dump()}, number(expirationDate), number(createdAt)});
    }

    std::optional<std::int64_t> addXurLocation(const std::string& date, const std::string& text,
                                               std::int64_t createdAt) override {
        return addObject(
            "WITH added AS (INSERT INTO xur_locations(date, location_text, created_at) "
            "VALUES($1::text, $2::text, $3::bigint) RETURNING id) "
            "SELECT id, pg_notify($4::text, $5::text) FROM added",
            {{date}, {text}, number(createdAt)});
    }

    std::optional<std::vector<StoredObject>> queryObjects(const ObjectQuery& q) override {
        // Every client value is bound, its type spelt out so one prepared text fits it.
        std::vector<Param> params;
        std::string sql = objectQuerySql(q, [&](int n, const QueryValue* v) {
            params.push_back(v ? paramOf(*v) : number(q.limit));
            return v ? placeholder(n, *v) : "$" + std::to_string(n) + "::bigint";
        });

        auto conn = session();
        if (!conn) return std::nullopt;
        Result res = conn->run(sql, params);
        if (!res) return std::nullopt;
        std::vector<StoredObject> out;
        for (int i = 0; i < PQntuples(res.get()); ++i) {
            Row row{res.get(), i};
            out.push_back(readObject(*q.cls, row));
        }
        return out;
    }

    std::uint64_t objectsVersion() const override { return objectsVersion_.load(); }

    bool setXurRecord(const json& record, std::int64_t createdAt) override {
        auto conn = session();
        if (!conn) return false;
        return conn->run("INSERT INTO xur_records(record, created_at) VALUES($1::text, $2::bigint)",
                         {{record.dump()}, number(createdAt)}) != nullptr;
    }

    std::optional<json> latestXurRecord() override {
        auto conn = session();
        if (!conn) return std::nullopt;
        Result res =
            conn->run("SELECT record, created_at FROM xur_records ORDER BY id DESC LIMIT 1", {});
        if (!res || PQntuples(res.get()) != 1) return std::nullopt;
        json record = json::parse(textAt(res.get(), 0, 0), nullptr, false);
        if (record.is_discarded()) return std::nullopt;
        // When it was published, as the live data's objects carry theirs.
        if (record.is_object() && !record.contains("createdAt"))
            record["createdAt"] = integerAt(res.get(), 0, 1);
        return record;
    }

    bool putFile(const std::string& name, const std::string& content,
                 std::int64_t modified) override {
        auto conn = session();
        if (!conn) return false;
        // The other servers hear of it once it is committed.
        return conn->run(
                   "WITH put AS (INSERT INTO files(name, content, etag, modified) "
                   "VALUES($1::text, $2::bytea, $3::text, $4::bigint) ON CONFLICT(name) DO UPDATE "
                   "SET content = excluded.content, etag = excluded.etag, "
                   "modified = excluded.modified RETURNING name) "
                   "SELECT pg_notify($5::text, $6::text) FROM put",
                   {{name},
                    {content, true},
                    {fileTag(content)},
                    number(modified),
                    {kChannel},
                    {sender_ + " file " + name}}) != nullptr;
    }

    std::optional<StoredFile> file(const std::string& name) override {
        auto conn = session();
        if (!conn) return std::nullopt;
        Result res = conn->run("SELECT content, etag, modified FROM files WHERE name = $1::text",
                               {{name}}, true);
        if (!res || PQntuples(res.get()) != 1 || PQgetlength(res.get(), 0, 2) != 8)
            return std::nullopt;
        return StoredFile{textAt(res.get(), 0, 0), textAt(res.get(), 0, 1),
                          bigEndian64(PQgetvalue(res.get(), 0, 2))};
    }

    bool shared() const override { return true; }
    bool reachable() const override { return pool_.reachable(); }

    bool relay(const std::string& message) override {
        std::string payload = sender_ + " relay " + message;
        if (payload.size() > kMaxNotice) {
            log::warn("a message of " + std::to_string(message.size()) +
                      " bytes is too long to relay to the other servers");
            return false;
        }
        auto conn = session();
        if (!conn) return false;
        return conn->run("SELECT pg_notify($1::text, $2::text)", {{kChannel}, {payload}}) !=
               nullptr;
    }

    void setListener(Listener listener) override {
        std::lock_guard lock(listenerMutex_);
        callbacks_ = std::move(listener);
    }

  private:
    Pool::Lease session() { return pool_.take(); }

    std::optional<std::int64_t> scanSince(const std::string& table, bool counter,
                                          std::int64_t since, std::int64_t after,
                                          const std::function<bool(const Report&)>& visit) {
        const std::string sql = std::string("SELECT ") + kReportColumns + ", id FROM " + table +
                                " WHERE id > $2::bigint AND created_at > $1::bigint ORDER BY id "
                                "LIMIT $3::bigint";
        std::int64_t last = after;
        Report r;
        r.counter = counter;
        for (;;) {
            // In chunks, so a large remainder is never held in memory at once.
            Result res;
            {
                auto conn = session();
                if (!conn) return std::nullopt;
                res = conn->run(sql, {number(since), number(last), number(kScanChunk)});
            }
            if (!res) return std::nullopt;
            int rows = PQntuples(res.get());
            for (int i = 0; i < rows; ++i) {
                Row row{res.get(), i};
                readReport(row, r);
                if (!visit(r)) return last;
                last = integerAt(res.get(), i, 6);
            }
            if (rows < kScanChunk) return last;
        }
    }

    std::optional<std::int64_t> addObject(const std::string& sql, std::vector<Param> params) {
        params.push_back({kChannel});
        params.push_back({sender_ + " objects"});
        auto conn = session();
        if (!conn) return std::nullopt;
        Result res = conn->run(sql, params);
        if (!res || PQntuples(res.get()) != 1) return std::nullopt;
        ++objectsVersion_;
        return integerAt(res.get(), 0, 0);
    }

    void handleNotice(const std::string& payload) {
        std::size_t space = payload.find(' ');
        if (space == std::string::npos || payload.compare(0, space, sender_) == 0) return;
        std::string rest = payload.substr(space + 1);
        // Called under the lock, so that once setListener returns no old callback runs.
        std::lock_guard lock(listenerMutex_);
        if (rest == "objects") {
            ++objectsVersion_;
        } else if (rest.rfind("file ", 0) == 0) {
            if (callbacks_.fileChanged) callbacks_.fileChanged(rest.substr(5));
        } else if (rest.rfind("relay ", 0) == 0) {
            if (callbacks_.relayed) callbacks_.relayed(payload.substr(0, space), rest.substr(6));
        }
    }

    // Anything may have changed while no notice could arrive.
    void missedNotices() {
        ++objectsVersion_;
        std::lock_guard lock(listenerMutex_);
        if (callbacks_.fileChanged) callbacks_.fileChanged("");
    }

    bool stopping() {
        std::lock_guard lock(listenMutex_);
        return stopListening_;
    }

    void listenLoop() {
        bool listenedBefore = false;
        while (!stopping()) {
            auto conn = pool_.open();
            if (!conn || !conn->exec((std::string("LISTEN ") + kChannel).c_str())) {
                std::unique_lock lock(listenMutex_);
                listenWake_.wait_for(lock, std::chrono::milliseconds(250),
                                     [&] { return stopListening_; });
                continue;
            }
            if (listenedBefore) missedNotices();
            listenedBefore = true;
            {
                std::lock_guard lock(listenMutex_);
                listening_ = true;
            }
            listenWake_.notify_all();
            while (!stopping() && !conn->broken()) {
                pollfd fd{PQsocket(conn->get()), POLLIN, 0};
                if (::poll(&fd, 1, 250) > 0 && !PQconsumeInput(conn->get())) break;
                while (PGnotify* n = PQnotifies(conn->get())) {
                    std::string payload = n->extra ? n->extra : "";
                    PQfreemem(n);
                    handleNotice(payload);
                }
            }
        }
    }

    const RateRules rules_;
    Pool pool_;
    std::string sender_;
    std::atomic<std::uint64_t> objectsVersion_{0};

    std::mutex listenerMutex_;
    Listener callbacks_;

    std::mutex listenMutex_;
    std::condition_variable listenWake_;
    bool stopListening_ = false;
    bool listening_ = false;
    std::thread listener_;
};

}  // namespace

std::string maskedConnection(const std::string& connection) {
    std::string out = connection;
    std::size_t scheme = out.find("://");
    if (scheme != std::string::npos) {
        // postgresql://user:password@host/...: the password is between the first ':' after
        // the scheme and the last '@' before the path.
        std::size_t start = scheme + 3;
        std::size_t end = out.find_first_of("/?", start);
        std::size_t at = out.rfind('@', end == std::string::npos ? std::string::npos : end);
        if (at != std::string::npos && at >= start) {
            std::size_t colon = out.find(':', start);
            if (colon != std::string::npos && colon < at)
                out.replace(colon + 1, at - colon - 1, "***");
        }
    }
    // password=... as a parameter, in the query part or in key=value form.
    for (std::size_t at = 0; (at = out.find("password=", at)) != std::string::npos;) {
        bool starts = at == 0 || out[at - 1] == '?' || out[at - 1] == '&' || out[at - 1] == ' ';
        at += 9;
        if (!starts) continue;
        std::size_t end = at;
        if (end < out.size() && out[end] == '\'') {
            ++end;
            while (end < out.size() && out[end] != '\'') end += out[end] == '\\' ? 2 : 1;
            end = std::min(out.size(), end + 1);
        } else {
            while (end < out.size() && out[end] != '&' && out[end] != ' ') ++end;
        }
        out.replace(at, end - at, "***");
    }
    return out;
}

std::variant<std::unique_ptr<Store>, StoreError> openPostgresStore(const PostgresOptions& options) {
    std::string masked = maskedConnection(options.connection);
    auto store = std::make_unique<PostgresStore>(options, masked);
    if (auto why = store->prepare()) {
        return StoreError{"postgresql " + masked + ": " + *why};
    }
    store->startListening();
    return std::unique_ptr<Store>(std::move(store));
}

}  // namespace lark::server
