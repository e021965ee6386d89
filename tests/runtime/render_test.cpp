/*
 * Paints small stages into images and checks single pixels, and measures texts without painting
 * them. Most positions are worked out in stage units and then multiplied by the pixel scale, the
 * image size divided by the stage size. Tests that need picture files derive from the temporary
 * folder fixture and hand its Files to the stage, through which picture fills and image objects
 * find their files; the shape and text tests do without it.
 */
#include "runtime/render.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <cstdlib>
#include <filesystem>

#include "runtime/display.h"
#include "runtime/text_layout.h"
#include "tests/runtime/picture_folder.h"

namespace lark::rt {
namespace {

// Adds nothing to the folder fixture but a suite name for the tests below.
class RenderFixture : public PictureFolder {};

struct Rgb {
    int r, g, b;
};

// Drops the pixel's alpha, so the probes compare colour only.
Rgb at(const QImage& img, int x, int y) {
    QColor c = img.pixelColor(x, y);
    return {c.red(), c.green(), c.blue()};
}

// Each channel may differ by the tolerance on its own. The default of 12 leaves room for rounding
// and for probes set slightly inside a gradient's end: 1 unit into a 100 unit red to blue run, red
// is already down to about 252.
bool near(Rgb a, Rgb b, int tolerance = 12) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

// Pixel probes at a pixel scale of 2: every colour that should land somewhere does.
TEST_F(RenderFixture, ScreenshotShowsGradientEndsClippingFillsAndAlpha) {
    Stage stage(200, 200, files_.get());
    stage.setBackground(Color::gray(0.5));
    auto grad = newRect(stage.root(), 50, 20, 100, 40);  // 0..100 x 0..40
    grad->setFill(Gradient{Color::rgb(1, 0, 0), Color::rgb(0, 0, 1), GradientDirection::Right});
    auto up = newRect(stage.root(), 150, 20, 100, 40);  // 100..200 x 0..40
    up->setFill(Gradient{Color::rgb(0, 1, 0), Color::rgb(0, 0, 0), GradientDirection::Up});
    auto clip = newContainer(stage.root(), 50, 100, 60, 60);  // 20..80 x 70..130
    // Far larger than the container on every side, so only the container's clipping can keep green
    // out of the probes around it.
    newRect(*clip, 0, 0, 500, 500)->setFillColor(0, 1, 0);
    auto pic = newRect(stage.root(), 150, 100, 40, 40);  // 130..170 x 80..120
    pic->setFill(ImageFill{Directory::Resources, "imgs/half.png"});
    auto shifted = newRect(stage.root(), 150, 160, 40, 40);  // 130..170 x 140..180
    // The offset of 0.5 is a share of the box: 20 of its 40 units. The picture then starts at x
    // 150 and its red half fills 150-170, the whole right half of the box.
    shifted->setFill(ImageFill{Directory::Resources, "imgs/half.png", 0.5});
    auto faded = newGroup(stage.root());
    // The alpha sits on the group while the square is opaque white, so the grey result shows that
    // a group's alpha reaches its children: 0.5 * 255 + 0.5 * 127.5 is about 191.
    faded->setAlpha(0.5);
    newRect(*faded, 30, 180, 20, 20)->setFillColor(1, 1, 1);  // 20..40 x 170..190
    auto hidden = newRect(stage.root(), 80, 180, 20, 20);
    hidden->setVisible(false);

    QImage img = renderImage(stage, 400, 400);
    // Probes are in pixels, twice the stage units. Pixel (42, 142) is unit (21, 71), just inside
    // the container's corner at (20, 70), while pixel x 37 is unit 18.5, just outside it.
    struct Probe {
        const char* what;
        int x, y;  // pixels
        Rgb expect;
    } probes[] = {
        {"gradient start (left)", 2, 40, {255, 0, 0}},
        {"gradient end (right)", 197, 40, {0, 0, 255}},
        {"upward gradient start (bottom)", 300, 78, {0, 255, 0}},
        {"upward gradient end (top)", 300, 1, {0, 0, 0}},
        {"inside the container", 42, 142, {0, 255, 0}},
        {"just outside the clipped edge", 37, 142, {128, 128, 128}},
        {"clipped edge below", 100, 262, {128, 128, 128}},
        {"image fill left half", 270, 200, {255, 0, 0}},
        {"image fill right half", 330, 200, {0, 0, 255}},
        {"fill moved right by half: its red half now starts mid-box", 305, 320, {255, 0, 0}},
        {"fill moved right by half: the box's left half is uncovered", 270, 320, {128, 128, 128}},
        {"half alpha white over grey", 60, 360, {191, 191, 191}},
        {"hidden object", 160, 360, {128, 128, 128}},
    };
    for (const auto& p : probes) {
        Rgb got = at(img, p.x, p.y);
        EXPECT_TRUE(near(got, p.expect))
            << p.what << ": got " << got.r << "," << got.g << "," << got.b;
    }
}

// Two polygons of one size, one the other's mirror, each keep their own shape (the renderer
// reuses the pictures of equal shapes).
TEST(ShapeRender, PolygonsOfOneSizeKeepTheirOwnShapes) {
    Stage stage(100, 50);
    stage.setBackground(Color::gray(0));
    // The box spans 5-45 both ways and the vertices count from its top left corner. This triangle
    // fills the half where x + y is below 40, and the next one the half where it is above.
    newPolygon(stage.root(), 25, 25, {{0, 0}, {40, 0}, {0, 40}})->setFillColor(1, 0, 0);
    newPolygon(stage.root(), 75, 25, {{40, 0}, {40, 40}, {0, 40}})->setFillColor(1, 0, 0);
    const QImage img = renderImage(stage, 200, 100);
    // Pixel 16 is unit 8, or 3 within the first box, and pixel 84 is 37 within it. Both are far
    // from the diagonal, so no smoothed edge disturbs the exact comparison.
    struct Probe {
        const char* what;
        int x, y;
        int red;
    } probes[] = {
        {"first: its top left corner", 16, 16, 255},
        {"first: its bottom right corner", 84, 84, 0},
        {"second: its top left corner", 116, 16, 0},
        {"second: its bottom right corner", 184, 84, 255},
    };
    for (const Probe& p : probes) EXPECT_EQ(qRed(img.pixel(p.x, p.y)), p.red) << p.what;
}

TEST(TextRender, LatoTextIsMeasuredAndDrawnInsideItsBox) {
    Stage stage(300, 100);
    stage.setBackground(Color::gray(1));
    auto t = newText(stage.root(), {"Xûr 10 MINS", 150, 50, 0, "Lato-Bold", 30, TextAlign::Left});
    t->setFillColor(0, 0, 0);
    // The size is measured before anything is painted. These checks stop the test early, as the
    // pixel count below means little if the box is wrong.
    ASSERT_GT(t->width(), 100);
    ASSERT_GE(t->height(), 30);
    ASSERT_LT(t->height(), 45);
    QImage img = renderImage(stage, 600, 200);
    Bounds b = t->contentBounds();
    int inside = 0, outside = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            // Only clearly dark pixels count as ink; the pale fringe of smoothed glyph edges is
            // passed over.
            if (img.pixelColor(x, y).lightness() > 100) continue;
            // The image has two pixels to the unit, so halving brings a pixel into the stage units
            // of the bounds.
            double cx = x / 2.0, cy = y / 2.0;
            bool in = cx >= b.xMin && cx <= b.xMax && cy >= b.yMin && cy <= b.yMax;
            (in ? inside : outside)++;
        }
    // Without a minimum of ink, a text that was not drawn at all would pass the check for ink
    // outside the box.
    EXPECT_GT(inside, 500);
    EXPECT_EQ(outside, 0);
}

// A text's own alpha, its colour's and its group's multiply, as for shapes.
TEST(TextRender, TextIsAsTransparentAsItsAlphaItsColourAndItsGroupsTogether) {
    struct Case {
        double textAlpha, colourAlpha, groupAlpha;
    } cases[] = {{1, 1, 1}, {0.5, 1, 1}, {1, 0.5, 0.5}, {0.15, 1, 1}, {0.8, 0.5, 0.5}};
    for (const Case& c : cases) {
        Stage stage(100, 100);
        stage.setBackground(Color::gray(0));
        auto group = newGroup(stage.root());
        group->setAlpha(c.groupAlpha);
        // The heavy, large letter has a stem wide enough to cover whole pixels, so its brightest
        // pixel shows the full alpha and not a smoothed edge.
        auto t = newText(*group, {"I", 50, 50, 0, "Lato-Black", 80, TextAlign::Center});
        t->setFill(Color::gray(1, c.colourAlpha));
        t->setAlpha(c.textAlpha);
        const QImage img = renderImage(stage, 100, 100);
        int brightest = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                brightest = std::max(brightest, qRed(img.pixel(x, y)));
        // White on black makes red equal to the combined alpha times 255: 0.8 * 0.5 * 0.5 gives
        // 51. Leaving out either 0.5 would give 102, far beyond the tolerance of 3.
        const double expect = 255 * c.textAlpha * c.colourAlpha * c.groupAlpha;
        EXPECT_NEAR(brightest, expect, 3)
            << c.textAlpha << " " << c.colourAlpha << " " << c.groupAlpha;
    }
}

TEST(TextRender, FontNamesPickTheirLatoWeightAndUnknownNamesFallBack) {
    // A Text can be measured on its own, with no stage.
    auto width = [](const char* font) { return Text({"Arms Day", 0, 0, 0, font, 20}).width(); };
    const double regular = width("Lato-Regular");
    EXPECT_GT(regular, 50);
    EXPECT_GT(width("Lato-Black"), regular);
    EXPECT_LT(width("Lato-Light"), regular);
    // An unknown family gives exactly the regular width; the "-Bold" in its name does not carry
    // over.
    EXPECT_DOUBLE_EQ(width("NoSuchFont-Bold"), regular);
    // Size is linear: twice the size, twice the width.
    EXPECT_NEAR(Text({"Arms Day", 0, 0, 0, "Lato-Regular", 40}).width(), 2 * regular, 0.01);
}

TEST(TextRender, WrapWidthBreaksLinesAndAlignmentMovesThemInTheBox) {
    TextOptions o{"one two three four five six seven", 0, 0, 80, "Lato-Regular", 16};
    Text wrapped(o);
    // A wrapped text is as wide as its wrap width, not as its longest line.
    EXPECT_EQ(wrapped.width(), 80);
    EXPECT_GT(wrapped.lineCount(), 2);
    // A width of 0 turns wrapping off, so the line break in the text alone makes the second line.
    Text one({"one\ntwo", 0, 0, 0, "Lato-Regular", 16});
    EXPECT_EQ(one.lineCount(), 2);
    // Two lines and the leading between them.
    const double lineHeight = Text({"one", 0, 0, 0, "Lato-Regular", 16}).height();
    EXPECT_GT(one.height(), 2 * lineHeight);
    EXPECT_LT(one.height(), 2.5 * lineHeight);
    o.text = "hi";
    o.align = TextAlign::Right;
    Text right(o);
    o.align = TextAlign::Center;
    Text centre(o);
    ASSERT_EQ(right.layout().lines.size(), 1u);
    // The short word leaves slack in the 80 unit box. Right alignment shifts the line by more of
    // it than centring does, and both shift it from the left edge.
    EXPECT_GT(right.layout().lines[0].dx, centre.layout().lines[0].dx);
    EXPECT_GT(centre.layout().lines[0].dx, 0);
}

TEST_F(RenderFixture, ImageHasItsNaturalSizeAndAMissingFileDrawsNothing) {
    Stage stage(100, 100, files_.get());
    auto img = newImage(stage.root(), Directory::Resources, "imgs/half.png");
    EXPECT_TRUE(img->isLoaded());
    EXPECT_EQ(img->width(), 8);
    EXPECT_EQ(img->height(), 4);
    auto missing = newImage(stage.root(), Directory::Resources, "imgs/none.png");
    EXPECT_FALSE(missing->isLoaded());
    EXPECT_EQ(missing->width(), 0);
    // This path leads back to a picture that exists, so the load fails because the path climbs out
    // of the folder, not because the file is absent.
    auto climbing = newImage(stage.root(), Directory::Resources, "../res/imgs/half.png");
    EXPECT_FALSE(climbing->isLoaded());
}

// A fill's file downloaded anew shows at the renderer's next frame, in every part of it.
TEST_F(RenderFixture, AFillWhoseFileIsReplacedShowsTheNewPictureAtTheNextFrame) {
    const auto file = root_ / "res/imgs/tile.png";
    // The assertion returns from this lambda only, so a failed save is reported but the test goes
    // on.
    auto save = [&](QRgb colour, int size) {
        QImage pic(size, size, QImage::Format_ARGB32);
        pic.fill(colour);
        ASSERT_TRUE(pic.save(QString::fromStdString(file.string())));
    };
    save(0xffff0000, 4);
    Stage stage(100, 100, files_.get());
    for (double x : {20.0, 70.0})
        newRect(stage.root(), x, 50, 20, 20)
            ->setFill(ImageFill{Directory::Resources, "imgs/tile.png"});
    // One renderer paints both frames, so a picture it kept from the first would show up in the
    // second.
    Renderer renderer;
    QImage img(100, 100, QImage::Format_ARGB32_Premultiplied);
    auto frame = [&] {
        // The painter ends with this lambda, before the test reads the image's pixels.
        QPainter p(&img);
        renderer.render(stage, p, 1, QRegion(0, 0, 100, 100));
    };
    frame();
    EXPECT_TRUE(near(at(img, 20, 50), {255, 0, 0}));
    // The new file differs in size as well as colour, and the fills are not set again.
    save(0xff00ff00, 8);
    frame();
    EXPECT_TRUE(near(at(img, 20, 50), {0, 255, 0}));
    // The second box uses the same file, so this catches a frame that mixes the old picture with
    // the new.
    EXPECT_TRUE(near(at(img, 70, 50), {0, 255, 0}));
}

TEST_F(RenderFixture, CaptureReproducesWhatIsDrawnAndBlurSoftensEdges) {
    Stage stage(100, 100, files_.get());
    stage.setBackground(Color::gray(0));
    auto g = newGroup(stage.root());
    auto r = newRect(*g, 30, 50, 20, 40);  // 20..40 x 30..70
    r->setFillColor(1, 1, 1);
    auto shot = stage.capture(*g, stage.root());
    ASSERT_TRUE(shot);
    Bounds b = shot->contentBounds();
    // The capture lies exactly over what it was taken from, in the same stage units.
    EXPECT_NEAR(b.xMin, 20, 1e-9);
    EXPECT_NEAR(b.yMax, 70, 1e-9);
    // The capture has to outlast its source: with the group gone, white at the new place can only
    // come from the capture, and the old place must be black.
    g->removeSelf();
    shot->setX(shot->x() + 40);  // now 60..80
    QImage img = renderImage(stage, 200, 200);
    EXPECT_TRUE(near(at(img, 140, 100), {255, 255, 255}));
    EXPECT_TRUE(near(at(img, 60, 100), {0, 0, 0}));

    // A hard edge at x = 60 (pixel 120): blurred, the pixels next to it are in between.
    shot->setBlur(6, 6);
    img = renderImage(stage, 200, 200);
    // These pixels are units 58 and 62, two on either side of the edge at 60.
    int justOutside = at(img, 116, 100).r, justInside = at(img, 124, 100).r;
    EXPECT_GT(justOutside, 20);
    EXPECT_LT(justInside, 235);
    EXPECT_LT(justOutside, justInside);
    // The middle is 10 units from either side edge, so the blur leaves it nearly white; the wider
    // tolerance allows for a slight loss.
    EXPECT_TRUE(near(at(img, 140, 100), {255, 255, 255}, 20));

    auto screen = stage.captureScreen(stage.root());
    EXPECT_NEAR(screen->contentBounds().width(), 100, 1e-9);
    // A capture of the whole screen is placed by its centre, 50 on a stage 100 wide.
    EXPECT_NEAR(screen->x(), 50, 1e-9);
}

}  // namespace
}  // namespace lark::rt
