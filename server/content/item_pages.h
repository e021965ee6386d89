#pragma once
// The item database the app's "WIKI" buttons open (`{backend}/itemdb`): one page per item on
// sale (Xur's wares, the Arms Day orders and field-test weapons) and an index of them.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace lark::server {

// The page for the link segment after "/items/" (percent-encoded as the app sends it), or
// nullopt when no item on sale has that hash.
std::optional<std::string> itemPage(std::string_view segment, const nlohmann::json* xur,
                                    const nlohmann::json* live);
std::string itemIndexPage(const nlohmann::json* xur, const nlohmann::json* live);
std::string noItemPage(std::string_view segment);

}  // namespace lark::server
