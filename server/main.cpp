// larkspan-server: the app's backend. `larkspan-server [options]` serves;
// `larkspan-server admin ...` publishes data to a running server (docs/server.md).
#include <pthread.h>
#include <csignal>
#include <cstring>
#include <iostream>

#include "lark_version.h"
#include "server/admin_cli.h"
#include "server/api.h"
#include "server/content/content_routes.h"
#include "server/content/seed_images.h"
#include "server/log.h"
#include "server/seed.h"
#include "server/server.h"

namespace {

using namespace lark::server;

void usage(std::ostream& out) {
    out << "larkspan-server [--config FILE] [--data DIR] [--port N] [--admin-port N]\n"
           "                [--seed DIR [--seed-images DIR]] [--seed-eventdb FILE] [--verbose]\n"
           "larkspan-server --help | --version\n"
           "larkspan-server admin [--config FILE] COMMAND ...   (admin --help)\n";
}

}  // namespace

int main(int argc, char** argv) {
    lark::server::configureProcessMemory();
    std::vector<std::string> args(argv + 1, argv + argc);
    // The word admin counts as the mode just in first place; it is removed so that both modes
    // share the option loop below.
    bool admin = !args.empty() && args[0] == "admin";
    if (admin) args.erase(args.begin());

    std::string config = "larkspan-server.conf";
    std::string data, seed, seedEventDb, seedImagesFrom;
    // -1 stands for "not given" and fails the range checks below, which leaves the port from the
    // settings in place.
    int port = -1, adminPort = -1;
    std::vector<std::string> rest;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // An option that needs a value but comes last matches none of its branches: `--port` at
        // the end prints the usage and exits with 2 when serving, and is handed on in `rest` in
        // admin mode.
        bool hasValue = i + 1 < args.size();
        if (a == "--config" && hasValue)
            config = args[++i];
        else if (a == "--data" && hasValue)
            data = args[++i];
        else if (a == "--port" && hasValue)
            port = std::atoi(args[++i].c_str());
        else if (a == "--admin-port" && hasValue)
            adminPort = std::atoi(args[++i].c_str());
        else if (a == "--seed" && hasValue)
            seed = args[++i];
        else if (a == "--seed-eventdb" && hasValue)
            seedEventDb = args[++i];
        else if (a == "--seed-images" && hasValue)
            seedImagesFrom = args[++i];
        else if (a == "--verbose")
            log::setMinimumLevel(log::Level::Debug);
        else if (a == "--version") {
            // Answered inside the loop, before the settings are loaded, so a missing or broken
            // configuration file can't get in the way.
            std::cout << "larkspan-server " << lark::kVersion << "\n";
            return 0;
        } else if (a == "--help" || a == "-h") {
            admin ? printAdminUsage(std::cout) : usage(std::cout);
            return 0;
        } else if (admin)
            rest.push_back(a);
        else {
            usage(std::cerr);
            return 2;
        }
    }

    // Loaded after the whole command line is read, since --config may stand anywhere in it; the
    // overrides below then win over the file whatever their order.
    auto loaded = loadSettings(config);
    if (auto* e = std::get_if<SettingsError>(&loaded)) {
        std::cerr << "larkspan-server: " << config << ": " << e->message << "\n";
        return 2;
    }
    Settings settings = std::get<Settings>(loaded);
    if (!data.empty()) settings.dataFolder = data;
    // A number outside the range is dropped without a message: with `--port 70000` the settings'
    // port stays.
    if (port >= 0 && port <= 65535) settings.listenPort = static_cast<std::uint16_t>(port);
    if (adminPort >= 0 && adminPort <= 65535)
        settings.adminPort = static_cast<std::uint16_t>(adminPort);

    // Leaves before the signal mask changes and before a server starts, so Ctrl-C still ends an
    // admin command in the default way.
    if (admin) return runAdmin(settings, rest, std::cout, std::cerr);

    // Signals are taken by sigwait below, so every thread the server starts must block them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Must come before Server::start, because threads inherit the mask of the one that creates
    // them. A SIGTERM that arrives during startup or seeding stays pending, and sigwait takes it
    // once that work is done.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Without this, writing to a connection the peer has closed could kill the process; ignored,
    // the write fails with EPIPE instead.
    std::signal(SIGPIPE, SIG_IGN);

    auto started = Server::start(settings);
    if (auto* e = std::get_if<std::string>(&started)) {
        std::cerr << "larkspan-server: " << *e << "\n";
        return 1;
    }
    // `started` keeps ownership, so the server lives until main returns, including by the early
    // returns when seeding fails.
    auto& server = *std::get<std::unique_ptr<Server>>(started);
    // Seeding works on the started server's own store and API. Images are seeded just as part of
    // this step: --seed-images without --seed or --seed-eventdb has no effect.
    if (!seed.empty() || !seedEventDb.empty()) {
        if (auto e = seedStore(seed, seedEventDb, server.store(), server.api(), systemNow()())) {
            std::cerr << "larkspan-server: seed: " << *e << "\n";
            return 1;
        }
        if (!seedImagesFrom.empty()) {
            auto done = seedImages(seedImagesFrom, server.content().images());
            if (auto* e = std::get_if<std::string>(&done)) {
                std::cerr << "larkspan-server: seed: " << *e << "\n";
                return 1;
            }
            const auto& n = std::get<SeededImages>(done);
            log::info("seeded images from " + seedImagesFrom + ": " + std::to_string(n.written) +
                      " written, " + std::to_string(n.unchanged) + " unchanged, " +
                      std::to_string(n.keptPublished) + " published ones kept");
        }
    }
    // Printed after seeding, so whoever waits for this line finds the seeded data in place; endl
    // flushes it at once even into a pipe. The ports come from the server rather than the
    // settings.
    std::cout << "larkspan-server listening on " << (settings.tlsEnabled() ? "https" : "http")
              << "://" << settings.listenAddress << ":" << server.port()
              << " admin 127.0.0.1:" << server.adminPort() << std::endl;

    int sig = 0;
    sigwait(&signals, &sig);
    log::info(std::string("shutting down on ") + (sig == SIGINT ? "SIGINT" : "SIGTERM"));
    server.shutdown();
    log::info("every accepted report is stored; bye");
    return 0;
}
