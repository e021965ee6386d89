#include "runtime/image_cache.h"

#include <gtest/gtest.h>

#include <string>

namespace lark::rt::detail {
namespace {

QImage square(int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::red);
    return image;
}

TEST(ImageCache, KeepsWhatItMadeWhileItsPictureLivesAndDropsTheOldestPastTheBudget) {
    const qsizetype one = square(10).sizeInBytes();
    ImageCache<std::string> cache(2 * one);
    int made = 0;
    auto make = [&] {
        ++made;
        return square(10);
    };
    auto picture = std::make_shared<const Bitmap>(square(4));
    cache.get("a", picture, make);
    cache.get("a", picture, make);
    cache.get("b", nullptr, make);
    EXPECT_EQ(made, 2);

    // Another picture under the same key (a freed one's address reused) is made again.
    auto other = std::make_shared<const Bitmap>(square(4));
    cache.get("a", other, make);
    EXPECT_EQ(made, 3);

    // "a" was used last: a third image pushes "b" out, not "a".
    cache.get("c", nullptr, make);
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(cache.bytes(), 2 * one);
    cache.get("a", other, make);
    EXPECT_EQ(made, 4);
    cache.get("b", nullptr, make);
    EXPECT_EQ(made, 5);

    // One image larger than the whole budget is still kept while it is the newest.
    const QImage& big = cache.get("big", nullptr, [] { return square(40); });
    EXPECT_EQ(big.width(), 40);
    EXPECT_EQ(cache.size(), 1u);
}

}  // namespace
}  // namespace lark::rt::detail
