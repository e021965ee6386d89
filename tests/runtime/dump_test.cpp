#include "runtime/dump.h"

#include <gtest/gtest.h>

#include "runtime/display.h"

namespace lark::rt {
namespace {

TEST(DumpTree, NodesCarryTypeNameBoundsEffectiveVisibilityFillAndText) {
    Stage stage(375, 667);
    auto page = newGroup(stage.root());
    page->setName("page");
    page->setAlpha(0.5);
    auto row = newRect(*page, 100, 50, 40, 20);
    row->setFill(Gradient{Color::gray(0.17), Color::gray(0.32), GradientDirection::Right});
    auto label = newText(*page, {"NOW", 10, 10, 0, "Lato-Bold", 12, TextAlign::Left});
    label->setVisible(false);
    auto icon = newCircle(stage.root(), 0, 0, 5);
    icon->setFill(ImageFill{Directory::Caches, "icon.png", 0, 0.7, 1, 0.7});

    nlohmann::json d = dumpTree(stage);
    EXPECT_EQ(d["width"], 375);
    const auto& root = d["root"];
    EXPECT_EQ(root["type"], "group");
    EXPECT_FALSE(root.contains("name"));  // only names the code gave
    const auto& p = root["children"][0];
    EXPECT_EQ(p["name"], "page");
    const auto& r = p["children"][0];
    EXPECT_EQ(r["type"], "rect");
    EXPECT_EQ(r["bounds"], (nlohmann::json{{"x", 80}, {"y", 40}, {"width", 40}, {"height", 20}}));
    EXPECT_EQ(r["alpha"], 0.5);
    EXPECT_EQ(r["visible"], true);
    EXPECT_EQ(r["fill"]["gradient"]["direction"], "right");
    EXPECT_EQ(r["fill"]["gradient"]["color1"], (nlohmann::json{0.17, 0.17, 0.17, 1}));
    const auto& t = p["children"][1];
    EXPECT_EQ(t["text"], "NOW");
    EXPECT_EQ(t["visible"], false);
    EXPECT_EQ(t["font"], "Lato-Bold");
    const auto& c = root["children"][1];
    EXPECT_EQ(c["fill"]["image"]["file"], "icon.png");
    EXPECT_EQ(c["fill"]["image"]["directory"], "caches");
    EXPECT_EQ(c["fill"]["image"]["y"], 0.7);
}

}  // namespace
}  // namespace lark::rt
