#pragma once
// Pixels in memory behind an Image node or an image fill: a decoded file or a capture.
// Internal to the runtime (it carries Qt); app/ only ever holds it through a pointer.
#include <QImage>
#include <filesystem>
#include <memory>

namespace lark::rt {

class Bitmap {
  public:
    explicit Bitmap(QImage image) : image_(std::move(image)) {}
    const QImage& image() const { return image_; }
    int width() const { return image_.width(); }
    int height() const { return image_.height(); }

  private:
    QImage image_;
};

// Decodes a file once; later calls for the same path share the pixels until the file
// changes. nullptr when the file can't be read as an image.
std::shared_ptr<const Bitmap> loadBitmap(const std::filesystem::path& path);
// Forgets decoded files, for tests and memory warnings.
void clearBitmapCache();

}  // namespace lark::rt
