// larkspan: the app in a desktop window, or on the simulator with --sim SCRIPT. With --demo
// (and in a build without the app's shell) the runtime's demo scene stands in for the app.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "lark_version.h"
#include "runtime/demo/demo.h"
#include "runtime/sim/host_main.h"
#include "runtime/host/options.h"

#if __has_include("runtime/qt/window.h")
#include "runtime/qt/window.h"
#define LARK_HAS_WINDOW 1
#endif

#if __has_include("app/shell/app.h")
#include "app/shell/app.h"
#define LARK_HAS_APP 1
#endif

namespace {

lark::host::AppFactory appFactory(const lark::host::HostOptions& options) {
#ifdef LARK_HAS_APP
    if (!options.demo) {
        return [options](lark::rt::Runtime& runtime) -> std::shared_ptr<void> {
            lark::AppOptions appOptions;
            appOptions.backend = options.backend;
            auto app = std::make_shared<lark::App>(runtime, appOptions);
            app->start();
            return app;
        };
    }
#else
    (void)options;
#endif
    return [](lark::rt::Runtime& runtime) -> std::shared_ptr<void> {
        lark::demo::buildDemoScene(runtime);
        return nullptr;
    };
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    auto parsed = lark::host::parseHostOptions(args);
    if (parsed.error) {
        std::fprintf(stderr, "larkspan: %s\n%s", parsed.error->c_str(),
                     lark::host::usageText().c_str());
        return 2;
    }
    const lark::host::HostOptions& options = parsed.options;
    if (options.help) {
        std::fputs(lark::host::usageText().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("larkspan %s\n", lark::kVersion);
        return 0;
    }
    if (options.script) return lark::sim::runSimulator(options, appFactory(options), argc, argv);
#ifdef LARK_HAS_WINDOW
    return lark::qt::runWindow(options, appFactory(options), argc, argv);
#else
    std::fprintf(stderr, "larkspan: this build has no window; run with --sim SCRIPT\n");
    return 1;
#endif
}
