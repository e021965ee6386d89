/*
 * Serves canned HTTP or TLS answers from the test's own thread, so nothing moves unless that
 * thread runs its event loop, usually through waitUntil. A connection's bytes are gathered until
 * one request is complete, then recorded in the owner and matched to a route by path. The route
 * either gives a response, which is written before the connection closes, or opens a stream that
 * the test writes to. The helpers at the end supply free ports, certificates and temporary
 * folders.
 */
#include "tests/support/loopback_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <utility>

namespace lark::testing {
namespace {

// The cast matters: tolower is undefined for negative values, which a plain char above 127 can
// have.
std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string reasonFor(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 304:
            return "Not Modified";
        case 401:
            return "Unauthorized";
        case 404:
            return "Not Found";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

// Parses one request from the front of buf; nothing until it is complete.
std::optional<FixtureRequest> parseRequest(const std::string& buf) {
    const auto end = buf.find("\r\n\r\n");
    if (end == std::string::npos) return std::nullopt;
    FixtureRequest req;
    std::size_t lineStart = 0;
    std::size_t lineEnd = buf.find("\r\n");
    const std::string first = buf.substr(0, lineEnd);
    // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, so the path is the 6 characters from
    // 4: "/a?b=1".
    const auto sp1 = first.find(' ');
    const auto sp2 = first.find(' ', sp1 + 1);
    req.method = first.substr(0, sp1);
    req.path = first.substr(sp1 + 1, sp2 - sp1 - 1);
    lineStart = lineEnd + 2;
    // end is where the last header line stops, so after that line lineStart is end + 2 and the
    // loop ends. A request without headers skips the loop the same way.
    while (lineStart < end) {
        lineEnd = buf.find("\r\n", lineStart);
        const std::string line = buf.substr(lineStart, lineEnd - lineStart);
        const auto colon = line.find(':');
        if (colon != std::string::npos) {
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.erase(0, 1);
            // Names are stored in lower case so that lookups need one spelling. A repeated header
            // keeps its last value.
            req.headers[lower(line.substr(0, colon))] = value;
        }
        lineStart = lineEnd + 2;
    }
    // Without a Content-Length the request counts as having no body.
    std::size_t length = 0;
    if (auto it = req.headers.find("content-length"); it != req.headers.end()) {
        length = std::stoul(it->second);
    }
    // The 4 is the blank-line marker itself. With end at 60 and a length of 5, the request is
    // complete at 69 bytes.
    if (buf.size() < end + 4 + length) return std::nullopt;
    req.body = buf.substr(end + 4, length);
    return req;
}

std::string serialise(const FixtureResponse& r, bool cutShort) {
    std::string out = "HTTP/1.1 " + std::to_string(r.status) + " " + reasonFor(r.status) + "\r\n";
    for (const auto& [name, value] : r.headers) out += name + ": " + value + "\r\n";
    // A cut-short body promises more bytes than it sends.
    const std::size_t promised = cutShort ? r.body.size() + 100 : r.body.size();
    // For a 20-byte body cut short, the client is told 120 and sees the connection close 100 bytes
    // early.
    out += "Content-Length: " + std::to_string(promised) + "\r\nConnection: close\r\n\r\n";
    return out + r.body;
}

}  // namespace

// Bytes sent once the connection is no longer open are dropped without an error.
void FixtureStream::send(const std::string& bytes) {
    if (isOpen()) socket_->write(bytes.data(), static_cast<qint64>(bytes.size()));
}

// Qt writes out what is still queued before it closes the connection.
void FixtureStream::close() {
    if (isOpen()) socket_->disconnectFromHost();
}

bool FixtureStream::isOpen() const {
    return socket_ && socket_->state() == QAbstractSocket::ConnectedState;
}

struct LoopbackServer::Impl {
    // A path answers through handler or onStream; when both are set, onStream wins.
    struct Route {
        std::function<FixtureResponse(const FixtureRequest&)> handler;
        std::function<void(std::shared_ptr<FixtureStream>)> onStream;
        std::function<int(const FixtureRequest&)> accept;
    };

    explicit Impl(LoopbackServer& o, const std::optional<TlsFiles>& tls) : owner(o) {
        if (tls) {
            // QSslServer is a QTcpServer, so listening and accepting below are the same for both.
            auto* ssl = new QSslServer(&context);
            QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
            QFile certFile(QString::fromStdString(tls->certificate));
            QFile keyFile(QString::fromStdString(tls->key));
            if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
                throw std::runtime_error("cannot read the fixture's certificate");
            }
            conf.setLocalCertificate(QSslCertificate(&certFile, QSsl::Pem));
            // The key must be RSA, as makeSelfSignedCertificate makes it; another kind would not
            // load.
            conf.setPrivateKey(QSslKey(&keyFile, QSsl::Rsa, QSsl::Pem));
            ssl->setSslConfiguration(conf);
            server = ssl;
        } else {
            server = new QTcpServer(&context);
        }
        // Not newConnection: with TLS that signal comes before the handshake is done, while this
        // one comes when the socket can be taken from the queue.
        QObject::connect(server, &QTcpServer::pendingConnectionAvailable, &context, [this] {
            while (QTcpSocket* socket = server->nextPendingConnection()) accept(socket);
        });
        // Port 0 lets the kernel choose a free port, which port() reads back.
        if (!server->listen(QHostAddress::LocalHost, 0)) {
            throw std::runtime_error("the fixture server cannot listen on 127.0.0.1");
        }
    }

    void accept(QTcpSocket* socket) {
        // Counted on connecting, so a client that never sends a request counts too.
        ++owner.connections_;
        // The buffer and the flag are shared pointers because the lambda outlives this call; they
        // go when the socket and its connections do.
        auto buffer = std::make_shared<std::string>();
        auto handled = std::make_shared<bool>(false);
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [=, this] {
            *buffer += socket->readAll().toStdString();
            // One request per connection. The buffer is never emptied, so without this flag later
            // bytes would have the same request parsed and answered again.
            if (*handled) return;
            auto req = parseRequest(*buffer);
            if (!req) return;
            *handled = true;
            // Recorded before routing, so requests that end in 404 or are refused show up in
            // requests() as well.
            owner.requests_.push_back(*req);
            answer(socket, *req);
        });
    }

    void answer(QTcpSocket* socket, const FixtureRequest& req) {
        // Routes match without the query: "/a?x=1" finds "/a". With no '?', find gives npos and
        // substr keeps the whole path.
        const std::string path = req.path.substr(0, req.path.find('?'));
        auto it = routes.find(path);
        if (it == routes.end()) {
            write(socket, FixtureResponse{404, {}, "no route", 0});
            return;
        }
        const Route& route = it->second;
        if (route.onStream) {
            const int status = route.accept ? route.accept(req) : 200;
            if (status != 200) {
                write(socket, FixtureResponse{status, {}, "refused", 0});
                return;
            }
            // No Content-Length: the body lasts until the connection closes.
            const std::string head =
                "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
                "Cache-Control: no-cache\r\nConnection: close\r\n\r\n";
            // Must precede onStream, which may send events at once; they have to follow the
            // headers.
            socket->write(head.data(), static_cast<qint64>(head.size()));
            route.onStream(std::make_shared<FixtureStream>(socket));
            return;
        }
        // The handler runs when the request arrives; only the writing of its response is delayed.
        FixtureResponse response = route.handler(req);
        if (response.delayMs > 0) {
            // The socket is the timer's context object, so if the client leaves and the socket is
            // deleted first, the delayed write does not run.
            QTimer::singleShot(response.delayMs, socket,
                               [this, socket, response] { write(socket, response); });
        } else {
            write(socket, response);
        }
    }

    static void write(QTcpSocket* socket, const FixtureResponse& r) {
        using Kind = FixtureResponse::Kind;
        // The connection stays open and silent, so the client has to run into its own timeout.
        if (r.kind == Kind::NeverAnswer) return;
        if (r.kind != Kind::CloseWithoutAnswer) {
            const std::string bytes = serialise(r, r.kind == Kind::CutBodyShort);
            socket->write(bytes.data(), static_cast<qint64>(bytes.size()));
        }
        socket->disconnectFromHost();
    }

    LoopbackServer& owner;
    // Parent of the server, which is deleted with it, also when the constructor throws.
    QObject context;
    QTcpServer* server = nullptr;
    std::map<std::string, Route> routes;
};

// impl_ is built before requests_ and connections_, so Impl's constructor may only keep the
// reference; it uses those members once connections arrive.
LoopbackServer::LoopbackServer(std::optional<TlsFiles> tls)
    : impl_(std::make_unique<Impl>(*this, tls)) {}

LoopbackServer::~LoopbackServer() = default;

void LoopbackServer::route(const std::string& path, FixtureResponse response) {
    impl_->routes[path].handler = [response](const FixtureRequest&) { return response; };
}

void LoopbackServer::route(const std::string& path,
                           std::function<FixtureResponse(const FixtureRequest&)> handler) {
    impl_->routes[path].handler = std::move(handler);
}

void LoopbackServer::stream(const std::string& path,
                            std::function<void(std::shared_ptr<FixtureStream>)> onOpen,
                            std::function<int(const FixtureRequest&)> accept) {
    auto& route = impl_->routes[path];
    route.onStream = std::move(onOpen);
    route.accept = std::move(accept);
}

int LoopbackServer::port() const {
    return impl_->server->serverPort();
}

std::string LoopbackServer::url(const std::string& path) const {
    const bool tls = qobject_cast<QSslServer*>(impl_->server) != nullptr;
    return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port()) + path;
}

namespace {

// The ports the kernel gives outgoing connections (and listeners on port 0).
std::pair<int, int> ephemeralPorts() {
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    // These values stay in force when the range file cannot be opened.
    int low = 32768, high = 60999;
    range >> low >> high;
    return {low, high};
}

}  // namespace

int closedLoopbackPort() {
    // A test names the port before its server binds it (the app's address is the server's
    // application id). A port the kernel handed out a moment ago may by then be the local port
    // of any other test's connection, so the port comes from below that range, where only
    // listeners go, and is checked free.
    constexpr int kLowest = 10000;
    const int below = ephemeralPorts().first - 1;
    // With the range starting at 32768, below is 32767 and there is ample room. A range starting
    // at 1024 leaves none, and the kernel's choice at the end is used.
    if (below - kLowest >= 1000) {
        // Seeded at random so that test processes running side by side do not try the same ports
        // in the same order.
        static std::mt19937 pick{std::random_device{}()};
        std::uniform_int_distribution<int> port(kLowest, below);
        for (int tries = 0; tries < 100; ++tries) {
            QTcpServer probe;
            const int p = port(pick);
            if (probe.listen(QHostAddress::LocalHost, static_cast<quint16>(p))) return p;
        }
    }
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    // Read before close(), after which serverPort() gives 0.
    const int port = probe.serverPort();
    probe.close();
    return port;
}

bool waitUntil(const std::function<bool()>& pred, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!pred() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents() leaves deferred deletions queued; without this, sockets given to
        // deleteLater would linger while a test waits.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1);
    }
    // Asked again so that a condition met in the last round counts. pred must therefore bear
    // repeated calls.
    return pred();
}

std::optional<TlsFiles> makeSelfSignedCertificate(const std::string& dir) {
    if (std::system("command -v openssl > /dev/null 2>&1") != 0) return std::nullopt;
    TlsFiles files{dir + "/cert.pem", dir + "/key.pem"};
    // -nodes leaves the key without a passphrase, so it loads unattended. The subjectAltName is
    // what clients match the IP address against.
    const std::string cmd =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
        " -addext subjectAltName=IP:127.0.0.1 -keyout '" +
        files.key + "' -out '" + files.certificate + "' > /dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return std::nullopt;
    return files;
}

TempDir::TempDir() {
    // mkdtemp replaces the X's in place, so tmpl then holds the real path.
    std::string tmpl = (std::filesystem::temp_directory_path() / "lark-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a temporary folder");
    path_ = tmpl;
}

TempDir::~TempDir() {
    // With an error code, a failed removal is ignored instead of throwing from the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

}  // namespace lark::testing
