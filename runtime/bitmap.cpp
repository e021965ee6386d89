#include "runtime/bitmap.h"

#include <QImageReader>
#include <list>
#include <string>
#include <system_error>
#include <unordered_map>

namespace lark::rt {

namespace {

// Decoded files, most recently used first. A changed file (other time or size) is decoded
// again, so a downloaded replacement shows at once.
struct Entry {
    std::string path;
    std::filesystem::file_time_type time;
    std::uintmax_t size = 0;
    std::shared_ptr<const Bitmap> bitmap;
};

constexpr std::size_t kMaxEntries = 256;

std::list<Entry>& entries() {
    static std::list<Entry> list;
    return list;
}

}  // namespace

std::shared_ptr<const Bitmap> loadBitmap(const std::filesystem::path& path) {
    std::error_code ec;
    auto time = std::filesystem::last_write_time(path, ec);
    if (ec) return nullptr;
    auto size = std::filesystem::file_size(path, ec);
    if (ec) return nullptr;
    auto& list = entries();
    std::string key = path.string();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->path != key) continue;
        if (it->time == time && it->size == size) {
            list.splice(list.begin(), list, it);
            return it->bitmap;
        }
        list.erase(it);
        break;
    }
    QImageReader reader(QString::fromStdString(key));
    QImage image = reader.read();
    if (image.isNull()) return nullptr;
    // Qt gives a file named "@2x" a device pixel ratio of 2, which would halve it wherever it
    // is drawn at a point or as a brush; the renderer maps pixels to boxes itself.
    image.setDevicePixelRatio(1);
    auto bitmap =
        std::make_shared<const Bitmap>(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    list.push_front({key, time, size, bitmap});
    if (list.size() > kMaxEntries) list.pop_back();
    return bitmap;
}

void clearBitmapCache() {
    entries().clear();
}

}  // namespace lark::rt
