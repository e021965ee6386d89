#include "server/schema.h"

namespace lark::server {
namespace {

constexpr FieldSpec kLiveUpdatesFields[] = {
    {"objectId", "id", FieldType::Number, false, false},
    {"data", "data", FieldType::Json, false, false},
    {"expirationDate", "expiration_date", FieldType::Number, true, true},
    {"createdAt", "created_at", FieldType::Number, true, true},
};

constexpr FieldSpec kXurLocationFields[] = {
    {"objectId", "id", FieldType::Number, false, false},
    {"date", "date", FieldType::Text, true, true},
    {"locationText", "location_text", FieldType::Text, false, false},
    {"createdAt", "created_at", FieldType::Number, true, true},
};

const ClassSpec kLiveUpdates{"LiveUpdates", "live_updates", kLiveUpdatesFields};
const ClassSpec kXurLocation{"XurLocation", "xur_locations", kXurLocationFields};

}  // namespace

const FieldSpec* ClassSpec::field(std::string_view fieldName) const {
    for (const FieldSpec& f : fields) {
        if (f.name == fieldName) return &f;
    }
    return nullptr;
}

const ClassSpec* findClass(std::string_view name) {
    if (name == kLiveUpdates.name) return &kLiveUpdates;
    if (name == kXurLocation.name) return &kXurLocation;
    return nullptr;
}

const ClassSpec& liveUpdatesClass() {
    return kLiveUpdates;
}
const ClassSpec& xurLocationClass() {
    return kXurLocation;
}

}  // namespace lark::server
