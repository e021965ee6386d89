#pragma once
// Storage behind one interface. The SQLite store is the embedded default; another store (a
// PostgreSQL one) implements the same calls. Every call is safe from any thread, and every
// value a client gave reaches the store as a bound parameter.
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "server/schema.h"

namespace lark::server {

struct Report {
    std::int64_t locationId = 0;
    std::int64_t planetId = 0;
    std::string deviceId;
    std::string userType;
    std::string address;
    std::int64_t createdAt = 0;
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

struct StoredFile {
    std::string content;
    std::string etag;  // quoted, as sent in the ETag header
    std::int64_t modified = 0;
};

class Store {
  public:
    virtual ~Store() = default;

    // All or nothing: one transaction for the whole batch.
    virtual bool addReports(const std::vector<Report>& reports) = 0;
    // Newest first.
    virtual std::vector<Report> recentReports(std::int64_t since, int limit) = 0;

    virtual std::optional<std::int64_t> addLiveUpdate(const nlohmann::json& data,
                                                      std::int64_t expirationDate,
                                                      std::int64_t createdAt) = 0;
    virtual std::optional<std::int64_t> addXurLocation(const std::string& date,
                                                       const std::string& locationText,
                                                       std::int64_t createdAt) = 0;
    // Objects as the client sees them (field names of the class). nullopt on a storage error.
    virtual std::optional<std::vector<nlohmann::json>> queryObjects(const ObjectQuery& query) = 0;

    virtual bool setXurRecord(const nlohmann::json& record, std::int64_t createdAt) = 0;
    virtual std::optional<nlohmann::json> latestXurRecord() = 0;

    virtual bool putFile(const std::string& name, const std::string& content,
                         std::int64_t modified) = 0;
    virtual std::optional<StoredFile> file(const std::string& name) = 0;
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

std::variant<std::unique_ptr<Store>, StoreError> openSqliteStore(const std::string& folder,
                                                                 CommitSync sync);

}  // namespace lark::server
