#include "app/livetiles/views.h"

#include <algorithm>
#include <cmath>

#include "app/foundation/time_format.h"
#include "app/foundation/utils.h"

namespace lark::livetiles {

using nlohmann::json;

namespace {

constexpr std::int64_t kWeek = 604800;

double bottomOf(const rt::Group& g) {
    return g.numChildren() ? g.localBounds().yMax : 0;
}

std::optional<double> timeIn(const json* record, const char* key) {
    return record ? numberOf(*record, key) : std::nullopt;
}

// A repeating timer that stops once its object has left the screen.
template <class Fn>
void whileShown(rt::Scheduler& scheduler, double periodMs,
                const std::shared_ptr<rt::DisplayObject>& object, Fn fn) {
    std::weak_ptr<rt::DisplayObject> weak = object;
    auto timer = std::make_shared<rt::Scheduler::Timer>();
    rt::Scheduler* s = &scheduler;
    *timer = scheduler.every(
        periodMs,
        [weak, s, timer, fn](int) {
            auto o = weak.lock();
            if (!o || !o->parent()) {
                s->cancel(*timer);
                return;
            }
            fn(*o);
        },
        0, weak);
}

// The countdown: the clock image with its right edge at x, the text to its left.
void newXTimer(const TileContext& ctx, double target, rt::Group& group, double x, double y) {
    auto clock = newBox(group, x - 16, y, 16, 18);
    clock->setFill(utils::img("clock.png"));
    const rt::Clock& c = ctx.draw.timeClock();
    auto left = [&c, target] {
        return static_cast<std::int64_t>(std::floor(target)) - c.nowSeconds();
    };
    rt::TextOptions o;
    o.text = xTimerText(left());
    o.font = ctx.draw.style.font.basic;
    o.fontSize = 12;
    auto text = rt::newText(group, o);
    text->setName("xTimer");
    text->setAnchor(1, 0.5);
    text->setPosition(x - 8 - 12.8, y + 9);
    whileShown(ctx.draw.scheduler, 1000, text, [left](rt::DisplayObject& o) {
        auto& t = static_cast<rt::Text&>(o);
        std::string now = xTimerText(left());
        if (now != t.text()) t.setText(std::move(now));
    });
}

// The progress bar, its right end at x.
void newXProgressionTimer(const TileContext& ctx, double from, double to, rt::Group& group,
                          double x, double y, double width) {
    const Style& style = ctx.draw.style;
    auto track = newBox(group, x - width, y, width, 5);
    Color back = style.color.submenuHeaderBack;
    back.a *= 0.5;
    track->setFill(back);
    auto bar = newBox(group, x - width, y, width, 5);
    bar->setName("progress");
    bar->setFill(style.color.submenuHeader);
    const rt::Clock& c = ctx.draw.timeClock();
    bar->setScale(progressFraction(from, to, c.nowSeconds()), 1);
    whileShown(ctx.draw.scheduler, 60000, bar, [from, to, &c](rt::DisplayObject& o) {
        o.setScale(progressFraction(from, to, c.nowSeconds()), 1);
    });
}

// The small button, its right edge at x and its middle at y.
std::shared_ptr<rt::Group> newXButton(const TileContext& ctx, const std::string& title,
                                      rt::Group& group, double x, double y,
                                      std::function<void()> callback) {
    auto g = rt::newGroup(group);
    g->setName("xButton");
    XTitleOptions o;
    o.size = 10;
    o.color = Color::gray(0);
    auto text = newXTitle(ctx.draw, title, o);
    const double w = text->width() + 15, h = text->height() + 5;
    auto plate = newBox(*g, -w, -h / 2, w, h);
    plate->setFill(ctx.draw.style.color.submenuHeader);
    g->insert(text);
    text->setPosition(-w / 2, 0);
    g->setPosition(x, y);
    std::weak_ptr<rt::Group> weak = g;
    rt::Transitions* transitions = &ctx.draw.transitions;
    plate->addTapListener([weak, transitions, cb = std::move(callback)](const rt::TapEvent&) {
        if (auto b = weak.lock()) {
            b->setAlpha(0.5);
            transitions->to(b, {{rt::Prop::Alpha, 1}}, rt::TransitionOptions{250});
        }
        if (cb) cb();
        return true;
    });
    return g;
}

std::shared_ptr<rt::Group> newHeader(const ViewContext& ctx, const HeaderState& state,
                                     const json* record, const char* picture) {
    const TileContext& tile = ctx.items.tile;
    const double W = tile.draw.W;
    auto g = std::make_shared<rt::Group>();
    g->setName("header");
    const double h = W / 320 * 120;
    auto image = newBox(*g, 0, 0, W, h);
    image->setName("headerImage");
    rt::ImageFill fill = utils::img(picture);
    fill.x = 0.15;
    image->setFill(fill);
    tile.draw.transitions.to(image, {{rt::Prop::FillX, 0}},
                             rt::TransitionOptions{kImageEntranceMs, 0, tile.uiEasing});

    XTitleOptions o;
    o.font = "specialLight";
    o.size = 20;
    o.color = Color::gray(1);
    o.align = "right";
    o.x = W - 10;
    o.y = 20;
    // Its box keeps the 10-unit margin on the left too, so it never reaches past the screen.
    o.width = W - 20;
    auto title = newXTitle(tile.draw, state.title, o);
    title->setName("title");
    g->insert(title);
    double y = 20 + title->height() / 2;
    if (state.countdownTo) {
        newXTimer(tile, *state.countdownTo, *g, W - 10, y);
        y += 18 + 4;
        if (state.progressFrom && state.progressTo)
            newXProgressionTimer(tile, *state.progressFrom, *state.progressTo, *g, W - 10, y,
                                 W / 2);
    }

    double below = h;
    if (state.locationBox) {
        auto box = newUpdatableBoxText(tile.draw, ctx.location.text);
        g->insert(box->group);
        box->group->setY(h);
        below = h + bottomOf(*box->group);
        const auto start = timeIn(record, "start");
        LiveUpdates* live = &ctx.live;
        XurLocationCache* cache = &ctx.location;
        std::weak_ptr<UpdatableBoxText> weak = box;
        newXButton(tile, "CHECK LOCATION", *g, W - 10, h - 25, [box, weak, live, cache, start] {
            cache->text.clear();
            const std::string date =
                utils::epochToXurLocationDateFormat(static_cast<std::int64_t>(start.value_or(0)));
            live->queryLastKnowLocation(date, [weak, cache](const LocationAnswer& a) {
                auto text = a.isError ? std::nullopt : textOf(a.data, "locationText");
                cache->text = text.value_or(kStillLooking);
                if (auto b = weak.lock()) b->update(cache->text);
            });
        });
    }
    const auto start = timeIn(record, "start"), end = timeIn(record, "end");
    if (start && end) {
        auto dates =
            newCategory(tile,
                        utils::epochToSimpleDate(static_cast<std::int64_t>(*start)) + " - " +
                            utils::epochToSimpleDate(static_cast<std::int64_t>(*end)),
                        CategoryScheme::Dates, "center");
        dates->setAlpha(0.9);
        g->insert(dates);
        dates->setY(below);
    }
    return g;
}

void stackBelow(rt::Group& g, const std::shared_ptr<rt::DisplayObject>& piece) {
    const double top = bottomOf(g);
    g.insert(piece);
    piece->setY(top);
}

}  // namespace

std::string xTimerText(std::int64_t secondsLeft) {
    const utils::Countdown c = utils::s2dhm(secondsLeft);
    return c.large + c.largeUnit + " " + std::to_string(c.small) + c.smallUnit +
           (c.elapsed ? " (checking...)" : "");
}

double progressFraction(double from, double to, std::int64_t now) {
    if (!(to > from)) return now >= to ? 1 : 0;
    return std::clamp((static_cast<double>(now) - from) / (to - from), 0.0, 1.0);
}

HeaderState armsDayState(const json* armsDay) {
    HeaderState s;
    if (!armsDay) {
        s.title = "ORDERS NOT ACTIVE";
        return s;
    }
    const auto start = timeIn(armsDay, "start"), end = timeIn(armsDay, "end"),
               next = timeIn(armsDay, "next");
    if (armsDay->value("active", false) == true) {
        s.title = "ORDERS HAVE ARRIVED ";
        s.countdownTo = end;
        s.progressFrom = start;
        s.progressTo = end;
    } else {
        s.title = "ORDERS ARRIVING IN";
        s.countdownTo = next;
        if (end) s.progressFrom = *end - kWeek;
        s.progressTo = next;
    }
    return s;
}

HeaderState xurState(const Payload* payload) {
    HeaderState s;
    const json* data = payload && payload->data ? payload->data.get() : nullptr;
    if (!data) {
        s.title = "XÛR HAS NOT ARRIVED";
        return s;
    }
    const auto start = timeIn(data, "start"), end = timeIn(data, "end"),
               next = timeIn(data, "next");
    if (payload->noNewDataAvailable) {
        s.title = "XÛR IS HAVING SOME ISSUES...";
    } else if (payload->active) {
        s.title = "XÛR HAS ARRIVED ";
        s.countdownTo = end;
        s.progressFrom = start;
        s.progressTo = end;
        s.locationBox = true;
        return s;
    } else if (payload->torefresh) {
        s.title = "LOOKING FOR XÛR...";
    } else {
        s.title = "XÛR ARRIVING IN...";
    }
    s.countdownTo = next;
    s.progressFrom = end;
    s.progressTo = next;
    return s;
}

std::shared_ptr<rt::Group> newCategory(const TileContext& ctx, const std::string& title,
                                       CategoryScheme scheme, const std::string& align) {
    const Style& style = ctx.draw.style;
    const double W = ctx.draw.W;
    Color back = style.color.submenuHeader, colour = Color::gray(0);
    double size = 18;
    std::string font = style.font.specialLight;
    if (scheme == CategoryScheme::Dates) {
        back = Color::rgb(0.09, 0.05, 0.02);
        colour = Color::gray(1);
        size = 11;
        font = style.font.basicBold;
    } else if (scheme == CategoryScheme::Foundry) {
        back = Color::rgb(0.36, 0.058, 0.498, 1);
        colour = Color::gray(1);
    }
    auto g = std::make_shared<rt::Group>();
    g->setName("category");
    rt::TextOptions o;
    o.text = upper(title);
    o.font = font;
    o.fontSize = size;
    auto text = std::make_shared<rt::Text>(o);
    auto bar = newBox(*g, 0, 0, W, text->height() + 5);
    bar->setFill(back);
    g->insert(text);
    text->setFill(colour);
    double ax = 1, x = W - 10;
    if (align == "left") {
        ax = 0;
        x = 10;
    } else if (align == "center") {
        ax = 0.5;
        x = W / 2;
    }
    text->setAnchor(ax, 0.5);
    text->setPosition(x, std::floor(2.5 + text->height() / 2));
    return g;
}

void UpdatableBoxText::update(const std::string& value) {
    if (!text || !ctx) return;
    text->setText(collapseLineBreaks(value));
    back->setSize(ctx->W, text->height());
    text->setY(text->height());
}

std::shared_ptr<UpdatableBoxText> newUpdatableBoxText(const DrawContext& ctx,
                                                      const std::string& initial) {
    auto box = std::make_shared<UpdatableBoxText>();
    box->ctx = &ctx;
    box->group = std::make_shared<rt::Group>();
    box->group->setName("locationText");
    box->back = newBox(*box->group, 0, 0, ctx.W, 0);
    box->back->setFill(Color::gray(0));
    box->text = newDescription(ctx, initial, std::nullopt, 10);
    box->group->insert(box->text);
    box->update(initial);
    return box;
}

std::shared_ptr<rt::Group> createNewArmsView(const ViewContext& ctx, const json* armsDay) {
    auto view = std::make_shared<rt::Group>();
    view->setName("armsDayView");
    view->insert(newHeader(ctx, armsDayState(armsDay), armsDay, "arms-header.png"));
    if (!armsDay) return view;
    const struct {
        const char* member;
        const char* title;
        CategoryScheme scheme;
    } categories[] = {{"orders", "Foundry Orders", CategoryScheme::Foundry},
                      {"testWeapons", "Field Test Weapons", CategoryScheme::Standard}};
    for (const auto& c : categories) {
        const json& items = listOf(*armsDay, c.member);
        if (items.empty()) continue;
        stackBelow(*view, newCategory(ctx.items.tile, c.title, c.scheme));
        for (const json& item : items) stackBelow(*view, newItem(ctx.items, item, StatsType::Bar));
    }
    return view;
}

std::shared_ptr<rt::Group> createNewXurView(const ViewContext& ctx, const Payload* payload) {
    auto view = std::make_shared<rt::Group>();
    view->setName("xurView");
    const json* data = payload && payload->data ? payload->data.get() : nullptr;
    view->insert(newHeader(ctx, xurState(payload), data, "xur-header.png"));
    if (!data || !data->contains("items") || !(*data)["items"].is_object()) return view;
    for (const auto& [category, items] : (*data)["items"].items()) {
        stackBelow(*view, newCategory(ctx.items.tile, category, CategoryScheme::Standard));
        for (const json& item : items.is_array() ? items : json::array())
            stackBelow(*view, newItem(ctx.items, item, StatsType::List));
    }
    return view;
}

}  // namespace lark::livetiles
