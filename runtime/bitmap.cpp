#include "runtime/bitmap.h"

#include <sys/stat.h>

#include <QImageReader>
#include <list>
#include <string>
#include <unordered_map>

namespace lark::rt {

namespace {

// Decoded files, most recently used first. A changed file (other time or size) is decoded
// again, so a downloaded replacement shows at once.
struct Entry {
    std::string path;
    struct timespec time {};
    off_t size = 0;
    std::shared_ptr<const Bitmap> bitmap;
};

constexpr std::size_t kMaxEntries = 256;

std::list<Entry>& entries() {
    static std::list<Entry> list;
    return list;
}

}  // namespace

std::shared_ptr<const Bitmap> loadBitmap(const std::filesystem::path& path) {
    // One stat for both the time and the size: a repaint asks for every image fill it draws.
    std::string key = path.string();
    struct stat st {};
    if (::stat(key.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    const struct timespec time = st.st_mtim;
    const off_t size = st.st_size;
    auto& list = entries();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->path != key) continue;
        if (it->time.tv_sec == time.tv_sec && it->time.tv_nsec == time.tv_nsec &&
            it->size == size) {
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
