#pragma once
// The display tree: groups, clipping containers, shapes, texts and images, owned top-down by
// their parents, with touch and tap dispatch and a dirty flag that tells the host when to
// repaint. Everything here runs on the event thread.
//
// Geometry, in short (docs/runtime.md has the whole story):
// - An object's x, y place its reference point in the parent's coordinates; rotation (degrees,
//   clockwise) and xScale/yScale turn and scale it about that point.
// - Shapes, texts and images have a box of width x height; anchorX/anchorY (0..1, default 0.5)
//   say which point of the box sits at x, y. A line's points are relative to its first point.
// - A group has no box and no anchor: its children's coordinates are relative to its origin.
// - A container is a group that clips its children to its box. The box is anchored like a
//   shape's, and the children's origin is the centre of the box, whatever the anchor.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "runtime/files.h"

namespace lark::rt {

class Group;
class Stage;
class Image;
class Bitmap;  // pixels held in memory (captures); defined inside the runtime

namespace detail {
struct TextLayout;
}

// [SECTION] Paint

struct Color {
    double r = 1, g = 1, b = 1, a = 1;

    static Color gray(double g, double a = 1) { return {g, g, g, a}; }
    static Color rgb(double r, double g, double b, double a = 1) { return {r, g, b, a}; }
    // 1 number: grey; 2: grey and alpha; 3: r, g, b; 4: r, g, b, a. Anything else is no colour.
    static std::optional<Color> fromList(const std::vector<double>& numbers);
    bool operator==(const Color&) const = default;
};

// The direction a gradient runs in, from color1 to color2: "down" starts at the top edge.
enum class GradientDirection { Up, Down, Left, Right };
std::optional<GradientDirection> parseGradientDirection(std::string_view name);
std::string_view gradientDirectionName(GradientDirection direction);

struct Gradient {
    Color color1;
    Color color2;
    GradientDirection direction = GradientDirection::Down;
    bool operator==(const Gradient&) const = default;
};

// An image stretched over the object's box, then moved by x, y (fractions of the box's size),
// scaled and turned about the box's centre, and faded by alpha.
struct ImageFill {
    Directory dir = Directory::Resources;
    std::string filename;
    double x = 0, y = 0;
    double xScale = 1, yScale = 1;
    double rotation = 0;
    double alpha = 1;
    bool operator==(const ImageFill&) const = default;
};

// No paint at all, a colour, a gradient or an image.
using Paint = std::variant<std::monostate, Color, Gradient, ImageFill>;

// [SECTION] Events

enum class TouchPhase { Began, Moved, Ended, Cancelled };

class DisplayObject;

struct TouchEvent {
    TouchPhase phase = TouchPhase::Began;
    double x = 0, y = 0;              // content coordinates
    int id = 0;                       // one id per finger, from Began to Ended/Cancelled
    double timeMs = 0;                // the host's clock at the event
    double xStart = 0, yStart = 0;    // where this touch began (filled in by the stage)
    DisplayObject* target = nullptr;  // the object whose listener is called (filled in)
};

struct TapEvent {
    double x = 0, y = 0;
    int numTaps = 1;
    DisplayObject* target = nullptr;
};

// A listener returns true when it handled the event: it then goes to nothing else.
using TouchListener = std::function<bool(const TouchEvent&)>;
using TapListener = std::function<bool(const TapEvent&)>;

// [SECTION] Properties

// The properties transitions can animate, read and written as numbers.
enum class Prop {
    X,
    Y,
    Alpha,
    XScale,
    YScale,
    Rotation,
    Width,
    Height,
    FillX,
    FillY,
    FillXScale,
    FillYScale,
    FillRotation,
    FillAlpha,
    BlurH,
    BlurV,
    AnchorX,
    AnchorY,
};

enum class Kind { Group, Container, Rect, RoundedRect, Circle, Polygon, Line, Text, Image };
std::string_view kindName(Kind kind);

struct Point {
    double x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

// An axis-aligned box in content coordinates. Empty when the object draws nothing.
struct Bounds {
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    bool empty = true;
    double width() const { return empty ? 0 : xMax - xMin; }
    double height() const { return empty ? 0 : yMax - yMin; }
};

// A part of the screen where one object changed nothing but its alpha this frame: what lies
// under and over it is as it was, so a host may keep those pixels and blend the object again.
struct Fade {
    std::weak_ptr<const DisplayObject> object;
    Bounds bounds;
};

// The parts of the screen that changed since the host last painted, in content coordinates:
// rects, and the fades apart from them. whole means everything (or something that could not
// be bounded) changed.
struct Damage {
    std::vector<Bounds> rects;
    std::vector<Fade> fades;
    bool whole = false;
    bool empty() const { return !whole && rects.empty() && fades.empty(); }
};

// A 2D affine transform: x' = a*x + c*y + tx, y' = b*x + d*y + ty.
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    Point map(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    Affine then(const Affine& outer) const;  // this first, then outer
    std::optional<Affine> inverted() const;
};

// [SECTION] DisplayObject

// What a change to an object touches: how it draws, or its alpha alone.
enum class Change { Drawing, AlphaOnly };

class DisplayObject : public std::enable_shared_from_this<DisplayObject> {
  public:
    explicit DisplayObject(Kind kind);
    virtual ~DisplayObject();
    DisplayObject(const DisplayObject&) = delete;
    DisplayObject& operator=(const DisplayObject&) = delete;

    Kind kind() const { return kind_; }
    bool isGroup() const { return kind_ == Kind::Group || kind_ == Kind::Container; }

    double x() const { return x_; }
    double y() const { return y_; }
    void setX(double v);
    void setY(double v);
    void setPosition(double x, double y);
    double anchorX() const { return anchorX_; }
    double anchorY() const { return anchorY_; }
    void setAnchor(double ax, double ay);
    // Groups report the size of their children's bounds; shapes, containers and images the
    // size of their box; texts their measured size.
    virtual double width() const { return width_; }
    virtual double height() const { return height_; }
    // Ignored by groups (their size follows their children) and texts (measured).
    virtual void setWidth(double v);
    virtual void setHeight(double v);
    void setSize(double w, double h);
    double xScale() const { return xScale_; }
    double yScale() const { return yScale_; }
    void setScale(double sx, double sy);
    double rotation() const { return rotation_; }
    void setRotation(double degrees);
    double alpha() const { return alpha_; }
    void setAlpha(double v);  // clamped to 0..1
    bool isVisible() const { return visible_; }
    void setVisible(bool v);
    bool isHitTestable() const { return hitTestable_; }
    void setHitTestable(bool v);
    const std::string& name() const { return name_; }
    void setName(std::string name);

    const Paint& fill() const { return fill_; }
    void setFill(Paint paint);
    void setFillColor(double r, double g, double b, double a = 1) { setFill(Color{r, g, b, a}); }
    const std::optional<Color>& stroke() const { return stroke_; }
    void setStroke(std::optional<Color> color);
    double strokeWidth() const { return strokeWidth_; }
    void setStrokeWidth(double w);

    // A Gaussian blur of the object as drawn; sizes are in content units, 0 means none.
    double blurH() const { return blurH_; }
    double blurV() const { return blurV_; }
    void setBlur(double horizontal, double vertical);

    // The animatable properties by name. Reading an image-fill property of an object without
    // an image fill gives its neutral value; writing one does nothing.
    double get(Prop prop) const;
    void set(Prop prop, double value);

    // Tree.
    Group* parent() const { return parent_; }
    Stage* stage() const { return stage_; }
    // Detaches the object from its parent. It is gone once its last owner lets go; listeners
    // and focus on it are dropped at once.
    void removeSelf();
    void toFront();
    void toBack();
    // True while the object hangs, through its parents, from a stage's root.
    bool isOnStage() const;

    // The transform from this object's local coordinates to its parent's, and to content.
    Affine localTransform() const;
    Affine contentTransform() const;
    Point localToContent(double x, double y) const;
    // nullopt when a scale of 0 makes the object a point.
    std::optional<Point> contentToLocal(double x, double y) const;
    // The box of what the object draws (children included), in content coordinates, and in
    // the object's own coordinates.
    Bounds contentBounds() const;
    Bounds localBounds() const;
    // A box in the object's own coordinates that holds all it may ever paint as it stands,
    // hidden and transparent parts included: a renderer skips a group whose box misses what it
    // paints. Kept until something in the object changes.
    Bounds reach() const;

    // Input. The ids can remove a listener later.
    int addTouchListener(TouchListener fn);
    int addTapListener(TapListener fn);
    void removeListener(int id);
    bool hasListeners() const { return !touch_.empty() || !tap_.empty(); }

    // For the renderer and the hit test: the left and top edges of the box in local
    // coordinates.
    virtual double boxLeft() const { return -anchorX_ * width(); }
    virtual double boxTop() const { return -anchorY_ * height(); }

  protected:
    // Call before a change to how the object draws: the stage notes where it was drawn.
    void changed(Change change = Change::Drawing);
    // Subclasses with derived state (texts) refresh it; called after a property change.
    virtual void sizeChanged() {}
    double width_ = 0, height_ = 0;

  private:
    friend class Group;
    friend class Stage;
    friend struct detail::TextLayout;
    void attach(Group* parent, Stage* stage);
    void setStageRecursive(Stage* stage);
    bool setIfChanged(double& field, double value);

    Kind kind_;
    double x_ = 0, y_ = 0;
    double anchorX_ = 0.5, anchorY_ = 0.5;
    double xScale_ = 1, yScale_ = 1;
    double rotation_ = 0;
    double alpha_ = 1;
    bool visible_ = true;
    bool hitTestable_ = false;
    std::string name_;
    Paint fill_;
    std::optional<Color> stroke_;
    double strokeWidth_ = 0;
    double blurH_ = 0, blurV_ = 0;
    Group* parent_ = nullptr;
    Stage* stage_ = nullptr;
    // The stage and frame of the object's last damage note: one note per frame is enough.
    const Stage* damagedBy_ = nullptr;
    std::uint64_t damagedFrame_ = 0;
    // Whether every change noted in that frame was to the alpha alone.
    bool fadedOnly_ = false;
    // reach(), while known. A group is known only while everything in it is.
    mutable Bounds reach_;
    mutable bool reachKnown_ = false;

    template <class Fn>
    struct Listener {
        int id;
        Fn fn;
    };
    std::vector<Listener<TouchListener>> touch_;
    std::vector<Listener<TapListener>> tap_;

  public:
    // The stage calls these; the listeners a call starts with are the ones that run.
    bool dispatchTouchToListeners(const TouchEvent& event);
    bool dispatchTapToListeners(const TapEvent& event);
};

// The box of what obj paints (children, stroke, text overhang and blur margins included),
// mapped by toTarget from obj's own coordinates. Empty when it paints nothing: hidden,
// transparent or squashed to a point. Clipping containers cut their children's box.
Bounds paintBounds(const DisplayObject& obj, const Affine& toTarget);

// [SECTION] Groups

class Group : public DisplayObject {
  public:
    Group() : DisplayObject(Kind::Group) {}
    ~Group() override;

    double width() const override;
    double height() const override;
    void setWidth(double) override {}
    void setHeight(double) override {}

    int numChildren() const { return static_cast<int>(children_.size()); }
    // nullptr when out of range.
    DisplayObject* child(int index) const;
    std::shared_ptr<DisplayObject> childPtr(int index) const;
    const std::vector<std::shared_ptr<DisplayObject>>& children() const { return children_; }
    // Adds obj on top (at the end), taking it from its previous parent. The index counts
    // from 0 = bottom and is clamped. Inserting a group into itself or its own children is
    // refused (returns false).
    bool insert(const std::shared_ptr<DisplayObject>& obj);
    bool insert(const std::shared_ptr<DisplayObject>& obj, int index);
    int indexOf(const DisplayObject* obj) const;
    void removeAll();

  protected:
    explicit Group(Kind kind) : DisplayObject(kind) {}

  private:
    friend class DisplayObject;
    void detachChild(DisplayObject* obj);
    std::vector<std::shared_ptr<DisplayObject>> children_;
};

class Container : public Group {
  public:
    Container(double w, double h);
    double width() const override { return width_; }
    double height() const override { return height_; }
    void setWidth(double v) override;
    void setHeight(double v) override;
};

// [SECTION] Shapes

class Rect : public DisplayObject {
  public:
    Rect(double w, double h);

  protected:
    Rect(Kind kind, double w, double h);
};

class RoundedRect : public Rect {
  public:
    RoundedRect(double w, double h, double cornerRadius);
    double cornerRadius() const { return radius_; }
    void setCornerRadius(double r);

  private:
    double radius_;
};

// An ellipse inscribed in its box; a circle while width equals height.
class Circle : public DisplayObject {
  public:
    explicit Circle(double radius);
    double radius() const { return width() / 2; }
    void setRadius(double r);
};

// The vertices are moved so that the centre of their bounding box is the local origin's
// box centre; the box is their bounding box.
class Polygon : public DisplayObject {
  public:
    explicit Polygon(std::vector<Point> vertices);
    // Vertices relative to the box's top left corner.
    const std::vector<Point>& vertices() const { return vertices_; }

  private:
    std::vector<Point> vertices_;
};

// A polyline drawn with the stroke colour and width. Its points are relative to the first
// point, which sits at x, y; it has no anchor.
class Line : public DisplayObject {
  public:
    Line(Point from, Point to);
    void append(Point p);  // in the same coordinates as the constructor's points
    // Relative to the first point.
    const std::vector<Point>& points() const { return points_; }
    double boxLeft() const override { return left_; }
    double boxTop() const override { return top_; }

  private:
    void updateBox();
    Point origin_;
    std::vector<Point> points_;
    double left_ = 0, top_ = 0;
};

// [SECTION] Text

enum class TextAlign { Left, Center, Right };

struct TextOptions {
    std::string text;
    double x = 0, y = 0;
    double width = 0;  // wrap width; 0 means one line per line break, no wrapping
    std::string font = "Lato-Regular";
    double fontSize = 14;
    TextAlign align = TextAlign::Left;
};

// A text is white by default (its fill). Its size is measured from the real font: the wrap
// width (or the widest line) by the height of its lines.
class Text : public DisplayObject {
  public:
    explicit Text(TextOptions options);
    ~Text() override;

    const std::string& text() const { return options_.text; }
    void setText(std::string text);
    const std::string& font() const { return options_.font; }
    void setFont(std::string font);
    double fontSize() const { return options_.fontSize; }
    void setFontSize(double size);
    TextAlign align() const { return options_.align; }
    void setAlign(TextAlign align);
    double wrapWidth() const { return options_.width; }
    void setWrapWidth(double w);
    void setWidth(double) override {}
    void setHeight(double) override {}
    int lineCount() const;

    // For the renderer; never null.
    const detail::TextLayout& layout() const { return *layout_; }

  private:
    void relayout();
    TextOptions options_;
    std::unique_ptr<detail::TextLayout> layout_;
};

// Fonts by name: "Lato-Regular", "Lato-Bold", "Lato-Black", "Lato-Light", "Lato-Hairline",
// "Lato-Heavy", "Lato-Italic" and so on. Unknown names fall back to Lato-Regular. Extra
// fonts (.ttf/.otf files) in a folder can be added once; later calls add more.
void addFontFolder(const std::string& folder);

// [SECTION] Image

// A picture from a file of a directory or from memory (a capture), drawn over its box.
class Image : public DisplayObject {
  public:
    // Natural size from the file; a file that can't be read leaves the size 0 x 0 (or the
    // given size) and draws nothing, and isLoaded() says so.
    Image(const Files* files, Directory dir, std::string filename,
          std::optional<std::pair<double, double>> size = std::nullopt);
    Image(std::shared_ptr<const Bitmap> bitmap, double w, double h);
    ~Image() override;

    Directory directory() const { return dir_; }
    const std::string& filename() const { return filename_; }
    const std::shared_ptr<const Bitmap>& bitmap() const { return bitmap_; }
    bool isLoaded() const { return bitmap_ != nullptr; }
    // Natural size in pixels of the picture, 0 x 0 when not loaded.
    int naturalWidth() const;
    int naturalHeight() const;

  private:
    Directory dir_ = Directory::Resources;
    std::string filename_;
    std::shared_ptr<const Bitmap> bitmap_;
};

// [SECTION] Factories
// Each makes the object, puts it on top of parent and returns it. Shapes and images are
// placed with their centre (anchor 0.5, 0.5) at x, y.

std::shared_ptr<Group> newGroup(Group& parent);
std::shared_ptr<Container> newContainer(Group& parent, double x, double y, double w, double h);
std::shared_ptr<Rect> newRect(Group& parent, double x, double y, double w, double h);
std::shared_ptr<RoundedRect> newRoundedRect(Group& parent, double x, double y, double w, double h,
                                            double cornerRadius);
std::shared_ptr<Circle> newCircle(Group& parent, double x, double y, double radius);
std::shared_ptr<Polygon> newPolygon(Group& parent, double x, double y, std::vector<Point> vertices);
std::shared_ptr<Line> newLine(Group& parent, double x1, double y1, double x2, double y2);
std::shared_ptr<Text> newText(Group& parent, TextOptions options);
// Natural size; with w and h, that size instead (newImageRect).
std::shared_ptr<Image> newImage(Group& parent, Directory dir, const std::string& filename);
std::shared_ptr<Image> newImageRect(Group& parent, Directory dir, const std::string& filename,
                                    double w, double h);

// [SECTION] Stage

class Stage {
  public:
    // files resolves image names; without it only captures can be shown.
    Stage(double contentWidth, double contentHeight, const Files* files = nullptr);
    ~Stage();
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    Group& root() { return *root_; }
    const Group& root() const { return *root_; }
    const std::shared_ptr<Group>& rootPtr() const { return root_; }
    const Files* files() const { return files_; }

    double width() const { return width_; }
    double height() const { return height_; }
    void setSize(double w, double h);  // turning the phone swaps them
    // Device pixels per content unit, used by captures and blur; the host sets it.
    double pixelScale() const { return pixelScale_; }
    void setPixelScale(double s);
    const Color& background() const { return background_; }
    void setBackground(Color c);

    // Repaint bookkeeping: any visible change marks the stage; the host repaints when
    // takeRedraw() says so, or repaints only takeDamage()'s parts. Both start a new frame.
    bool needsRedraw() const { return dirty_; }
    bool takeRedraw();
    Damage takeDamage();
    // A change the stage cannot bound: the whole screen is painted again.
    void markDirty() {
        dirty_ = true;
        ++changes_;
        damageWhole();
    }
    std::uint64_t changeCount() const { return changes_; }
    // Called by objects before they change how they draw.
    void noteChange(DisplayObject& obj, Change change = Change::Drawing);

    // Input in content coordinates. Returns whether a listener handled the event.
    // The object whose listener handled a touch's Began has the touch's focus: its later
    // phases go to it alone until Ended or Cancelled. setFocus moves the focus of the touch
    // being dispatched (or of every active touch when called outside dispatch) to obj;
    // nullptr releases it, so later phases are hit-tested again.
    bool dispatchTouch(TouchEvent event);
    void setFocus(DisplayObject* obj);
    DisplayObject* focus(int touchId) const;
    // Front to back: the objects under a content point that can take touches, each followed
    // later by the groups containing it.
    std::vector<std::shared_ptr<DisplayObject>> hitTest(double x, double y) const;

    // A tap is a touch that ends within kTapSlop content units of where it began and within
    // kTapMaxMs of beginning, and was not cancelled.
    static constexpr double kTapSlop = 10;
    static constexpr double kTapMaxMs = 500;

    // A picture of obj as drawn now, as a new image in parent covering the same place on
    // the screen. nullptr when obj draws nothing.
    std::shared_ptr<Image> capture(const DisplayObject& obj, Group& parent);
    // The whole screen (background included), centred on it.
    std::shared_ptr<Image> captureScreen(Group& parent);

  private:
    struct TouchState {
        int id = 0;
        double xStart = 0, yStart = 0, timeStart = 0;
        std::weak_ptr<DisplayObject> focus;
        bool focused = false;  // focus was set; an expired focus then drops the touch
    };
    TouchState* touchState(int id);
    void damageWhole();
    void resetDamage();

    std::shared_ptr<Group> root_;
    const Files* files_;
    double width_, height_;
    double pixelScale_ = 2;
    Color background_{0, 0, 0, 1};
    bool dirty_ = true;
    std::uint64_t changes_ = 0;
    // This frame's damage: the changed objects, each with where it was drawn before its first
    // change; the new place is measured when the damage is taken.
    struct Touched {
        std::weak_ptr<DisplayObject> object;
        Bounds before;
    };
    bool damageWhole_ = true;
    std::uint64_t frame_ = 1;
    std::vector<Touched> touched_;
    std::vector<TouchState> touches_;
    std::optional<int> dispatchingTouch_;
};

}  // namespace lark::rt
