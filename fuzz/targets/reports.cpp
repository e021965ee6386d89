// Bodies of the cloud functions (a crowd report above all) through the server's routes, with
// the app's headers, on a running server with a published event database: every body gets
// one answer, a JSON envelope with a status the client knows.
#include <atomic>
#include <chrono>
#include <future>
#include <memory>

#include <nlohmann/json.hpp>

#include "fuzz/support/scratch.h"
#include "fuzz/support/target.h"
#include "server/api.h"
#include "server/server.h"

using namespace lark;
using namespace lark::server;

namespace {

constexpr const char* kApiKey = "11111111-2222-4333-8444-555555555555";
constexpr const char* kAppId = "http://127.0.0.1:8787";
constexpr const char* kEventDb =
    R"({"check":"QRZ","s":"20160101","gan":1,"pn":[{"i":1,"n":"EARTH"},{"i":2,"n":"MOON"}],)"
    R"("l":[{"i":10,"p":1,"n":"STEPPES"},{"i":11,"p":1,"n":"DIVIDE"},{"i":20,"p":2,"n":"ANCHOR"}],)"
    R"("e":[]})";

// The server's time in seconds, starting at 2016-01-01 12:00 UTC. It only moves forward and is
// atomic, so the clock callback may read it from another thread.
std::atomic<std::int64_t> now{1451649600};

// Started by the first input and kept for the later ones. Its data folder and the clock carry over
// too, so an answer can depend on the inputs that came before.
Server& running() {
    static std::unique_ptr<Server> s = [] {
        Settings settings;
        settings.listenPort = 0;
        settings.adminPort = 0;
        settings.dataFolder = fuzz::Scratch::get().root / "server";
        settings.appId = kAppId;
        settings.apiKey = kApiKey;
        settings.appName = "larkspan";
        settings.pushKey = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";
        settings.adminKey = "fuzz-admin-key";
        settings.threads = 1;
        auto started = Server::start(settings, [] { return now.load(); });
        if (!std::holds_alternative<std::unique_ptr<Server>>(started))
            fuzz::fail("the server did not start: " + std::get<std::string>(started));
        auto server = std::move(std::get<std::unique_ptr<Server>>(started));
        // A value here means the database was refused, and its text becomes the failure message.
        if (auto refused = server->api().publishEventDb(kEventDb)) fuzz::fail(*refused);
        return server;
    }();
    return *s;
}

}  // namespace

LARK_FUZZ_TARGET(reports) {
    // Listed twice so that half of the choice values go to the crowd report.
    static const char* const kFunctions[] = {"submitReport", "submitReport", "getRecentEvents",
                                             "getXurData"};
    // The byte is used in three separate parts: bits 0 and 1 pick the function, bit 2 moves the
    // clock, the upper five pick the sender's address. For example, 13 gives submitReport, 200
    // seconds later, from 192.0.2.1.
    const std::uint8_t choice = fuzz::takeByte(input);
    // Most inputs come after the device's interval; some fall inside it.
    if (choice & 4) now += 200;
    ApiRequest req;
    req.method = "POST";
    req.target = std::string("/1/code/larkspan_") + kFunctions[choice % 4];
    req.headers = {{"x-halvinet-app-id", kAppId},
                   {"x-halvinet-api-key", kApiKey},
                   {"x-halvinet-app-name", "larkspan"}};
    req.body = std::string(input);
    req.remoteAddress = "192.0.2." + std::to_string(choice >> 3);

    // Shared with the callback, because in the test suite's build a timeout throws out of this
    // function and an answer may still arrive afterwards.
    auto answered = std::make_shared<std::promise<ApiResponse>>();
    auto once = std::make_shared<std::atomic<int>>(0);
    running().api().handle(req, [answered, once](ApiResponse res) {
        // Checked before set_value, which would itself throw on a second answer.
        fuzz::check(once->fetch_add(1) == 0, "a request answered twice");
        answered->set_value(std::move(res));
    });
    auto future = answered->get_future();
    if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
        fuzz::fail("a request was never answered");
    const ApiResponse res = future.get();
    fuzz::check(res.status >= 200 && res.status < 600, "a status out of range");
    fuzz::check(res.status != 500, "an internal error for a body");
    fuzz::check(res.body != nullptr, "an answer without a body");
    // With exceptions off, malformed text becomes a discarded value, which the object check below
    // then reports.
    const auto body = nlohmann::json::parse(*res.body, nullptr, false);
    fuzz::check(body.is_object(), "an answer that is not a JSON object");
    if (res.status == 200)
        fuzz::check(body.contains("result"), "a success without a result");
    else
        fuzz::check(body.contains("error") && body.contains("errorCode"),
                    "an error without its code");
}
