#pragma once
// The event database the server publishes at /files/eventdb.txt, and the locations in it
// that reports may name.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace lark::server {

struct EventDbCatalog {
    std::string version;                            // the database's `s`, when it has one
    std::map<std::int64_t, std::int64_t> planetOf;  // location id -> planet id

    std::optional<std::int64_t> planetOfLocation(std::int64_t locationId) const;
};

// Accepts only a JSON object whose `check` is "QRZ" and whose `l` lists locations with
// numeric `i` and `p`; the answer on refusal says why.
std::variant<EventDbCatalog, std::string> readEventDb(const std::string& text);

}  // namespace lark::server
