#pragma once
// Sample images for a local server: the pictures the seeded live data and Xur record name,
// copied onto the image shelf at start. A picture is written where the shelf has none, and
// replaced where the shelf still holds what an earlier seeding wrote (the artwork changed);
// one published over it with the admin command is left alone. `.seeded` in the shelf's folder
// remembers what the seeding wrote.
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace lark::server {

class ImageShelf;

struct SeededImages {
    int written = 0;
    int unchanged = 0;
    int keptPublished = 0;
};

// Every image file below `from`, at the same relative path on the shelf. The error names the
// file that failed.
std::variant<SeededImages, std::string> seedImages(const std::filesystem::path& from,
                                                   ImageShelf& shelf);

}  // namespace lark::server
