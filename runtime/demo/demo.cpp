#include "runtime/demo/demo.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "runtime/display.h"
#include "runtime/easing.h"
#include "runtime/transitions.h"

namespace lark::demo {
namespace {

using rt::Color;
using rt::Gradient;
using rt::GradientDirection;
using rt::Prop;

constexpr double kW = 375;  // the scene is laid out for a phone's portrait content
constexpr const char* kPatternFile = "demo/pattern.png";

Color hex(unsigned rgb, double a = 1) {
    return Color::rgb(((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0,
                      (rgb & 0xff) / 255.0, a);
}

std::shared_ptr<rt::Text> label(rt::Group& parent, const std::string& text, double x, double y,
                                double size = 10, rt::TextAlign align = rt::TextAlign::Center,
                                const char* font = "Lato-Regular") {
    rt::TextOptions o;
    o.text = text;
    o.x = x;
    o.y = y;
    o.font = font;
    o.fontSize = size;
    o.align = align;
    auto t = rt::newText(parent, o);
    t->setFill(hex(0xc9d3e6));
    return t;
}

void heading(rt::Group& parent, const std::string& text, double y) {
    auto t = label(parent, text, 14, y, 11, rt::TextAlign::Left, "Lato-Bold");
    t->setAnchor(0, 0.5);
    t->setFill(hex(0x7fb2ff));
}

// A small picture for the image and the image fill: a checkerboard with a ring, written once
// into the temporary folder, since the runtime's images come from files.
bool writePattern(const rt::Files& files) {
    if (files.exists(rt::Directory::Temporary, kPatternFile)) return true;
    QImage img(64, 64, QImage::Format_ARGB32);
    img.fill(QColor(255, 255, 255));
    QPainter p(&img);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            if ((x + y) % 2) p.fillRect(x * 8, y * 8, 8, 8, QColor(230, 90, 60));
        }
    }
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(30, 40, 120), 6));
    p.drawEllipse(QRectF(14, 14, 36, 36));
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return files.write(rt::Directory::Temporary, kPatternFile, bytes.toStdString());
}

// What a tap on the button replays.
struct Motion {
    std::vector<std::weak_ptr<rt::DisplayObject>> easingDots;
    std::weak_ptr<rt::DisplayObject> filled, blurred, clippedChild, button;
    bool forward = true;
};

void play(rt::Transitions& tr, Motion& m) {
    const double dotTo = m.forward ? 350 : 110;
    for (std::size_t i = 0; i < m.easingDots.size(); ++i) {
        if (auto dot = m.easingDots[i].lock()) {
            tr.cancelAll(*dot);
            tr.to(dot, {{Prop::X, dotTo}}, {1500, 0, rt::kAllEasings[i], nullptr});
        }
    }
    if (auto f = m.filled.lock()) {
        tr.cancelAll(*f);
        tr.to(f,
              {{Prop::FillRotation, f->get(Prop::FillRotation) + 90},
               {Prop::FillX, m.forward ? 0.25 : 0},
               {Prop::FillXScale, m.forward ? 0.5 : 1},
               {Prop::FillYScale, m.forward ? 0.5 : 1}},
              {1200, 0, rt::Easing::inOutQuad, nullptr});
    }
    if (auto b = m.blurred.lock()) {
        tr.cancelAll(*b);
        std::weak_ptr<rt::DisplayObject> weak = b;
        tr.to(b, {{Prop::BlurH, 6}, {Prop::BlurV, 6}},
              {600, 0, rt::Easing::outQuad, [&tr, weak] {
                   if (auto again = weak.lock()) {
                       tr.to(again, {{Prop::BlurH, 0}, {Prop::BlurV, 0}},
                             {600, 200, rt::Easing::inQuad, nullptr});
                   }
               }});
    }
    if (auto c = m.clippedChild.lock()) {
        tr.cancelAll(*c);
        tr.to(c, {{Prop::X, m.forward ? 30.0 : -30.0}}, {1500, 0, rt::Easing::inOutBack, nullptr});
    }
    if (auto btn = m.button.lock()) {
        tr.cancelAll(*btn);
        tr.from(btn, {{Prop::XScale, 0.85}, {Prop::YScale, 0.85}},
                {400, 0, rt::Easing::outBack, nullptr});
    }
    m.forward = !m.forward;
}

std::string clockText(const rt::Clock& clock) {
    rt::DateParts d = rt::Clock::local(clock.nowSeconds());
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d  %02d:%02d:%02d local", d.year, d.month, d.day,
                  d.hour, d.minute, d.second);
    return buf;
}

std::string countdownText(const rt::Clock& clock) {
    std::int64_t left = 60 - clock.nowSeconds() % 60;
    return "next minute in " + std::to_string(left) + " s";
}

void buildShapes(rt::Group& root) {
    heading(root, "SHAPES", 74);
    auto g = rt::newGroup(root);
    g->setName("shapes");
    auto rect = rt::newRect(*g, 40, 110, 48, 40);
    rect->setName("rect");
    rect->setFill(hex(0x3d7eff));
    rect->setStroke(hex(0xffffff));
    rect->setStrokeWidth(2);
    auto rr = rt::newRoundedRect(*g, 110, 110, 52, 40, 10);
    rr->setName("roundedRect");
    rr->setFill(hex(0x2ec4b6));
    auto circle = rt::newCircle(*g, 180, 110, 22);
    circle->setName("circle");
    circle->setFill(hex(0xffbf3c));
    circle->setStroke(hex(0x8a5a00));
    circle->setStrokeWidth(3);
    std::vector<rt::Point> star;
    for (int i = 0; i < 10; ++i) {
        double r = i % 2 ? 10 : 24;
        double a = M_PI / 5 * i - M_PI / 2;
        star.push_back({r * std::cos(a), r * std::sin(a)});
    }
    auto poly = rt::newPolygon(*g, 250, 112, star);
    poly->setName("polygon");
    poly->setFill(hex(0xff5d73));
    auto line = rt::newLine(*g, 300, 128, 312, 92);
    line->append({324, 128});
    line->append({336, 92});
    line->append({348, 128});
    line->setName("line");
    line->setStroke(hex(0xe0e0e0));
    line->setStrokeWidth(3);
    const char* names[] = {"rect", "rounded", "circle", "polygon", "line"};
    for (int i = 0; i < 5; ++i) label(root, names[i], 40 + 70 * i + (i == 4 ? 4 : 0), 142, 9);
}

void buildFills(rt::Group& root) {
    heading(root, "FILLS", 162);
    // A colour from 1, 2, 3 and 4 numbers, then the four gradient directions.
    const std::vector<double> colours[] = {
        {0.8}, {1, 0.45}, {0.55, 0.3, 0.9}, {0.1, 0.8, 0.4, 0.8}};
    const char* names[] = {"1 num", "2 nums", "3 nums", "4 nums", "up", "down", "left", "right"};
    const GradientDirection dirs[] = {GradientDirection::Up, GradientDirection::Down,
                                      GradientDirection::Left, GradientDirection::Right};
    for (int i = 0; i < 8; ++i) {
        double x = 30 + 45 * i;
        auto sw = rt::newRect(root, x, 192, 36, 36);
        if (i < 4) {
            sw->setName(std::string("colour") + std::to_string(i + 1));
            sw->setFill(*Color::fromList(colours[i]));
        } else {
            sw->setName(std::string("gradient-") + names[i]);
            sw->setFill(Gradient{hex(0xffe259), hex(0xff3d7f), dirs[i - 4]});
        }
        label(root, names[i], x, 220, 9);
    }
}

void buildTexts(rt::Group& root) {
    heading(root, "TEXT", 240);
    const rt::TextAlign aligns[] = {rt::TextAlign::Left, rt::TextAlign::Center,
                                    rt::TextAlign::Right};
    const char* words[] = {"Left aligned, wrapped at its width", "Centred text in Lato Bold",
                           "Right aligned in Lato Light"};
    const char* fonts[] = {"Lato-Regular", "Lato-Bold", "Lato-Light"};
    for (int i = 0; i < 3; ++i) {
        double x = 66 + 121.5 * i;
        auto frame = rt::newRect(root, x, 278, 110, 50);
        frame->setFill(Color::gray(1, 0.06));
        frame->setStroke(Color::gray(1, 0.3));
        frame->setStrokeWidth(1);
        rt::TextOptions o;
        o.text = words[i];
        o.x = x;
        o.y = 278;
        o.width = 100;
        o.font = fonts[i];
        o.fontSize = 13;
        o.align = aligns[i];
        auto t = rt::newText(root, o);
        t->setName(std::string("text-") + (i == 0 ? "left" : i == 1 ? "center" : "right"));
        t->setFill(hex(0xffffff));
    }
}

void buildImages(rt::Runtime& rt, rt::Group& root, Motion& motion) {
    heading(root, "IMAGES, CLIP, BLUR, CAPTURE", 318);
    const bool pattern = writePattern(rt.services.files);
    if (pattern) {
        auto img = rt::newImageRect(root, rt::Directory::Temporary, kPatternFile, 50, 50);
        img->setName("image");
        img->setPosition(40, 360);
    }
    auto filled = rt::newRoundedRect(root, 110, 360, 52, 52, 8);
    filled->setName("imageFill");
    if (pattern) {
        rt::ImageFill fill;
        fill.dir = rt::Directory::Temporary;
        fill.filename = kPatternFile;
        fill.alpha = 0.9;
        filled->setFill(fill);
    }
    filled->setStroke(hex(0xffffff));
    filled->setStrokeWidth(1);
    motion.filled = filled;

    auto clip = rt::newContainer(root, 180, 360, 56, 52);
    clip->setName("container");
    auto clipBg = rt::newRect(*clip, 0, 0, 56, 52);
    clipBg->setFill(hex(0x243b6b));
    auto big = rt::newCircle(*clip, -30, 0, 30);
    big->setName("clipped");
    big->setFill(Gradient{hex(0x7cf7c8), hex(0x1f8a70), GradientDirection::Right});
    motion.clippedChild = big;

    auto blurred = rt::newCircle(root, 250, 360, 20);
    blurred->setName("blurred");
    blurred->setFill(hex(0xff8c42));
    motion.blurred = blurred;

    auto capture = rt::newGroup(root);
    capture->setName("captureHolder");
    const char* names[] = {"image", "image fill", "container", "blur", "capture"};
    for (int i = 0; i < 5; ++i) label(root, names[i], 40 + 70 * i, 395, 9);
}

void captureShapes(rt::Runtime& rt, rt::Group& root) {
    rt::DisplayObject* shapes = nullptr;
    rt::Group* holder = nullptr;
    for (const auto& c : root.children()) {
        if (c->name() == "shapes") shapes = c.get();
        if (c->name() == "captureHolder") holder = static_cast<rt::Group*>(c.get());
    }
    if (!shapes || !holder) return;
    if (auto pic = rt.stage.capture(*shapes, *holder)) {
        pic->setName("capture");
        pic->setScale(0.18, 0.18);
        pic->setPosition(320, 360);
    }
}

void buildEasings(rt::Group& root, Motion& motion) {
    heading(root, "EASING (tap the button to replay)", 414);
    for (std::size_t i = 0; i < std::size(rt::kAllEasings); ++i) {
        double y = 432 + 15 * static_cast<double>(i);
        auto name = label(root, std::string(rt::easingName(rt::kAllEasings[i])), 96, y, 10,
                          rt::TextAlign::Right);
        name->setAnchor(1, 0.5);
        auto track = rt::newLine(root, 110, y, 350, y);
        track->setStroke(Color::gray(1, 0.15));
        track->setStrokeWidth(1);
        auto dot = rt::newCircle(root, 110, y, 5);
        dot->setName(std::string("ease-") + std::string(rt::easingName(rt::kAllEasings[i])));
        dot->setFill(hex(0x7fb2ff));
        motion.easingDots.push_back(dot);
    }
}

}  // namespace

void buildDemoScene(rt::Runtime& runtime) {
    rt::Stage& stage = runtime.stage;
    rt::Group& root = stage.root();
    stage.setBackground(hex(0x0b0f1a));
    const double h = stage.height();

    auto bg = rt::newRect(root, kW / 2, h / 2, kW, h);
    bg->setName("background");
    bg->setFill(Gradient{hex(0x1b2a49), hex(0x0b0f1a), GradientDirection::Down});

    auto title =
        label(root, "Larkspan runtime", kW / 2, 26, 22, rt::TextAlign::Center, "Lato-Bold");
    title->setName("title");
    title->setFill(hex(0xffffff));
    auto clockLabel = label(root, clockText(runtime.clock), kW / 2, 48, 12);
    clockLabel->setName("clock");
    auto countdown = label(root, countdownText(runtime.clock), kW / 2, 62, 10);
    countdown->setName("countdown");

    auto motion = std::make_shared<Motion>();
    buildShapes(root);
    buildFills(root);
    buildTexts(root);
    buildImages(runtime, root, *motion);
    buildEasings(root, *motion);
    captureShapes(runtime, root);

    auto button = rt::newGroup(root);
    button->setName("button");
    button->setPosition(kW / 2, 626);
    auto face = rt::newRoundedRect(*button, 0, 0, 200, 40, 20);
    face->setName("buttonFace");
    face->setFill(hex(0x3d7eff));
    face->setHitTestable(true);
    auto caption = label(*button, "Tap me", 0, 0, 15, rt::TextAlign::Center, "Lato-Bold");
    caption->setName("buttonText");
    caption->setFill(hex(0xffffff));
    motion->button = button;
    auto touchInfo = label(root, "touch: none yet", kW / 2, 655, 10);
    touchInfo->setName("touchInfo");

    // The texts tick once a second; their timers end with them.
    std::weak_ptr<rt::Text> clockRef = clockLabel, countdownRef = countdown;
    rt::Clock& c = runtime.clock;
    runtime.scheduler.every(
        1000,
        [clockRef, countdownRef, &c](int) {
            if (auto t = clockRef.lock()) t->setText(clockText(c));
            if (auto t = countdownRef.lock()) t->setText(countdownText(c));
        },
        0, rt::Scheduler::Guard(clockLabel));

    static const unsigned kFaces[] = {0x3d7eff, 0x2ec4b6, 0xff5d73, 0xffbf3c};
    auto taps = std::make_shared<int>(0);
    std::weak_ptr<rt::RoundedRect> faceRef = face;
    std::weak_ptr<rt::Text> captionRef = caption, infoRef = touchInfo;
    rt::Transitions& tr = runtime.transitions;
    face->addTapListener([=, &tr](const rt::TapEvent&) {
        ++*taps;
        if (auto f = faceRef.lock()) f->setFill(hex(kFaces[*taps % 4]));
        if (auto t = captionRef.lock()) {
            t->setText("Tapped " + std::to_string(*taps) + (*taps == 1 ? " time" : " times"));
        }
        play(tr, *motion);
        return true;
    });
    bg->setHitTestable(true);
    auto showTouch = [infoRef](const rt::TouchEvent& e) {
        static const char* kPhases[] = {"began", "moved", "ended", "cancelled"};
        if (auto t = infoRef.lock()) {
            char buf[80];
            std::snprintf(buf, sizeof buf, "touch: %s at %.0f, %.0f",
                          kPhases[static_cast<int>(e.phase)], e.x, e.y);
            t->setText(buf);
        }
        return false;
    };
    bg->addTouchListener(showTouch);
    face->addTouchListener(showTouch);

    play(tr, *motion);
}

}  // namespace lark::demo
