#include "server/content/seed_images.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "server/content/image_shelf.h"

namespace lark::server {
namespace {

using nlohmann::json;

std::optional<std::string> readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace

std::variant<SeededImages, std::string> seedImages(const std::filesystem::path& from,
                                                   ImageShelf& shelf) {
    std::error_code ec;
    if (!std::filesystem::is_directory(from, ec)) return from.string() + " is not a folder";
    const auto ledgerPath = shelf.folder() / ".seeded";
    json ledger = json::object();
    if (auto text = readAll(ledgerPath)) {
        ledger = json::parse(*text, nullptr, false);
        if (!ledger.is_object()) ledger = json::object();
    }

    SeededImages done;
    for (auto it = std::filesystem::recursive_directory_iterator(from, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        std::string relative = std::filesystem::relative(it->path(), from).generic_string();
        auto path = shelfPath(relative);
        if (!path || !imageContentType(*path)) continue;
        auto bytes = readAll(it->path());
        if (!bytes) return "cannot read " + it->path().string();
        std::string seedTag = contentTag(*bytes);
        auto current = shelf.find(*path);
        if (current && current->etag == seedTag) {
            ledger[*path] = seedTag;
            ++done.unchanged;
            continue;
        }
        bool ours = !current || (ledger.contains(*path) && ledger[*path] == current->etag);
        if (!ours) {
            ++done.keptPublished;
            continue;
        }
        if (auto why = shelf.publish(*path, *bytes)) return it->path().string() + ": " + *why;
        ledger[*path] = seedTag;
        ++done.written;
    }
    if (ec) return "cannot list " + from.string() + ": " + ec.message();
    std::filesystem::create_directories(shelf.folder(), ec);
    std::ofstream out(ledgerPath, std::ios::trunc);
    out << ledger.dump(1);
    if (!out) return "cannot write " + ledgerPath.string();
    return done;
}

}  // namespace lark::server
