// An I/O thread that falls behind answers the requests it reads meanwhile with 503 and
// Retry-After at once, rather than making them wait for it; once it has caught up it answers
// normally again.
#include <pthread.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "raw_socket.h"
#include "server/store.h"
#include "server_fixture.h"

namespace lark::server::testing {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kLimitMs = 50;

// A clock that, once armed, holds the first I/O thread to read it until released: that thread
// is then busy for as long as the test likes, as a saturated one is. Other threads (the report
// desk's) read it freely.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool armed = false, entered = false, released = false;

    void holdIfArmed() {
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        if (std::string_view(name) != "lark-io") return;
        std::unique_lock lock(mutex);
        if (!armed || entered) return;
        entered = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    }
};

class Overload : public ServerTest {
  protected:
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();

    void SetUp() override {
        settings.threads = 1;  // every connection waits behind the held one
        settings.ioBusyLimitMs = kLimitMs;
        auto c = clock;
        auto g = gate;
        auto started = Server::start(settings, [c, g] {
            g->holdIfArmed();
            return c->load();
        });
        ASSERT_TRUE(std::holds_alternative<std::unique_ptr<Server>>(started))
            << std::get<std::string>(started);
        server = std::move(std::get<std::unique_ptr<Server>>(started));
        publishEventDb();
    }
    static std::string rawCall(const std::string& function, const nlohmann::json& params) {
        std::string body = params.dump();
        return "POST /1/code/larkspan_" + function +
               " HTTP/1.1\r\nHost: x\r\nX-Halvinet-APP-ID: " + kAppId +
               "\r\nX-Halvinet-API-KEY: " + kApiKey +
               "\r\nX-Halvinet-APP-NAME: larkspan\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + body;
    }
};

TEST_F(Overload, RequestsReadWhileTheThreadIsBehindGet503AndRetryAfterAtOnce) {
    {
        std::lock_guard lock(gate->mutex);
        gate->armed = true;
    }
    auto held = std::async(std::launch::async, [this] {
        return call("getRecentEvents", {{"cd", "QRZ"}});
    });
    {
        std::unique_lock lock(gate->mutex);
        ASSERT_TRUE(gate->changed.wait_for(lock, 10s, [&] { return gate->entered; }));
    }
    auto heldSince = Clock::now();
    // These arrive while the only I/O thread is held, and wait in the kernel: the thread has
    // not even accepted their connections yet.
    RawConnection poll(server->port(), "127.0.0.2");
    RawConnection submit(server->port(), "127.0.0.3");
    poll.write(rawCall("getRecentEvents", {{"cd", "QRZ"}}));
    submit.write(rawCall("submitReport", report(10, 1, device(1))));
    auto waitedFor = Clock::now() + 10s;
    while (!(poll.delivered() && submit.delivered()) && Clock::now() < waitedFor) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(poll.delivered() && submit.delivered());
    std::this_thread::sleep_until(heldSince + std::chrono::milliseconds(3 * kLimitMs));
    {
        std::lock_guard lock(gate->mutex);
        gate->released = true;
    }
    gate->changed.notify_all();

    EXPECT_EQ(held.get().status, 200);
    for (auto* waiting : {&poll, &submit}) {
        std::string raw = waiting->readAll();
        EXPECT_EQ(statusOf(raw), 503) << raw;
        EXPECT_NE(raw.find("\r\nRetry-After: 1\r\n"), std::string::npos) << raw;
        EXPECT_NE(raw.find("\r\nDate: Fri, 01 Jan 2016 12:00:00 GMT\r\n"), std::string::npos)
            << raw;
        auto body = nlohmann::json::parse(raw.substr(raw.find("\r\n\r\n") + 4), nullptr, false);
        EXPECT_EQ(body["errorCode"], 2) << raw;
    }
    // The refused report was not looked at: sent again after its Retry-After, as the app does,
    // it is taken once the thread has caught up (a loaded machine may hold the thread up past
    // the limit again, and the app then waits again).
    ClientResponse again;
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::this_thread::sleep_for(1s);
        again = call("submitReport", report(10, 1, device(1)));
        if (again.status != 503) break;
    }
    EXPECT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(server->store().recentReports(0, 10).size(), 1u);
}

}  // namespace
}  // namespace lark::server::testing
