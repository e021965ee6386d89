#include "runtime/qt/window_memory.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace lark::qt {
namespace {

std::optional<double> positive(const nlohmann::json& j, const char* key, double at_most) {
    if (!j.contains(key) || !j[key].is_number()) return std::nullopt;
    const double v = j[key].get<double>();
    if (!std::isfinite(v) || v <= 0 || v > at_most) return std::nullopt;
    return v;
}

}  // namespace

std::optional<WindowMemory> WindowMemory::load(const rt::Files& files) {
    auto text = files.read(rt::Directory::Documents, kFileName);
    if (!text) return std::nullopt;
    auto j = nlohmann::json::parse(*text, nullptr, false);
    if (!j.is_object() || !j.contains("x") || !j["x"].is_number_integer() || !j.contains("y") ||
        !j["y"].is_number_integer()) {
        return std::nullopt;
    }
    auto width = positive(j, "width", 10000), height = positive(j, "height", 10000);
    auto scale = positive(j, "scale", 8);
    if (!width || !height || !scale) return std::nullopt;
    WindowMemory m;
    m.x = j["x"].get<int>();
    m.y = j["y"].get<int>();
    m.width = *width;
    m.height = *height;
    m.scale = *scale;
    if (j.contains("orientation") && j["orientation"].is_string() &&
        host::screenTurnFor(j["orientation"].get<std::string>())) {
        m.orientation = j["orientation"].get<std::string>();
    }
    return m;
}

const char* orientationName(host::ScreenTurn turn) {
    switch (turn) {
        case host::ScreenTurn::Portrait:
            return "portrait";
        case host::ScreenTurn::LandscapeLeft:
            return "landscapeLeft";
        case host::ScreenTurn::LandscapeRight:
            return "landscapeRight";
        case host::ScreenTurn::UpsideDown:
            return "portraitUpsideDown";
    }
    return "portrait";
}

bool WindowMemory::save(rt::Files& files) const {
    const nlohmann::json j = {{"x", x},           {"y", y},         {"width", width},
                              {"height", height}, {"scale", scale}, {"orientation", orientation}};
    return files.write(rt::Directory::Documents, kFileName, j.dump(2) + "\n");
}

}  // namespace lark::qt
