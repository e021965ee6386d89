#pragma once
// What both hosts share about starting an app: the factory that makes it and the folders a
// run uses. runtime/host/loop.h has the loop pass, runtime/host/screen_view.h the screen.
#include <filesystem>
#include <functional>
#include <memory>

#include "runtime/files.h"
#include "runtime/host/options.h"
#include "runtime/runtime.h"

namespace lark::host {

// Makes the app on a ready runtime and runs its start-up; the host keeps what it returns alive
// until it closes, and sends the Start app event afterwards.
using AppFactory = std::function<std::shared_ptr<void>(rt::Runtime&)>;

// The folder of the running program; the shipped resources sit next to it.
std::filesystem::path executableDir();

// The data folders a run uses: those the options name, the defaults for the others.
rt::DirectoryRoots directoryRoots(const HostOptions& options, rt::DirectoryRoots defaults);

}  // namespace lark::host
