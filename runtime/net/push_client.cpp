#include "runtime/net/push_client.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <cstdio>
#include <map>

#include "runtime/errors.h"
#include "runtime/net/sse.h"
#include "runtime/net/tls.h"

namespace lark::net {
namespace {

constexpr const char* kStreamPath = "/1/push/stream";

}  // namespace

struct PushClient::Impl {
    Impl(PushClientOptions o, rt::PushInbox& in)
        : options(std::move(o)),
          inbox(in),
          backoff(options.firstRetryMs, options.longestRetryMs),
          tls(detail::tlsSettings(options.extraCaFile).configuration) {
        retryTimer.setSingleShot(true);
        QObject::connect(&retryTimer, &QTimer::timeout, &manager, [this] { connect(); });
        silenceTimer.setSingleShot(true);
        QObject::connect(&silenceTimer, &QTimer::timeout, &manager, [this] {
            // No keepalive for far too long: the connection is dead without having said so.
            if (reply) reply->abort();
        });
    }

    ~Impl() { drop(); }

    void connect() {
        drop();
        std::string base = options.backendUrl;
        while (!base.empty() && base.back() == '/') base.pop_back();
        const QUrl url(QString::fromStdString(base + kStreamPath));
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || (scheme != "http" && scheme != "https")) {
            std::fprintf(stderr, "push: not an http or https backend address\n");
            return;
        }
        ++attempts;
        QNetworkRequest req(url);
        req.setSslConfiguration(tls);
        // The push key travels in a header: never follow a redirect to another host.
        req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::SameOriginRedirectPolicy);
        req.setRawHeader("Accept", "text/event-stream");
        req.setRawHeader("Cache-Control", "no-cache");
        req.setRawHeader("X-Push-Key", QByteArray::fromStdString(appKey));
        req.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
        parser = SseParser();
        reply = manager.get(req);
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [this] {
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status == 200) {
                live = true;
                backoff.reset();
            }
        });
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [this] { read(); });
        QObject::connect(reply, &QNetworkReply::finished, reply, [this] { lost(); });
        silenceTimer.start(options.silenceLimitMs);
    }

    void read() {
        silenceTimer.start(options.silenceLimitMs);
        const QByteArray bytes = reply->readAll();
        // A refused stream's body (an error page) is no event stream.
        if (!live) return;
        for (const SseEvent& e : parser.feed(std::string_view(bytes.constData(), bytes.size()))) {
            if (e.event == "push") {
                handle(e.data);
            } else {
                handleOther(e);
            }
        }
    }

    void handleOther(const SseEvent& e) {
        auto it = listeners.find(e.event);
        if (it == listeners.end() || inbox.suspended()) return;
        auto data = nlohmann::json::parse(e.data, nullptr, false);
        if (data.is_discarded()) {
            std::fprintf(stderr, "push: a %s event that is not JSON was dropped\n",
                         e.event.c_str());
            return;
        }
        // The handler may register another listener: call a copy.
        const auto handler = it->second;
        rt::runGuarded("push event handler", [&] { handler(data); });
    }

    void handle(const std::string& data) {
        const auto message = nlohmann::json::parse(data, nullptr, false);
        if (!message.is_object() || !message.contains("alert") || !message["alert"].is_string()) {
            std::fprintf(stderr, "push: a message without an alert text was dropped\n");
            return;
        }
        inbox.deliver(message["alert"].get<std::string>(), message.value("data", nlohmann::json()));
    }

    void lost() {
        drop();
        const int delay = backoff.next();
        delays.push_back(delay);
        retryTimer.start(delay);
    }

    void drop() {
        live = false;
        silenceTimer.stop();
        if (!reply) return;
        QNetworkReply* r = reply;
        reply = nullptr;
        r->disconnect();
        if (r->isRunning()) r->abort();
        r->deleteLater();
    }

    PushClientOptions options;
    rt::PushInbox& inbox;
    Backoff backoff;
    QSslConfiguration tls;
    QNetworkAccessManager manager;
    QTimer retryTimer;
    QTimer silenceTimer;
    QNetworkReply* reply = nullptr;
    SseParser parser;
    std::string appKey;
    std::map<std::string, EventHandler> listeners;
    bool live = false;
    int attempts = 0;
    std::vector<int> delays;
};

PushClient::PushClient(PushClientOptions options)
    : impl_(std::make_unique<Impl>(std::move(options), inbox_)) {}

PushClient::~PushClient() = default;

void PushClient::init(const std::string& appKey, const std::string& /*projectNumber*/,
                      Handler handler) {
    inbox_.setHandler(std::move(handler));
    impl_->appKey = appKey;
    if (impl_->options.backendUrl.empty()) return;
    impl_->backoff.reset();
    impl_->retryTimer.stop();
    impl_->connect();
}

void PushClient::listen(const std::string& event, EventHandler handler) {
    impl_->listeners[event] = std::move(handler);
}

bool PushClient::connected() const {
    return impl_->live;
}

int PushClient::connectionAttempts() const {
    return impl_->attempts;
}

const std::vector<int>& PushClient::retryDelaysMs() const {
    return impl_->delays;
}

}  // namespace lark::net
