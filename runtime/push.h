#pragma once
// The push-notification client.
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace lark::rt {

class Push {
  public:
    // text, the sender's additional data (null when none), and whether the app was in front.
    using Handler =
        std::function<void(const std::string& text, const nlohmann::json& data, bool inFront)>;
    // The data of an event of another name on the same channel, such as "report" (crowd
    // reports just stored): parsed JSON.
    using EventHandler = std::function<void(const nlohmann::json& data)>;

    virtual ~Push() = default;
    virtual void init(const std::string& appKey, const std::string& projectNumber,
                      Handler handler) = 0;
    // Hands events of this name to the handler (one handler per name; a second replaces the
    // first). Such events only hurry along what the app also polls, so none is kept while
    // the app is suspended, and names nobody listens to are skipped.
    virtual void listen(const std::string& event, EventHandler handler) = 0;
};

}  // namespace lark::rt
