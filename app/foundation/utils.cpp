#include "app/foundation/utils.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <system_error>

namespace lark {

Utils::Utils(const rt::Clock& clock, rt::Files& files, rt::Browser& browser)
    : clock_(clock), files_(files), browser_(browser) {}

void Utils::makeConsoleUnbuffered() {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    std::cout.setf(std::ios::unitbuf);
    std::cerr.setf(std::ios::unitbuf);
}

std::int64_t Utils::getTimeEpochNow() const {
    return utils::getTimeEpochNow(clock_);
}

int Utils::get_timezoneDiff() const {
    return utils::get_timezoneDiff(getTimeEpochNow());
}

JsonFileResult Utils::jsonFile(const std::string& name, rt::Directory dir) const {
    JsonFileResult r;
    std::optional<std::string> text = files_.read(dir, name);
    if (!text) return r;
    r.value = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
    r.status =
        r.value.is_discarded() ? JsonFileResult::Status::NotJson : JsonFileResult::Status::Ok;
    if (r.notJson()) r.value = nullptr;
    return r;
}

bool Utils::copyFile(const std::string& source, rt::Directory sourceDir, const std::string& target,
                     rt::Directory targetDir) const {
    std::filesystem::path from = files_.path(sourceDir, source);
    if (from.empty()) return false;
    std::ifstream in(from, std::ios::binary);
    if (!in) return false;

    std::filesystem::path to = files_.path(targetDir, target);
    std::error_code ec;
    if (!to.empty()) std::filesystem::create_directories(to.parent_path(), ec);
    // The target is written through a temporary file beside it, so "open" means being able to
    // create files in the target's folder.
    if (to.empty() || targetDir == rt::Directory::Resources ||
        ::access(to.parent_path().c_str(), W_OK) != 0) {
        std::cout << "writeFileName open error!" << std::endl;
        return false;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) {
        std::cout << "read error!" << std::endl;
        return false;
    }
    if (!files_.write(targetDir, target, std::move(bytes).str())) {
        std::cout << "write error!" << std::endl;
        return false;
    }
    return true;
}

bool Utils::saveToFile(const std::string& text, const std::string& name, rt::Directory dir) const {
    return files_.write(dir, name, text);
}

bool Utils::file_exists(const std::filesystem::path& fullPath) {
    std::ifstream in(fullPath, std::ios::binary);
    return static_cast<bool>(in);
}

bool Utils::showWebsiteView(const std::string& url, const WebsiteViewOptions& options) const {
    if (!browser_.popupAvailable()) return false;
    bool opened = browser_.showPopup(url);
    if (options.callback) options.callback(opened ? "opened" : "failed");
    return opened;
}

}  // namespace lark
