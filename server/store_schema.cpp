#include "server/store_schema.h"

namespace lark::server {
namespace {

// Reports and counter-reports have the same columns, each kind in its own table.
std::string reportTable(const SqlTypes& t, const std::string& prefix, const std::string& name) {
    const std::string integer = std::string(t.integer) + " NOT NULL";
    return prefix + name + "(id " + t.id + ", location_id " + integer + ", planet_id " + integer +
           ", device_id TEXT NOT NULL, user_type TEXT NOT NULL, address TEXT NOT NULL, "
           "created_at " +
           integer + ");\n";
}

}  // namespace

std::vector<std::string> schemaSteps(const SqlTypes& t) {
    const std::string integer = std::string(t.integer) + " NOT NULL";
    const std::string table = "CREATE TABLE IF NOT EXISTS ";
    const std::string index = "CREATE INDEX IF NOT EXISTS ";
    std::string first =
        reportTable(t, table, "reports") + index + "reports_by_time ON reports(created_at);\n" +
        table + "live_updates(id " + t.id + ", data TEXT NOT NULL, " + "expiration_date " +
        integer + ", created_at " + integer + ");\n" + table + "xur_locations(id " + t.id +
        ", date TEXT NOT NULL, " + "location_text TEXT NOT NULL, created_at " + integer + ");\n" +
        index + "xur_locations_by_date ON xur_locations(date);\n" + table + "xur_records(id " +
        t.id + ", record TEXT NOT NULL, " + "created_at " + integer + ");\n" + table +
        "files(name TEXT PRIMARY KEY, content " + t.bytes +
        " NOT NULL, etag TEXT NOT NULL, modified " + integer + ");\n";
    std::string second = reportTable(t, "CREATE TABLE ", "counter_reports") +
                         "CREATE INDEX counter_reports_by_time ON counter_reports(created_at);\n";
    return {first, second};
}

}  // namespace lark::server
