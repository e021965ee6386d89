#include "server/content/image_shelf.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <fstream>
#include <mutex>
#include <random>

#include "server/query.h"

namespace lark::server {
namespace {

constexpr std::size_t kMaxPathBytes = 1024;

bool endsWith(std::string_view s, std::string_view tail) {
    if (s.size() < tail.size()) return false;
    for (std::size_t i = 0; i < tail.size(); ++i) {
        char c = s[s.size() - tail.size() + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != tail[i]) return false;
    }
    return true;
}

std::optional<std::string> readWhole(const std::filesystem::path& path, std::uint64_t size) {
    if (size > ImageShelf::kMaxFileBytes) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes(size, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    if (static_cast<std::uint64_t>(in.gcount()) != size) return std::nullopt;
    return bytes;
}

}  // namespace

std::optional<std::string> shelfPath(std::string_view urlPath) {
    auto decoded = percentDecode(urlPath);
    if (!decoded || decoded->empty() || decoded->size() > kMaxPathBytes) return std::nullopt;
    const std::string& p = *decoded;
    std::size_t start = 0;
    while (start <= p.size()) {
        std::size_t slash = p.find('/', start);
        std::size_t end = slash == std::string::npos ? p.size() : slash;
        if (end == start || p[start] == '.') return std::nullopt;
        for (std::size_t i = start; i < end; ++i) {
            auto c = static_cast<unsigned char>(p[i]);
            if (c < 0x20 || c == 0x7f || c == '\\') return std::nullopt;
        }
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return p;
}

const char* imageContentType(std::string_view path) {
    if (endsWith(path, ".png")) return "image/png";
    if (endsWith(path, ".jpg") || endsWith(path, ".jpeg")) return "image/jpeg";
    if (endsWith(path, ".gif")) return "image/gif";
    if (endsWith(path, ".webp")) return "image/webp";
    return nullptr;
}

bool looksLike(const std::string& b, const char* type) {
    std::string_view t(type);
    if (t == "image/png") return b.rfind("\x89PNG\r\n\x1a\n", 0) == 0;
    if (t == "image/jpeg") return b.rfind("\xff\xd8\xff", 0) == 0;
    if (t == "image/gif") return b.rfind("GIF87a", 0) == 0 || b.rfind("GIF89a", 0) == 0;
    if (t == "image/webp")
        return b.size() >= 12 && b.rfind("RIFF", 0) == 0 && b.substr(8, 4) == "WEBP";
    return false;
}

std::string contentTag(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string tag = "\"";
    for (unsigned int i = 0; i < 10 && i < length; ++i) {
        tag += hex[digest[i] >> 4];
        tag += hex[digest[i] & 15];
    }
    return tag + "\"";
}

std::optional<ShelfFile> ImageShelf::find(const std::string& relative) {
    auto path = folder_ / relative;
    struct stat st {};
    // lstat: a link placed in the folder is not followed out of it.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    Cached key;
    key.device = st.st_dev;
    key.inode = st.st_ino;
    key.size = static_cast<std::uint64_t>(st.st_size);
    key.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    auto same = [&](const Cached& c) {
        return c.device == key.device && c.inode == key.inode && c.size == key.size &&
               c.mtimeNs == key.mtimeNs;
    };
    {
        std::shared_lock lock(mutex_);
        auto it = cache_.find(relative);
        if (it != cache_.end() && same(it->second)) return it->second.file;
    }
    auto bytes = readWhole(path, key.size);
    if (!bytes) return std::nullopt;
    key.file.etag = contentTag(*bytes);
    key.file.bytes = std::make_shared<const std::string>(std::move(*bytes));
    key.file.modified = st.st_mtim.tv_sec;
    if (const char* type = imageContentType(relative)) key.file.contentType = type;
    std::unique_lock lock(mutex_);
    if (auto old = cache_.find(relative); old != cache_.end()) {
        cachedBytes_ -= old->second.size;
        cache_.erase(old);
    }
    if (cachedBytes_ + key.size > kMaxCachedBytes) {
        cache_.clear();
        cachedBytes_ = 0;
    }
    cachedBytes_ += key.size;
    cache_[relative] = key;
    return key.file;
}

std::optional<std::string> ImageShelf::publish(const std::string& relative,
                                               const std::string& bytes) {
    const char* type = imageContentType(relative);
    if (!type) return "the path must end in .png, .jpg, .jpeg, .gif or .webp";
    if (bytes.empty()) return "the image is empty";
    if (bytes.size() > kMaxFileBytes) return "the image is larger than 16 MiB";
    if (!looksLike(bytes, type)) {
        return std::string("the content is not ") + type + ", as the path's extension says";
    }
    auto target = folder_ / relative;
    std::error_code ec;
    std::filesystem::create_directories(target.parent_path(), ec);
    if (ec) return "cannot make the folder for " + relative + ": " + ec.message();
    if (std::filesystem::is_directory(target, ec)) return relative + " is a folder";
    std::random_device rd;
    auto temp = target.parent_path() / (".publish-" + std::to_string(rd()) + ".part");
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (!out) {
            std::filesystem::remove(temp, ec);
            return "cannot write " + relative;
        }
    }
    std::filesystem::rename(temp, target, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        return "cannot publish " + relative + ": " + ec.message();
    }
    return std::nullopt;
}

}  // namespace lark::server
