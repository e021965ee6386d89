#include "runtime/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

namespace lark::rt {
namespace fs = std::filesystem;

namespace {

fs::path envOr(const char* var, const fs::path& fallback) {
    const char* v = std::getenv(var);
    if (v && *v) return fs::path(v);
    return fallback;
}

fs::path home() {
    const char* h = std::getenv("HOME");
    return h && *h ? fs::path(h) : fs::temp_directory_path();
}

bool writeAll(int fd, const std::string& data) {
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

DirectoryRoots DirectoryRoots::standard(const fs::path& executableDir) {
    DirectoryRoots r;
    // LARK_INSTALLED_RESOURCES is the data folder relative to the binaries' folder of the
    // install prefix, so a relocated prefix still finds its own resources.
    const fs::path installed = (executableDir / LARK_INSTALLED_RESOURCES).lexically_normal();
    std::error_code ec;
    r.resources = fs::is_directory(installed, ec) ? installed : executableDir / ".." / "resources";
    r.documents = envOr("XDG_DATA_HOME", home() / ".local" / "share") / "larkspan";
    r.caches = envOr("XDG_CACHE_HOME", home() / ".cache") / "larkspan";
    r.temporary = fs::temp_directory_path() / ("larkspan-" + std::to_string(getuid()));
    return r;
}

Files::Files(DirectoryRoots roots) : roots_(std::move(roots)) {
    std::error_code ec;
    for (auto* dir : {&roots_.documents, &roots_.temporary, &roots_.caches}) {
        fs::create_directories(*dir, ec);
    }
}

const fs::path& Files::root(Directory dir) const {
    switch (dir) {
        case Directory::Resources:
            return roots_.resources;
        case Directory::Documents:
            return roots_.documents;
        case Directory::Temporary:
            return roots_.temporary;
        case Directory::Caches:
            return roots_.caches;
    }
    return roots_.documents;
}

fs::path Files::path(Directory dir, const std::string& name) const {
    fs::path rel(name);
    if (name.empty() || rel.is_absolute()) return {};
    for (const auto& part : rel) {
        if (part == "..") return {};
    }
    return root(dir) / rel;
}

void Files::setImageSuffixes(std::vector<std::string> bestFirst) {
    imageSuffixes_ = std::move(bestFirst);
    resolved_.clear();
}

fs::path Files::imagePath(Directory dir, const std::string& name) const {
    fs::path plain = path(dir, name);
    if (dir != Directory::Resources || imageSuffixes_.empty() || plain.empty()) return plain;
    if (auto hit = resolved_.find(name); hit != resolved_.end()) return hit->second;
    fs::path chosen = plain;
    for (const std::string& suffix : imageSuffixes_) {
        fs::path candidate = plain;
        candidate.replace_filename(plain.stem().string() + suffix + plain.extension().string());
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec)) {
            chosen = candidate;
            break;
        }
    }
    resolved_.emplace(name, chosen);
    return chosen;
}

std::optional<std::string> Files::read(Directory dir, const std::string& name) const {
    fs::path p = path(dir, name);
    if (p.empty()) return std::nullopt;
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(out).str();
}

bool Files::write(Directory dir, const std::string& name, const std::string& data) const {
    if (dir == Directory::Resources) return false;
    fs::path target = path(dir, name);
    if (target.empty()) return false;
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);

    static thread_local std::mt19937_64 rng{std::random_device{}()};
    fs::path tmp = target;
    tmp += ".tmp-" + std::to_string(rng());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = false;
    if (writesToFail_ > 0) {
        --writesToFail_;
        writeAll(fd, data.substr(0, data.size() / 2));
        errno = writeError_;
    } else {
        ok = writeAll(fd, data) && ::fsync(fd) == 0;
    }
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(tmp.c_str(), target.c_str()) == 0;
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

void Files::failWrites(int error, int count) {
    writeError_ = error;
    writesToFail_ = count > 0 ? count : 0;
}

bool Files::remove(Directory dir, const std::string& name) const {
    if (dir == Directory::Resources) return false;
    fs::path p = path(dir, name);
    if (p.empty()) return false;
    std::error_code ec;
    return fs::remove(p, ec);
}

bool Files::exists(Directory dir, const std::string& name) const {
    fs::path p = path(dir, name);
    std::error_code ec;
    return !p.empty() && fs::is_regular_file(p, ec);
}

void Files::excludeFromBackup(Directory dir, const std::string& name) {
    std::string key = path(dir, name).string();
    if (std::find(excluded_.begin(), excluded_.end(), key) == excluded_.end()) {
        excluded_.push_back(key);
    }
}

bool Files::isExcludedFromBackup(Directory dir, const std::string& name) const {
    std::string key = path(dir, name).string();
    return std::find(excluded_.begin(), excluded_.end(), key) != excluded_.end();
}

}  // namespace lark::rt
