// The client's address behind a load balancer: X-Forwarded-For counts only from a trusted
// proxy, and only its right end, so no client can pick the address its reports count against.
#include "server/forwarded.h"

#include "server_fixture.h"

namespace lark::server::testing {
namespace {

TEST(ClientAddress, BelievesOnlyTheTrustedProxiesEntries) {
    const std::vector<std::string> trusted{"10.0.0.5", "10.0.0.6"};
    struct Case {
        const char* what;
        std::string peer;
        std::vector<std::string_view> forwarded;
        std::string expected;
    };
    const Case cases[] = {
        {"a client sending the header itself", "203.0.113.9", {"198.51.100.1"}, "203.0.113.9"},
        {"the proxy's entry", "10.0.0.5", {"198.51.100.1"}, "198.51.100.1"},
        {"a forged entry left of the proxy's",
         "10.0.0.5",
         {"1.2.3.4, 198.51.100.1"},
         "198.51.100.1"},
        {"two headers read as one list", "10.0.0.5", {"1.2.3.4", "198.51.100.1"}, "198.51.100.1"},
        {"a chain of trusted proxies",
         "10.0.0.5",
         {"1.2.3.4, 198.51.100.1, 10.0.0.6"},
         "198.51.100.1"},
        {"an entry that is no address", "10.0.0.5", {"1.2.3.4, unknown"}, "10.0.0.5"},
        {"IPv6, spaces and normal form", "10.0.0.5", {" 2001:DB8::0:1 "}, "2001:db8::1"},
        {"no header", "10.0.0.5", {}, "10.0.0.5"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(clientAddress(c.peer, c.forwarded, trusted), c.expected) << c.what;
}

class TrustedProxy : public ServerTest {
  protected:
    void SetUp() override {
        settings.addressCapReports = 2;
        settings.trustedProxies = {"127.0.0.1"};
        startServer();
        publishEventDb();
    }
    int reportFrom(const std::string& forwardedFor, int n) {
        auto headers = appHeaders();
        if (!forwardedFor.empty()) headers["X-Forwarded-For"] = forwardedFor;
        return send({"POST", "/1/code/larkspan_submitReport", headers,
                     report(10, 1, device(n)).dump()})
            .status;
    }
};

TEST_F(TrustedProxy, ThePerAddressCapCountsTheForwardedClient) {
    // Two clients behind the proxy each get their own cap.
    EXPECT_EQ(reportFrom("198.51.100.1", 1), 200);
    EXPECT_EQ(reportFrom("198.51.100.1", 2), 200);
    EXPECT_EQ(reportFrom("198.51.100.1", 3), 429);
    EXPECT_EQ(reportFrom("198.51.100.2", 4), 200);
    // A client that writes its own entry in front of the proxy's is still itself.
    EXPECT_EQ(reportFrom("203.0.113.7, 198.51.100.1", 5), 429);
    auto listed = send({"GET", "/admin/reports", {{"X-Admin-Key", kAdminKey}}, ""}, true);
    EXPECT_EQ(bodyOf(listed)["result"][0]["address"], "198.51.100.2");
}

TEST_F(ServerTest, WithoutATrustedProxyTheHeaderChangesNothing) {
    settings.addressCapReports = 2;
    restartServer();
    publishEventDb();
    for (int n = 1; n <= 3; ++n) {
        auto headers = appHeaders();
        headers["X-Forwarded-For"] = "198.51.100." + std::to_string(n);
        auto res = send(
            {"POST", "/1/code/larkspan_submitReport", headers, report(10, 1, device(n)).dump()});
        EXPECT_EQ(res.status, n <= 2 ? 200 : 429) << n;
    }
}

}  // namespace
}  // namespace lark::server::testing
