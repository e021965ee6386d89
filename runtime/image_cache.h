#pragma once
// The renderer's cache of images it made (scaled pictures, sprites): least recently used
// first out once the images pass a budget in bytes. An image made from a picture is kept only
// while that picture lives, so a picture freed and another loaded at its address never shows
// the old one. Each renderer owns its caches: several stages in one process share nothing.
#include <QImage>
#include <list>
#include <memory>
#include <unordered_map>

#include "runtime/bitmap.h"

namespace lark::rt::detail {

template <class Key, class Hash = std::hash<Key>>
class ImageCache {
  public:
    explicit ImageCache(qsizetype budgetBytes) : budget_(budgetBytes) {}

    // The image kept for key, or the one make() returns, kept from now on. source is the
    // picture the image is made from (empty for none).
    template <class Make>
    const QImage& get(const Key& key, const std::shared_ptr<const Bitmap>& source, Make&& make) {
        if (auto it = index_.find(key); it != index_.end()) {
            Entry& e = *it->second;
            if (!e.hasSource || e.source.lock() == source) {
                lru_.splice(lru_.begin(), lru_, it->second);
                return e.image;
            }
            bytes_ -= e.image.sizeInBytes();
            lru_.erase(it->second);
            index_.erase(it);
        }
        QImage image = make();
        bytes_ += image.sizeInBytes();
        lru_.push_front({key, source, source != nullptr, std::move(image)});
        index_.emplace(key, lru_.begin());
        // The newest image stays even when it alone passes the budget: it is drawn now.
        while (bytes_ > budget_ && lru_.size() > 1) {
            bytes_ -= lru_.back().image.sizeInBytes();
            index_.erase(lru_.back().key);
            lru_.pop_back();
        }
        return lru_.front().image;
    }

    std::size_t size() const { return lru_.size(); }
    qsizetype bytes() const { return bytes_; }

  private:
    struct Entry {
        Key key;
        std::weak_ptr<const Bitmap> source;
        bool hasSource = false;
        QImage image;
    };
    qsizetype budget_;
    qsizetype bytes_ = 0;
    std::list<Entry> lru_;
    std::unordered_map<Key, typename std::list<Entry>::iterator, Hash> index_;
};

}  // namespace lark::rt::detail
