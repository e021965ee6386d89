#pragma once
// The push-notification client.
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace lark::rt {

class Push {
public:
    // text, the sender's additional data (null when none), and whether the app was in front.
    using Handler = std::function<void(const std::string& text, const nlohmann::json& data,
                                       bool inFront)>;
    virtual ~Push() = default;
    virtual void init(const std::string& appKey, const std::string& projectNumber,
                      Handler handler) = 0;
};

}  // namespace lark::rt
