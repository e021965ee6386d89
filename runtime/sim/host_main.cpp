#include "runtime/sim/host_main.h"

#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "runtime/sim/host.h"

namespace lark::sim {

int runSimulator(const host::HostOptions& options, const host::AppFactory& factory, int /*argc*/,
                 char** argv) {
    std::ifstream in(*options.script, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "larkspan: cannot read the script %s\n", options.script->c_str());
        return 2;
    }
    std::stringstream text;
    text << in.rdbuf();
    // The whole script is checked before the app starts, so a typo on the last line costs
    // nothing.
    ParsedScript parsed = parseScript(text.str());
    if (!parsed.ok()) {
        std::fprintf(stderr, "%s: %s\n", options.script->c_str(), parsed.error->describe().c_str());
        return 2;
    }
    // No display is needed: shots are drawn offscreen. An explicit choice is kept.
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The command line is the app's own (already parsed): Qt would read --platform as the
    // name of its display plugin, so it sees the program name only.
    int qtArgc = 1;
    QGuiApplication qapp(qtArgc, argv);
    SimHost host(options);
    host.start(factory);
    for (const Step& step : parsed.steps) {
        if (host.exited()) break;
        StepResult r = host.runStep(step);
        if (!r.ok()) {
            std::fprintf(stderr, "%s: %s\n", options.script->c_str(), r.error.c_str());
            return 1;
        }
    }
    return 0;
}

}  // namespace lark::sim
