#pragma once
// Breaking-news push messages: the app registers its push client at start-up, shows every
// message in a "BREAKING NEWS" alert and, when the message names a section, opens that page
// once the alert is dismissed.
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/foundation/platform.h"
#include "app/ui/ports.h"
#include "runtime/alerts.h"
#include "runtime/lifetime.h"
#include "runtime/push.h"

namespace lark::shell {

// The page a message's additional data names with "gotosection" (a number, or the text of
// one): a whole number from 0 to pageCount - 1, else nothing.
std::optional<int> sectionOf(const nlohmann::json& data, int pageCount);

class PushMessages {
  public:
    // pageCount is the page table's number of rows (tilesNumber).
    PushMessages(rt::Alerts& alerts, ui::PageNavigation& pages, int pageCount);
    ~PushMessages();
    PushMessages(const PushMessages&) = delete;
    PushMessages& operator=(const PushMessages&) = delete;

    // The start-up step: the push client with the app's key, the project number on Android
    // only (the empty text elsewhere) and the message handler.
    void start(rt::Push& push, const PlatformFlags& platform, const std::string& pushServerKey,
               const std::string& googleProjectNumber);

    void DidReceiveRemoteNotification(const std::string& text, const nlohmann::json& data,
                                      bool inFront);
    void notificationResponse(const nlohmann::json& data);

  private:
    rt::Alerts& alerts_;
    ui::PageNavigation& pages_;
    int pageCount_;
    rt::Lifetime life_;
};

}  // namespace lark::shell
