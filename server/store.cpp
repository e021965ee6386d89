#include "server/store.h"

#include <cinttypes>
#include <cstdio>

namespace lark::server {

std::string fileTag(const std::string& content) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : content) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char out[24];
    std::snprintf(out, sizeof out, "\"%016" PRIx64 "\"", h);
    return out;
}

std::string objectQuerySql(const ObjectQuery& q,
                           const std::function<std::string(int, const QueryValue*)>& placeholder) {
    std::string sql = "SELECT ";
    for (std::size_t i = 0; i < q.cls->fields.size(); ++i) {
        sql += (i ? ", " : "") + std::string(q.cls->fields[i].column);
    }
    sql += " FROM " + std::string(q.cls->table);
    int bound = 0;
    for (std::size_t i = 0; i < q.conditions.size(); ++i) {
        const Condition& c = q.conditions[i];
        sql += (i ? " AND " : " WHERE ") + std::string(c.field->column);
        sql += c.op == Operator::GreaterThan ? " > " : " IN (";
        for (std::size_t k = 0; k < c.values.size(); ++k) {
            sql += (k ? ", " : "") + placeholder(++bound, &c.values[k]);
        }
        if (c.op == Operator::In) sql += ")";
    }
    const char* dir = q.descending ? " DESC" : " ASC";
    if (q.sortField)
        sql += " ORDER BY " + std::string(q.sortField->column) + dir + ", id" + dir;
    else
        sql += " ORDER BY id ASC";
    return sql + " LIMIT " + placeholder(++bound, nullptr);
}

}  // namespace lark::server
