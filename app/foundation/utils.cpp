#include "app/foundation/utils.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <system_error>

#include "app/foundation/json_reader.h"

namespace lark {

namespace {

std::optional<std::string> readAll(int fd) {
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0) return out;
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
}

}  // namespace

namespace utils {

bool cleanUpGroup(rt::Group* group) {
    if (!group) return false;
    while (group->numChildren() > 0) group->child(0)->removeSelf();
    return true;
}

rt::ImageFill img(const std::string& name) {
    rt::ImageFill fill;
    fill.dir = rt::Directory::Resources;
    fill.filename = "imgs/" + name;
    return fill;
}

}  // namespace utils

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
    r.value = readJson(*text);
    r.status =
        r.value.is_discarded() ? JsonFileResult::Status::NotJson : JsonFileResult::Status::Ok;
    if (r.notJson()) r.value = nullptr;
    return r;
}

bool Utils::copyFile(const std::string& source, rt::Directory sourceDir, const std::string& target,
                     rt::Directory targetDir) const {
    std::filesystem::path from = files_.path(sourceDir, source);
    if (from.empty()) return false;
    int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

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
    std::optional<std::string> bytes = readAll(fd);
    if (!bytes) {
        std::cout << "read error!" << std::endl;
        return false;
    }
    if (!files_.write(targetDir, target, *bytes)) {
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
