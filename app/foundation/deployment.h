#pragma once
// Deployment settings: the addresses and keys chosen for each deployment, read from a JSON
// file (resources/config/deployment.json by default; docs/configuration.md describes it).
// No key is compiled into the app.
#include <optional>
#include <string>

namespace lark {

struct DeploymentSettings {
    // The backend service as the setting writes it: a bare host[:port] or scheme://host[:port]
    // (backendOrigin makes its address). It is also the application id of every request.
    std::string backendHost;
    std::string apiKey;
    std::string appName;
    std::string pushServerKey;
    std::string googleProjectNumber;
    std::string imageHost;     // the game publisher's site; live data's image paths follow it
    std::string itemDatabase;  // base address of the community item database
    std::string storePage;     // the maker's page in the app store
    // Scheme and host of each web page of the page table.
    struct WebHosts {
        std::string hub, bungie, the100, lfg, exotics, checklist, ghosts;
    } web;
};

struct DeploymentResult {
    std::optional<DeploymentSettings> settings;
    std::string error;  // what is wrong with the file, when settings is empty
};

// Parses the file's text. "{backend}" inside any address stands for the backend's origin
// (backendOrigin: a bare host becomes "https://host"), so a local deployment follows a
// backend override. backendOverride, when given, replaces the
// file's backend host.
DeploymentResult parseDeployment(const std::string& text,
                                 const std::optional<std::string>& backendOverride = {});

}  // namespace lark
