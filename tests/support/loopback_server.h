#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 for tests, run by the Qt event loop of the test's own
// thread: each route answers with a fixed or computed response, after an optional delay, or
// misbehaves on purpose (closes without answering, never answers, cuts the body short). With
// a certificate and key it speaks TLS. Streams (server-sent events) stay open and are written
// to by the test.
#include <QObject>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace lark::testing {

struct FixtureRequest {
    std::string method;
    std::string path;                            // with its query
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

struct FixtureResponse {
    enum class Kind { Answer, CloseWithoutAnswer, NeverAnswer, CutBodyShort };
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int delayMs = 0;
    Kind kind = Kind::Answer;
};

struct TlsFiles {
    std::string certificate;  // PEM
    std::string key;          // PEM
};

// An open event stream; the test writes raw bytes and closes it when it wants.
class FixtureStream {
  public:
    explicit FixtureStream(QTcpSocket* socket) : socket_(socket) {}
    void send(const std::string& bytes);
    void close();
    bool isOpen() const;

  private:
    QTcpSocket* socket_;
};

class LoopbackServer {
  public:
    explicit LoopbackServer(std::optional<TlsFiles> tls = std::nullopt);
    ~LoopbackServer();

    void route(const std::string& path, FixtureResponse response);
    void route(const std::string& path,
               std::function<FixtureResponse(const FixtureRequest&)> handler);
    // The request is answered with 200 text/event-stream and onOpen gets the stream; a
    // status other than 200 from accept (when given) refuses it instead.
    void stream(const std::string& path, std::function<void(std::shared_ptr<FixtureStream>)> onOpen,
                std::function<int(const FixtureRequest&)> accept = nullptr);

    std::string url(const std::string& path) const;
    int port() const;
    const std::vector<FixtureRequest>& requests() const { return requests_; }
    int connectionCount() const { return connections_; }

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::vector<FixtureRequest> requests_;
    int connections_ = 0;
    friend struct Impl;
};

// A port on 127.0.0.1 where nothing listens (bound, then released), below the ports the kernel
// gives outgoing connections, so that none takes it before a server the test starts binds it.
int closedLoopbackPort();

// Runs the event loop until pred holds or timeoutMs passes; returns pred().
bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 5000);

// A self-signed certificate for 127.0.0.1 made with the openssl command in dir, or nothing
// when openssl is missing.
std::optional<TlsFiles> makeSelfSignedCertificate(const std::string& dir);

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace lark::testing
