// Clients that try to slip one request inside another, to pass a key twice or to guess it:
// each such request is refused once and its connection closed, nothing it carried is stored,
// and other clients are not affected.
#include "raw_socket.h"
#include "server/store.h"
#include "server_fixture.h"

namespace lark::server::testing {
namespace {

using nlohmann::json;

class HostileClients : public ServerTest {
  protected:
    void SetUp() override {
        settings.authFailureLimit = 5;
        settings.authFailureWindowSeconds = 60;
        ServerTest::SetUp();
        publishEventDb();
    }

    std::string appHeaderLines() const {
        return "X-Halvinet-APP-ID: " + std::string(kAppId) + "\r\nX-Halvinet-API-KEY: " + kApiKey +
               "\r\nX-Halvinet-APP-NAME: larkspan\r\n";
    }
    // A complete submitReport request, as a smuggler would hide it in a body.
    std::string reportRequest(int deviceNumber) const {
        std::string body = report(10, 1, device(deviceNumber)).dump();
        return "POST /1/code/larkspan_submitReport HTTP/1.1\r\nHost: x\r\n" + appHeaderLines() +
               "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }
    std::size_t storedReports() { return server->store().recentReports(0, 1000).size(); }
};

TEST_F(HostileClients, FramingTricksAreRefusedOnceAndTheirConnectionClosed) {
    const std::string getRecent = "POST /1/code/larkspan_getRecentEvents HTTP/1.1\r\nHost: x\r\n";
    // The first request's body is a whole second request: if the server took the first to have
    // no body, it would read and store the second.
    auto smuggling = [&](const std::string& codings) {
        std::string hidden = reportRequest(1);
        return getRecent + appHeaderLines() + "Transfer-Encoding: " + codings + "\r\n\r\n" + hidden;
    };
    std::string chunkedBody = "c\r\n{\"cd\":\"QRZ\"}\r\n0\r\n\r\n";
    struct Row {
        const char* name;
        std::string bytes;
        int status;
    } rows[] = {
        {"gzip", smuggling("gzip"), 400},
        {"identity", smuggling("identity"), 400},
        {"chunked then identity", smuggling("chunked, identity"), 400},
        {"xchunked", smuggling("xchunked"), 400},
        {"empty coding", smuggling(""), 400},
        {"gzip then chunked",
         getRecent + appHeaderLines() + "Transfer-Encoding: gzip, chunked\r\n\r\n" + chunkedBody,
         501},
        {"chunked twice over two lines",
         getRecent + appHeaderLines() +
             "Transfer-Encoding: chunked\r\nTransfer-Encoding: "
             "chunked\r\n\r\n" +
             chunkedBody,
         400},
        {"chunked beside a length",
         getRecent + appHeaderLines() + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n" +
             chunkedBody,
         400},
        {"api key right then wrong",
         getRecent + appHeaderLines() +
             "X-Halvinet-API-KEY: 00000000-0000-4000-8000-000000000000\r\nContent-Length: "
             "12\r\n\r\n{\"cd\":\"QRZ\"}" +
             reportRequest(2),
         400},
        {"api key wrong then right",
         getRecent + "X-Halvinet-API-KEY: 00000000-0000-4000-8000-000000000000\r\n" +
             appHeaderLines() + "Content-Length: 12\r\n\r\n{\"cd\":\"QRZ\"}",
         400},
        {"app id twice",
         getRecent + appHeaderLines() + "X-Halvinet-APP-ID: " + kAppId +
             "\r\nContent-Length: 12\r\n\r\n{\"cd\":\"QRZ\"}",
         400},
        {"push key twice",
         "GET /1/push/stream HTTP/1.1\r\nHost: x\r\nX-Push-Key: " + std::string(kPushKey) +
             "\r\nX-Push-Key: x\r\n\r\n",
         400},
        {"folded header line",
         getRecent + appHeaderLines() +
             "X-Note: one\r\n two\r\nContent-Length: 12\r\n\r\n{\"cd\":\"QRZ\"}",
         400},
        {"folded with a tab",
         getRecent + "X-Halvinet-APP-ID:\r\n\t" + std::string(kAppId) +
             "\r\nContent-Length: 12\r\n\r\n{\"cd\":\"QRZ\"}",
         400},
        {"line starting with a space after the request line",
         "POST /1/code/larkspan_getRecentEvents HTTP/1.1\r\n Host: x\r\n" + appHeaderLines() +
             "Content-Length: 12\r\n\r\n{\"cd\":\"QRZ\"}",
         400},
    };
    for (const Row& row : rows) {
        std::string raw = rawExchange(server->port(), row.bytes);
        EXPECT_EQ(statusOf(raw), row.status) << row.name << ": " << raw.substr(0, 300);
        // The parser takes the lines of a header that arrives in pieces as they come: a first
        // read that ends just past the folded line must be refused all the same.
        std::size_t fold = row.bytes.find("\n ");
        if (fold == std::string::npos) fold = row.bytes.find("\n\t");
        if (fold != std::string::npos) {
            const std::size_t piece = row.bytes.find('\n', fold + 1) + 4;
            std::string slow = rawExchange(server->port(), row.bytes, "127.0.0.1", piece);
            EXPECT_EQ(statusOf(slow), row.status)
                << row.name << ", in pieces: " << slow.substr(0, 300);
        }
        EXPECT_EQ(answersIn(raw), 1) << row.name << ": the connection went on after the refusal";
        EXPECT_NE(raw.find("Connection: close"), std::string::npos) << row.name;
        EXPECT_NE(raw.find("\"errorCode\":100"), std::string::npos) << row.name;
    }
    EXPECT_EQ(storedReports(), 0u);

    // Plain chunked bodies and pipelined requests are still read as they should be.
    std::string fine = getRecent + appHeaderLines() + "Transfer-Encoding: chunked\r\n\r\n" +
                       chunkedBody + reportRequest(3);
    std::string raw = rawExchange(server->port(), fine);
    EXPECT_EQ(statusOf(raw), 200) << raw.substr(0, 300);
    EXPECT_EQ(answersIn(raw), 2) << raw;
    EXPECT_EQ(storedReports(), 1u);
}

TEST_F(HostileClients, AnAddressThatKeepsFailingToAuthenticateIsRefusedAloneForItsWindow) {
    std::string wrongKey =
        "POST /1/code/larkspan_getRecentEvents HTTP/1.1\r\nHost: x\r\nX-Halvinet-APP-ID: " +
        std::string(kAppId) +
        "\r\nX-Halvinet-API-KEY: 99999999-2222-4333-8444-555555555555\r\nX-Halvinet-APP-NAME: "
        "larkspan\r\nContent-Length: 12\r\nConnection: close\r\n\r\n{\"cd\":\"QRZ\"}";
    std::string rightKey = "POST /1/code/larkspan_getRecentEvents HTTP/1.1\r\nHost: x\r\n" +
                           appHeaderLines() +
                           "Content-Length: 12\r\nConnection: close\r\n\r\n{\"cd\":\"QRZ\"}";
    const std::string guesser = "127.0.0.2", neighbour = "127.0.0.3";
    for (int i = 0; i < settings.authFailureLimit; ++i) {
        EXPECT_EQ(statusOf(rawExchange(server->port(), wrongKey, guesser)), 401) << i;
    }
    // Past the limit even the right key is refused, so a lucky guess tells the guesser nothing.
    for (const std::string& bytes : {wrongKey, rightKey}) {
        std::string raw = rawExchange(server->port(), bytes, guesser);
        EXPECT_EQ(statusOf(raw), 429) << raw;
        EXPECT_NE(raw.find("\"errorCode\":155"), std::string::npos) << raw;
        EXPECT_NE(raw.find("Retry-After: 60"), std::string::npos) << raw;
    }
    std::string push = "GET /1/push/stream HTTP/1.1\r\nHost: x\r\nX-Push-Key: wrong\r\n\r\n";
    EXPECT_EQ(statusOf(rawExchange(server->port(), push, guesser)), 429);
    // Another address, and the files that need no key, are served as before.
    EXPECT_EQ(statusOf(rawExchange(server->port(), rightKey, neighbour)), 200);
    EXPECT_EQ(statusOf(rawExchange(server->port(), wrongKey, neighbour)), 401);
    EXPECT_EQ(statusOf(rawExchange(server->port(),
                                   "GET /files/eventdb.txt HTTP/1.1\r\nHost: x\r\nConnection: "
                                   "close\r\n\r\n",
                                   guesser)),
              200);
    advance(settings.authFailureWindowSeconds);
    EXPECT_EQ(statusOf(rawExchange(server->port(), rightKey, guesser)), 200);

    // The admin key is counted apart: guessing it does not lock the app out of the public port.
    for (int i = 0; i <= settings.authFailureLimit; ++i) {
        send({"POST", "/admin/push", {{"X-Admin-Key", "guess"}}, R"({"alert":"x"})"}, true);
    }
    auto refused =
        send({"POST", "/admin/push", {{"X-Admin-Key", kAdminKey}}, R"({"alert":"x"})"}, true);
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(call("getRecentEvents", {{"cd", "QRZ"}}).status, 200);
}

}  // namespace
}  // namespace lark::server::testing
