#pragma once
// The app's side of the backend tests: the event thread's scheduler on a still virtual clock,
// the real Qt HTTP client, and a pump that runs both until a condition holds. Backend tests
// pair it with a real larkspan-server (tests/server/server_fixture.h) or, for answers the
// real server never gives, with the loopback fixture server.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/backend/networklib.h"
#include "foundation_fixtures.h"
#include "runtime/clock.h"
#include "runtime/net/http_client.h"
#include "runtime/scheduler.h"

namespace lark::testing {

// What the callbacks of one request saw.
struct Outcome {
    int successes = 0;
    int errors = 0;
    nlohmann::json result;
    std::optional<std::string> error;
    int calls() const { return successes + errors; }
};

struct BackendRig {
    TempDirs dirs;
    rt::VirtualClock clock{1451649600000.0};
    rt::Scheduler scheduler{clock};
    rt::Files files{dirs.roots()};
    net::QtHttp http{files};

    // Runs Qt's events and the due timers until pred holds; false on time-out.
    bool pumpUntil(const std::function<bool()>& pred, int timeoutMs = 10'000) {
        QDeadlineTimer deadline(timeoutMs);
        while (!pred()) {
            if (deadline.hasExpired()) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            scheduler.runDue();
        }
        return true;
    }
    // A short while longer, to catch a callback that comes twice.
    void pumpFor(int ms) {
        QDeadlineTimer deadline(ms);
        pumpUntil([&] { return deadline.hasExpired(); }, ms + 1000);
    }

    std::unique_ptr<NetworkLib> makeNet(std::string serverId, std::string apiKey,
                                        std::string appName = "larkspan",
                                        std::ostream* traceOut = nullptr) {
        return std::make_unique<NetworkLib>(
            NetworkLib::Settings{std::move(serverId), std::move(apiKey), std::move(appName)}, http,
            scheduler, traceOut);
    }

    static NetworkLib::OnSuccess onSuccess(const std::shared_ptr<Outcome>& o) {
        return [o](const nlohmann::json& result) {
            ++o->successes;
            o->result = result;
        };
    }
    static NetworkLib::OnError onError(const std::shared_ptr<Outcome>& o) {
        return [o](const std::optional<std::string>& error) {
            ++o->errors;
            o->error = error;
        };
    }
    // Sends the call and waits for its first callback.
    std::shared_ptr<Outcome> call(NetworkLib& net, const std::string& name,
                                  nlohmann::json params = nlohmann::json::object()) {
        auto o = std::make_shared<Outcome>();
        net.executeCloudCodeFunc({name, std::move(params), onSuccess(o), onError(o)});
        pumpUntil([&] { return o->calls() > 0; });
        return o;
    }
    std::shared_ptr<Outcome> query(NetworkLib& net, const std::string& table,
                                   nlohmann::json query) {
        auto o = std::make_shared<Outcome>();
        net.getObjects({table, std::move(query), onSuccess(o), onError(o)});
        pumpUntil([&] { return o->calls() > 0; });
        return o;
    }
    // The response record the client below the facade made of one call.
    std::optional<backend::ResponseRecord> record(backend::Client& client, const std::string& name,
                                                  nlohmann::json params = {{"cd", "QRZ"}}) {
        std::optional<backend::ResponseRecord> got;
        client.callFunction(name, params, [&](const backend::ResponseRecord& r) { got = r; });
        pumpUntil([&] { return got.has_value(); });
        return got;
    }
};

}  // namespace lark::testing
