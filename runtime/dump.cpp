#include "runtime/dump.h"

#include <cmath>

#include "runtime/display.h"

namespace lark::rt {

namespace {

// Three decimals keep dumps stable across tiny floating-point differences.
double tidy(double v) {
    double r = std::round(v * 1000) / 1000;
    return r == 0 ? 0 : r;
}

nlohmann::json color(const Color& c) {
    return nlohmann::json::array({tidy(c.r), tidy(c.g), tidy(c.b), tidy(c.a)});
}

std::string_view directoryName(Directory d) {
    switch (d) {
        case Directory::Resources:
            return "resources";
        case Directory::Documents:
            return "documents";
        case Directory::Temporary:
            return "temporary";
        case Directory::Caches:
            return "caches";
    }
    return "resources";
}

std::string_view alignName(TextAlign a) {
    switch (a) {
        case TextAlign::Left:
            return "left";
        case TextAlign::Center:
            return "center";
        case TextAlign::Right:
            return "right";
    }
    return "left";
}

nlohmann::json paint(const Paint& p) {
    if (const auto* c = std::get_if<Color>(&p)) return {{"color", color(*c)}};
    if (const auto* g = std::get_if<Gradient>(&p))
        return {{"gradient",
                 {{"color1", color(g->color1)},
                  {"color2", color(g->color2)},
                  {"direction", gradientDirectionName(g->direction)}}}};
    if (const auto* i = std::get_if<ImageFill>(&p))
        return {{"image",
                 {{"file", i->filename},
                  {"directory", directoryName(i->dir)},
                  {"x", tidy(i->x)},
                  {"y", tidy(i->y)},
                  {"xScale", tidy(i->xScale)},
                  {"yScale", tidy(i->yScale)},
                  {"rotation", tidy(i->rotation)},
                  {"alpha", tidy(i->alpha)}}}};
    return nullptr;
}

nlohmann::json node(const DisplayObject& obj, bool parentVisible, double parentAlpha) {
    const bool visible = parentVisible && obj.isVisible();
    const double alpha = parentAlpha * obj.alpha();
    nlohmann::json j;
    j["type"] = kindName(obj.kind());
    if (!obj.name().empty()) j["name"] = obj.name();
    Bounds b = obj.contentBounds();
    j["bounds"] = {{"x", tidy(b.xMin)},
                   {"y", tidy(b.yMin)},
                   {"width", tidy(b.width())},
                   {"height", tidy(b.height())}};
    j["visible"] = visible && alpha > 0;
    j["alpha"] = tidy(alpha);
    if (!std::holds_alternative<std::monostate>(obj.fill())) j["fill"] = paint(obj.fill());
    if (obj.stroke() && obj.strokeWidth() > 0)
        j["stroke"] = {{"color", color(*obj.stroke())}, {"width", tidy(obj.strokeWidth())}};
    if (obj.blurH() > 0 || obj.blurV() > 0)
        j["blur"] = {{"horizontal", tidy(obj.blurH())}, {"vertical", tidy(obj.blurV())}};
    if (obj.kind() == Kind::Text) {
        const auto& t = static_cast<const Text&>(obj);
        j["text"] = t.text();
        j["font"] = t.font();
        j["fontSize"] = tidy(t.fontSize());
        j["align"] = alignName(t.align());
    }
    if (obj.kind() == Kind::Image) {
        const auto& i = static_cast<const Image&>(obj);
        if (!i.filename().empty()) {
            j["image"] = {{"file", i.filename()}, {"directory", directoryName(i.directory())}};
        } else {
            j["image"] = {{"capture", true}};
        }
        j["loaded"] = i.isLoaded();
    }
    if (obj.isGroup()) {
        auto kids = nlohmann::json::array();
        for (const auto& c : static_cast<const Group&>(obj).children())
            kids.push_back(node(*c, visible, alpha));
        j["children"] = std::move(kids);
    }
    return j;
}

}  // namespace

nlohmann::json dumpObject(const DisplayObject& obj) {
    bool visible = true;
    double alpha = 1;
    for (const DisplayObject* p = obj.parent(); p; p = p->parent()) {
        visible = visible && p->isVisible();
        alpha *= p->alpha();
    }
    return node(obj, visible, alpha);
}

nlohmann::json dumpTree(const Stage& stage) {
    return {{"width", tidy(stage.width())},
            {"height", tidy(stage.height())},
            {"background", color(stage.background())},
            {"root", dumpObject(stage.root())}};
}

}  // namespace lark::rt
