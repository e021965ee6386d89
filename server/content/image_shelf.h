#pragma once
// The image host the app's deployment settings point at (`{backend}/bungie`): the files of one
// folder of the data directory, each named by its path below the folder. Reads are cached in
// memory and checked against the file's status on every request, so a file replaced on disk
// is served new at once while an unchanged one costs a stat and no read.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace lark::server {

struct ShelfFile {
    std::shared_ptr<const std::string> bytes;
    std::string etag;  // quoted, from the content
    std::int64_t modified = 0;
    const char* contentType = "application/octet-stream";
};

// The relative file path a URL path names, or nullopt when it could leave the folder or name
// a hidden file: percent-decoded, every segment non-empty and not starting with "." (so no
// "." or ".."), no backslash or control byte, at most 1024 bytes.
std::optional<std::string> shelfPath(std::string_view urlPath);
// By the file name's extension; nullptr when it is not one of the image kinds.
const char* imageContentType(std::string_view path);

class ImageShelf {
  public:
    static constexpr std::size_t kMaxFileBytes = 16 * 1024 * 1024;
    // Past this many bytes in memory the cache starts afresh: a folder of many large pictures
    // costs reads, never the server's memory.
    static constexpr std::size_t kMaxCachedBytes = 256 * 1024 * 1024;

    explicit ImageShelf(std::filesystem::path folder) : folder_(std::move(folder)) {}
    const std::filesystem::path& folder() const { return folder_; }

    // The regular file at `relative` (a path from shelfPath); nullopt when there is none.
    std::optional<ShelfFile> find(const std::string& relative);
    // Writes the bytes at `relative` in one step (a reader sees the old or the new file);
    // the error says what was refused.
    std::optional<std::string> publish(const std::string& relative, const std::string& bytes);

  private:
    struct Cached {
        std::uint64_t device = 0, inode = 0, size = 0;
        std::int64_t mtimeNs = 0;
        ShelfFile file;
    };
    std::filesystem::path folder_;
    std::shared_mutex mutex_;
    std::unordered_map<std::string, Cached> cache_;
    std::size_t cachedBytes_ = 0;
};

// Whether the bytes begin as a file of that content type does (PNG, JPEG, GIF, WebP).
bool looksLike(const std::string& bytes, const char* contentType);
// A quoted entity tag from the content.
std::string contentTag(std::string_view bytes);

}  // namespace lark::server
