#include "runtime/net/http_client.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "tests/support/loopback_server.h"

namespace lark::net {
namespace {

using testing::FixtureRequest;
using testing::FixtureResponse;
using testing::LoopbackServer;
using testing::TempDir;
using testing::waitUntil;
using Kind = FixtureResponse::Kind;

struct HttpFixture : ::testing::Test {
    TempDir dir;
    rt::Files files{rt::DirectoryRoots{dir.path() + "/res", dir.path() + "/docs",
                                       dir.path() + "/tmp", dir.path() + "/caches"}};
    LoopbackServer server;

    std::optional<rt::HttpResponse> fetch(QtHttp& http, rt::HttpRequest req) {
        std::optional<rt::HttpResponse> got;
        http.request(std::move(req), [&](const rt::HttpResponse& r) { got = r; });
        waitUntil([&] { return got.has_value(); }, 10'000);
        return got;
    }
    std::optional<rt::HttpResponse> get(QtHttp& http, const std::string& url, int timeoutMs = 0) {
        rt::HttpRequest req;
        req.url = url;
        req.timeoutMs = timeoutMs;
        return fetch(http, std::move(req));
    }
    std::optional<rt::DownloadResult> download(QtHttp& http, const std::string& url,
                                               const std::string& name) {
        std::optional<rt::DownloadResult> got;
        rt::HttpRequest req;
        req.url = url;
        http.download(req, rt::Directory::Caches, name,
                      [&](const rt::DownloadResult& r) { got = r; });
        waitUntil([&] { return got.has_value(); }, 10'000);
        return got;
    }
};

TEST_F(HttpFixture, EveryHttpAnswerArrivesWithItsStatusAndBodyWhateverTheBodyHolds) {
    struct Case {
        const char* path;
        int status;
        std::string body;
    };
    const Case cases[] = {
        {"/ok", 200, R"({"result": [1, 2]})"},
        {"/missing", 404, R"({"error": "nope"})"},
        {"/down", 503, "Service Unavailable"},
        {"/garbage", 200, "<html>not json"},
        {"/empty", 200, ""},
    };
    for (const auto& c : cases) {
        server.route(c.path, FixtureResponse{c.status, {{"X-Mixed-Case", "v"}}, c.body});
    }
    QtHttp http(files);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto r = get(http, server.url(c.path));
        ASSERT_TRUE(r);
        EXPECT_FALSE(r->isError) << r->errorMessage;
        EXPECT_EQ(r->status, c.status);
        EXPECT_EQ(r->body, c.body);
        EXPECT_EQ(r->headers["x-mixed-case"], "v");
    }
    EXPECT_EQ(http.inFlight(), 0u);
}

TEST_F(HttpFixture, RequestCarriesMethodHeadersAndBody) {
    server.route("/code/fn", FixtureResponse{200, {}, "{}"});
    QtHttp http(files);
    rt::HttpRequest req;
    req.method = "POST";
    req.url = server.url("/code/fn?x=1");
    req.headers = {{"Content-Type", "application/json"}, {"X-Halvinet-API-KEY", "k"}};
    req.body = R"({"cd":"QRZ"})";
    ASSERT_TRUE(fetch(http, req));
    ASSERT_EQ(server.requests().size(), 1u);
    const FixtureRequest& seen = server.requests()[0];
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.path, "/code/fn?x=1");
    EXPECT_EQ(seen.headers.at("x-halvinet-api-key"), "k");
    EXPECT_EQ(seen.headers.at("content-type"), "application/json");
    EXPECT_EQ(seen.body, R"({"cd":"QRZ"})");
}

TEST_F(HttpFixture, RedirectIsFollowedOnlyWithinTheSameServer) {
    LoopbackServer other;
    other.route("/stolen", FixtureResponse{200, {}, "elsewhere"});
    server.route("/here", FixtureResponse{200, {}, "same server"});
    server.route("/local", FixtureResponse{302, {{"Location", server.url("/here")}}, ""});
    server.route("/away", FixtureResponse{302, {{"Location", other.url("/stolen")}}, ""});
    QtHttp http(files);
    rt::HttpRequest req;
    req.headers = {{"X-Halvinet-API-KEY", "k"}};

    req.url = server.url("/local");
    auto local = fetch(http, req);
    ASSERT_TRUE(local);
    EXPECT_EQ(local->status, 200);
    EXPECT_EQ(local->body, "same server");

    // The keys in the headers never reach the other server.
    req.url = server.url("/away");
    auto away = fetch(http, req);
    ASSERT_TRUE(away);
    EXPECT_NE(away->body, "elsewhere");
    EXPECT_TRUE(other.requests().empty());
}

TEST_F(HttpFixture, TransportFailuresAreErrorsNotStatuses) {
    server.route("/close", FixtureResponse{200, {}, "", 0, Kind::CloseWithoutAnswer});
    server.route("/cut", FixtureResponse{200, {}, "partial", 0, Kind::CutBodyShort});
    QtHttp http(files);
    const std::string urls[] = {
        "http://127.0.0.1:" + std::to_string(testing::closedLoopbackPort()) + "/",
        server.url("/close"),
        server.url("/cut"),
        "ftp://127.0.0.1/file",
        "not an address",
    };
    for (const auto& url : urls) {
        SCOPED_TRACE(url);
        auto r = get(http, url);
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->isError);
        EXPECT_FALSE(r->errorMessage.empty());
        EXPECT_EQ(r->status, 0);
    }
}

TEST_F(HttpFixture, HeaderWithLineBreakIsRefusedBeforeAnythingIsSent) {
    server.route("/x", FixtureResponse{200, {}, "x"});
    QtHttp http(files);
    rt::HttpRequest req;
    req.url = server.url("/x");
    req.headers = {{"X-A", "v\r\nX-Injected: 1"}};
    auto r = fetch(http, req);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->isError);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpFixture, AnswerNeverArrivesInsideTheCallThatAsked) {
    QtHttp http(files);
    bool called = false;
    http.request({"GET", "ftp://x/"}, [&](const rt::HttpResponse&) { called = true; });
    EXPECT_FALSE(called);
    EXPECT_TRUE(waitUntil([&] { return called; }));
}

TEST_F(HttpFixture, TwoRequestsAnsweredInOppositeOrderEachReachTheirOwnCaller) {
    server.route("/slow", FixtureResponse{200, {}, "slow", 300});
    server.route("/fast", FixtureResponse{200, {}, "fast"});
    QtHttp http(files);
    std::vector<std::string> order;
    std::string slowBody, fastBody;
    http.request({"GET", server.url("/slow")}, [&](const rt::HttpResponse& r) {
        slowBody = r.body;
        order.push_back("slow");
    });
    http.request({"GET", server.url("/fast")}, [&](const rt::HttpResponse& r) {
        fastBody = r.body;
        order.push_back("fast");
    });
    ASSERT_TRUE(waitUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<std::string>{"fast", "slow"}));
    EXPECT_EQ(slowBody, "slow");
    EXPECT_EQ(fastBody, "fast");
}

TEST_F(HttpFixture, TimeoutEndsAHangingRequestWithAnError) {
    server.route("/hang", FixtureResponse{200, {}, "", 0, Kind::NeverAnswer});
    {
        QtHttp http(files);  // per-request time-out
        auto r = get(http, server.url("/hang"), 200);
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->isError);
        EXPECT_NE(r->errorMessage.find("timed out"), std::string::npos) << r->errorMessage;
    }
    {
        QtHttp http(files, HttpOptions{.defaultTimeoutMs = 200});  // the client's default
        auto r = get(http, server.url("/hang"));
        ASSERT_TRUE(r);
        EXPECT_NE(r->errorMessage.find("timed out"), std::string::npos) << r->errorMessage;
    }
}

TEST_F(HttpFixture, BodyAboveTheCapIsAnErrorAndAtTheCapIsNot) {
    server.route("/big", FixtureResponse{200, {}, std::string(5000, 'x')});
    server.route("/fits", FixtureResponse{200, {}, std::string(1000, 'x')});
    QtHttp http(files, HttpOptions{.maxBodyBytes = 1000});
    auto big = get(http, server.url("/big"));
    ASSERT_TRUE(big);
    EXPECT_TRUE(big->isError);
    EXPECT_TRUE(big->body.empty());
    auto fits = get(http, server.url("/fits"));
    ASSERT_TRUE(fits);
    EXPECT_FALSE(fits->isError);
    EXPECT_EQ(fits->body.size(), 1000u);
}

TEST_F(HttpFixture, CancelledRequestNeverCallsBack) {
    server.route("/slow", FixtureResponse{200, {}, "late", 100});
    server.route("/after", FixtureResponse{200, {}, "after", 300});
    QtHttp http(files);
    bool cancelledCalled = false;
    bool otherCalled = false;
    auto id = http.request({"GET", server.url("/slow")},
                           [&](const rt::HttpResponse&) { cancelledCalled = true; });
    http.request({"GET", server.url("/after")},
                 [&](const rt::HttpResponse&) { otherCalled = true; });
    http.cancel(id);
    ASSERT_TRUE(waitUntil([&] { return otherCalled; }));
    EXPECT_FALSE(cancelledCalled);
}

TEST_F(HttpFixture, DownloadSavesTheBodyAsTheFile) {
    server.route("/files/eventdb.txt", FixtureResponse{200, {}, R"({"check":"QRZ"})"});
    QtHttp http(files);
    auto r = download(http, server.url("/files/eventdb.txt"), "eventdb.tmp");
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->isError) << r->errorMessage;
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->filename, "eventdb.tmp");
    EXPECT_EQ(r->directory, rt::Directory::Caches);
    EXPECT_EQ(files.read(rt::Directory::Caches, "eventdb.tmp").value_or(""), R"({"check":"QRZ"})");
}

TEST_F(HttpFixture, FailedDownloadLeavesNoFileAndKeepsAnOldOne) {
    server.route("/404", FixtureResponse{404, {}, "not found page"});
    server.route("/cut", FixtureResponse{200, {}, "half", 0, Kind::CutBodyShort});
    server.route("/big", FixtureResponse{200, {}, std::string(5000, 'x')});
    const std::string refused =
        "http://127.0.0.1:" + std::to_string(testing::closedLoopbackPort()) + "/x";
    QtHttp http(files, HttpOptions{.maxBodyBytes = 1000});
    for (const auto& url : {server.url("/404"), server.url("/cut"), server.url("/big"), refused}) {
        SCOPED_TRACE(url);
        auto fresh = download(http, url, "fresh.png");
        ASSERT_TRUE(fresh);
        EXPECT_TRUE(fresh->isError);
        EXPECT_TRUE(fresh->filename.empty());
        EXPECT_FALSE(files.exists(rt::Directory::Caches, "fresh.png"));

        ASSERT_TRUE(files.write(rt::Directory::Caches, "old.png", "old"));
        auto over = download(http, url, "old.png");
        ASSERT_TRUE(over);
        EXPECT_TRUE(over->isError);
        EXPECT_EQ(files.read(rt::Directory::Caches, "old.png").value_or(""), "old");
    }
    // Nothing but the two files the test wrote and the downloads kept out.
    std::size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path() + "/caches")) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
}

TEST_F(HttpFixture, DownloadToAnUnsafeNameFetchesNothing) {
    server.route("/x", FixtureResponse{200, {}, "x"});
    QtHttp http(files);
    for (const char* name : {"../escape.txt", "/etc/passwd", ""}) {
        SCOPED_TRACE(name);
        auto r = download(http, server.url("/x"), name);
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->isError);
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/escape.txt"));
}

TEST(HttpTls, SelfSignedServerIsRefusedUnlessItsCaIsConfigured) {
    TempDir dir;
    auto tls = testing::makeSelfSignedCertificate(dir.path());
    if (!tls) GTEST_SKIP() << "openssl is not installed, no certificate can be made";
    rt::Files files(rt::DirectoryRoots{dir.path() + "/r", dir.path() + "/d", dir.path() + "/t",
                                       dir.path() + "/c"});
    LoopbackServer server(*tls);
    server.route("/secure", FixtureResponse{200, {}, "secret"});

    auto fetch = [&](QtHttp& http) {
        std::optional<rt::HttpResponse> got;
        http.request({"GET", server.url("/secure")}, [&](const rt::HttpResponse& r) { got = r; });
        waitUntil([&] { return got.has_value(); }, 10'000);
        return got;
    };
    QtHttp plain(files);
    auto refused = fetch(plain);
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->isError);
    EXPECT_NE(refused->body, "secret");

    QtHttp trusting(files, HttpOptions{.extraCaFile = tls->certificate});
    EXPECT_EQ(trusting.caFileError(), "");
    auto accepted = fetch(trusting);
    ASSERT_TRUE(accepted);
    EXPECT_FALSE(accepted->isError) << accepted->errorMessage;
    EXPECT_EQ(accepted->body, "secret");

    QtHttp badCa(files, HttpOptions{.extraCaFile = dir.path() + "/missing.pem"});
    EXPECT_NE(badCa.caFileError(), "");
    auto stillRefused = fetch(badCa);
    ASSERT_TRUE(stillRefused);
    EXPECT_TRUE(stillRefused->isError);
}

}  // namespace
}  // namespace lark::net
