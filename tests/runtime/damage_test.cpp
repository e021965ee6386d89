// Repainting only the damage of a change must give the picture a whole repaint gives.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>
#include <QPainter>
#include <QRegion>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "runtime/display.h"
#include "runtime/render.h"
#include "runtime/transitions.h"
#include "tests/runtime/picture_folder.h"

namespace lark::rt {
namespace {

constexpr int kPixelW = 750, kPixelH = 1334;  // 375 x 667 content units at scale 2

// A screen with something of every kind: rows of shapes and texts, a turned group, a
// clipping container, a blurred shape, pictures and a line.
class DamageFixture : public PictureFolder {
  protected:
    void SetUp() override {
        PictureFolder::SetUp();
        if (HasFatalFailure()) return;
        stage_ = std::make_unique<Stage>(375, 667, files_.get());
        build(stage_->root());
    }
    void TearDown() override {
        stage_.reset();
        PictureFolder::TearDown();
    }

    void build(Group& root) {
        stage_->setBackground(Color::gray(0.2));
        newRect(root, 187.5, 60, 375, 120)
            ->setFill(Gradient{Color::gray(0.6), Color::gray(1), GradientDirection::Left});
        row_ = newGroup(root);
        row_->setY(40);
        box_ = newRoundedRect(*row_, 300, 0, 90, 30, 4);
        box_->setFillColor(0, 0, 0, 0.6);
        box_->setStroke(Color::rgb(1, 0.5, 0));
        box_->setStrokeWidth(2);
        icon_ = newCircle(*row_, 20, 0, 14);
        icon_->setFill(ImageFill{Directory::Resources, "imgs/half.png"});
        text_ = newText(*row_, {"10", 300, 0, 0, "Lato-Black", 14, TextAlign::Center});
        label_ = newText(*row_, {"Skywatch", 110, 0, 0, "Lato-Bold", 11, TextAlign::Left});
        label_->setFillColor(0.1, 0.1, 0.1);
        front_ = newRect(root, 200, 150, 60, 40);
        front_->setFillColor(0, 0.6, 1);
        back_ = newRect(root, 230, 170, 60, 40);
        back_->setFillColor(1, 0.2, 0.2);

        turned_ = newGroup(root);
        turned_->setPosition(120, 280);
        turned_->setRotation(30);
        spoke_ = newRect(*turned_, 40, 0, 60, 12);
        spoke_->setFill(
            Gradient{Color::rgb(1, 1, 0), Color::rgb(0, 1, 0), GradientDirection::Down});

        clip_ = newContainer(root, 120, 420, 160, 50);
        slider_ = newRect(*clip_, -40, 0, 200, 30);
        slider_->setFill(
            Gradient{Color::rgb(1, 0, 1), Color::rgb(0, 0, 1), GradientDirection::Right});

        blurred_ = newRect(root, 300, 420, 40, 40);
        blurred_->setFillColor(1, 1, 1);
        blurred_->setBlur(6, 6);

        picture_ = newImageRect(root, Directory::Resources, "imgs/half.png", 64, 32);
        picture_->setPosition(80, 560);
        line_ = newLine(root, 200, 540, 300, 600);
        line_->setStrokeWidth(3);
    }

    static QImage full(const Stage& stage) { return renderImage(stage, kPixelW, kPixelH); }

    // The last frame with the damage painted over it.
    static QImage patched(const Stage& stage, QImage previous, const Damage& damage) {
        QPainter p(&previous);
        render(stage, p, 2, region(damage));
        return previous;
    }

    static QRegion region(const Damage& damage) {
        return damageRegion(damage, QTransform::fromScale(2, 2), QRect(0, 0, kPixelW, kPixelH));
    }

    static long differing(const QImage& a, const QImage& b) {
        long n = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
        return n;
    }

    // Paints a frame, applies change, and checks the patched frame against a whole repaint.
    void expectPatchMatches(const char* what, const std::function<void()>& change) {
        QImage before = full(*stage_);
        {
            // A patch measures every group it enters, and what a group keeps of that must
            // follow the change.
            QImage warm = before;
            QPainter p(&warm);
            render(*stage_, p, 2, QRegion(0, 0, kPixelW, kPixelH));
        }
        stage_->takeDamage();
        change();
        ASSERT_TRUE(stage_->needsRedraw()) << what;
        const Damage damage = stage_->takeDamage();
        EXPECT_FALSE(damage.whole) << what;
        const QImage after = full(*stage_);
        EXPECT_NE(before, after) << what << ": the change should show";
        const QImage patch = patched(*stage_, before, damage);
        EXPECT_EQ(differing(patch, after), 0) << what;
    }

    std::unique_ptr<Stage> stage_;
    std::shared_ptr<Group> row_, turned_;
    std::shared_ptr<RoundedRect> box_;
    std::shared_ptr<Circle> icon_;
    std::shared_ptr<Text> text_, label_;
    std::shared_ptr<Rect> front_, back_, spoke_, slider_, blurred_;
    std::shared_ptr<Container> clip_;
    std::shared_ptr<Image> picture_;
    std::shared_ptr<Line> line_;
};

TEST_F(DamageFixture, PatchingTheDamageGivesTheWholeRepaint) {
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"reorder", [&] { front_->toFront(); }},
        {"move", [&] { front_->setPosition(60, 200); }},
        {"text change", [&] { text_->setText("09"); }},
        {"longer text", [&] { label_->setText("Skywatch: the long public event"); }},
        {"font size", [&] { text_->setFontSize(20); }},
        {"alpha", [&] { back_->setAlpha(0.3); }},
        {"group alpha", [&] { row_->setAlpha(0.5); }},
        {"hide", [&] { front_->setVisible(false); }},
        {"show again", [&] { front_->setVisible(true); }},
        {"remove", [&] { back_->removeSelf(); }},
        {"insert", [&] { newRect(*row_, 150, 10, 30, 30)->setFillColor(0, 1, 0); }},
        {"insert at the bottom",
         [&] {
             auto r = std::make_shared<Rect>(30, 30);
             r->setPosition(40, 640);
             stage_->root().insert(r, 0);
         }},
        {"move between groups", [&] { turned_->insert(front_); }},
        {"rotation in a rotated group", [&] { spoke_->setRotation(-50); }},
        {"turn the group", [&] { turned_->setRotation(75); }},
        {"scale", [&] { icon_->setScale(1.6, 0.7); }},
        {"inside a clipping container", [&] { slider_->setX(30); }},
        {"container clip", [&] { clip_->setWidth(300); }},
        {"container anchor", [&] { clip_->setAnchor(0, 0); }},
        {"gradient fill",
         [&] {
             spoke_->setFill(Gradient{Color::rgb(0, 0, 1), Color::gray(1)});
         }},
        {"image fill offset", [&] { icon_->set(Prop::FillX, 0.3); }},
        {"colour to image fill",
         [&] {
             slider_->setFill(ImageFill{Directory::Resources, "imgs/half.png"});
         }},
        {"blur size", [&] { blurred_->setBlur(16, 2); }},
        {"blur off", [&] { blurred_->setBlur(0, 0); }},
        {"stroke width", [&] { box_->setStrokeWidth(6); }},
        {"corner radius", [&] { box_->setCornerRadius(14); }},
        {"picture size", [&] { picture_->setSize(100, 50); }},
        {"line grows",
         [&] {
             line_->append({360, 500});
         }},
        {"line width", [&] { line_->setStrokeWidth(9); }},
        {"removeAll", [&] { row_->removeAll(); }},
    };
    for (const auto& c : cases) expectPatchMatches(c.what, c.change);
}

TEST_F(DamageFixture, EveryTransitionFrameIsPatchedRight) {
    VirtualClock clock{0};
    Transitions transitions{clock};
    transitions.to(front_, {{Prop::X, 40}, {Prop::Alpha, 0.2}, {Prop::Rotation, 90}},
                   {.time = 100});
    transitions.to(clip_, {{Prop::Y, 380}, {Prop::Width, 90}}, {.time = 100});
    transitions.to(blurred_, {{Prop::BlurH, 20}}, {.time = 100});
    transitions.step();  // reads the start values
    for (int frame = 1; frame <= 5; ++frame) {
        const std::string what = "frame " + std::to_string(frame);
        expectPatchMatches(what.c_str(), [&] {
            clock.set(frame * 20);
            transitions.step();
        });
    }
}

TEST_F(DamageFixture, OnlyAnAlphaChangeInPlaceIsAFade) {
    struct Case {
        const char* what;
        std::function<void()> change;
        bool fade;
    };
    const Case cases[] = {
        {"alpha", [&] { text_->setAlpha(0.4); }, true},
        {"alpha there and back", [&] { text_->setAlpha(0.4), text_->setAlpha(1); }, true},
        {"alpha and text", [&] { text_->setAlpha(0.4), text_->setText("09"); }, false},
        {"text and alpha", [&] { text_->setText("08"), text_->setAlpha(0.4); }, false},
        {"alpha and a move", [&] { text_->setAlpha(0.7), text_->setX(250); }, false},
        {"alpha to nothing", [&] { text_->setAlpha(0); }, false},
        {"alpha from nothing", [&] { text_->setAlpha(0.5); }, false},
    };
    for (const auto& c : cases) {
        stage_->takeDamage();
        c.change();
        const Damage damage = stage_->takeDamage();
        EXPECT_EQ(damage.fades.size(), c.fade ? 1u : 0u) << c.what;
        EXPECT_EQ(damage.rects.empty(), c.fade) << c.what;
        if (c.fade) {
            EXPECT_EQ(damage.fades[0].object.lock(), text_) << c.what;
        }
    }
}

// The window's way: one renderer patches its last frame with each frame's damage, and blends
// a fading object from what it kept of its first fade frame.
class FadeFixture : public DamageFixture {
  protected:
    void SetUp() override {
        DamageFixture::SetUp();
        if (HasFatalFailure()) return;
        // Something over the figure, so that it sits between kept pixels on both sides.
        cover_ = newRect(*row_, 306, 0, 8, 30);
        cover_->setFillColor(0.2, 0.8, 0.2, 0.7);
        screen_ = full(*stage_);
        stage_->takeDamage();
    }

    // Paints the damage since the last frame as the window does.
    void paint() { paint(pixels(stage_->takeDamage())); }
    void paint(const DamagePixels& damage) {
        QPainter p(&screen_);
        renderer_.render(*stage_, p, 2, damage);
        last_ = damage;
    }
    // What the renderer keeps of the figure's fade in the last frame, as a host sees it.
    std::optional<KeptFade> kept() const {
        for (const DamagePixels::Fade& f : last_.fades)
            if (f.object.lock() == text_)
                return renderer_.keptFade(*stage_, *text_, QTransform(), 2, f.pixels);
        return std::nullopt;
    }
    static DamagePixels pixels(const Damage& damage) {
        return damagePixels(damage, QTransform::fromScale(2, 2), QRect(0, 0, kPixelW, kPixelH));
    }

    // A fade blended from kept pixels may round a channel differently from one drawn whole;
    // a stale picture differs by far more.
    static int worstChannel(const QImage& a, const QImage& b) {
        int worst = 0;
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(p) - qRed(q)),
                                  std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
            }
        }
        return worst;
    }
    void expectScreenMatches(const std::string& what) {
        EXPECT_LE(worstChannel(screen_, full(*stage_)), 2) << what;
    }

    Renderer renderer_;
    QImage screen_;
    std::shared_ptr<Rect> cover_;
    DamagePixels last_;
};

TEST_F(FadeFixture, EachFadeFrameIsBlendedFromWhatWasKept) {
    for (double alpha : {0.8, 0.15, 0.5, 1.0}) {
        text_->setAlpha(alpha);
        paint();
        EXPECT_EQ(renderer_.keptFades(), 1u) << "a frame of the fade is blended, not drawn";
        expectScreenMatches("alpha " + std::to_string(alpha));
    }
}

TEST_F(FadeFixture, WhatWasKeptOfAFadeFollowsEveryChangeUnderOverAndOfTheFigure) {
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"text", [&] { text_->setText("09"); }},
        {"colour", [&] { text_->setFillColor(1, 0.3, 0); }},
        {"font size", [&] { text_->setFontSize(18); }},
        {"font", [&] { text_->setFont("Lato-Light"); }},
        {"what is under it", [&] { box_->setFillColor(0.9, 0.1, 0.1); }},
        {"what is over it", [&] { cover_->setFillColor(0.1, 0.1, 0.9); }},
        {"a new object over it", [&] { newRect(*row_, 294, 0, 6, 30)->setFillColor(1, 1, 0); }},
        {"the row moves", [&] { row_->setY(60); }},
        {"the row fades", [&] { row_->setAlpha(0.5); }},
        {"the row comes back", [&] { row_->setAlpha(1); }},
        {"the figure turns", [&] { text_->setRotation(20); }},
    };
    double alpha = 0.3;
    for (const auto& c : cases) {
        text_->setAlpha(alpha);
        paint();
        c.change();
        paint();
        alpha = alpha < 0.5 ? 0.7 : 0.3;
        text_->setAlpha(alpha);
        paint();
        expectScreenMatches(c.what);
    }
}

// A countdown's seconds change beside its blinking minutes every second: the fade's kept
// pixels are drawn again where the change meets them, not made anew on the next frame.
TEST_F(FadeFixture, AChangeOverAFadeInTheSameFrameIsDrawnIntoWhatWasKept) {
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"what is over part of it", [&] { cover_->setFillColor(0.1, 0.1, 0.9); }},
        {"what is under it", [&] { box_->setFillColor(0.9, 0.1, 0.1); }},
        {"a new object over part of it",
         [&] { newRect(*row_, 294, 0, 6, 30)->setFillColor(1, 1, 0); }},
    };
    double alpha = 0.3;
    for (const auto& c : cases) {
        text_->setAlpha(alpha);
        paint();
        ASSERT_EQ(renderer_.keptFades(), 1u) << c.what;
        ASSERT_TRUE(kept()) << c.what;
        const std::uint64_t before = kept()->version;
        alpha = alpha < 0.5 ? 0.7 : 0.3;
        text_->setAlpha(alpha);
        c.change();
        paint();
        expectScreenMatches(c.what);
        EXPECT_EQ(renderer_.keptFades(), 1u) << c.what << ": the fade's pixels were dropped";
        // A host holding the kept pictures elsewhere sees that they were drawn again.
        ASSERT_TRUE(kept()) << c.what;
        const std::uint64_t drawn = kept()->version;
        EXPECT_NE(drawn, before) << c.what;
        // The next frames blend from what was drawn into the layer.
        for (double next : {0.5, 0.2}) {
            text_->setAlpha(next);
            paint();
            expectScreenMatches(std::string(c.what) + ", a later frame");
            ASSERT_TRUE(kept()) << c.what;
            EXPECT_EQ(kept()->version, drawn) << c.what << ", a later frame";
            EXPECT_EQ(kept()->opacity, std::lround(next * 255)) << c.what;
        }
    }
}

TEST_F(FadeFixture, AFadeAndAChangeTakenBeforeOnePaintArePaintedTogether) {
    text_->setAlpha(0.4);
    paint();
    text_->setAlpha(0.6);
    DamagePixels damage = pixels(stage_->takeDamage());
    text_->setText("07");
    damage.add(pixels(stage_->takeDamage()));
    text_->setAlpha(0.2);
    damage.add(pixels(stage_->takeDamage()));
    paint(damage);
    expectScreenMatches("text changed between two fade frames");
}

TEST_F(FadeFixture, OverlappingFadesAreDrawnAsChanges) {
    cover_->setAlpha(0.5);
    text_->setAlpha(0.5);
    paint();
    EXPECT_EQ(renderer_.keptFades(), 0u);
    expectScreenMatches("both fading");
    // Apart again, each one's kept pixels hold the other as it was drawn last.
    text_->setAlpha(0.8);
    paint();
    cover_->setAlpha(0.2);
    paint();
    text_->setAlpha(0.3);
    paint();
    expectScreenMatches("one after the other");
}

TEST_F(DamageFixture, ACountdownTickDamagesAFewPercentOfTheScreen) {
    stage_->takeDamage();
    text_->setText("09");
    const QRegion damaged = region(stage_->takeDamage());
    long area = 0;
    for (const QRect& r : damaged) area += static_cast<long>(r.width()) * r.height();
    EXPECT_GT(area, 0);
    EXPECT_LT(area, kPixelW * kPixelH / 100);
    // A damage once taken is gone.
    EXPECT_TRUE(stage_->takeDamage().empty());
}

TEST_F(DamageFixture, WhatCannotBeBoundedDamagesTheWholeScreen) {
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"background", [&] { stage_->setBackground(Color::gray(0.9)); }},
        {"screen size", [&] { stage_->setSize(667, 375); }},
        {"pixel scale", [&] { stage_->setPixelScale(3); }},
        {"root moves", [&] { stage_->root().setX(10); }},
        {"capture", [&] { stage_->capture(*row_, stage_->root()); }},
        {"many changes",
         [&] {
             for (int i = 0; i < 2000; ++i) newRect(stage_->root(), i % 375, i % 667, 2, 2);
         }},
    };
    for (const auto& c : cases) {
        stage_->takeDamage();
        c.change();
        EXPECT_TRUE(stage_->takeDamage().whole) << c.what;
    }
    EXPECT_TRUE(stage_->takeDamage().empty()) << "a taken damage is gone";
}

TEST_F(DamageFixture, AHiddenRootStillShowsItsChildrenAsAWholeRepaintDoes) {
    stage_->root().setVisible(false);
    expectPatchMatches("move under a hidden root", [&] { front_->setPosition(60, 300); });
}

TEST_F(DamageFixture, ChangesUnderAHiddenGroupDamageNothing) {
    row_->setVisible(false);
    stage_->takeDamage();
    text_->setText("00");
    box_->setX(10);
    const Damage damage = stage_->takeDamage();
    EXPECT_FALSE(damage.whole);
    EXPECT_TRUE(damage.rects.empty());
}

}  // namespace
}  // namespace lark::rt
