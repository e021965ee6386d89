#include "server/http_server.h"

#include <pthread.h>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <chrono>
#include <deque>

#include "server/conditional_get.h"
#include "server/forwarded.h"
#include "server/framing.h"
#include "server/io_backlog.h"
#include "server/log.h"
#include "server/timings.h"

namespace lark::server {
namespace {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;
using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

enum class Role { Public, Admin };

constexpr const char* kTls12Ciphers =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";

// How much one read asks of the socket at most.
constexpr std::size_t kReadSize = 64 * 1024;

struct Shared {
    const Settings& settings;
    Api& api;
    PushHub& hub;
    ServerTimings& timings;
    std::atomic<int> inFlight{0};
    std::atomic<bool> stopping{false};
};

// The backlog of the I/O thread running the caller (null on any other thread).
thread_local IoBacklog* threadBacklog = nullptr;

ApiResponse readFailure(const beast::error_code& ec) {
    if (ec == http::error::body_limit) {
        return ApiResponse::error({413, errc::kTooLarge, "the request body is too large"});
    }
    if (ec == http::error::header_limit) {
        return ApiResponse::error({431, errc::kTooLarge, "the request headers are too large"});
    }
    return ApiResponse::error({400, errc::kBadRequest, "malformed request: " + ec.message()});
}

PlainStream& tcpOf(PlainStream& s) {
    return s;
}
PlainStream& tcpOf(TlsStream& s) {
    return beast::get_lowest_layer(s);
}

template <class Stream>
class Session : public PushSubscriber, public std::enable_shared_from_this<Session<Stream>> {
  public:
    template <class... Args>
    Session(Shared& shared, Role role, std::string remote, Args&&... args)
        : shared_(shared),
          role_(role),
          remote_(std::move(remote)),
          stream_(std::forward<Args>(args)...),
          keepaliveTimer_(stream_.get_executor()) {}

    void run() {
        if constexpr (std::is_same_v<Stream, TlsStream>) {
            tcpOf(stream_).expires_after(std::chrono::seconds(shared_.settings.idleTimeoutSeconds));
            stream_.async_handshake(ssl::stream_base::server,
                                    [self = this->shared_from_this()](beast::error_code ec) {
                                        if (!ec) self->readRequest();
                                    });
        } else {
            net::dispatch(stream_.get_executor(),
                          [self = this->shared_from_this()] { self->readRequest(); });
        }
    }

    // A connection that goes without its answer (memory ran out on its way) is no longer
    // waited for when the server stops.
    ~Session() override { answered(); }

    void deliver(std::shared_ptr<const std::string> frame) override {
        net::post(stream_.get_executor(), [self = this->shared_from_this(), frame]() mutable {
            self->queueFrame(std::move(frame));
        });
    }

  private:
    // Requests are read by hand rather than with http::async_read so that the raw header
    // section can be checked before the parser folds it, and the framing refused before any
    // of the body is taken as this request's or the next one's.
    void readRequest() {
        parser_.emplace();
        parser_->body_limit(role_ == Role::Admin ? shared_.settings.maxAdminBodyBytes
                                                 : shared_.settings.maxBodyBytes);
        parser_->header_limit(static_cast<std::uint32_t>(shared_.settings.maxHeaderBytes));
        progress_ = {};
        shed_ = false;
        tcpOf(stream_).expires_after(std::chrono::seconds(shared_.settings.idleTimeoutSeconds));
        parseBuffered();
    }

    void parseBuffered() {
        RequestRead read =
            readRequestBytes(*parser_, progress_, buffer_, shared_.settings.maxHeaderBytes);
        switch (read.kind) {
            case RequestRead::Kind::Refused:
                return refuse(read.refusal);
            case RequestRead::Kind::Failed:
                return onRead(read.error);
            case RequestRead::Kind::Done:
                // Decided before anything but the framing is looked at.
                shed_ = behind();
                return onRead({});
            case RequestRead::Kind::NeedMore:
                break;
        }
        stream_.async_read_some(
            buffer_.prepare(beast::read_size(buffer_, kReadSize)),
            [self = this->shared_from_this()](beast::error_code ec, std::size_t n) {
                if (threadBacklog) threadBacklog->working();
                if (ec) return self->onRead(ec);
                self->buffer_.commit(n);
                self->parseBuffered();
            });
    }

    // Between a request read and its answer written, the server's stop waits for it.
    void answering() {
        if (answering_) return;
        answering_ = true;
        shared_.inFlight++;
    }
    void answered() {
        if (!answering_) return;
        answering_ = false;
        shared_.inFlight--;
    }

    bool behind() const {
        int limit = shared_.settings.ioBusyLimitMs;
        if (role_ != Role::Public || limit <= 0) return false;
        if (!threadBacklog) return false;
        auto lag = threadBacklog->lag();
        shared_.timings.ioLag.record(lag);
        return lag > std::chrono::milliseconds(limit);
    }

    // The answer to a request read while the thread is behind, whole: the bytes of the answer
    // as send() would write it, made once a second (its Date) on each thread and written as
    // they are, without a response to build and serialise. Nothing of the request is looked at
    // but its framing, so it costs a fraction of a real answer and the thread catches up.
    const std::shared_ptr<const std::string>& overloaded() const {
        struct Made {
            std::int64_t second = -1;
            std::shared_ptr<const std::string> bytes[2];  // closing, keeping the connection
        };
        thread_local Made made;
        const std::int64_t now = shared_.api.now();
        if (made.second != now) {
            static const std::string body =
                *ApiResponse::error(
                     {503, errc::kUnavailable, "the server is overloaded; try again in a moment"})
                     .body;
            std::string head =
                "HTTP/1.1 503 Service Unavailable\r\nServer: larkspan-server\r\nDate: " +
                httpDate(now) + "\r\nContent-Type: application/json\r\nRetry-After: 1\r\n";
            if constexpr (std::is_same_v<Stream, TlsStream>) {
                head += "Strict-Transport-Security: max-age=31536000\r\n";
            }
            const std::string tail =
                "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
            made.bytes[0] =
                std::make_shared<const std::string>(head + "Connection: close\r\n" + tail);
            made.bytes[1] = std::make_shared<const std::string>(head + tail);
            made.second = now;
        }
        return made.bytes[keepAlive_ ? 1 : 0];
    }

    // A request that cannot be trusted is answered once, and the connection closed.
    void refuse(const ApiError& why) {
        keepAlive_ = false;
        answering();
        send(ApiResponse::error(why));
    }

    void onRead(beast::error_code ec) {
        if (ec == http::error::end_of_stream || ec == beast::error::timeout ||
            ec == net::error::operation_aborted || ec == net::error::connection_reset ||
            ec == net::error::eof || ec == ssl::error::stream_truncated) {
            return close();
        }
        if (ec) {
            bool malformed =
                ec.category() == http::make_error_code(http::error::bad_value).category() &&
                ec != http::error::partial_message;
            if (!malformed) return close();
            keepAlive_ = false;
            answering();
            return send(readFailure(ec));
        }
        auto& msg = parser_->get();
        keepAlive_ = msg.keep_alive() && !shared_.stopping;
        if (shed_) {
            answering();
            shared_.timings.shed.fetch_add(1, std::memory_order_relaxed);
            auto bytes = overloaded();
            net::async_write(stream_, net::buffer(*bytes),
                             [self = this->shared_from_this(), bytes](
                                 beast::error_code ec, std::size_t) { self->written(ec); });
            return;
        }
        ApiRequest req = takeApiRequest(msg);
        req.remoteAddress = remote_;
        if (!shared_.settings.trustedProxies.empty()) {
            std::vector<std::string_view> forwarded;
            auto [from, to] = msg.equal_range("X-Forwarded-For");
            for (auto it = from; it != to; ++it)
                forwarded.emplace_back(it->value().data(), it->value().size());
            req.remoteAddress = clientAddress(remote_, forwarded, shared_.settings.trustedProxies);
        }
        // With --verbose every request shows as one line: method, path without its query, and
        // the status it got. Header values, where the keys travel, are never written.
        if (log::enabled(log::Level::Debug)) {
            accessLine_ = req.method + " " + req.target.substr(0, req.target.find('?'));
        }
        answering();
        if (role_ == Role::Public && Api::isPushStream(req)) {
            if (auto refused = shared_.api.refusePush(req)) return send(std::move(*refused));
            answered();
            return startPush();
        }
        // Most answers are ready before handle() returns: dispatch then sends at once on this
        // strand; an answer from another thread (a committed report) is queued to it.
        auto reply = [self = this->shared_from_this()](ApiResponse res) {
            net::dispatch(self->stream_.get_executor(),
                          [self, res = std::move(res)]() mutable { self->send(std::move(res)); });
        };
        if (role_ == Role::Admin)
            shared_.api.handleAdmin(req, reply);
        else
            shared_.api.handle(req, reply);
    }

    void send(ApiResponse res) {
        current_ = std::move(res);
        if (!accessLine_.empty()) {
            log::write(log::Level::Debug, accessLine_ + " " + std::to_string(current_.status));
            accessLine_.clear();
        }
        response_.emplace();
        response_->result(static_cast<http::status>(current_.status));
        response_->version(11);
        response_->set(http::field::server, "larkspan-server");
        // Clients set their clocks by it, so every answer carries one, errors included.
        response_->set(http::field::date, httpDate(shared_.api.now()));
        response_->set(http::field::content_type, current_.contentType);
        for (const auto& [name, value] : current_.headers) response_->set(name, value);
        // Served over HTTPS, the host asks browsers to use nothing else for a year.
        if constexpr (std::is_same_v<Stream, TlsStream>) {
            response_->set(http::field::strict_transport_security, "max-age=31536000");
        }
        const std::string& body = current_.body ? *current_.body : empty_;
        response_->body() = http::span_body<const char>::value_type(body.data(), body.size());
        response_->keep_alive(keepAlive_);
        response_->prepare_payload();
        http::async_write(stream_, *response_,
                          [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                              self->written(ec);
                          });
    }

    void written(beast::error_code ec) {
        answered();
        if (ec || !keepAlive_) return close();
        readRequest();
    }

    void startPush() {
        pushing_ = true;
        tcpOf(stream_).expires_never();
        auto head = std::make_shared<const std::string>(
            "HTTP/1.1 200 OK\r\nServer: larkspan-server\r\nDate: " + httpDate(shared_.api.now()) +
            "\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
            "Connection: keep-alive\r\n\r\n");
        queueFrame(head);
        shared_.hub.subscribe(this->weak_from_this());
        armKeepalive();
        watchForClose();
    }

    void armKeepalive() {
        keepaliveTimer_.expires_after(std::chrono::seconds(shared_.settings.pushKeepaliveSeconds));
        keepaliveTimer_.async_wait([self = this->shared_from_this()](beast::error_code ec) {
            if (ec || self->closed_) return;
            static const auto keepalive = std::make_shared<const std::string>(PushHub::kKeepalive);
            self->queueFrame(keepalive);
            self->armKeepalive();
        });
    }

    // A push client sends nothing after its request; a read ends only when it goes away.
    void watchForClose() {
        stream_.async_read_some(net::buffer(discard_), [self = this->shared_from_this()](
                                                           beast::error_code ec, std::size_t) {
            if (ec) return self->close();
            self->watchForClose();
        });
    }

    void queueFrame(std::shared_ptr<const std::string> frame) {
        if (closed_ || !pushing_) return;
        frames_.push_back(std::move(frame));
        if (frames_.size() == 1) writeFrame();
    }

    void writeFrame() {
        net::async_write(stream_, net::buffer(*frames_.front()),
                         [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                             if (ec) return self->close();
                             self->frames_.pop_front();
                             if (!self->frames_.empty()) self->writeFrame();
                         });
    }

    void close() {
        if (closed_) return;
        closed_ = true;
        keepaliveTimer_.cancel();
        beast::error_code ignored;
        if constexpr (std::is_same_v<Stream, TlsStream>) {
            tcpOf(stream_).expires_after(std::chrono::seconds(2));
            stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) {
                beast::error_code e;
                tcpOf(self->stream_).socket().close(e);
            });
        } else if (pushing_) {
            stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
            stream_.socket().close(ignored);
        } else {
            // Closing with unread input makes the kernel send a reset, which can destroy the
            // answer just written before the client reads it: say goodbye first, and read
            // what is still coming for a moment.
            stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
            tcpOf(stream_).expires_after(std::chrono::seconds(1));
            drainThenClose();
        }
    }

    void drainThenClose() {
        stream_.async_read_some(net::buffer(discard_), [self = this->shared_from_this()](
                                                           beast::error_code ec, std::size_t) {
            if (!ec) return self->drainThenClose();
            beast::error_code ignored;
            self->stream_.socket().close(ignored);
        });
    }

    Shared& shared_;
    Role role_;
    std::string remote_;
    Stream stream_;
    net::steady_timer keepaliveTimer_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::optional<http::response<http::span_body<const char>>> response_;
    ApiResponse current_;
    const std::string empty_;
    std::string accessLine_;
    bool keepAlive_ = true;
    RequestProgress progress_;
    bool shed_ = false;
    bool answering_ = false;
    bool pushing_ = false;
    bool closed_ = false;
    std::deque<std::shared_ptr<const std::string>> frames_;
    char discard_[256];
};

// One io_context per thread, each connection on one of them for its whole life: its handlers
// never run in parallel, so it needs no strand, and the threads share no queue.
class IoPool {
  public:
    explicit IoPool(int threads) {
        for (int i = 0; i < threads; ++i) contexts_.push_back(std::make_unique<net::io_context>(1));
    }
    net::io_context& first() { return *contexts_.front(); }
    net::io_context& next() { return *contexts_[next_++ % contexts_.size()]; }

    void run(DurationHistogram* passes) {
        for (auto& c : contexts_) {
            work_.push_back(net::make_work_guard(*c));
            threads_.emplace_back([&ioc = *c, passes] {
                pthread_setname_np(pthread_self(), "lark-io");
                IoBacklog backlog(ioc, passes);
                threadBacklog = &backlog;
                // A handler that throws (memory ran out) ends its connection, whose handlers
                // held it, and no more: the thread takes up the other connections again.
                while (!ioc.stopped()) {
                    try {
                        while (ioc.poll_one() > 0) {
                        }
                        // Out of work: what runs next was not waiting behind anything.
                        backlog.idle();
                        ioc.run_one();
                    } catch (const std::exception& e) {
                        log::failure("a connection was dropped: ", e);
                    }
                }
            });
        }
    }
    bool running() const { return !threads_.empty(); }
    // Stops the threads, then destroys the contexts: the connections still waiting in them
    // (a request half read, an idle keep-alive) go with their handlers, which closes them.
    // Whatever else holds a socket or acceptor on a context must be gone before this.
    void stopAndClose() {
        work_.clear();
        for (auto& c : contexts_) c->stop();
        for (auto& t : threads_) t.join();
        threads_.clear();
        contexts_.clear();
    }

  private:
    std::vector<std::unique_ptr<net::io_context>> contexts_;
    std::vector<net::executor_work_guard<net::io_context::executor_type>> work_;
    std::vector<std::thread> threads_;
    std::atomic<std::size_t> next_{0};
};

class Listener : public std::enable_shared_from_this<Listener> {
  public:
    Listener(IoPool& pool, Shared& shared, Role role, ssl::context* tls)
        : pool_(pool), shared_(shared), role_(role), tls_(tls), acceptor_(pool.first()) {}

    std::optional<std::string> listen(const std::string& address, std::uint16_t port) {
        beast::error_code ec;
        auto addr = net::ip::make_address(address, ec);
        if (ec) return "bad listen address " + address;
        tcp::endpoint ep(addr, port);
        acceptor_.open(ep.protocol(), ec);
        if (!ec) acceptor_.set_option(net::socket_base::reuse_address(true), ec);
        if (!ec) acceptor_.bind(ep, ec);
        if (!ec) acceptor_.listen(net::socket_base::max_listen_connections, ec);
        if (ec)
            return "cannot listen on " + address + ":" + std::to_string(port) + ": " + ec.message();
        return std::nullopt;
    }

    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
    void accept() {
        acceptor_.async_accept(pool_.next(), [rearm = Rearm{shared_from_this()}](
                                                 beast::error_code ec, tcp::socket s) mutable {
            auto self = std::move(rearm.listener);
            self->accepting_ = false;
            self->onAccept(ec, std::move(s));
        });
        accepting_ = true;
    }
    void close() {
        stopped_ = true;
        net::post(acceptor_.get_executor(), [self = shared_from_this()] {
            beast::error_code ignored;
            self->retry_.cancel();
            self->acceptor_.close(ignored);
        });
    }

  private:
    // Held by an accept's handler. Memory running out inside a started accept (as the taken
    // connection is registered, before the handler is called) destroys the handler uncalled:
    // the guard then queues the next accept, or the listener would stop for good. (An accept
    // that could not be started is retried by acceptNext.)
    struct Rearm {
        std::shared_ptr<Listener> listener;
        explicit Rearm(std::shared_ptr<Listener> l) : listener(std::move(l)) {}
        Rearm(Rearm&& other) noexcept = default;
        Rearm& operator=(Rearm&&) = delete;
        ~Rearm() {
            if (!listener || !listener->accepting_ || listener->stopped_) return;
            listener->accepting_ = false;
            listener->acceptNext();
        }
    };

    void onAccept(beast::error_code ec, tcp::socket socket) {
        if (ec == net::error::operation_aborted || !acceptor_.is_open()) return;
        try {
            startSession(ec, std::move(socket));
        } catch (const std::exception& e) {
            // The socket goes with the failed session; the listener goes on.
            log::failure("a connection could not be taken: ", e);
        }
        acceptNext();
    }

    // An accept that cannot be queued (memory ran out) is tried again a moment later, so the
    // listener never stops for good.
    void acceptNext() noexcept {
        try {
            accept();
        } catch (const std::exception&) {
            try {
                retry_.expires_after(std::chrono::milliseconds(100));
                retry_.async_wait([self = shared_from_this()](beast::error_code ec) {
                    if (!ec) self->acceptNext();
                });
            } catch (const std::exception& e) {
                log::failure("the listener stopped: ", e);
            }
        }
    }

    void startSession(beast::error_code ec, tcp::socket socket) {
        if (!ec) {
            beast::error_code e;
            socket.set_option(tcp::no_delay(true), e);
            auto remote = socket.remote_endpoint(e);
            std::string address = e ? std::string() : remote.address().to_string();
            if (tls_) {
                std::make_shared<Session<TlsStream>>(shared_, role_, address, std::move(socket),
                                                     *tls_)
                    ->run();
            } else {
                std::make_shared<Session<PlainStream>>(shared_, role_, address, std::move(socket))
                    ->run();
            }
        }
    }

    IoPool& pool_;
    Shared& shared_;
    Role role_;
    ssl::context* tls_;
    tcp::acceptor acceptor_;
    net::steady_timer retry_{acceptor_.get_executor()};
    std::atomic<bool> stopped_{false};  // set by close(): nothing is queued after it
    bool accepting_ = false;            // an accept is started and its handler not yet called
};

}  // namespace

struct HttpServer::Impl {
    Impl(const Settings& s, Api& api, PushHub& hub, ServerTimings& timings)
        : shared{s, api, hub, timings},
          tls(ssl::context::tls_server),
          pool(s.threads > 0
                   ? s.threads
                   : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()))) {}
    Shared shared;
    ssl::context tls;  // before the pool: connections still queued in it refer to it
    IoPool pool;
    std::shared_ptr<Listener> publicListener;
    std::shared_ptr<Listener> adminListener;
};

HttpServer::HttpServer(const Settings& settings, Api& api, PushHub& hub, ServerTimings& timings)
    : impl_(std::make_unique<Impl>(settings, api, hub, timings)) {}

HttpServer::~HttpServer() {
    stop(0);
}

std::optional<std::string> HttpServer::start() {
    const Settings& s = impl_->shared.settings;
    ssl::context* tls = nullptr;
    if (s.tlsEnabled()) {
        beast::error_code ec;
        impl_->tls.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                               ssl::context::no_sslv3 | ssl::context::no_tlsv1 |
                               ssl::context::no_tlsv1_1);
        // TLS 1.2 offers only key exchanges with forward secrecy and authenticated
        // encryption (TLS 1.3 has nothing else).
        SSL_CTX_set_min_proto_version(impl_->tls.native_handle(), TLS1_2_VERSION);
        if (SSL_CTX_set_cipher_list(impl_->tls.native_handle(), kTls12Ciphers) != 1) {
            return std::string("the TLS cipher list was refused");
        }
        // Resumption, so a returning client skips the key exchange: session tickets (the
        // ticket key is the process's, so any I/O thread resumes any ticket) and, for clients
        // without ticket support, the server's session cache.
        SSL_CTX* ctx = impl_->tls.native_handle();
        SSL_CTX_clear_options(ctx, SSL_OP_NO_TICKET);
        SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_SERVER);
        SSL_CTX_sess_set_cache_size(ctx, 20000);
        SSL_CTX_set_timeout(ctx, 2 * 3600);
        static constexpr unsigned char kSessionContext[] = "larkspan-server";
        SSL_CTX_set_session_id_context(ctx, kSessionContext, sizeof kSessionContext - 1);
        impl_->tls.use_certificate_chain_file(s.tlsCert.string(), ec);
        if (ec) return "cannot load the certificate " + s.tlsCert.string() + ": " + ec.message();
        impl_->tls.use_private_key_file(s.tlsKey.string(), ssl::context::pem, ec);
        if (ec) return "cannot load the private key " + s.tlsKey.string() + ": " + ec.message();
        tls = &impl_->tls;
    }
    impl_->publicListener =
        std::make_shared<Listener>(impl_->pool, impl_->shared, Role::Public, tls);
    if (auto e = impl_->publicListener->listen(s.listenAddress, s.listenPort)) return e;
    impl_->adminListener =
        std::make_shared<Listener>(impl_->pool, impl_->shared, Role::Admin, nullptr);
    if (auto e = impl_->adminListener->listen("127.0.0.1", s.adminPort)) return e;
    port_ = impl_->publicListener->port();
    adminPort_ = impl_->adminListener->port();
    impl_->publicListener->accept();
    impl_->adminListener->accept();
    impl_->pool.run(&impl_->shared.timings.ioPass);
    return std::nullopt;
}

void HttpServer::stopAccepting() {
    impl_->shared.stopping = true;
    if (impl_->publicListener) impl_->publicListener->close();
    if (impl_->adminListener) impl_->adminListener->close();
}

void HttpServer::stop(int graceMs) {
    if (!impl_->pool.running()) return;
    stopAccepting();
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
    while (impl_->shared.inFlight > 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    impl_->publicListener.reset();
    impl_->adminListener.reset();
    impl_->pool.stopAndClose();
}

}  // namespace lark::server
