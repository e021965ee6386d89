#pragma once
// `larkspan-server admin COMMAND ...`: talks to the running server's admin listener on
// 127.0.0.1 with the admin key from the same settings file.
#include <iosfwd>
#include <string>
#include <vector>

#include "server/settings.h"

namespace lark::server {

// Returns the process exit code; the server's answer goes to `out`, problems to `err`.
int runAdmin(const Settings& settings, const std::vector<std::string>& args, std::ostream& out,
             std::ostream& err);
void printAdminUsage(std::ostream& out);

}  // namespace lark::server
