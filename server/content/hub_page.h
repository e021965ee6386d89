#pragma once
// The hub: the server's own live page. The crowd reports of the last minutes by planet and
// location, today's activities from the published live data, Xur's state and the breaking
// news sent, as plain HTML that reads well at a phone's width and is refreshed by reloading.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "server/content/published.h"
#include "server/store.h"

namespace lark::server {

struct NewsItem {
    std::string alert;
    std::int64_t sentAt = 0;
};

struct HubInputs {
    std::int64_t now = 0;
    int reportWindowSeconds = 270;
    std::vector<Report> reports;  // newest first
    PlaceNames places;
    std::optional<nlohmann::json> live;
    std::optional<nlohmann::json> xur;
    std::optional<std::string> xurLocation;
    std::vector<NewsItem> news;  // newest first
};

std::string hubPage(const HubInputs& in);

}  // namespace lark::server
