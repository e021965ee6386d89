#pragma once
// What the SQLite and PostgreSQL stores share of their tables: the definitions, which differ
// only in how each dialect spells a few types, and the reading of a report or an object from
// a result row, whichever library holds the row.
#include <string>
#include <vector>

#include "server/store.h"

namespace lark::server {

// How a dialect spells the types the tables use.
struct SqlTypes {
    const char* id;       // the row's number, assigned by the database: the primary key
    const char* integer;  // a 64-bit integer
    const char* bytes;    // a byte string
};
// INTEGER PRIMARY KEY makes the column SQLite's own row number.
inline constexpr SqlTypes kSqliteTypes{"INTEGER PRIMARY KEY", "INTEGER", "BLOB"};
inline constexpr SqlTypes kPostgresTypes{"BIGSERIAL PRIMARY KEY", "BIGINT", "BYTEA"};

// The schema as numbered steps: a store at version n runs the steps after n. The first step's
// IF NOT EXISTS takes SQLite files made before the steps were numbered. A store appends what
// only it needs to a step.
std::vector<std::string> schemaSteps(const SqlTypes& types);

// A report's columns, in the order readReport takes them.
inline constexpr const char* kReportColumns =
    "location_id, planet_id, device_id, user_type, address, created_at";

// Fills `r` from a row whose first columns are kReportColumns. `Row` has integer(col) and
// textInto(col, out), which reuses the string's memory so that a long scan allocates little.
template <class Row>
void readReport(Row& row, Report& r) {
    r.locationId = row.integer(0);
    r.planetId = row.integer(1);
    row.textInto(2, r.deviceId);
    row.textInto(3, r.userType);
    row.textInto(4, r.address);
    r.createdAt = row.integer(5);
}

// An object of `cls` from a row holding its fields in the class's order. `Row` also has
// text(col), and isReal(col) and real(col) for a number the store holds as a fraction.
template <class Row>
StoredObject readObject(const ClassSpec& cls, Row& row) {
    StoredObject obj;
    obj.reserve(cls.fields.size());
    for (std::size_t i = 0; i < cls.fields.size(); ++i) {
        const int col = static_cast<int>(i);
        switch (cls.fields[i].type) {
            case FieldType::Number:
                if (row.isReal(col))
                    obj.emplace_back(row.real(col));
                else
                    obj.emplace_back(row.integer(col));
                break;
            case FieldType::Json:
                obj.emplace_back(JsonText{row.text(col)});
                break;
            case FieldType::Text:
                obj.emplace_back(row.text(col));
                break;
        }
    }
    return obj;
}

}  // namespace lark::server
