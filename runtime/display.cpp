/*
 * Holds a tree of drawable objects and works out where they lie, what must be redrawn and who gets
 * a touch. Groups own their children through shared pointers, while children point back to parent
 * and stage with raw pointers that are cleared on removal. Setters call changed() before they
 * write, so that the stage can measure where the object was last drawn. takeDamage() later
 * measures again, returns old and new places and starts the next frame. Touches go down the same
 * tree through inverted transforms, front to back, until a listener handles them.
 */
#include "runtime/display.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "runtime/bitmap.h"
#include "runtime/errors.h"

namespace lark::rt {

// [SECTION] Paint and small types

std::optional<Color> Color::fromList(const std::vector<double>& n) {
    // The count of numbers picks the form: one or two make a gray, three or four an rgb. Any other
    // count, the empty list included, gives no color.
    switch (n.size()) {
        case 1:
            return gray(n[0]);
        case 2:
            return gray(n[0], n[1]);
        case 3:
            return rgb(n[0], n[1], n[2]);
        case 4:
            return rgb(n[0], n[1], n[2], n[3]);
        default:
            return std::nullopt;
    }
}

std::optional<GradientDirection> parseGradientDirection(std::string_view name) {
    if (name == "up") return GradientDirection::Up;
    if (name == "down") return GradientDirection::Down;
    if (name == "left") return GradientDirection::Left;
    if (name == "right") return GradientDirection::Right;
    return std::nullopt;
}

std::string_view gradientDirectionName(GradientDirection d) {
    switch (d) {
        case GradientDirection::Up:
            return "up";
        case GradientDirection::Down:
            return "down";
        case GradientDirection::Left:
            return "left";
        case GradientDirection::Right:
            return "right";
    }
    // Reached only by a value outside the enumerators; the switch has no default so that a
    // compiler can warn about an enumerator left out.
    return "down";
}

std::string_view kindName(Kind kind) {
    switch (kind) {
        case Kind::Group:
            return "group";
        case Kind::Container:
            return "container";
        case Kind::Rect:
            return "rect";
        case Kind::RoundedRect:
            return "roundedRect";
        case Kind::Circle:
            return "circle";
        case Kind::Polygon:
            return "polygon";
        case Kind::Line:
            return "line";
        case Kind::Text:
            return "text";
        case Kind::Image:
            return "image";
    }
    return "group";
}

// Applies this transform first and o second. Scaling by 2 and then moving by 10 gives a = 2 and tx
// = 10, so x = 3 lands on 16; in the other order it would land on 26.
Affine Affine::then(const Affine& o) const {
    return {o.a * a + o.c * b, o.b * a + o.d * b,          o.a * c + o.c * d,
            o.b * c + o.d * d, o.a * tx + o.c * ty + o.tx, o.b * tx + o.d * ty + o.ty};
}

// A zero scale on either axis flattens the plane, so there is no way back and the caller gets
// nullopt.
std::optional<Affine> Affine::inverted() const {
    double det = a * d - b * c;
    if (std::abs(det) < 1e-12) return std::nullopt;
    Affine r{d / det, -b / det, -c / det, a / det, 0, 0};
    // The offset is undone after the linear part, so it has to pass through the inverse too. For
    // scale 2 and tx = 10, r.a is 0.5 and r.tx is -5, which takes 16 back to 3.
    r.tx = -(r.a * tx + r.c * ty);
    r.ty = -(r.b * tx + r.d * ty);
    return r;
}

namespace {

// The first point replaces the box instead of widening it; otherwise the corner values of an empty
// box would count as a point.
void extend(Bounds& b, Point p) {
    if (b.empty) {
        b = {p.x, p.y, p.x, p.y, false};
        return;
    }
    b.xMin = std::min(b.xMin, p.x);
    b.yMin = std::min(b.yMin, p.y);
    b.xMax = std::max(b.xMax, p.x);
    b.yMax = std::max(b.yMax, p.y);
}

// Two opposite corners are enough, since both boxes lie along the axes. An empty box adds nothing.
void extend(Bounds& b, const Bounds& o) {
    if (o.empty) return;
    extend(b, Point{o.xMin, o.yMin});
    extend(b, Point{o.xMax, o.yMax});
}

// The box of obj and everything under it, mapped through toTarget.
Bounds boundsUnder(const DisplayObject& obj, const Affine& toTarget) {
    Bounds b;
    // Only a plain group is measured by its children. A container falls through and counts with
    // its own box, whatever its children reach.
    if (obj.kind() == Kind::Group) {
        for (const auto& c : static_cast<const Group&>(obj).children())
            extend(b, boundsUnder(*c, c->localTransform().then(toTarget)));
        return b;
    }
    double l = obj.boxLeft(), t = obj.boxTop(), w = obj.width(), h = obj.height();
    // A line's box runs along the middle of the pen, so half the width is added on each side. A
    // level line would otherwise have no height at all.
    if (obj.kind() == Kind::Line && obj.strokeWidth() > 0) {
        double s = obj.strokeWidth() / 2;
        l -= s;
        t -= s;
        w += 2 * s;
        h += 2 * s;
    }
    for (Point p : {Point{l, t}, Point{l + w, t}, Point{l, t + h}, Point{l + w, t + h}})
        extend(b, toTarget.map(p));
    return b;
}

// All four corners are mapped, because after a turn any of them may be the outermost. A 10 by 4
// box at the origin turned by 90 degrees spans x from -4 to 0 and y from 0 to 10.
Bounds mapBox(double l, double t, double w, double h, const Affine& toTarget) {
    Bounds b;
    for (Point p : {Point{l, t}, Point{l + w, t}, Point{l, t + h}, Point{l + w, t + h}})
        extend(b, toTarget.map(p));
    return b;
}

// Boxes that only share an edge give a box without area that is not marked empty; callers that
// need area must test for it.
Bounds intersect(const Bounds& a, const Bounds& b) {
    if (a.empty || b.empty) return {};
    Bounds r{std::max(a.xMin, b.xMin), std::max(a.yMin, b.yMin), std::min(a.xMax, b.xMax),
             std::min(a.yMax, b.yMax), false};
    if (r.xMin > r.xMax || r.yMin > r.yMax) return {};
    return r;
}

// Leaves out the object's own visibility, alpha and blur, which paintBounds handles. Children come
// in through paintBounds, so hidden ones add nothing and blurred ones are already widened before a
// container cuts them to its box.
Bounds paintBoundsUnblurred(const DisplayObject& obj, const Affine& toTarget) {
    Bounds b;
    if (obj.isGroup()) {
        for (const auto& c : static_cast<const Group&>(obj).children())
            extend(b, paintBounds(*c, c->localTransform().then(toTarget)));
        if (obj.kind() == Kind::Container)
            b = intersect(b,
                          mapBox(obj.boxLeft(), obj.boxTop(), obj.width(), obj.height(), toTarget));
        return b;
    }
    double m = 0;
    if (obj.kind() == Kind::Text) {
        // Glyphs may reach past the measured box (italics, accents, descenders).
        m = 0.5 * static_cast<const Text&>(obj).fontSize();
    } else if (obj.stroke() && obj.strokeWidth() > 0) {
        // Mitred corners reach further than half the pen.
        m = obj.strokeWidth();
    }
    return mapBox(obj.boxLeft() - m, obj.boxTop() - m, obj.width() + 2 * m, obj.height() + 2 * m,
                  toTarget);
}

}  // namespace

// Works in the units of toTarget's result. Nothing is painted for a hidden or fully transparent
// object, so its whole subtree is skipped.
Bounds paintBounds(const DisplayObject& obj, const Affine& toTarget) {
    if (!obj.isVisible() || obj.alpha() <= 0) return {};
    Bounds b = paintBoundsUnblurred(obj, toTarget);
    if (b.empty || (obj.blurH() <= 0 && obj.blurV() <= 0)) return b;
    // The blur spreads three sigmas (half the size each) past the picture, which is drawn
    // at a lower resolution when wide; two sizes cover both.
    const double k = std::sqrt(std::abs(toTarget.a * toTarget.d - toTarget.b * toTarget.c));
    // k is the mean scale of the transform, the root of its area factor. At scale 2 a blur of 10
    // widens each side by 2 * 10 * 2 = 40, where three sigmas would take 30.
    const double mx = 2 * obj.blurH() * k, my = 2 * obj.blurV() * k;
    return {b.xMin - mx, b.yMin - my, b.xMax + mx, b.yMax + my, false};
}

// [SECTION] DisplayObject

DisplayObject::DisplayObject(Kind kind) : kind_(kind) {
    // A group's size follows from its children, so its origin stays put instead of shifting with
    // an anchor.
    if (kind == Kind::Group) anchorX_ = anchorY_ = 0;
    if (kind != Kind::Group && kind != Kind::Container && kind != Kind::Image && kind != Kind::Line)
        fill_ = Color{};
}

DisplayObject::~DisplayObject() = default;

// Call this while the old state still stands, before the field is written: the stage measures the
// object's present place here, and after the write that place would be lost. Insertion is the
// exception, where the new place is what counts.
void DisplayObject::changed(Change change) {
    // Alpha is no part of the reach. The groups above a known one are known too, up to the
    // first that is not.
    if (change != Change::AlphaOnly) {
        // Computing a group's reach computes that of its children, so a group with a known reach
        // has only known ones below it. Once the walk up meets an unknown parent, those above it
        // are unknown too and it can stop.
        reachKnown_ = false;
        for (DisplayObject* p = parent_; p && p->reachKnown_; p = p->parent_)
            p->reachKnown_ = false;
    }
    if (stage_) stage_->noteChange(*this, change);
}

// The box of all that the object could paint, in its own coordinates, cached until changed() drops
// it. Visibility and alpha of the object and its children are ignored, which is why a fade can
// leave the cache alone.
Bounds DisplayObject::reach() const {
    if (reachKnown_) return reach_;
    Bounds b;
    if (isGroup()) {
        for (const auto& c : static_cast<const Group&>(*this).children()) {
            // The child's finished box is mapped, not its contents, so with turned children the
            // result may be larger than the tight box but not smaller.
            const Bounds r = c->reach();
            if (!r.empty)
                extend(b, mapBox(r.xMin, r.yMin, r.width(), r.height(), c->localTransform()));
        }
        if (kind_ == Kind::Container)
            b = intersect(b, mapBox(boxLeft(), boxTop(), width(), height(), {}));
    } else {
        b = paintBoundsUnblurred(*this, {});
    }
    // As paintBounds widens a blur, in the object's own units.
    if (!b.empty && (blurH_ > 0 || blurV_ > 0))
        b = {b.xMin - 2 * blurH_, b.yMin - 2 * blurV_, b.xMax + 2 * blurH_, b.yMax + 2 * blurV_,
             false};
    reach_ = b;
    reachKnown_ = true;
    return b;
}

// Returns true only if the field was written. NaN is refused here, since it compares unequal to
// everything and would count as a change on each call.
bool DisplayObject::setIfChanged(double& field, double value) {
    if (field == value || std::isnan(value)) return false;
    changed();
    field = value;
    return true;
}

void DisplayObject::setX(double v) {
    setIfChanged(x_, v);
}
void DisplayObject::setY(double v) {
    setIfChanged(y_, v);
}
void DisplayObject::setPosition(double x, double y) {
    setX(x);
    setY(y);
}
void DisplayObject::setAnchor(double ax, double ay) {
    setIfChanged(anchorX_, ax);
    setIfChanged(anchorY_, ay);
}
void DisplayObject::setWidth(double v) {
    // Negative sizes become 0. sizeChanged() runs after the new value is stored, and only when it
    // differs from the old one.
    if (setIfChanged(width_, std::max(0.0, v))) sizeChanged();
}
void DisplayObject::setHeight(double v) {
    if (setIfChanged(height_, std::max(0.0, v))) sizeChanged();
}
void DisplayObject::setSize(double w, double h) {
    setWidth(w);
    setHeight(h);
}
void DisplayObject::setScale(double sx, double sy) {
    setIfChanged(xScale_, sx);
    setIfChanged(yScale_, sy);
}
void DisplayObject::setRotation(double degrees) {
    setIfChanged(rotation_, degrees);
}
void DisplayObject::setAlpha(double v) {
    // Tested before the clamp, which lets NaN through; NaN would then also pass the comparison and
    // be stored.
    if (std::isnan(v)) return;
    v = std::clamp(v, 0.0, 1.0);
    if (v == alpha_) return;
    // AlphaOnly keeps the cached reach and lets the stage report a fade instead of two damaged
    // rectangles.
    changed(Change::AlphaOnly);
    alpha_ = v;
}
void DisplayObject::setVisible(bool v) {
    if (visible_ == v) return;
    changed();
    visible_ = v;
}
void DisplayObject::setHitTestable(bool v) {
    // Does not call changed(), because the flag affects touches and not the picture.
    hitTestable_ = v;
}
void DisplayObject::setName(std::string name) {
    name_ = std::move(name);
}

void DisplayObject::setFill(Paint paint) {
    if (fill_ == paint) return;
    changed();
    fill_ = std::move(paint);
}
void DisplayObject::setStroke(std::optional<Color> color) {
    if (stroke_ == color) return;
    changed();
    stroke_ = color;
}
void DisplayObject::setStrokeWidth(double w) {
    setIfChanged(strokeWidth_, std::max(0.0, w));
}
void DisplayObject::setBlur(double h, double v) {
    setIfChanged(blurH_, std::max(0.0, h));
    setIfChanged(blurV_, std::max(0.0, v));
}

// Fill properties of an object without an image fill read as neutral values, 0 for offsets and
// rotation and 1 for scales and alpha, so a caller need not know the kind of fill.
double DisplayObject::get(Prop prop) const {
    const auto* f = std::get_if<ImageFill>(&fill_);
    switch (prop) {
        case Prop::X:
            return x_;
        case Prop::Y:
            return y_;
        case Prop::Alpha:
            return alpha_;
        case Prop::XScale:
            return xScale_;
        case Prop::YScale:
            return yScale_;
        case Prop::Rotation:
            return rotation_;
        case Prop::Width:
            // Asks the method, not the field, since a group measures its children.
            return width();
        case Prop::Height:
            return height();
        case Prop::FillX:
            return f ? f->x : 0;
        case Prop::FillY:
            return f ? f->y : 0;
        case Prop::FillXScale:
            return f ? f->xScale : 1;
        case Prop::FillYScale:
            return f ? f->yScale : 1;
        case Prop::FillRotation:
            return f ? f->rotation : 0;
        case Prop::FillAlpha:
            return f ? f->alpha : 1;
        case Prop::BlurH:
            return blurH_;
        case Prop::BlurV:
            return blurV_;
        case Prop::AnchorX:
            return anchorX_;
        case Prop::AnchorY:
            return anchorY_;
    }
    return 0;
}

// Each value goes through the setter or setIfChanged, so damage is noted and equal values cost
// nothing. Fill properties are silently dropped when the fill is not an image.
void DisplayObject::set(Prop prop, double v) {
    auto* f = std::get_if<ImageFill>(&fill_);
    switch (prop) {
        case Prop::X:
            setX(v);
            return;
        case Prop::Y:
            setY(v);
            return;
        case Prop::Alpha:
            setAlpha(v);
            return;
        case Prop::XScale:
            setScale(v, yScale_);
            return;
        case Prop::YScale:
            setScale(xScale_, v);
            return;
        case Prop::Rotation:
            setRotation(v);
            return;
        case Prop::Width:
            setWidth(v);
            return;
        case Prop::Height:
            setHeight(v);
            return;
        case Prop::FillX:
            if (f) setIfChanged(f->x, v);
            return;
        case Prop::FillY:
            if (f) setIfChanged(f->y, v);
            return;
        case Prop::FillXScale:
            if (f) setIfChanged(f->xScale, v);
            return;
        case Prop::FillYScale:
            if (f) setIfChanged(f->yScale, v);
            return;
        case Prop::FillRotation:
            if (f) setIfChanged(f->rotation, v);
            return;
        case Prop::FillAlpha:
            // A NaN survives the clamp and is then refused by setIfChanged.
            if (f) setIfChanged(f->alpha, std::clamp(v, 0.0, 1.0));
            return;
        case Prop::BlurH:
            setBlur(v, blurV_);
            return;
        case Prop::BlurV:
            setBlur(blurH_, v);
            return;
        case Prop::AnchorX:
            setAnchor(v, anchorY_);
            return;
        case Prop::AnchorY:
            setAnchor(anchorX_, v);
            return;
    }
}

// Sets the back pointers only; the caller keeps the parent's child list in step.
void DisplayObject::attach(Group* parent, Stage* stage) {
    parent_ = parent;
    setStageRecursive(stage);
}

// Each descendant holds the stage pointer itself, so moving a subtree must rewrite all of them, or
// changes deep inside would be reported to the old stage.
void DisplayObject::setStageRecursive(Stage* stage) {
    stage_ = stage;
    if (isGroup())
        for (const auto& c : static_cast<Group*>(this)->children_) c->setStageRecursive(stage);
}

void DisplayObject::removeSelf() {
    if (!parent_) return;
    // Keep this object alive until the bookkeeping is done: the parent may hold the last
    // reference.
    auto self = shared_from_this();
    changed();
    parent_->detachChild(this);
}

void DisplayObject::toFront() {
    if (!parent_) return;
    // Later children lie in front, so inserting again at the end brings the object to the top;
    // index 0 puts it behind its siblings.
    parent_->insert(shared_from_this());
}

void DisplayObject::toBack() {
    if (!parent_) return;
    parent_->insert(shared_from_this(), 0);
}

// Walks up to the topmost ancestor and compares it with the stage's root, so the root itself
// counts as on stage.
bool DisplayObject::isOnStage() const {
    if (!stage_) return false;
    const DisplayObject* o = this;
    while (o->parent_) o = o->parent_;
    return o == &stage_->root();
}

Affine DisplayObject::localTransform() const {
    // Most objects never turn: no sine and cosine for them.
    double cs = 1, sn = 0;
    if (rotation_ != 0) {
        const double r = rotation_ * std::numbers::pi / 180.0;
        cs = std::cos(r);
        sn = std::sin(r);
    }
    // Scales first, then turns, then moves. With rotation 90 and x scale 2 the point (1, 0) goes
    // to (0, 2) before x_ and y_ are added.
    Affine t{cs * xScale_, sn * xScale_, -sn * yScale_, cs * yScale_, x_, y_};
    // A container's children are placed relative to the centre of its box.
    if (parent_ && parent_->kind() == Kind::Container) {
        // For a box from 0 to 200 this adds 100, for one from -100 to 100 it adds 0. Resizing a
        // container or moving its anchor can thus move its children without any change to their
        // own positions.
        t.tx += parent_->boxLeft() + parent_->width() / 2;
        t.ty += parent_->boxTop() + parent_->height() / 2;
    }
    return t;
}

// Goes from the object outwards, the root's own transform included, so each step applies the next
// parent after what is already there.
Affine DisplayObject::contentTransform() const {
    Affine t = localTransform();
    for (const DisplayObject* p = parent_; p; p = p->parent_) t = t.then(p->localTransform());
    return t;
}

Point DisplayObject::localToContent(double x, double y) const {
    return contentTransform().map({x, y});
}

std::optional<Point> DisplayObject::contentToLocal(double x, double y) const {
    // There is no inverse when the object or a parent is scaled to zero.
    auto inv = contentTransform().inverted();
    if (!inv) return std::nullopt;
    return inv->map({x, y});
}

Bounds DisplayObject::contentBounds() const {
    return boundsUnder(*this, contentTransform());
}
Bounds DisplayObject::localBounds() const {
    return boundsUnder(*this, Affine{});
}

// Ids are shared by all objects and count up from 1 for touches, while those for taps count down
// from -1. The two can't meet, so removeListener() can search both lists with one id.
int DisplayObject::addTouchListener(TouchListener fn) {
    static int next = 1;
    touch_.push_back({next, std::move(fn)});
    return next++;
}

int DisplayObject::addTapListener(TapListener fn) {
    static int next = -1;
    tap_.push_back({next, std::move(fn)});
    return next--;
}

void DisplayObject::removeListener(int id) {
    std::erase_if(touch_, [id](const auto& l) { return l.id == id; });
    std::erase_if(tap_, [id](const auto& l) { return l.id == id; });
}

namespace {

// Runs a snapshot of the listeners, so that listeners added or removed by a listener change
// the next event, not this one. An exception from one counts as not handled.
template <class Listeners, class Event>
bool runListeners(const DisplayObject& obj, const Listeners& listeners, const Event& event) {
    auto snapshot = listeners;
    for (const auto& l : snapshot) {
        bool handled = false;
        runGuarded("display listener", [&] { handled = l.fn(event); });
        if (handled) return true;
        // The listener may have taken the object off the stage, in which case the remaining ones
        // are not called. The caller must hold a reference to obj, since that removal could
        // otherwise destroy it during the loop.
        if (!obj.isOnStage()) return false;
    }
    return false;
}

}  // namespace

bool DisplayObject::dispatchTouchToListeners(const TouchEvent& event) {
    return runListeners(*this, touch_, event);
}

bool DisplayObject::dispatchTapToListeners(const TapEvent& event) {
    return runListeners(*this, tap_, event);
}

// [SECTION] Groups

Group::~Group() {
    // A child may outlive the group through a reference held elsewhere, so its raw parent and
    // stage pointers are cleared first.
    for (auto& c : children_) c->attach(nullptr, nullptr);
}

// Measured anew on every call by walking the subtree, so keep the result when it is needed
// repeatedly. The group's own scale is not in it.
double Group::width() const {
    return boundsUnder(*this, Affine{}).width();
}
double Group::height() const {
    return boundsUnder(*this, Affine{}).height();
}

DisplayObject* Group::child(int index) const {
    if (index < 0 || index >= numChildren()) return nullptr;
    return children_[static_cast<std::size_t>(index)].get();
}

std::shared_ptr<DisplayObject> Group::childPtr(int index) const {
    if (index < 0 || index >= numChildren()) return nullptr;
    return children_[static_cast<std::size_t>(index)];
}

bool Group::insert(const std::shared_ptr<DisplayObject>& obj) {
    return insert(obj, numChildren());
}

bool Group::insert(const std::shared_ptr<DisplayObject>& obj, int index) {
    if (!obj) return false;
    // Refuses the group itself and each of its ancestors; a cycle would make the walks up and down
    // the tree endless.
    for (const DisplayObject* p = this; p; p = p->parent_)
        if (p == obj.get()) return false;
    auto keep = obj;
    if (obj->parent_) obj->parent_->detachChild(obj.get());
    // The index counts in the list after the object has left its old place. With children A, B, C,
    // inserting A at 2 gives B, C, A, and 3 is cut to 2 with the same result.
    index = std::clamp(index, 0, numChildren());
    children_.insert(children_.begin() + index, obj);
    obj->attach(this, stage());
    // Noted at its new place; where it was before, detachChild noted.
    obj->changed();
    return true;
}

int Group::indexOf(const DisplayObject* obj) const {
    for (std::size_t i = 0; i < children_.size(); ++i)
        if (children_[i].get() == obj) return static_cast<int>(i);
    return -1;
}

void Group::removeAll() {
    while (!children_.empty()) children_.back()->removeSelf();
}

void Group::detachChild(DisplayObject* obj) {
    int i = indexOf(obj);
    if (i < 0) return;
    auto keep = children_[static_cast<std::size_t>(i)];
    // Must come before the links are cut: without a parent and stage the old place could neither
    // be measured nor reported, and the picture would stay on the screen.
    keep->changed();
    children_.erase(children_.begin() + i);
    keep->attach(nullptr, nullptr);
}

Container::Container(double w, double h) : Group(Kind::Container) {
    // Written directly, as a new object has no stage to notify.
    width_ = std::max(0.0, w);
    height_ = std::max(0.0, h);
}

void Container::setWidth(double v) {
    DisplayObject::setWidth(v);
}
void Container::setHeight(double v) {
    DisplayObject::setHeight(v);
}

// [SECTION] Shapes

Rect::Rect(double w, double h) : Rect(Kind::Rect, w, h) {}

Rect::Rect(Kind kind, double w, double h) : DisplayObject(kind) {
    width_ = std::max(0.0, w);
    height_ = std::max(0.0, h);
}

RoundedRect::RoundedRect(double w, double h, double r)
    : Rect(Kind::RoundedRect, w, h), radius_(std::max(0.0, r)) {}

void RoundedRect::setCornerRadius(double r) {
    // Only negative values are cut off here; a radius larger than half a side is stored as given.
    r = std::max(0.0, r);
    if (r == radius_) return;
    changed();
    radius_ = r;
}

Circle::Circle(double radius) : DisplayObject(Kind::Circle) {
    // The box is the square around the circle, so a radius of 5 gives a size of 10 by 10.
    width_ = height_ = 2 * std::max(0.0, radius);
}

void Circle::setRadius(double r) {
    setSize(2 * r, 2 * r);
}

Polygon::Polygon(std::vector<Point> vertices) : DisplayObject(Kind::Polygon) {
    Bounds b;
    for (Point p : vertices) extend(b, p);
    // Shifts the vertices so that their box starts at (0, 0). The points (10, 20), (30, 20), (20,
    // 50) become (0, 0), (20, 0), (10, 30) in a box 20 by 30, and where the polygon stands depends
    // on its position alone.
    for (Point& p : vertices) p = {p.x - b.xMin, p.y - b.yMin};
    vertices_ = std::move(vertices);
    width_ = b.width();
    height_ = b.height();
}

Line::Line(Point from, Point to) : DisplayObject(Kind::Line), origin_(from) {
    setAnchor(0, 0);
    setStroke(Color{});
    setStrokeWidth(1);
    // Points are kept relative to the first one, which newLine() uses as the position. A line from
    // (100, 50) to (160, 30) holds (0, 0) and (60, -20), giving top -20, width 60 and height 20.
    points_ = {{0, 0}, {to.x - from.x, to.y - from.y}};
    updateBox();
}

void Line::append(Point p) {
    changed();
    // p is in the coordinates the constructor was given. The stored origin is subtracted, not the
    // present position, so moving the line later does not bend it.
    points_.push_back({p.x - origin_.x, p.y - origin_.y});
    updateBox();
}

// Needed after each change of the points. The box may begin left of or above the start point,
// which is why left_ and top_ are stored; the pen's width is not in it.
void Line::updateBox() {
    Bounds b;
    for (Point p : points_) extend(b, p);
    left_ = b.xMin;
    top_ = b.yMin;
    width_ = b.width();
    height_ = b.height();
}

// [SECTION] Image

Image::Image(const Files* files, Directory dir, std::string filename,
             std::optional<std::pair<double, double>> size)
    : DisplayObject(Kind::Image), dir_(dir), filename_(std::move(filename)) {
    if (files) {
        // A higher-resolution variant may stand in only where the size is given: a picture
        // sized by its own pixels would grow with it.
        auto path = size ? files->imagePath(dir, filename_) : files->path(dir, filename_);
        // Without files or a path the bitmap stays null, and the natural size then reads as 0.
        if (!path.empty()) bitmap_ = loadBitmap(path);
    }
    // A given size holds even when no picture could be loaded, so the layout does not depend on
    // the file.
    if (size) {
        width_ = std::max(0.0, size->first);
        height_ = std::max(0.0, size->second);
    } else if (bitmap_) {
        width_ = naturalWidth();
        height_ = naturalHeight();
    }
}

Image::Image(std::shared_ptr<const Bitmap> bitmap, double w, double h)
    : DisplayObject(Kind::Image), bitmap_(std::move(bitmap)) {
    width_ = std::max(0.0, w);
    height_ = std::max(0.0, h);
}

Image::~Image() = default;

int Image::naturalWidth() const {
    return bitmap_ ? bitmap_->width() : 0;
}
int Image::naturalHeight() const {
    return bitmap_ ? bitmap_->height() : 0;
}

// [SECTION] Factories

namespace {

template <class T>
std::shared_ptr<T> place(Group& parent, std::shared_ptr<T> obj, double x, double y) {
    // Positioned before it is inserted, so that insertion already notes the final place.
    obj->setPosition(x, y);
    parent.insert(obj);
    return obj;
}

}  // namespace

std::shared_ptr<Group> newGroup(Group& parent) {
    return place(parent, std::make_shared<Group>(), 0, 0);
}

std::shared_ptr<Container> newContainer(Group& parent, double x, double y, double w, double h) {
    return place(parent, std::make_shared<Container>(w, h), x, y);
}

std::shared_ptr<Rect> newRect(Group& parent, double x, double y, double w, double h) {
    return place(parent, std::make_shared<Rect>(w, h), x, y);
}

std::shared_ptr<RoundedRect> newRoundedRect(Group& parent, double x, double y, double w, double h,
                                            double cornerRadius) {
    return place(parent, std::make_shared<RoundedRect>(w, h, cornerRadius), x, y);
}

std::shared_ptr<Circle> newCircle(Group& parent, double x, double y, double radius) {
    return place(parent, std::make_shared<Circle>(radius), x, y);
}

std::shared_ptr<Polygon> newPolygon(Group& parent, double x, double y,
                                    std::vector<Point> vertices) {
    return place(parent, std::make_shared<Polygon>(std::move(vertices)), x, y);
}

std::shared_ptr<Line> newLine(Group& parent, double x1, double y1, double x2, double y2) {
    return place(parent, std::make_shared<Line>(Point{x1, y1}, Point{x2, y2}), x1, y1);
}

std::shared_ptr<Text> newText(Group& parent, TextOptions options) {
    // Copied out first, because options is moved from in the same call and the order in which
    // arguments are evaluated is not fixed.
    double x = options.x, y = options.y;
    return place(parent, std::make_shared<Text>(std::move(options)), x, y);
}

std::shared_ptr<Image> newImage(Group& parent, Directory dir, const std::string& filename) {
    // Files come from the parent's stage. Under a group that has no stage yet the image gets no
    // bitmap, so attach the group first.
    const Files* files = parent.stage() ? parent.stage()->files() : nullptr;
    return place(parent, std::make_shared<Image>(files, dir, filename), 0, 0);
}

std::shared_ptr<Image> newImageRect(Group& parent, Directory dir, const std::string& filename,
                                    double w, double h) {
    const Files* files = parent.stage() ? parent.stage()->files() : nullptr;
    return place(parent, std::make_shared<Image>(files, dir, filename, std::pair{w, h}), 0, 0);
}

// [SECTION] Stage

Stage::Stage(double w, double h, const Files* files)
    : root_(std::make_shared<Group>()), files_(files), width_(w), height_(h) {
    // The root has no parent, only the stage; what is inserted below takes the stage pointer from
    // its group.
    root_->attach(nullptr, this);
}

Stage::~Stage() {
    // The root and its descendants may be held elsewhere and live on, so their pointers to this
    // stage are cleared.
    root_->setStageRecursive(nullptr);
}

void Stage::setSize(double w, double h) {
    if (w == width_ && h == height_) return;
    width_ = w;
    height_ = h;
    markDirty();
}

void Stage::setPixelScale(double s) {
    // Zero, negative values and NaN all fail the first test and leave the scale as it was.
    if (s > 0 && s != pixelScale_) {
        pixelScale_ = s;
        markDirty();
    }
}

void Stage::setBackground(Color c) {
    if (c == background_) return;
    background_ = c;
    markDirty();
}

// Clears the flag and also throws away the collected damage. Use this or takeDamage() for a frame,
// not both, as the second would find nothing.
bool Stage::takeRedraw() {
    bool d = dirty_;
    dirty_ = false;
    resetDamage();
    return d;
}

namespace {

// Past these, the damage is the whole screen, or one rectangle around the parts.
constexpr std::size_t kMaxTouched = 512;
constexpr std::size_t kMaxRects = 48;

// Where obj shows on the screen now; empty when it or a parent hides it. The root's own
// visibility is not drawn, its alpha is.
Bounds shownBounds(const DisplayObject& obj) {
    if (!obj.isOnStage()) return {};
    for (const DisplayObject* p = obj.parent(); p; p = p->parent())
        if ((p->parent() && !p->isVisible()) || p->alpha() <= 0) return {};
    return paintBounds(obj, obj.contentTransform());
}

// Exact comparison is enough: a pure fade repeats the same arithmetic and gives the same numbers.
// Any difference merely leads to redrawing both places.
bool sameBox(const Bounds& a, const Bounds& b) {
    return a.empty == b.empty && a.xMin == b.xMin && a.yMin == b.yMin && a.xMax == b.xMax &&
           a.yMax == b.yMax;
}

}  // namespace

void Stage::noteChange(DisplayObject& obj, Change change) {
    dirty_ = true;
    ++changes_;
    if (damageWhole_) return;
    if (&obj == root_.get()) {
        damageWhole();
        return;
    }
    // Only the first change in a frame is measured, since that is where the object was last drawn.
    // Moved from 0 to 10 and then 25, it leaves 0 as the old place, and 10 never showed. The stage
    // is compared too, because each one counts its own frames.
    if (obj.damagedBy_ == this && obj.damagedFrame_ == frame_) {
        // One change of another kind is enough to end the fade for this frame; later alpha changes
        // do not bring it back.
        if (change != Change::AlphaOnly) obj.fadedOnly_ = false;
        return;
    }
    if (touched_.size() >= kMaxTouched) {
        damageWhole();
        return;
    }
    obj.damagedBy_ = this;
    obj.damagedFrame_ = frame_;
    obj.fadedOnly_ = change == Change::AlphaOnly;
    // Held weakly, so that a removed object can be destroyed; its old place is kept beside it.
    touched_.push_back({obj.weak_from_this(), shownBounds(obj)});
}

// Returns what to redraw and begins a new frame. When the whole screen is damaged, the lists of
// rectangles and fades stay empty.
Damage Stage::takeDamage() {
    Damage d;
    d.whole = damageWhole_;
    if (!d.whole) {
        const Bounds screen{0, 0, width_, height_, false};
        auto onScreen = [&](const Bounds& b) -> std::optional<Bounds> {
            const Bounds on = intersect(b, screen);
            // intersect() keeps boxes without area, such as one that just touches the edge of the
            // screen; they would paint nothing and are dropped.
            if (on.empty || on.xMax <= on.xMin || on.yMax <= on.yMin) return std::nullopt;
            return on;
        };
        auto add = [&](const Bounds& b) {
            if (auto on = onScreen(b)) d.rects.push_back(*on);
        };
        for (const Touched& t : touched_) {
            const auto obj = t.object.lock();
            // An object destroyed or taken off the stage has no place now, so only its old one is
            // redrawn.
            const Bounds now = obj ? shownBounds(*obj) : Bounds{};
            // Faded in place: drawn where it was, only more or less opaque.
            if (obj && obj->fadedOnly_ && !now.empty && sameBox(now, t.before)) {
                if (auto on = onScreen(now)) d.fades.push_back({obj, *on});
                continue;
            }
            // The old place has to be cleared and the new one drawn. Fading in from alpha 0 also
            // comes here, as the old box is empty and differs from the new one.
            add(t.before);
            add(now);
        }
        // 25 objects moved within the screen already give 50 rectangles, which are replaced by one
        // around them all.
        if (d.rects.size() > kMaxRects) {
            Bounds all;
            for (const Bounds& b : d.rects) extend(all, b);
            d.rects = {all};
        }
    }
    dirty_ = false;
    resetDamage();
    return d;
}

void Stage::damageWhole() {
    damageWhole_ = true;
    // The single places no longer matter, and noteChange() collects none until the next reset.
    touched_.clear();
}

void Stage::resetDamage() {
    damageWhole_ = false;
    touched_.clear();
    // Makes the frame marks on all objects stale at once, without visiting them.
    ++frame_;
}

namespace {

// The hit-testable flag lets a hidden or fully transparent object take touches. A group that fails
// this test shuts out its children too.
bool canTakeTouches(const DisplayObject& o) {
    return (o.isVisible() && o.alpha() > 0) || o.isHitTestable();
}

bool insideBox(const DisplayObject& o, Point p) {
    double l = o.boxLeft(), t = o.boxTop();
    double pad = o.kind() == Kind::Line ? o.strokeWidth() / 2 : 0;
    return p.x >= l - pad && p.x <= l + o.width() + pad && p.y >= t - pad &&
           p.y <= t + o.height() + pad;
}

// Appends, front to back, what under the point (in obj's parent's coordinates) can take
// touches; a group comes after the children of it that were hit.
bool collectHits(const std::shared_ptr<DisplayObject>& obj, Point inParent,
                 std::vector<std::shared_ptr<DisplayObject>>& out) {
    if (!canTakeTouches(*obj)) return false;
    auto inv = obj->localTransform().inverted();
    if (!inv) return false;
    Point p = inv->map(inParent);
    if (!obj->isGroup()) {
        if (!insideBox(*obj, p)) return false;
        out.push_back(obj);
        return true;
    }
    // A container clips touches as it clips the picture; a plain group has no box test of its own.
    if (obj->kind() == Kind::Container && !insideBox(*obj, p)) return false;
    bool any = false;
    const auto& kids = static_cast<const Group&>(*obj).children();
    // Runs from the last child, which lies in front, to the first. The |= does not cut the calls
    // short, so objects behind a hit one are collected too and can handle what the front one
    // declines.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) any |= collectHits(*it, p, out);
    if (any) out.push_back(obj);
    return any;
}

}  // namespace

// Starts with the root's children, so the root itself is not in the result.
std::vector<std::shared_ptr<DisplayObject>> Stage::hitTest(double x, double y) const {
    std::vector<std::shared_ptr<DisplayObject>> out;
    const auto& kids = root_->children();
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) collectHits(*it, {x, y}, out);
    return out;
}

// The pointer goes into touches_ and lasts only until an entry is added or removed. Listeners can
// cause that, so dispatchTouch() looks it up again after calling them.
Stage::TouchState* Stage::touchState(int id) {
    for (auto& t : touches_)
        if (t.id == id) return &t;
    return nullptr;
}

bool Stage::dispatchTouch(TouchEvent event) {
    if (event.phase == TouchPhase::Began) {
        // A touch that begins again under an id still in use replaces the old entry, focus
        // included.
        std::erase_if(touches_, [&](const TouchState& t) { return t.id == event.id; });
        touches_.push_back({event.id, event.x, event.y, event.timeMs, {}, false});
    }
    TouchState* state = touchState(event.id);
    if (state) {
        event.xStart = state->xStart;
        event.yStart = state->yStart;
    } else {
        // A touch whose beginning was not seen is still delivered, with its present position as
        // the start.
        event.xStart = event.x;
        event.yStart = event.y;
    }
    // A listener may dispatch another touch from inside this one. The outer id is put back at the
    // end, so that setFocus() keeps acting on the right touch.
    auto previous = dispatchingTouch_;
    dispatchingTouch_ = event.id;

    bool handled = false;
    if (state && state->focused) {
        auto target = state->focus.lock();
        // The touch belonged to an object that is now gone: its remaining phases go nowhere.
        if (target && target->isOnStage()) {
            event.target = target.get();
            handled = target->dispatchTouchToListeners(event);
        }
    } else {
        // The list holds references, so an object stays alive while its listeners run even if they
        // remove it. An earlier listener may have taken a later object off the stage, hence the
        // check for each.
        for (const auto& obj : hitTest(event.x, event.y)) {
            if (!obj->isOnStage()) continue;
            event.target = obj.get();
            if (obj->dispatchTouchToListeners(event)) {
                handled = true;
                state = touchState(event.id);
                // Only a handled Began ties the touch to the object, and not if a listener has
                // already set a focus of its own. Without a focus, each later phase is tested
                // afresh at its own position.
                if (event.phase == TouchPhase::Began && state && !state->focused) {
                    state->focus = obj;
                    state->focused = true;
                }
                break;
            }
        }
    }

    state = touchState(event.id);
    if (event.phase == TouchPhase::Ended || event.phase == TouchPhase::Cancelled) {
        // A tap depends on distance and time alone, whether or not a listener handled the touch.
        // An end 3 across and 4 down from the start is 5 away, and that is held against kTapSlop.
        bool tap = event.phase == TouchPhase::Ended && state &&
                   std::hypot(event.x - state->xStart, event.y - state->yStart) <= kTapSlop &&
                   event.timeMs - state->timeStart <= kTapMaxMs;
        // Removed before the tap listeners run, so focus() and setFocus() no longer find this
        // touch in them.
        std::erase_if(touches_, [&](const TouchState& t) { return t.id == event.id; });
        if (tap) {
            TapEvent t{event.x, event.y, 1, nullptr};
            for (const auto& obj : hitTest(event.x, event.y)) {
                if (!obj->isOnStage()) continue;
                t.target = obj.get();
                if (obj->dispatchTapToListeners(t)) {
                    handled = true;
                    break;
                }
            }
        }
    }
    dispatchingTouch_ = previous;
    return handled;
}

void Stage::setFocus(DisplayObject* obj) {
    auto apply = [&](TouchState& t) {
        t.focus = obj ? obj->weak_from_this() : std::weak_ptr<DisplayObject>{};
        t.focused = obj != nullptr;
    };
    // During a dispatch only the current touch is changed; outside one, all active touches are. A
    // null object releases the focus, and the following phases go by hit test again.
    if (dispatchingTouch_) {
        if (auto* t = touchState(*dispatchingTouch_)) apply(*t);
        return;
    }
    for (auto& t : touches_) apply(t);
}

// Returns null both for a touch without focus and for one whose object has been destroyed. The
// pointer does not keep the object alive.
DisplayObject* Stage::focus(int touchId) const {
    for (const auto& t : touches_)
        if (t.id == touchId && t.focused) return t.focus.lock().get();
    return nullptr;
}

}  // namespace lark::rt
