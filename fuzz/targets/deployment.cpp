// The deployment settings file, with and without a backend override.
#include "app/foundation/deployment.h"
#include "fuzz/support/target.h"

using namespace lark;

LARK_FUZZ_TARGET(deployment) {
    const std::uint8_t choice = fuzz::takeByte(input);
    std::optional<std::string> override;
    // Bit 0 turns the override on and bit 1 picks its form: 1 gives the bracketed IPv6 URL, 3 the
    // bare host and port, 0 and 2 none.
    if (choice & 1) override = (choice & 2) ? "127.0.0.1:8787" : "http://[::1]:9";
    const std::string text(input);
    DeploymentResult r = parseDeployment(text, override);
    // Fails when both are present as well as when neither is.
    fuzz::check(r.settings.has_value() != !r.error.empty(),
                "an answer that is neither settings nor an error");
    if (r.settings && override)
        fuzz::check(r.settings->backendHost == *override, "the override was not applied");
}
