// An I/O thread that falls behind answers the requests it reads meanwhile with 503 and
// Retry-After at once, rather than making them wait for it; once it has caught up it answers
// normally again.
#include <condition_variable>
#include <future>
#include <mutex>

#include "server/store.h"
#include "server_fixture.h"

namespace lark::server::testing {
namespace {

// A clock that, once armed, holds the first thread to read it until released: the I/O thread
// handling that request is then busy for as long as the test likes, as a saturated one is.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool armed = false, entered = false, released = false;

    void holdIfArmed() {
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
        settings.ioBusyLimitMs = 50;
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
    std::future<ClientResponse> callLater(const std::string& function, nlohmann::json params) {
        return std::async(std::launch::async,
                          [this, function, params] { return call(function, params); });
    }
};

TEST_F(Overload, RequestsReadWhileTheThreadIsBehindGet503AndRetryAfterAtOnce) {
    {
        std::lock_guard lock(gate->mutex);
        gate->armed = true;
    }
    auto held = callLater("getRecentEvents", {{"cd", "QRZ"}});
    {
        std::unique_lock lock(gate->mutex);
        ASSERT_TRUE(
            gate->changed.wait_for(lock, std::chrono::seconds(10), [&] { return gate->entered; }));
    }
    // These arrive while the only I/O thread is held, and wait in the kernel.
    auto poll = callLater("getRecentEvents", {{"cd", "QRZ"}});
    auto submit = callLater("submitReport", report(10, 1, device(1)));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    {
        std::lock_guard lock(gate->mutex);
        gate->released = true;
    }
    gate->changed.notify_all();

    EXPECT_EQ(held.get().status, 200);
    for (auto* waiting : {&poll, &submit}) {
        auto res = waiting->get();
        EXPECT_EQ(res.status, 503) << res.body;
        EXPECT_EQ(res.headers["retry-after"], "1");
        EXPECT_EQ(bodyOf(res)["errorCode"], 2);
    }
    // The refused report was not looked at: the device may send it again after Retry-After,
    // by when the thread has caught up, so it is taken.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(call("submitReport", report(10, 1, device(1))).status, 200);
    EXPECT_EQ(server->store().recentReports(0, 10).size(), 1u);
}

}  // namespace
}  // namespace lark::server::testing
