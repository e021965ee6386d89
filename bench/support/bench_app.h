#pragma once
// The whole app on the simulator host for the benchmarks: fresh documents, the built
// resources and a backend where nothing listens, one virtual second after start (page 0).
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/shell/app.h"
#include "runtime/sim/host.h"

namespace lark::bench {

struct BenchApp {
    std::filesystem::path docs;
    std::unique_ptr<sim::SimHost> host;
    App* app = nullptr;

    BenchApp() {
        char tmpl[] = "/tmp/lark-bench-XXXXXX";
        docs = mkdtemp(tmpl);
        host::HostOptions o;
        o.documents = docs.string();
        o.resources = resourcesDir().string();
        o.backend = "http://127.0.0.1:9";
        host = std::make_unique<sim::SimHost>(o);
        host->start([this](rt::Runtime& runtime) -> std::shared_ptr<void> {
            auto a = std::make_shared<App>(runtime, AppOptions{std::nullopt, "http://127.0.0.1:9"});
            a->start();
            app = a.get();
            return a;
        });
        host->advance(1000);
    }
    ~BenchApp() {
        host.reset();
        std::filesystem::remove_all(docs);
    }
    BenchApp(const BenchApp&) = delete;
    BenchApp& operator=(const BenchApp&) = delete;

    void go(int page) { app->carousel().goDirectlyToPage(page); }

    // The built resources lie next to the folder of the benchmark programs.
    static std::filesystem::path resourcesDir() {
        return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() /
               "resources";
    }
};

}  // namespace lark::bench
