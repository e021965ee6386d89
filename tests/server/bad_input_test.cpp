// Hostile and malformed requests: each gets its own error envelope and status, nothing is
// stored, and the server goes on serving everyone else.
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "raw_socket.h"
#include "server_fixture.h"

namespace lark::server::testing {
namespace {

using nlohmann::json;

// Publishes an event database before each case, so a well-formed request would succeed and a
// refusal comes from the flaw that was sent.
class BadInput : public ServerTest {
  protected:
    void SetUp() override {
        // The base set-up comes first, since publishing needs a running server.
        ServerTest::SetUp();
        publishEventDb();
    }
    json recent() { return bodyOf(call("getRecentEvents", {{"cd", "QRZ"}})); }
};

TEST_F(BadInput, EachMalformedCallGetsAnErrorEnvelopeAndStoresNothing) {
    auto code = [&](const std::string& fn) { return "/1/code/larkspan_" + fn; };
    auto objects = [&](const std::string& q) { return "/1/objects/larkspan_LiveUpdates?" + q; };
    // The brackets in this and the next string balance, so neither is refused for a missing
    // bracket. The first goes out as a request body and is answered with 107, the second as a
    // query filter answered with 102.
    std::string deep = std::string(40, '[') + std::string(40, ']');
    std::string deepWhere = "where=" + std::string(6, '[') + std::string(6, ']');
    // Starts from a report that would be accepted and spoils one field, so each row tests one
    // check. A discarded JSON value stands for leaving the key out, which differs from sending
    // null or an empty text.
    auto withReport = [](const char* key, json value) {
        json r = ServerTest::report(10, 1, ServerTest::device(1));
        if (value.is_discarded())
            r.erase(key);
        else
            r[key] = value;
        return r.dump();
    };
    // Most rows share status 400, so the error code is what tells the causes apart: 107 for a body
    // that cannot be used, 112 for the client code, 102 for query parameters and 111 for report
    // fields. Unknown names give 404 with 101, and a wrong method gives 405 with 100.
    struct Row {
        const char* name;
        std::string method, target, body;
        int status, errorCode;
    } rows[] = {
        {"malformed JSON", "POST", code("submitReport"), "{\"cd\": \"QRZ\",", 400, 107},
        {"body not an object", "POST", code("getRecentEvents"), "[\"QRZ\"]", 400, 107},
        {"deep nesting in body", "POST", code("getRecentEvents"), deep, 400, 107},
        {"unknown function", "POST", code("dropTables"), "{}", 404, 101},
        {"unknown class", "GET", "/1/objects/larkspan_Users", "", 404, 101},
        {"class without app prefix", "GET", "/1/objects/LiveUpdates", "", 404, 101},
        {"unknown route", "GET", "/1/other", "", 404, 101},
        {"query with POST", "POST", objects(""), "", 405, 100},
        {"function with GET", "GET", code("getRecentEvents"), "", 405, 100},
        {"wrong client code", "POST", code("getRecentEvents"), R"({"cd":"ABC"})", 400, 112},
        {"missing client code", "POST", code("getXurData"), "{}", 400, 112},
        {"other operator", "GET",
         objects("where=%7b%22expirationDate%22%3a%7b%22%24ne%22%3a1%7d%7d"), "", 400, 102},
        {"other field", "GET", objects("where=%7b%22data%22%3a%7b%22%24gt%22%3a1%7d%7d"), "", 400,
         102},
        {"sql in field name", "GET",
         objects("where=%7b%22createdAt%3bDROP%22%3a%7b%22%24gt%22%3a1%7d%7d"), "", 400, 102},
        {"bare value", "GET", objects("where=%7b%22createdAt%22%3a1%7d"), "", 400, 102},
        {"where not an object", "GET", objects("where=%5b1%5d"), "", 400, 102},
        {"where not JSON", "GET", objects("where=%7bx"), "", 400, 102},
        {"deep where", "GET", objects(deepWhere), "", 400, 102},
        {"text for a number field", "GET",
         objects("where=%7b%22createdAt%22%3a%7b%22%24gt%22%3a%22x%22%7d%7d"), "", 400, 102},
        {"bad percent escape", "GET", objects("where=%zz"), "", 400, 102},
        {"limit -1", "GET", objects("limit=-1"), "", 400, 102},
        {"limit 0", "GET", objects("limit=0"), "", 400, 102},
        {"limit text", "GET", objects("limit=ten"), "", 400, 102},
        {"limit empty", "GET", objects("limit="), "", 400, 102},
        {"sort by unknown field", "GET", objects("sortField=data"), "", 400, 102},
        {"bad sort order", "GET", objects("sortField=createdAt&sortOrder=RANDOM"), "", 400, 102},
        {"parameter twice", "GET", objects("limit=1&limit=2"), "", 400, 102},
        {"non-numeric location", "POST", code("submitReport"), withReport("locationId", "10; DROP"),
         400, 111},
        {"fractional location", "POST", code("submitReport"), withReport("locationId", 10.5), 400,
         111},
        {"missing planet", "POST", code("submitReport"),
         withReport("planetId", json::value_t::discarded), 400, 111},
        {"unknown location", "POST", code("submitReport"), withReport("locationId", 99), 400, 111},
        {"location on another planet", "POST", code("submitReport"), withReport("planetId", 2), 400,
         111},
        {"malformed device id", "POST", code("submitReport"), withReport("userId", "abc"), 400,
         111},
        {"empty device id", "POST", code("submitReport"), withReport("userId", ""), 400, 111},
        {"device id not text", "POST", code("submitReport"), withReport("userId", 5), 400, 111},
        {"odd user type", "POST", code("submitReport"), withReport("userType", "pro; rm -rf"), 400,
         111},
    };
    for (const Row& row : rows) {
        // Each row carries the regular app headers, so no request is turned away for lacking them
        // before its own flaw is looked at.
        auto res = send({row.method, row.target, appHeaders(), row.body});
        EXPECT_EQ(res.status, row.status) << row.name << ": " << res.body;
        json body = bodyOf(res);
        // The type is tested first, because looking up a key in a JSON array or text would throw
        // instead of failing with the row's name.
        EXPECT_TRUE(body.is_object() && body["error"].is_string()) << row.name << ": " << res.body;
        EXPECT_EQ(body["errorCode"], row.errorCode) << row.name;
        EXPECT_FALSE(body.contains("result")) << row.name;
    }
    advance(1);
    // All four lists are empty, so none of the refused reports was stored, not even those with
    // only one wrong field.
    EXPECT_EQ(recent()["result"], json::parse("[[], [], [], []]"));
    // The good report goes through after all of that: the bad ones reserved nothing.
    EXPECT_EQ(call("submitReport", report(10, 1, device(1))).status, 200);
}

TEST_F(BadInput, BodyOverTheLimitIsRefusedWith413) {
    // The padding alone is ten bytes longer than the limit, so the body is too big whatever the
    // setting is. It is valid JSON with a good client code, which leaves size as the only reason
    // to refuse it.
    std::string big =
        R"({"cd":"QRZ","pad":")" + std::string(settings.maxBodyBytes + 10, 'x') + "\"}";
    auto res = call("getRecentEvents", json::parse(big));
    EXPECT_EQ(res.status, 413);
    EXPECT_EQ(bodyOf(res)["errorCode"], 113);
    EXPECT_EQ(call("getRecentEvents", {{"cd", "QRZ"}}).status, 200);
}

TEST_F(BadInput, MalformedHttpIsAnsweredWith400AndTheServerKeepsServing) {
    // Complete app headers for the rows that need them, so that those fail on the broken line and
    // not on a missing key.
    std::string headers = "X-Halvinet-APP-ID: " + std::string(kAppId) +
                          "\r\nX-Halvinet-API-KEY: " + kApiKey +
                          "\r\nX-Halvinet-APP-NAME: larkspan\r\n";
    // These bytes are written out by hand and sent as they stand, so that the line breaks arrive
    // exactly as spelled here. In the first row the length of 12 matches the body, which leaves
    // the lone CR as its only fault. The last row goes 100 bytes over the configured header limit,
    // and that has its own status, 431.
    struct Row {
        const char* name;
        std::string bytes;
        int status;
    } rows[] = {
        {"bare CR inside a header value",
         "POST /1/code/larkspan_getRecentEvents HTTP/1.1\r\nHost: x\r\nX-Bad: a\rb\r\n" + headers +
             "Content-Length: 12\r\n\r\n{\"cd\":\"QRZ\"}",
         400},
        {"LF splitting a header value into a header line without a colon",
         "GET /1/objects/larkspan_XurLocation HTTP/1.1\r\nHost: x\r\nX-Bad: a\nInjected\r\n" +
             headers + "\r\n",
         400},
        {"garbage request line", "HELLO\r\n\r\n", 400},
        {"headers over the limit",
         "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(settings.maxHeaderBytes + 100, 'a') +
             "\r\n\r\n",
         431},
    };
    for (const Row& row : rows) {
        std::string raw = rawExchange(server->port(), row.bytes);
        EXPECT_EQ(statusOf(raw), row.status) << row.name << ": " << raw.substr(0, 200);
        // Looked for in the raw answer: even a request that could not be parsed as HTTP gets an
        // error code in its body.
        EXPECT_NE(raw.find("\"errorCode\""), std::string::npos) << row.name;
    }
    // An ordinary call afterwards shows that none of the broken connections took the server down.
    EXPECT_EQ(call("getRecentEvents", {{"cd", "QRZ"}}).status, 200);
}

TEST_F(BadInput, AConnectionThatStallsIsClosedAtTheIdleLimit) {
    // One second keeps the test short. The server has to be restarted for the changed setting to
    // count.
    settings.idleTimeoutSeconds = 1;
    restartServer();
    namespace net = boost::asio;
    // Only blocking socket calls are used below, so the context never needs to be run.
    net::io_context ioc;
    struct Row {
        const char* name;
        // One client sends nothing at all, the other stops in the middle of a header name. The
        // limit has to cover both, waiting for a request and waiting for the rest of one.
        std::string bytes;
    } rows[] = {{"silent", ""},
                {"half a request", "POST /1/code/larkspan_getRecentEvents HTTP/1.1\r\nHo"}};
    for (const Row& row : rows) {
        net::ip::tcp::socket socket(ioc);
        socket.connect({net::ip::make_address("127.0.0.1"), server->port()});
        if (!row.bytes.empty()) net::write(socket, net::buffer(row.bytes));
        auto began = std::chrono::steady_clock::now();
        boost::system::error_code ec;
        char buf[256];
        // Blocks until the server sends something or closes. If bytes arrived, the error code
        // would stay clear and the check below would fail and print them, so a pass means the
        // connection closed without an answer.
        std::size_t n = socket.read_some(net::buffer(buf), ec);
        auto waited = std::chrono::steady_clock::now() - began;
        EXPECT_TRUE(ec) << row.name << ": " << std::string(buf, n);
        // The lower bound shows that the server really waited. It lies a little under one second
        // because the server may start counting before this test does. The upper bound leaves room
        // for a slow machine.
        EXPECT_GE(waited, std::chrono::milliseconds(900)) << row.name;
        EXPECT_LT(waited, std::chrono::seconds(5)) << row.name;
    }
    EXPECT_EQ(call("getRecentEvents", {{"cd", "QRZ"}}).status, 200);
}

TEST_F(BadInput, AdminRoutesNeedTheAdminKeyAndListenOnlyOnTheAdminPort) {
    // The last argument sends the request to the admin port. A wrong key and, below, no key at all
    // get the same 401.
    auto res = send({"POST", "/admin/push", {{"X-Admin-Key", "wrong"}}, R"({"alert":"x"})"}, true);
    EXPECT_EQ(res.status, 401);
    res = send({"POST", "/admin/push", {}, R"({"alert":"x"})"}, true);
    EXPECT_EQ(res.status, 401);
    // The public port knows no admin routes, whatever key is sent.
    res = send({"POST", "/admin/push", {{"X-Admin-Key", kAdminKey}}, R"({"alert":"x"})"});
    // 404 and not 401: the public port answers as it does for a route that does not exist.
    EXPECT_EQ(res.status, 404);
}

}  // namespace
}  // namespace lark::server::testing
