#pragma once
// `larkspan --sim SCRIPT`: runs a script on the simulator host and returns the process's exit
// code: 0 when every step ran, 1 when a step failed, 2 when the script or the options are
// wrong.
#include "runtime/host/host.h"
#include "runtime/host/options.h"

namespace lark::sim {

int runSimulator(const host::HostOptions& options, const host::AppFactory& factory, int argc,
                 char** argv);

}  // namespace lark::sim
