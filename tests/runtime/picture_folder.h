#pragma once
// A temporary resources folder holding one small picture, imgs/half.png (8 x 4 pixels): left
// half red, right half blue. Suites that paint pictures derive their fixture from it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>
#include <filesystem>
#include <memory>
#include <string>

#include "runtime/files.h"

namespace lark::rt {

class PictureFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = std::filesystem::temp_directory_path() /
                ("lark-pictures-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(root_ / "res/imgs");
        QImage pic(8, 4, QImage::Format_ARGB32);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x) pic.setPixel(x, y, x < 4 ? 0xffff0000 : 0xff0000ff);
        ASSERT_TRUE(pic.save(QString::fromStdString((root_ / "res/imgs/half.png").string())));
        files_ = std::make_unique<Files>(
            DirectoryRoots{root_ / "res", root_ / "doc", root_ / "tmp", root_ / "cache"});
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    std::filesystem::path root_;
    std::unique_ptr<Files> files_;
};

}  // namespace lark::rt
