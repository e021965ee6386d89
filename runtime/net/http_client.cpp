#include "runtime/net/http_client.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>
#include <map>

#include "runtime/errors.h"
#include "runtime/net/tls.h"

namespace lark::net {
namespace {

// Codes 1-199 (connection, proxy) and 300-399 (protocol) mean no complete HTTP answer came;
// the 200s and 400s are HTTP statuses that QNetworkReply also flags as errors.
bool isTransportError(QNetworkReply::NetworkError code) {
    const int c = static_cast<int>(code);
    return c != 0 && (c < 200 || (c >= 300 && c < 400));
}

bool hasLineBreak(const std::string& s) {
    return s.find_first_of("\r\n") != std::string::npos;
}

rt::HttpResponse transportError(std::string message) {
    rt::HttpResponse r;
    r.isError = true;
    r.errorMessage = std::move(message);
    return r;
}

std::map<std::string, std::string> lowerCaseHeaders(const QNetworkReply& reply) {
    std::map<std::string, std::string> headers;
    for (const auto& [name, value] : reply.rawHeaderPairs()) {
        std::string key = name.toLower().toStdString();
        auto [it, fresh] = headers.try_emplace(key, value.toStdString());
        if (!fresh) it->second += ", " + value.toStdString();
    }
    return headers;
}

}  // namespace

struct QtHttp::Impl {
    struct Pending {
        QNetworkReply* reply = nullptr;
        QTimer* timer = nullptr;
        std::string url;
        int timeoutMs = 0;
        QByteArray body;
        bool timedOut = false;
        bool tooLarge = false;
        std::function<void(const rt::HttpResponse&)> done;
    };

    Impl(const rt::Files& f, HttpOptions o) : files(f), options(std::move(o)) {
        auto settings = detail::tlsSettings(options.extraCaFile);
        tls = settings.configuration;
        caError = settings.error;
    }

    ~Impl() {
        // Replies are children of the manager; stop them without calling anyone back.
        for (auto& [id, p] : pending) {
            if (p.reply) {
                p.reply->disconnect();
                p.reply->abort();
            }
        }
    }

    RequestId start(rt::HttpRequest req, std::function<void(const rt::HttpResponse&)> done) {
        const RequestId id = nextId++;
        Pending& p = pending[id];
        p.url = req.url;
        p.done = std::move(done);
        p.timeoutMs = req.timeoutMs > 0 ? req.timeoutMs : options.defaultTimeoutMs;

        const QUrl url(QString::fromStdString(req.url), QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || url.host().isEmpty() || (scheme != "http" && scheme != "https")) {
            failLater(id, "not an http or https address: " + req.url);
            return id;
        }
        if (req.method.empty() || hasLineBreak(req.method)) {
            failLater(id, "bad request method");
            return id;
        }
        QNetworkRequest qreq(url);
        qreq.setSslConfiguration(tls);
        // Requests carry the app's keys in their headers: a redirect may not take them to
        // another host.
        qreq.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                          QNetworkRequest::SameOriginRedirectPolicy);
        for (const auto& [name, value] : req.headers) {
            if (name.empty() || hasLineBreak(name) || hasLineBreak(value)) {
                failLater(id, "bad request header: " + name);
                return id;
            }
            qreq.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
        }

        const QByteArray verb = QByteArray::fromStdString(req.method);
        if (verb == "GET" && req.body.empty()) {
            p.reply = manager.get(qreq);
        } else {
            p.reply = manager.sendCustomRequest(qreq, verb, QByteArray::fromStdString(req.body));
        }
        watch(id, p);
        return id;
    }

    void watch(RequestId id, Pending& p) {
        QNetworkReply* reply = p.reply;
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [this, id, reply] {
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            if (length.isValid() && length.toULongLong() > options.maxBodyBytes) {
                abortTooLarge(id);
            }
        });
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [this, id, reply] {
            auto it = pending.find(id);
            if (it == pending.end()) return;
            it->second.body += reply->readAll();
            if (static_cast<std::size_t>(it->second.body.size()) > options.maxBodyBytes) {
                abortTooLarge(id);
            }
        });
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, id] { finish(id); });

        p.timer = new QTimer(&manager);
        p.timer->setSingleShot(true);
        QObject::connect(p.timer, &QTimer::timeout, &manager, [this, id] {
            auto it = pending.find(id);
            if (it == pending.end() || !it->second.reply) return;
            it->second.timedOut = true;
            it->second.reply->abort();
        });
        p.timer->start(p.timeoutMs);
    }

    void abortTooLarge(RequestId id) {
        auto it = pending.find(id);
        if (it == pending.end() || !it->second.reply || it->second.tooLarge) return;
        it->second.tooLarge = true;
        it->second.body.clear();
        it->second.reply->abort();
    }

    // Errors found before anything was sent still arrive later, like every other answer.
    void failLater(RequestId id, std::string message) {
        QMetaObject::invokeMethod(
            &manager,
            [this, id, message = std::move(message)] { deliver(id, transportError(message)); },
            Qt::QueuedConnection);
    }

    void finish(RequestId id) {
        auto it = pending.find(id);
        if (it == pending.end()) return;
        Pending& p = it->second;
        QNetworkReply* reply = p.reply;
        if (!p.tooLarge && !p.timedOut) p.body += reply->readAll();
        if (static_cast<std::size_t>(p.body.size()) > options.maxBodyBytes) p.tooLarge = true;

        rt::HttpResponse r;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (p.timedOut) {
            r = transportError("timed out after " + std::to_string(p.timeoutMs) + " ms");
        } else if (p.tooLarge) {
            r = transportError("answer larger than " + std::to_string(options.maxBodyBytes) +
                               " bytes");
        } else if (isTransportError(reply->error()) || !status.isValid()) {
            r = transportError(reply->errorString().toStdString());
        } else {
            r.status = status.toInt();
            r.headers = lowerCaseHeaders(*reply);
            r.body = p.body.toStdString();
        }
        deliver(id, r);
    }

    void deliver(RequestId id, const rt::HttpResponse& r) {
        auto it = pending.find(id);
        if (it == pending.end()) return;
        Pending p = std::move(it->second);
        pending.erase(it);
        release(p);
        // The entry is gone before the callback runs, so it may start or cancel requests.
        if (p.done) rt::runGuarded("http " + p.url, [&] { p.done(r); });
    }

    static void release(Pending& p) {
        if (p.timer) {
            p.timer->stop();
            p.timer->deleteLater();
        }
        if (p.reply) {
            p.reply->disconnect();
            if (p.reply->isRunning()) p.reply->abort();
            p.reply->deleteLater();
        }
    }

    void cancel(RequestId id) {
        auto it = pending.find(id);
        if (it == pending.end()) return;
        Pending p = std::move(it->second);
        pending.erase(it);
        release(p);
    }

    const rt::Files& files;
    HttpOptions options;
    QSslConfiguration tls;
    std::string caError;
    QNetworkAccessManager manager;
    std::map<RequestId, Pending> pending;
    RequestId nextId = 1;
};

QtHttp::QtHttp(const rt::Files& files, HttpOptions options)
    : impl_(std::make_unique<Impl>(files, std::move(options))) {}

QtHttp::~QtHttp() = default;

rt::Http::RequestId QtHttp::request(rt::HttpRequest req,
                                    std::function<void(const rt::HttpResponse&)> done) {
    return impl_->start(std::move(req), std::move(done));
}

rt::Http::RequestId QtHttp::download(rt::HttpRequest req, rt::Directory dir, std::string filename,
                                     std::function<void(const rt::DownloadResult&)> done) {
    // The file is written only once the whole body is in, through the atomic write, so a
    // failure at any point leaves the previous file as it was and no partial one.
    const rt::Files& files = impl_->files;
    const bool writable = dir != rt::Directory::Resources && !files.path(dir, filename).empty();
    auto onAnswer = [&files, dir, filename, writable,
                     done = std::move(done)](const rt::HttpResponse& r) {
        rt::DownloadResult result;
        result.directory = dir;
        result.status = r.status;
        result.headers = r.headers;
        if (!writable) {
            result.isError = true;
            result.errorMessage = "cannot save a download as " + filename;
        } else if (r.isError) {
            result.isError = true;
            result.errorMessage = r.errorMessage;
        } else if (r.status < 200 || r.status > 299) {
            result.isError = true;
            result.errorMessage = "HTTP status " + std::to_string(r.status);
        } else if (!files.write(dir, filename, r.body)) {
            result.isError = true;
            result.errorMessage = "could not write " + filename;
        } else {
            result.filename = filename;
        }
        if (done) done(result);
    };
    if (!writable) {
        // Nothing is fetched for a file that could never be saved.
        const RequestId id = impl_->nextId++;
        impl_->pending[id].url = req.url;
        impl_->pending[id].done = std::move(onAnswer);
        impl_->failLater(id, "");
        return id;
    }
    return impl_->start(std::move(req), std::move(onAnswer));
}

void QtHttp::cancel(RequestId id) {
    impl_->cancel(id);
}

std::size_t QtHttp::inFlight() const {
    return impl_->pending.size();
}

const std::string& QtHttp::caFileError() const {
    return impl_->caError;
}

}  // namespace lark::net
