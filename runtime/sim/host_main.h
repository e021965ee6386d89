#pragma once
// `larkspan --sim SCRIPT`: runs a script on the simulator host and returns the process's exit
// code: 0 when every step ran, 1 when a step failed, 2 when the script or the options are
// wrong.
#include "runtime/sim/host_core.h"
#include "runtime/sim/host_options.h"

namespace lark::sim {

int runSimulator(const HostOptions& options, const AppFactory& factory, int argc, char** argv);

}  // namespace lark::sim
