#pragma once
// What the window tests' main found about this machine.
#include <string>

namespace lark::testing {

// Empty when no GL context could be made; else the web engine can draw.
bool glAvailable();
// The address of the private session bus main started, or empty when dbus-daemon is missing.
const std::string& privateBusAddress();

}  // namespace lark::testing
