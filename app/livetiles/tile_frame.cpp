#include "app/livetiles/tile_frame.h"

#include <cmath>

#include "app/foundation/time_format.h"
#include "app/foundation/utils.h"

namespace lark::livetiles {

using nlohmann::json;

namespace {

constexpr double kBreathingStart = 4.6;
constexpr double kBreathingStep = 0.005;

enum class Shade { Flat, Darker };
Color flatOf(const TileContext& ctx, const std::string& code, Shade shade) {
    const Style::CategoryColors* c = ctx.draw.style.liveTiles.category.at(code);
    if (!c) return Color::gray(0.2);
    return shade == Shade::Darker ? c->flatdarker : c->flat;
}

void startBreathing(const TileContext& ctx, const std::shared_ptr<rt::DisplayObject>& shape) {
    std::weak_ptr<rt::DisplayObject> weak = shape;
    rt::Scheduler* scheduler = &ctx.draw.scheduler;
    auto phase = std::make_shared<double>(kBreathingStart);
    auto timer = std::make_shared<rt::Scheduler::Timer>();
    ctx.draw.scheduler.after(
        kImageEntranceMs,
        [weak, scheduler, phase, timer] {
            *timer = scheduler->every(
                kBreathingTickMs,
                [weak, scheduler, phase, timer](int) {
                    auto s = weak.lock();
                    if (!s || !s->parent()) {
                        scheduler->cancel(*timer);
                        return;
                    }
                    *phase += kBreathingStep;
                    const double scale = 1 + std::sin(*phase) / 5 + 0.2;
                    s->set(rt::Prop::FillXScale, scale);
                    s->set(rt::Prop::FillYScale, scale);
                },
                0, weak);
        },
        weak);
}

}  // namespace

std::optional<std::string> textOf(const json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<double> numberOf(const json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return std::nullopt;
    const double v = it->get<double>();
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

const json& listOf(const json& object, const char* key) {
    static const json empty = json::array();
    if (!object.is_object()) return empty;
    auto it = object.find(key);
    return it != object.end() && it->is_array() ? *it : empty;
}

std::shared_ptr<rt::Rect> newBox(rt::Group& parent, double x, double y, double w, double h) {
    auto r = rt::newRect(parent, x, y, w, h);
    r->setAnchor(0, 0);
    r->setPosition(x, y);
    return r;
}

std::shared_ptr<rt::Text> newLabel(rt::Group& parent, const std::string& text,
                                   const std::string& font, double size) {
    rt::TextOptions o;
    o.text = text;
    o.font = font;
    o.fontSize = size;
    auto t = rt::newText(parent, o);
    t->setAnchor(0, 0);
    return t;
}

std::shared_ptr<rt::Group> newCategoryBox(const TileContext& ctx, const std::string& title,
                                          const std::string& colourCode) {
    auto g = std::make_shared<rt::Group>();
    g->setName("categoryBox");
    rt::TextOptions o;
    o.text = title;
    o.font = ctx.draw.style.font.specialLight;
    o.fontSize = 20;
    auto text = std::make_shared<rt::Text>(o);
    auto bar = newBox(*g, 0, 0, ctx.draw.W, text->height());
    bar->setFill(flatOf(ctx, colourCode, Shade::Darker));
    g->insert(text);
    text->setAnchor(0, 0);
    text->setPosition(5, 0);
    return g;
}

std::shared_ptr<rt::Group> newLocationBox(const TileContext& ctx, const std::string& text,
                                          const std::string& colourCode) {
    auto g = std::make_shared<rt::Group>();
    g->setName("locationBox");
    rt::TextOptions o;
    o.text = upper(text);
    o.font = ctx.draw.style.font.basicBold;
    o.fontSize = 14;
    auto label = std::make_shared<rt::Text>(o);
    const double W = ctx.draw.W;
    const double w = label->width() + 10, h = label->height() + 2;
    // The top edge reaches 15 further left than the bottom edge.
    auto plate = rt::newPolygon(*g, 0, 0, {{0, 0}, {w + 15, 0}, {w + 15, h}, {15, h}});
    plate->setAnchor(0, 0);
    plate->setPosition(W - w - 15, 0);
    Color c = flatOf(ctx, colourCode, Shade::Flat);
    c.a *= 0.5;
    plate->setFill(c);
    g->insert(label);
    label->setAnchor(1, 0);
    label->setPosition(W - 5, 1);
    return g;
}

std::string expirationText(std::int64_t secondsLeft) {
    const utils::Countdown c = utils::s2dhm(secondsLeft);
    return c.large + c.largeUnit + " " + std::to_string(c.small) + c.smallUnit +
           (c.elapsed ? " elapsed" : " remaining");
}

std::shared_ptr<rt::Text> newExpirationDate(const TileContext& ctx, double endTime) {
    const rt::Clock& clock = ctx.draw.timeClock();
    auto left = [&clock, endTime] {
        return static_cast<std::int64_t>(std::floor(endTime)) - clock.nowSeconds();
    };
    rt::TextOptions o;
    o.text = expirationText(left());
    o.font = ctx.draw.style.font.basicBold;
    o.fontSize = 12;
    auto t = std::make_shared<rt::Text>(o);
    t->setName("countdown");
    t->setAnchor(1, 0);
    std::weak_ptr<rt::Text> weak = t;
    rt::Scheduler* scheduler = &ctx.draw.scheduler;
    auto timer = std::make_shared<rt::Scheduler::Timer>();
    *timer = ctx.draw.scheduler.every(
        1000,
        [weak, scheduler, timer, left](int) {
            auto text = weak.lock();
            if (!text || !text->parent()) {
                scheduler->cancel(*timer);
                return;
            }
            std::string now = expirationText(left());
            if (now != text->text()) text->setText(std::move(now));
        },
        0, weak);
    return t;
}

void requestTileImage(const TileContext& ctx, const json& path, FileTag tag,
                      const std::shared_ptr<rt::DisplayObject>& shape, Breathe breathe) {
    if (!path.is_string() || !shape) return;
    std::weak_ptr<rt::DisplayObject> weak = shape;
    rt::Transitions* transitions = &ctx.draw.transitions;
    const rt::Easing easing = ctx.uiEasing;
    TileContext copy = ctx;
    ctx.files.getFile(
        ctx.imageHost + path.get<std::string>(),
        [weak, transitions, easing, breathe, copy](const FileResult& r) {
            auto s = weak.lock();
            if (r.isError || !s || !s->parent()) return;
            if (breathe == Breathe::Yes) startBreathing(copy, s);
            rt::ImageFill fill{r.baseDir, r.filename};
            fill.xScale = 0.7;
            fill.yScale = 0.8;
            fill.alpha = 0;
            s->setFill(fill);
            s->setAlpha(1);
            transitions->to(
                s, {{rt::Prop::FillXScale, 1}, {rt::Prop::FillYScale, 1}, {rt::Prop::FillAlpha, 1}},
                rt::TransitionOptions{kImageEntranceMs, 0, easing});
        },
        std::move(tag));
}

void requestRowIcon(const TileContext& ctx, const json& path,
                    const std::shared_ptr<rt::DisplayObject>& shape) {
    if (!shape) return;
    shape->setAlpha(0);
    if (path.is_string()) ctx.files.simpleFill(ctx.imageHost + path.get<std::string>(), shape);
}

FrameSpec frameSpecOf(const json& entry, std::string title, std::string colourCode,
                      const char* locationMember, const char* iconMember) {
    const auto member = [&entry](const char* key) -> const json* {
        auto it = entry.find(key);
        return it != entry.end() ? &*it : nullptr;
    };
    FrameSpec frame;
    frame.title = std::move(title);
    frame.colourCode = std::move(colourCode);
    frame.location = textOf(entry, locationMember);
    frame.background = member("pgcrImage");
    frame.icon = member(iconMember);
    frame.description = textOf(entry, "activityDescription");
    return frame;
}

Frame newTileFrame(const TileContext& ctx, const FrameSpec& frameSpec) {
    const double W = ctx.draw.W;
    Frame f;
    f.group = std::make_shared<rt::Group>();
    rt::Group& g = *f.group;

    auto header = newCategoryBox(ctx, frameSpec.title, frameSpec.colourCode);
    g.insert(header);
    f.headerHeight = header->height();
    f.imageTop = f.headerHeight;
    f.imageHeight = W / 320 * 128;
    const double imageBottom = f.imageTop + f.imageHeight;

    // The zoomed fill must not spill over the tile.
    f.image = rt::newContainer(g, 0, 0, W, f.imageHeight);
    f.image->setAnchor(0, 0);
    f.image->setPosition(0, f.imageTop);
    f.image->setName("imageArea");
    // A container places its children from the middle of its box.
    auto picture = rt::newRect(*f.image, 0, 0, W, f.imageHeight);
    picture->setName("backgroundImage");
    picture->setAlpha(0);
    if (frameSpec.background)
        requestTileImage(ctx, *frameSpec.background, std::string("backgroundImage"), picture,
                         Breathe::Yes);

    auto panel = newBox(g, W / 2, f.imageTop, W / 2, f.imageHeight);
    panel->setFill(ctx.draw.style.liveTiles.spaceIconBox);

    double locationHeight = 0;
    if (frameSpec.location) {
        auto box = newLocationBox(ctx, *frameSpec.location, frameSpec.colourCode);
        g.insert(box);
        box->setY(f.imageTop);
        locationHeight = box->height();
    }

    const double free = f.imageHeight - locationHeight;
    const double side = 0.7 * free;
    auto icon =
        newBox(g, W - 10 - side, f.imageTop + locationHeight + free / 2 - 0.65 * side, side, side);
    icon->setName("iconImage");
    icon->setAlpha(0);
    if (frameSpec.icon)
        requestTileImage(ctx, *frameSpec.icon, std::string("iconImage"), icon, Breathe::No);

    double descriptionHeight = 0;
    std::shared_ptr<rt::Text> description;
    if (frameSpec.description) {
        description = newDescription(ctx.draw, *frameSpec.description);
        descriptionHeight = description->height();
    }
    auto descBox =
        newBox(g, 0, imageBottom, W, descriptionHeight + 10 + frameSpec.descriptionExtra);
    descBox->setFill(ctx.draw.style.liveTiles.descriptionBox);
    if (description) {
        g.insert(description);
        description->setY(imageBottom + 5 + descriptionHeight);
    }
    f.bottom = imageBottom + descBox->height();

    if (frameSpec.subtitle) {
        auto subtitle = newSubtitle(ctx.draw, *frameSpec.subtitle);
        auto band = newBox(g, 0, imageBottom - subtitle->height() - 10, W, subtitle->height() + 10);
        band->setFill(ctx.draw.style.liveTiles.subtitleBox);
        g.insert(subtitle);
        subtitle->setPosition(5, imageBottom - 5);
    }
    return f;
}

void placeHeaderRight(const TileContext& ctx, rt::Group& tile,
                      const std::shared_ptr<rt::Text>& text) {
    tile.insert(text);
    text->setAnchor(1, 0);
    text->setPosition(ctx.draw.W - 5, 4);
}

void addBottomShadow(const TileContext& ctx, rt::Group& tile, double bottom) {
    auto shadow = newBox(tile, 0, bottom - 10, ctx.draw.W, 10);
    shadow->setName("shadow");
    rt::ImageFill fill = utils::img("shadow.png");
    fill.yScale = -1;
    shadow->setFill(fill);
    shadow->setAlpha(0.5);
}

}  // namespace lark::livetiles
