// The server when an allocation fails: for one request of each kind, the Nth allocation the
// server makes while it serves the request fails, for every N up to the request's last one.
// The server must answer as usual, answer 5xx or close that connection, never end, and serve
// the next request as usual.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <execinfo.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <set>
#include <utility>

#include "server/raw_socket.h"
#include "server/server_fixture.h"

namespace {

// 0: no failure; else the number of the allocation that fails, counted from when it was set.
std::atomic<long> gFailAt{0};
std::atomic<long> gCounted{0};
std::atomic<bool> gFailed{false};
// The test's own thread plays the client; only the server's threads are counted.
thread_local bool tClient = false;

// The JSON library takes nested values apart through a list it allocates in its destructor,
// which may not throw: a failure there ends any program that uses the library, whatever the
// program does. That allocation is passed over, and the next one fails instead.
bool inJsonDestructor() {
    void* frames[48];
    const int n = ::backtrace(frames, 48);
    for (int i = 1; i < n; ++i) {
        Dl_info info;
        if (::dladdr(frames[i], &info) && info.dli_sname &&
            std::strstr(info.dli_sname, "10json_value7destroy"))
            return true;
    }
    return false;
}

void* allocate(std::size_t n, std::size_t align = 0) {
    if (!tClient && gFailAt.load(std::memory_order_relaxed) > 0) {
        if (gCounted.fetch_add(1) + 1 == gFailAt.load()) {
            if (inJsonDestructor()) {
                ++gFailAt;
            } else {
                gFailed = true;
                throw std::bad_alloc();
            }
        }
    }
    if (n == 0) n = 1;
    void* p = align ? std::aligned_alloc(align, (n + align - 1) / align * align) : std::malloc(n);
    if (!p) throw std::bad_alloc();
    return p;
}

}  // namespace

void* operator new(std::size_t n) {
    return allocate(n);
}
void* operator new[](std::size_t n) {
    return allocate(n);
}
void* operator new(std::size_t n, std::align_val_t a) {
    return allocate(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a) {
    return allocate(n, static_cast<std::size_t>(a));
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return allocate(n);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return allocate(n);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}

namespace lark::server::testing {
namespace {

// The bytes to the server and all it answers before it closes (or 2 s pass); a connection the
// server closes at any point gives what came until then.
std::string exchangeOrClosed(std::uint16_t port, const std::string& bytes,
                             const std::string& from) {
    namespace net = boost::asio;
    net::io_context ioc;
    net::ip::tcp::socket socket(ioc);
    boost::system::error_code ec;
    socket.open(net::ip::tcp::v4(), ec);
    socket.bind({net::ip::make_address(from), 0}, ec);
    socket.connect({net::ip::make_address("127.0.0.1"), port}, ec);
    if (ec) return {};
    struct timeval timeout {
        2, 0
    };
    setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    net::write(socket, net::buffer(bytes), ec);
    socket.shutdown(net::ip::tcp::socket::shutdown_send, ec);
    std::string out;
    char buf[4096];
    // recv itself, since the socket's read time-out bounds it (an asio read would wait on).
    for (;;) {
        const ssize_t n = ::recv(socket.native_handle(), buf, sizeof buf, 0);
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

class AllocationFailure : public ServerTest {
  protected:
    void SetUp() override {
        tClient = true;
        ServerTest::SetUp();
        publishEventDb();
        ASSERT_EQ(
            adminPost("liveupdates", R"({"data":{"dailyExpiration":1451736000,"missions":{}},)"
                                     R"("expirationDate":1451736000})")
                .status,
            200);
        ASSERT_EQ(adminPost("xur", R"({"items":{},"start":1451640000,"end":1451700000,)"
                                   R"("next":1452240000})")
                      .status,
                  200);
    }
    void TearDown() override { gFailAt = 0; }

    std::string headers() const {
        return std::string("Host: x\r\nX-Halvinet-APP-ID: ") + kAppId +
               "\r\nX-Halvinet-API-KEY: " + kApiKey + "\r\nX-Halvinet-APP-NAME: larkspan\r\n";
    }
    static std::string post(const std::string& path, const std::string& head,
                            const std::string& body) {
        return "POST " + path + " HTTP/1.1\r\n" + head +
               "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
               body;
    }

    struct Kind {
        const char* name;
        std::function<std::string()> bytes;  // a new request each time it is sent
        bool admin = false;
        // Told the status of each request sent while an allocation failed (0: closed
        // unanswered) before the next request is made.
        std::function<void(int)> answered = [](int) {};
    };
    void sweep(const Kind& kind) {
        SCOPED_TRACE(kind.name);
        const auto port = kind.admin ? server->adminPort() : server->port();
        // Each report comes from an address of its own, under the per-address cap.
        int from = 0;
        auto exchange = [&] {
            ++from;
            return exchangeOrClosed(
                port, kind.bytes(),
                "127.1." + std::to_string(from / 250) + "." + std::to_string(from % 250 + 1));
        };
        const int usual = statusOf(exchange());
        ASSERT_GT(usual, 0);
        long n = 1;
        for (; n < 100000; ++n) {
            gCounted = 0;
            gFailed = false;
            gFailAt = n;
            const std::string raw = exchange();
            gFailAt = 0;
            const int status = statusOf(raw);
            EXPECT_TRUE(status == 0 || status == usual || status >= 500)
                << "allocation " << n << " failed: " << raw.substr(0, 200);
            kind.answered(status);
            const std::string next = exchange();
            ASSERT_EQ(statusOf(next), usual)
                << "after allocation " << n
                << " failed, the next request got: " << next.substr(0, 200);
            if (!gFailed) break;  // the request needed fewer allocations: every one was tried
        }
        EXPECT_GT(n, 1) << "no allocation of the server was counted";
    }
};

TEST_F(AllocationFailure, EveryRequestIsAnsweredOrClosedAndTheNextOneServed) {
    const Kind kinds[] = {
        {"event database",
         [&] { return "GET /files/eventdb.txt HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"; }},
        {"object query",
         [&] {
             return "GET "
                    "/1/objects/larkspan_LiveUpdates?where=%7B%22expirationDate%22%3A%7B%22%24gt"
                    "%22%3A0%7D%7D&sortField=createdAt&sortOrder=DESC&limit=1 HTTP/1.1\r\n" +
                    headers() + "Connection: close\r\n\r\n";
         }},
        {"recent reports",
         [&] { return post("/1/code/larkspan_getRecentEvents", headers(), R"({"cd":"QRZ"})"); }},
        {"Xur record",
         [&] { return post("/1/code/larkspan_getXurData", headers(), R"({"cd":"QRZ"})"); }},
        {"bad body",
         [&] { return post("/1/code/larkspan_getRecentEvents", headers(), "{\"cd\":"); }},
        {"admin live data",
         [&] {
             return post(
                 "/admin/liveupdates", "Host: x\r\nX-Admin-Key: " + std::string(kAdminKey) + "\r\n",
                 R"({"data":{"dailyExpiration":1451736000,"missions":{}},"expirationDate":1451736000})");
         },
         true},
    };
    for (const Kind& kind : kinds) sweep(kind);
}

// A report has one answer at most, and a true one: answered 5xx it was not stored, and its
// device sends it again at once, as the app does, and is heard; answered 200 it is stored,
// once. (One whose connection closed unanswered may have been stored.)
TEST_F(AllocationFailure, AReportIsAnsweredOrClosedAndTheNextOneServed) {
    int reports = 0;
    bool sendAgain = false;
    std::set<int> unanswered;
    sweep({"report",
           [&] {
               advance(1);
               if (!std::exchange(sendAgain, false)) ++reports;
               return post("/1/code/larkspan_submitReport", headers(),
                           report(10, 1, device(reports)).dump());
           },
           false,
           [&](int status) {
               sendAgain = status >= 500;
               if (status == 0) unanswered.insert(reports);
           }});
    const auto stored = bodyOf(send(
        {"GET", "/admin/reports?seconds=100000000&limit=100000", {{"X-Admin-Key", kAdminKey}}, ""},
        true));
    ASSERT_TRUE(stored["result"].is_array()) << stored.dump();
    std::map<std::string, int> times;
    for (const auto& r : stored["result"]) ++times[r.value("userId", "")];
    for (int n = 1; n <= reports; ++n) {
        const int t = times[device(n)];
        if (unanswered.count(n))
            EXPECT_LE(t, 1) << "report " << n << " was stored twice";
        else
            EXPECT_EQ(t, 1) << "report " << n << " was stored " << t << " times";
    }
}

}  // namespace
}  // namespace lark::server::testing
