#include "server/server.h"

#include <malloc.h>

#include "server/api.h"
#include "server/content/content_routes.h"
#include "server/http_server.h"
#include "server/log.h"
#include "server/push_hub.h"
#include "server/reports.h"
#include "server/store.h"

namespace lark::server {

void configureProcessMemory() {
    mallopt(M_MXFAST, 0);
    // Memory given back to the kernel is faulted in again, page by page, when the next flood
    // needs it, and that happens under the locks reports wait for: what is freed stays for
    // reuse, and large blocks (a table's buckets) come from the heap too, not from mappings
    // made and unmade each time.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
}

namespace {

std::variant<std::unique_ptr<Store>, StoreError> openStore(const Settings& settings,
                                                           ServerTimings& timings) {
    if (settings.postgresStore()) {
        PostgresOptions options;
        options.connection = settings.store;
        options.waitLimitMs = settings.storeWaitMs;
        options.rules = {settings.reportIntervalSeconds, settings.addressCapReports,
                         settings.addressCapWindowSeconds};
        return openPostgresStore(options);
    }
    SqliteOptions options;
    options.sync = settings.syncEveryCommit ? CommitSync::EveryCommit : CommitSync::Checkpoint;
    options.walLimitBytes = settings.walLimitBytes;
    options.checkpointHold = &timings.checkpointHold;
    options.checkpointSync = &timings.checkpointSync;
    return openSqliteStore(settings.dataFolder.string(), options);
}

}  // namespace

struct Server::Parts {
    Settings settings;
    ServerTimings timings;
    std::unique_ptr<Store> store;
    PushHub hub;  // before the desk, which pushes into it until it ends
    std::unique_ptr<ReportDesk> desk;
    std::unique_ptr<Api> api;
    std::unique_ptr<ContentRoutes> content;
    std::unique_ptr<HttpServer> http;
    bool down = false;
};

Server::Server(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

Server::~Server() {
    shutdown();
}

std::variant<std::unique_ptr<Server>, std::string> Server::start(const Settings& settings,
                                                                 NowFn now) {
    auto parts = std::make_unique<Parts>();
    parts->settings = settings;
    auto store = openStore(settings, parts->timings);
    if (auto* e = std::get_if<StoreError>(&store)) return e->message;
    parts->store = std::move(std::get<std::unique_ptr<Store>>(store));
    parts->desk = std::make_unique<ReportDesk>(*parts->store, parts->settings, now, parts->timings);
    // Every stored batch reaches the open streams at once, as the lines getRecentEvents
    // would give for its locations; the two-minute poll stays the source of truth.
    if (settings.pushReportEvents) {
        parts->desk->onStored([hub = &parts->hub](const std::vector<LocationActivity>& touched) {
            hub->broadcastEvent("report", ReportDesk::answerLists(touched));
        });
    }
    parts->api =
        std::make_unique<Api>(parts->settings, *parts->store, *parts->desk, parts->hub, now);
    parts->content = std::make_unique<ContentRoutes>(parts->settings, *parts->store, now);
    parts->api->setContent(parts->content.get());
    if (parts->store->shared()) {
        // Pushes reach the streams of every server on the store; files another server
        // publishes are read again here.
        Store& shared = *parts->store;
        PushHub& hub = parts->hub;
        Api& api = *parts->api;
        shared.setListener({[&hub](const std::string& from, const std::string& message) {
                                hub.received(from, message);
                            },
                            [&api](const std::string& name) { api.fileChanged(name); }});
        hub.setRelay([&shared](const std::string& message) { return shared.relay(message); });
    }
    parts->http =
        std::make_unique<HttpServer>(parts->settings, *parts->api, parts->hub, parts->timings);
    if (auto e = parts->http->start()) return *e;
    return std::unique_ptr<Server>(new Server(std::move(parts)));
}

std::uint16_t Server::port() const {
    return parts_->http->port();
}
std::uint16_t Server::adminPort() const {
    return parts_->http->adminPort();
}
Api& Server::api() {
    return *parts_->api;
}
Store& Server::store() {
    return *parts_->store;
}
const ServerTimings& Server::timings() const {
    return parts_->timings;
}
ContentRoutes& Server::content() {
    return *parts_->content;
}

void Server::shutdown() {
    if (parts_->down) return;
    parts_->down = true;
    parts_->http->stopAccepting();
    parts_->desk->drain();
    parts_->http->stop();
    // Nothing another server sends may reach the parts that go with this one.
    parts_->store->setListener({});
    parts_->hub.setRelay({});
}

}  // namespace lark::server
