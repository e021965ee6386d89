#pragma once
// The window's push client: a long-lived GET of {backend}/1/push/stream carrying the app key
// in "X-Push-Key", read as server-sent events. Each `event: push` carries
// {"alert": text, "data": object|null}. A lost or refused connection is tried again after
// 1 s, doubling up to 60 s; events of other names go to their listeners (listen()), unknown
// ones are skipped; a good connection starts the delays again from 1 s. The server
// writes a keepalive comment every 15 s, so a stream silent for much longer is dead and is
// replaced. Messages that come while the app is suspended wait for resume (rt::PushInbox).
#include <memory>
#include <string>
#include <vector>

#include "runtime/push.h"
#include "runtime/push_inbox.h"

namespace lark::net {

struct PushClientOptions {
    // The backend's base address, such as "https://127.0.0.1:8443"; empty: never connects.
    std::string backendUrl;
    std::string extraCaFile;  // as HttpOptions::extraCaFile
    int firstRetryMs = 1'000;
    int longestRetryMs = 60'000;
    int silenceLimitMs = 45'000;
};

class PushClient final : public rt::Push {
  public:
    explicit PushClient(PushClientOptions options);
    ~PushClient() override;
    PushClient(const PushClient&) = delete;
    PushClient& operator=(const PushClient&) = delete;

    // Starts connecting. projectNumber has no use on this channel; it is kept for the record.
    void init(const std::string& appKey, const std::string& projectNumber,
              Handler handler) override;
    void listen(const std::string& event, EventHandler handler) override;

    // The app's lifecycle, so that messages wait while it is suspended.
    void appEvent(rt::AppEvent event) { inbox_.appEvent(event); }

    bool connected() const;
    int connectionAttempts() const;
    // Every reconnection delay used so far, in order.
    const std::vector<int>& retryDelaysMs() const;

  private:
    struct Impl;
    rt::PushInbox inbox_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace lark::net
