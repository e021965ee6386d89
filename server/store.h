#pragma once
// Storage behind one interface: SQLite, the embedded default, or PostgreSQL, which several
// servers can share. Every call is safe from any thread, and every value a client gave
// reaches the store as a bound parameter.
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "server/schema.h"

namespace lark::server {

class DurationHistogram;

struct Report {
    std::int64_t locationId = 0;
    std::int64_t planetId = 0;
    std::string deviceId;
    std::string userType;
    std::string address;
    std::int64_t createdAt = 0;
    // A counter-report: the device says nothing is happening at the location.
    bool counter = false;
};

using QueryValue = std::variant<std::int64_t, double, std::string>;

enum class Operator { GreaterThan, In };

struct Condition {
    const FieldSpec* field = nullptr;
    Operator op = Operator::GreaterThan;
    std::vector<QueryValue> values;  // one for GreaterThan, one or more for In
};

struct ObjectQuery {
    const ClassSpec* cls = nullptr;
    std::vector<Condition> conditions;  // all must hold
    const FieldSpec* sortField = nullptr;
    bool descending = false;
    int limit = 100;
};

// JSON kept as the text it was stored as: answers splice it instead of decoding it.
struct JsonText {
    std::string text;
};
// One field of a stored object, in the class description's type.
using FieldValue = std::variant<std::int64_t, double, std::string, JsonText>;
// An object's fields in the order of its class description.
using StoredObject = std::vector<FieldValue>;

// The named field of an object of `cls`; nullptr when the class has no such field.
inline const FieldValue* fieldOf(const ClassSpec& cls, const StoredObject& object,
                                 std::string_view name) {
    for (std::size_t i = 0; i < cls.fields.size() && i < object.size(); ++i) {
        if (cls.fields[i].name == name) return &object[i];
    }
    return nullptr;
}

// The ETag of a stored file, quoted: FNV-1a of its content, stable across runs, builds and
// stores.
std::string fileTag(const std::string& content);

// The SELECT of an object query, assembled from the class description's constant names only.
// `placeholder(n, value)` writes the n-th bound value's placeholder (1-based): the condition
// values in order, then the limit (value nullptr).
std::string objectQuerySql(const ObjectQuery& query,
                           const std::function<std::string(int, const QueryValue*)>& placeholder);

struct StoredFile {
    std::string content;
    std::string etag;  // quoted, as sent in the ETag header
    std::int64_t modified = 0;
};

// What became of one report of a batch.
enum class ReportOutcome { Stored, DeviceTooSoon, AddressCapped };

// The report rate rules, for a store that applies them itself.
struct RateRules {
    int reportIntervalSeconds = 180;  // one report per device per this many seconds
    int addressCapReports = 20;       // at most this many per address per window; 0: no cap
    int addressCapWindowSeconds = 180;
};

class Store {
  public:
    virtual ~Store() = default;

    // One transaction for the whole batch, reports and counter-reports alike (each kind in its
    // own table), committed before this returns. A shared store also applies the rate rules
    // in that transaction, so that they hold across servers: a report they refuse is left out
    // and the rest are stored. Per report its outcome, in the batch's order; nullopt when the
    // transaction failed and nothing was stored. It throws (memory ran out) only before
    // anything is committed.
    virtual std::optional<std::vector<ReportOutcome>> addReports(
        const std::vector<Report>& reports) = 0;
    // Reports only, newest first.
    virtual std::vector<Report> recentReports(std::int64_t since, int limit) = 0;
    // The reports younger than `since` stored after the one numbered `after` (0: from the
    // first), oldest first and one at a time, until `visit` returns false. The number of the
    // last one visited (`after` when none), or nullopt on a storage error.
    virtual std::optional<std::int64_t> forEachReportSince(
        std::int64_t since, std::int64_t after,
        const std::function<bool(const Report&)>& visit) = 0;
    // The same for the counter-reports, numbered apart from the reports. A shared store
    // numbers both kinds in commit order.
    virtual std::optional<std::int64_t> forEachCounterReportSince(
        std::int64_t since, std::int64_t after,
        const std::function<bool(const Report&)>& visit) = 0;
    // Deletes at most `maxRows` of the reports older than `before` and as many of the
    // counter-reports, in one short transaction; the larger of the two numbers deleted (a
    // full chunk of either kind means more may be waiting), or nullopt on a storage error.
    virtual std::optional<std::int64_t> deleteReportsBefore(std::int64_t before, int maxRows) = 0;

    virtual std::optional<std::int64_t> addLiveUpdate(const nlohmann::json& data,
                                                      std::int64_t expirationDate,
                                                      std::int64_t createdAt) = 0;
    virtual std::optional<std::int64_t> addXurLocation(const std::string& date,
                                                       const std::string& locationText,
                                                       std::int64_t createdAt) = 0;
    // The objects a query selects, each in its class's field order. nullopt on a storage error.
    virtual std::optional<std::vector<StoredObject>> queryObjects(const ObjectQuery& query) = 0;
    // Changes whenever a LiveUpdates or XurLocation object is stored: an answer built while
    // it had one value holds for as long as it keeps it.
    virtual std::uint64_t objectsVersion() const = 0;

    virtual bool setXurRecord(const nlohmann::json& record, std::int64_t createdAt) = 0;
    virtual std::optional<nlohmann::json> latestXurRecord() = 0;

    virtual bool putFile(const std::string& name, const std::string& content,
                         std::int64_t modified) = 0;
    virtual std::optional<StoredFile> file(const std::string& name) = 0;

    // Whether several servers may use this store at once. A shared store applies the rate
    // rules itself, numbers reports and counter-reports in commit order (so reading on from
    // the last number seen finds every one committed since, whichever server stored it) and
    // carries messages between the servers.
    virtual bool shared() const { return false; }
    // False while the store cannot be reached (its server is down or restarting); calls fail
    // fast meanwhile and the store reconnects by itself.
    virtual bool reachable() const { return true; }
    // Sends a message to every other server sharing the store; false when it could not be
    // sent or the store is not shared.
    virtual bool relay(const std::string& message) {
        (void)message;
        return false;
    }
    // Where the store hands what other servers changed, on a thread of its own: a message
    // one relayed, with a name that tells the servers apart, and the name of a file they
    // stored (empty: anything may have changed, since the store lost touch with the others
    // for a while).
    struct Listener {
        std::function<void(const std::string& from, const std::string& message)> relayed;
        std::function<void(const std::string& fileName)> fileChanged;
    };
    // Set before the server starts answering; a store that is not shared never calls it.
    virtual void setListener(Listener listener) { (void)listener; }
};

struct StoreError {
    std::string message;
};

// How far a committed transaction is on disk before the call that wrote it returns.
enum class CommitSync {
    // Every commit waits for the disk: nothing is lost even on power loss.
    EveryCommit,
    // The log is synced by the background checkpoint (every 250 ms): a crash of the server
    // loses nothing, a power loss or OS crash at most the last quarter second.
    Checkpoint,
};

struct SqliteOptions {
    CommitSync sync = CommitSync::Checkpoint;
    // Past this size the write-ahead log is copied back and emptied even while writers keep
    // writing, so it stays near this size under any load.
    std::int64_t walLimitBytes = 16 * 1024 * 1024;
    // When set, each time the checkpoint holds the write lock (commits wait meanwhile).
    DurationHistogram* checkpointHold = nullptr;
    // When set, the checkpoint's syncs of the log and the database just before it would take
    // the write lock.
    DurationHistogram* checkpointSync = nullptr;
};

std::variant<std::unique_ptr<Store>, StoreError> openSqliteStore(const std::string& folder,
                                                                 const SqliteOptions& options);

// A connection string ("postgresql://user:password@host:port/database?..."); commits are
// durable when they return (synchronous_commit on).
struct PostgresOptions {
    std::string connection;
    RateRules rules;
    // Connections kept open for calls running at the same moment.
    int poolSize = 16;
    // The longest a call waits for the database: to connect, and for each statement's answer
    // (the database gives the statement up after as long). Past it the call fails, as when
    // the database is down, and the store is taken as unreachable for the back-off.
    int waitLimitMs = 1000;
};

std::variant<std::unique_ptr<Store>, StoreError> openPostgresStore(const PostgresOptions& options);

// The connection string with its password replaced by "***", for logs and errors.
std::string maskedConnection(const std::string& connection);

}  // namespace lark::server
