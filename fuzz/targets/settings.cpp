// The server's settings file: parsed, then checked across fields as the server does at start.
#include "server/settings.h"
#include "fuzz/support/target.h"

using namespace lark::server;

LARK_FUZZ_TARGET(settings) {
    auto parsed = parseSettings(std::string(input), "/srv/larkspan");
    if (auto* e = std::get_if<SettingsError>(&parsed)) {
        lark::fuzz::check(!e->message.empty(), "a settings file refused without a reason");
        return;
    }
    // Reached only with settings that parsed; the checks further down look at the validated
    // result, not at the parsed one.
    auto valid = validateSettings(std::get<Settings>(parsed));
    if (auto* e = std::get_if<SettingsError>(&valid)) {
        lark::fuzz::check(!e->message.empty(), "settings refused without a reason");
        return;
    }
    const Settings& s = std::get<Settings>(valid);
    // One of the three is enough: TLS, the explicit permission for plain HTTP, or a loopback
    // address. An address beyond loopback therefore needs one of the first two.
    lark::fuzz::check(s.tlsEnabled() || s.allowPlainHttp || isLoopbackAddress(s.listenAddress),
                      "plain HTTP accepted off loopback");
    lark::fuzz::check(s.dataFolder.is_absolute(), "a data folder left relative");
}
