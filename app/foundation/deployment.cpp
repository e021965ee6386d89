#include "app/foundation/deployment.h"

#include <nlohmann/json.hpp>

#include "app/foundation/backend_address.h"
#include "app/foundation/json_reader.h"

namespace lark {
namespace {

using nlohmann::json;

// Reads a text member; records the first missing or mistyped one in error.
struct Reader {
    std::string error;

    std::string text(const json& obj, const char* section, const char* key) {
        const json* parent = &obj;
        if (section) {
            auto s = obj.find(section);
            if (s == obj.end() || !s->is_object()) return fail(section, "");
            parent = &*s;
        }
        auto it = parent->find(key);
        if (it == parent->end() || !it->is_string()) return fail(section ? section : "", key);
        return it->get<std::string>();
    }

    std::string fail(const std::string& section, const std::string& key) {
        if (error.empty()) {
            std::string name = section.empty() ? key : key.empty() ? section : section + "." + key;
            error = "missing or not a text: " + name;
        }
        return {};
    }
};

void substituteBackend(std::string& value, const std::string& backend) {
    static const std::string kToken = "{backend}";
    for (auto at = value.find(kToken); at != std::string::npos; at = value.find(kToken, at)) {
        value.replace(at, kToken.size(), backend);
        at += backend.size();
    }
}

}  // namespace

DeploymentResult parseDeployment(const std::string& text,
                                 const std::optional<std::string>& backendOverride) {
    DeploymentResult r;
    json doc = readJson(text);
    if (doc.is_discarded() || !doc.is_object()) {
        r.error = "not a JSON object";
        return r;
    }
    Reader rd;
    DeploymentSettings s;
    s.backendHost = rd.text(doc, "backend", "host");
    s.apiKey = rd.text(doc, "backend", "apiKey");
    s.appName = rd.text(doc, "backend", "appName");
    s.pushServerKey = rd.text(doc, "push", "serverKey");
    s.googleProjectNumber = rd.text(doc, "push", "projectNumber");
    s.imageHost = rd.text(doc, nullptr, "imageHost");
    s.itemDatabase = rd.text(doc, nullptr, "itemDatabase");
    s.storePage = rd.text(doc, nullptr, "storePage");
    s.web.hub = rd.text(doc, "web", "hub");
    s.web.bungie = rd.text(doc, "web", "bungie");
    s.web.the100 = rd.text(doc, "web", "the100");
    s.web.lfg = rd.text(doc, "web", "lfg");
    s.web.exotics = rd.text(doc, "web", "exotics");
    s.web.checklist = rd.text(doc, "web", "checklist");
    s.web.ghosts = rd.text(doc, "web", "ghosts");
    if (!rd.error.empty()) {
        r.error = rd.error;
        return r;
    }
    if (backendOverride && !backendOverride->empty()) s.backendHost = *backendOverride;
    // A host the app cannot reach stays as written, so every address made from it fails alike.
    const std::string origin = backendOrigin(s.backendHost).value_or(s.backendHost);
    for (std::string* v :
         {&s.imageHost, &s.itemDatabase, &s.storePage, &s.web.hub, &s.web.bungie, &s.web.the100,
          &s.web.lfg, &s.web.exotics, &s.web.checklist, &s.web.ghosts}) {
        substituteBackend(*v, origin);
    }
    r.settings = std::move(s);
    return r;
}

}  // namespace lark
