// HTTPS with the certificate and key named in the settings: a client that trusts only that
// certificate gets the same envelopes as over plain HTTP, and plain HTTP gets nothing.
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <cstdlib>

#include "server/api.h"
#include "server_fixture.h"

namespace lark::server::testing {
namespace {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = beast::http;
using nlohmann::json;

class Https : public ServerTest {
  protected:
    std::filesystem::path cert = dir.path / "cert.pem";
    std::filesystem::path key = dir.path / "key.pem";

    void SetUp() override {
        std::string cmd =
            "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1"
            " -addext subjectAltName=IP:127.0.0.1 -keyout '" +
            key.string() + "' -out '" + cert.string() + "' 2>/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << "openssl could not make a test certificate";
        settings.tlsCert = cert;
        settings.tlsKey = key;
        startServer();
    }

    // One request over TLS, verifying the server against the test certificate.
    std::optional<ClientResponse> secureCall(const std::string& target, const std::string& body) {
        net::io_context ioc;
        ssl::context ctx(ssl::context::tls_client);
        ctx.load_verify_file(cert.string());
        ctx.set_verify_mode(ssl::verify_peer);
        beast::ssl_stream<beast::tcp_stream> stream(ioc, ctx);
        beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(10));
        beast::error_code ec;
        beast::get_lowest_layer(stream).connect(
            net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), server->port()), ec);
        if (ec) return std::nullopt;
        stream.handshake(ssl::stream_base::client, ec);
        if (ec) return std::nullopt;
        http::request<http::string_body> req(http::verb::post, target, 11);
        for (const auto& [name, value] : appHeaders()) req.set(name, value);
        req.body() = body;
        req.prepare_payload();
        http::write(stream, req, ec);
        beast::flat_buffer buffer;
        http::response<http::string_body> res;
        http::read(stream, buffer, res, ec);
        if (ec) return std::nullopt;
        return ClientResponse{static_cast<int>(res.result_int()), {}, res.body()};
    }
};

TEST_F(Https, CallsAreAnsweredOverTlsAndPlainHttpIsNot) {
    ASSERT_TRUE(server->api().publishEventDb(kEventDb) == std::nullopt);
    auto res = secureCall("/1/code/larkspan_submitReport", report(10, 1, device(1)).dump());
    ASSERT_TRUE(res.has_value());
    EXPECT_EQ(res->status, 200) << res->body;
    advance(1);
    res = secureCall("/1/code/larkspan_getRecentEvents", R"({"cd":"QRZ"})");
    ASSERT_TRUE(res.has_value());
    EXPECT_EQ(bodyOf(*res)["result"][0], json({10}));
    // Errors travel in the same envelope.
    res = secureCall("/1/code/larkspan_getRecentEvents", R"({"cd":"XYZ"})");
    ASSERT_TRUE(res.has_value());
    EXPECT_EQ(res->status, 400);
    EXPECT_EQ(bodyOf(*res)["errorCode"], 112);

    std::string why;
    auto plain = exchange(
        "127.0.0.1", server->port(),
        {"POST", "/1/code/larkspan_getRecentEvents", appHeaders(), R"({"cd":"QRZ"})"}, &why);
    EXPECT_FALSE(plain.has_value() && plain->status == 200);
}

// The TLS 1.2 suites the server agrees to: only ECDHE key exchange with AEAD ciphers. The
// client offers one suite at a time, at the lowest security level, so that a refusal is the
// server's.
TEST_F(Https, Tls12OffersOnlyForwardSecretAeadSuites) {
    auto negotiate = [&](const std::string& cipher, int version) -> std::optional<std::string> {
        net::io_context ioc;
        ssl::context ctx(ssl::context::tls_client);
        SSL_CTX_set_min_proto_version(ctx.native_handle(), version);
        SSL_CTX_set_max_proto_version(ctx.native_handle(), version);
        if (SSL_CTX_set_cipher_list(ctx.native_handle(), (cipher + ":@SECLEVEL=0").c_str()) != 1)
            return std::nullopt;
        beast::ssl_stream<beast::tcp_stream> stream(ioc, ctx);
        beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(10));
        beast::error_code ec;
        beast::get_lowest_layer(stream).connect(
            net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), server->port()), ec);
        if (!ec) stream.handshake(ssl::stream_base::client, ec);
        if (ec) return std::nullopt;
        return std::string(SSL_get_cipher_name(stream.native_handle()));
    };
    struct Row {
        const char* cipher;
        bool agreed;
    } rows[] = {
        {"ECDHE-RSA-AES128-GCM-SHA256", true},
        {"ECDHE-RSA-AES256-GCM-SHA384", true},
        {"ECDHE-RSA-CHACHA20-POLY1305", true},
        {"AES128-GCM-SHA256", false},
        {"AES256-GCM-SHA384", false},
        {"AES128-SHA256", false},
        {"AES256-SHA256", false},
        {"AES128-SHA", false},
        {"AES256-SHA", false},
        {"ECDHE-RSA-AES128-SHA", false},
        {"ECDHE-RSA-AES256-SHA384", false},
        {"DHE-RSA-AES128-GCM-SHA256", false},
    };
    for (const Row& row : rows) {
        auto agreed = negotiate(row.cipher, TLS1_2_VERSION);
        EXPECT_EQ(agreed.has_value(), row.agreed) << row.cipher;
        if (agreed) {
            EXPECT_EQ(*agreed, row.cipher);
        }
    }
    EXPECT_FALSE(negotiate("ECDHE-RSA-AES128-SHA", TLS1_1_VERSION).has_value()) << "TLS 1.1";
    EXPECT_TRUE(negotiate("ALL", TLS1_3_VERSION).has_value()) << "TLS 1.3";
}

// A returning client resumes its session instead of a full handshake (a ticket in TLS 1.2
// and 1.3), and the answers carry HSTS.
TEST_F(Https, AReturningClientResumesItsSession) {
    for (int version : {TLS1_2_VERSION, TLS1_3_VERSION}) {
        ssl::context ctx(ssl::context::tls_client);
        SSL_CTX_set_min_proto_version(ctx.native_handle(), version);
        SSL_CTX_set_max_proto_version(ctx.native_handle(), version);
        ctx.load_verify_file(cert.string());
        ctx.set_verify_mode(ssl::verify_peer);
        SSL_SESSION* kept = nullptr;
        for (int visit = 0; visit < 2; ++visit) {
            net::io_context ioc;
            beast::ssl_stream<beast::tcp_stream> stream(ioc, ctx);
            beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(10));
            if (kept) SSL_set_session(stream.native_handle(), kept);
            beast::error_code ec;
            beast::get_lowest_layer(stream).connect(
                net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), server->port()), ec);
            if (!ec) stream.handshake(ssl::stream_base::client, ec);
            ASSERT_FALSE(ec) << ec.message();
            // A TLS 1.3 ticket comes after the handshake: an exchange brings it in.
            http::request<http::string_body> req(http::verb::get, "/health", 11);
            http::write(stream, req, ec);
            beast::flat_buffer buffer;
            http::response<http::string_body> res;
            http::read(stream, buffer, res, ec);
            ASSERT_FALSE(ec) << ec.message();
            EXPECT_EQ(res[http::field::strict_transport_security], "max-age=31536000");
            EXPECT_EQ(SSL_session_reused(stream.native_handle()) == 1, visit == 1)
                << "TLS version " << version << ", visit " << visit;
            if (!kept) kept = SSL_get1_session(stream.native_handle());
            // Closed properly: a session dropped without close_notify is not resumed.
            stream.shutdown(ec);
        }
        SSL_SESSION_free(kept);
    }
}

TEST_F(Https, AMissingCertificateFileStopsTheStartWithItsName) {
    server.reset();
    settings.tlsCert = dir.path / "absent.pem";
    auto started = Server::start(settings);
    ASSERT_TRUE(std::holds_alternative<std::string>(started));
    EXPECT_NE(std::get<std::string>(started).find("absent.pem"), std::string::npos);
}

}  // namespace
}  // namespace lark::server::testing
