#pragma once
// Helpers on values, texts and identifiers that many modules share. Values are
// nlohmann::json: a table is a JSON object or array.
#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace lark::utils {

// A deep copy. JSON values own their members outright, so no two places of a value can share
// one table and no table can contain itself: a copy is always complete and independent, and
// the sharing or cycles that reference-based tables allow cannot arise.
nlohmann::json copyTable(const nlohmann::json& value);

// How many entries of an object or array are records holding a truthy member of that name
// (present, not false, not null). Anything else counts 0.
std::size_t countOccurrence(const nlohmann::json& records, std::string_view field);

bool isNumber(const nlohmann::json& value);
bool isTable(const nlohmann::json& value);

// Fields between separators, empty ones included, without the empty field before a leading
// separator or after a trailing one: "/a//b/" gives "a", "", "b"; "" gives nothing.
std::vector<std::string> split(std::string_view text, std::string_view separator);

// Upper case for ASCII and for the accented Latin letters (U+00E0..U+00FE, UTF-8) that
// location names use, such as the û of Xûr: "Xûr" gives "XÛR". Everything else is kept.
std::string upper(std::string_view text);

// A random version-4 UUID text, "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx", lower-case hex.
std::string uuid();
std::string uuid(std::mt19937_64& rng);

}  // namespace lark::utils

namespace lark::math {

enum class RoundMode { Nearest, Ceil, Floor };

// Nearest rounds as "%.*f" does, exact halves to the even neighbour (2.5 gives 2, 3.5 gives 4).
double round(double number, int places = 0, RoundMode mode = RoundMode::Nearest);
// The mode by name: "ceil", "floor", anything else rounds to nearest.
double round(double number, int places, std::string_view mode);

}  // namespace lark::math
