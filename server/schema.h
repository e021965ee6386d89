#pragma once
// The object classes the server keeps and, per field, whether a query may filter or sort on
// it. Queries reach storage only through these descriptions: a field a client names is looked
// up here, and its column name comes from this table, never from the request.
#include <span>
#include <string_view>

namespace lark::server {

enum class FieldType { Number, Text, Json };

struct FieldSpec {
    std::string_view name;    // as the client sees it
    std::string_view column;  // as the store keeps it
    FieldType type;
    bool filterable;
    bool sortable;
};

struct ClassSpec {
    std::string_view name;
    std::string_view table;
    std::span<const FieldSpec> fields;

    const FieldSpec* field(std::string_view fieldName) const;
};

// "LiveUpdates" and "XurLocation"; nullptr for any other name.
const ClassSpec* findClass(std::string_view name);
const ClassSpec& liveUpdatesClass();
const ClassSpec& xurLocationClass();

}  // namespace lark::server
