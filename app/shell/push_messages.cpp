#include "app/shell/push_messages.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

namespace lark::shell {
namespace {

std::optional<double> numericValue(const nlohmann::json& v) {
    if (v.is_number()) return v.get<double>();
    if (!v.is_string()) return std::nullopt;
    const std::string& s = v.get_ref<const std::string&>();
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    if (b == e) return std::nullopt;
    const std::string t = s.substr(b, e - b);
    char* end = nullptr;
    const double d = std::strtod(t.c_str(), &end);
    if (end != t.c_str() + t.size() || !std::isfinite(d)) return std::nullopt;
    return d;
}

}  // namespace

std::optional<int> sectionOf(const nlohmann::json& data, int pageCount) {
    if (!data.is_object()) return std::nullopt;
    auto it = data.find("gotosection");
    if (it == data.end()) return std::nullopt;
    const auto value = numericValue(*it);
    if (!value || *value != std::floor(*value) || *value < 0 || *value > pageCount - 1)
        return std::nullopt;
    return static_cast<int>(*value);
}

PushMessages::PushMessages(rt::Alerts& alerts, ui::PageNavigation& pages, int pageCount)
    : alerts_(alerts), pages_(pages), pageCount_(pageCount) {}

PushMessages::~PushMessages() = default;

void PushMessages::start(rt::Push& push, const PlatformFlags& platform,
                         const std::string& pushServerKey, const std::string& googleProjectNumber) {
    push.init(pushServerKey, platform.android ? googleProjectNumber : std::string(),
              life_.wrap([this](const std::string& text, const nlohmann::json& data, bool inFront) {
                  DidReceiveRemoteNotification(text, data, inFront);
              }));
}

void PushMessages::DidReceiveRemoteNotification(const std::string& text, const nlohmann::json& data,
                                                bool /*inFront*/) {
    // The alert shows whether or not the app was in front.
    alerts_.show(
        "BREAKING NEWS", text, {"OK"},
        [this, data](int) {
            if (!data.is_null()) notificationResponse(data);
        },
        life_.guard());
}

void PushMessages::notificationResponse(const nlohmann::json& data) {
    if (auto page = sectionOf(data, pageCount_)) pages_.goDirectlyToPage(*page);
}

}  // namespace lark::shell
