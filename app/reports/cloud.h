#pragma once
// The one thing the crowd-report modules need of the backend: a cloud-function call whose
// answer comes later on the event thread. The app hands in its backend facade through this,
// so the modules stay apart from how requests travel.
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace lark::reports {

struct CloudCall {
    std::string name;  // without the app name's prefix
    nlohmann::json params = nlohmann::json::object();
    std::function<void(const nlohmann::json& result)> onSuccess;           // optional
    std::function<void(const std::optional<std::string>& error)> onError;  // optional
};

using CloudFunction = std::function<void(CloudCall call)>;

}  // namespace lark::reports
