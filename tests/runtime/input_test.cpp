#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/display.h"

namespace lark::rt {
namespace {

// Records which named objects saw which events, in order.
struct Log {
    std::vector<std::string> seen;
    void listen(DisplayObject& obj, bool handles) {
        obj.addTouchListener([this, &obj, handles](const TouchEvent& e) {
            static const char* phases[] = {"began", "moved", "ended", "cancelled"};
            seen.push_back(obj.name() + ":" + phases[static_cast<int>(e.phase)]);
            return handles;
        });
    }
    std::string joined() const {
        std::string s;
        for (const auto& e : seen) s += (s.empty() ? "" : " ") + e;
        return s;
    }
};

TouchEvent touch(TouchPhase phase, double x, double y, double t = 0, int id = 1) {
    return {phase, x, y, id, t};
}

std::string hitNames(const Stage& stage, double x, double y) {
    std::string s;
    for (const auto& o : stage.hitTest(x, y))
        if (!o->name().empty()) s += (s.empty() ? "" : " ") + o->name();
    return s;
}

TEST(HitTest, FollowsRotatedAndScaledGroupsAndClipping) {
    Stage stage(400, 400);
    auto turned = newGroup(stage.root());
    turned->setName("turned");
    turned->setPosition(100, 100);
    turned->setRotation(90);                      // local +x points down the screen
    auto bar = newRect(*turned, 50, 0, 100, 10);  // spans local x 0..100, y -5..5
    bar->setName("bar");

    auto scaled = newGroup(stage.root());
    scaled->setName("scaled");
    scaled->setPosition(300, 300);
    scaled->setScale(3, 0.5);
    auto dot = newRect(*scaled, 0, 0, 10, 10);  // on screen 285..315 x 297.5..302.5
    dot->setName("dot");

    auto clip = newContainer(stage.root(), 300, 100, 40, 40);  // 280..320 x 80..120
    clip->setName("clip");
    auto big = newRect(*clip, 0, 0, 200, 200);
    big->setName("big");

    struct Case {
        double x, y;
        const char* expect;
    } cases[] = {
        {100, 150, "bar turned"},                            // along the turned bar
        {150, 100, ""},                                      // where the bar would be unturned
        {96, 190, "bar turned"},  {312, 300, "dot scaled"},  // inside the horizontal stretch
        {300, 304, ""},                                      // outside the squashed height
        {300, 100, "big clip"},   {330, 100, ""},            // big is there, but clipped away
    };
    for (const auto& c : cases) EXPECT_EQ(hitNames(stage, c.x, c.y), c.expect) << c.x << "," << c.y;
}

TEST(HitTest, InvisibleObjectsTakeTouchesOnlyWhenHitTestable) {
    Stage stage(200, 200);
    auto r = newRect(stage.root(), 100, 100, 50, 50);
    r->setName("r");
    struct Case {
        bool visible;
        double alpha;
        bool hitTestable;
        bool hit;
    } cases[] = {
        {true, 1, false, true}, {false, 1, false, false}, {true, 0, false, false},
        {false, 1, true, true}, {true, 0, true, true},
    };
    for (const auto& c : cases) {
        r->setVisible(c.visible);
        r->setAlpha(c.alpha);
        r->setHitTestable(c.hitTestable);
        EXPECT_EQ(hitNames(stage, 100, 100) == "r", c.hit)
            << c.visible << " " << c.alpha << " " << c.hitTestable;
    }
    // A hidden group hides its children from touches too.
    auto g = newGroup(stage.root());
    auto inner = newRect(*g, 20, 20, 10, 10);
    inner->setName("inner");
    g->setVisible(false);
    EXPECT_EQ(hitNames(stage, 20, 20), "");
}

// back (bottom), then a group holding a large "sibling" under a small "front", all over
// the same point.
struct Layered {
    Stage stage{200, 200};
    std::shared_ptr<Rect> back = named(newRect(stage.root(), 100, 100, 100, 100), "back");
    std::shared_ptr<Group> group = named(newGroup(stage.root()), "group");
    std::shared_ptr<Rect> sibling = named(newRect(*group, 100, 100, 40, 40), "sibling");
    std::shared_ptr<Rect> front = named(newRect(*group, 100, 100, 20, 20), "front");

    template <class T>
    static std::shared_ptr<T> named(std::shared_ptr<T> o, const char* name) {
        o->setName(name);
        return o;
    }
};

TEST(TouchDispatch, UnhandledEventsGoToObjectsBelowAndParentsAHandledOneStops) {
    struct Case {
        bool frontHandles, siblingHandles, groupHandles;
        const char* expect;
    } cases[] = {
        {false, false, false, "front:began sibling:began group:began back:began"},
        {false, true, false, "front:began sibling:began"},
        {false, false, true, "front:began sibling:began group:began"},
        {true, true, true, "front:began"},
    };
    for (const auto& c : cases) {
        Layered l;
        Log log;
        log.listen(*l.back, false);
        log.listen(*l.group, c.groupHandles);
        log.listen(*l.sibling, c.siblingHandles);
        log.listen(*l.front, c.frontHandles);
        bool handled = l.stage.dispatchTouch(touch(TouchPhase::Began, 100, 100));
        EXPECT_EQ(log.joined(), c.expect);
        EXPECT_EQ(handled, c.frontHandles || c.siblingHandles || c.groupHandles);
    }
}

TEST(TouchDispatch, ObjectRemovedByAListenerGetsNothingMoreAndDispatchGoesOn) {
    Layered l;
    Log log;
    // front removes the sibling (and itself) and doesn't handle: the event goes on to what
    // is still on the stage.
    l.front->addTouchListener(
        [&, sibling = l.sibling.get(), front = l.front.get()](const TouchEvent&) {
            log.seen.push_back("front:remover");
            sibling->removeSelf();
            front->removeSelf();
            return false;
        });
    log.listen(*l.front, false);  // a second listener of the removed object must not run
    log.listen(*l.sibling, false);
    log.listen(*l.group, false);
    log.listen(*l.back, true);
    std::weak_ptr<Rect> gone = l.front;
    l.front.reset();
    l.sibling.reset();
    EXPECT_TRUE(l.stage.dispatchTouch(touch(TouchPhase::Began, 100, 100)));
    EXPECT_EQ(log.joined(), "front:remover group:began back:began");
    EXPECT_TRUE(gone.expired());
}

TEST(TouchDispatch, LaterPhasesFollowTheFocusUntilTheTouchEnds) {
    Layered l;
    Log log;
    log.listen(*l.back, false);
    log.listen(*l.front, true);
    auto other = Layered::named(newRect(l.stage.root(), 20, 20, 10, 10), "other");
    log.listen(*other, true);
    auto& s = l.stage;
    s.dispatchTouch(touch(TouchPhase::Began, 100, 100));
    s.dispatchTouch(touch(TouchPhase::Moved, 20, 20));  // over "other", still front's touch
    EXPECT_EQ(s.focus(1), l.front.get());
    s.dispatchTouch(touch(TouchPhase::Ended, 20, 20));
    EXPECT_EQ(s.focus(1), nullptr);
    s.dispatchTouch(touch(TouchPhase::Moved, 20, 20));  // a new phase is hit-tested again
    EXPECT_EQ(log.joined(), "front:began front:moved front:ended other:moved");

    // setFocus inside a listener hands the rest of the touch over (as scroll views do).
    Layered m;
    Log log2;
    m.front->addTouchListener([&](const TouchEvent& e) {
        if (e.phase == TouchPhase::Moved) m.stage.setFocus(m.back.get());
        return true;
    });
    log2.listen(*m.front, true);
    log2.listen(*m.back, true);
    m.stage.dispatchTouch(touch(TouchPhase::Began, 100, 100));
    m.stage.dispatchTouch(touch(TouchPhase::Moved, 100, 110));
    m.stage.dispatchTouch(touch(TouchPhase::Moved, 100, 120));
    m.stage.dispatchTouch(touch(TouchPhase::Cancelled, 100, 120));
    EXPECT_EQ(log2.joined(), "back:moved back:cancelled");

    // A focused object that is removed takes the rest of its touch with it.
    log.seen.clear();
    s.dispatchTouch(touch(TouchPhase::Began, 100, 100));
    l.front->removeSelf();
    EXPECT_FALSE(s.dispatchTouch(touch(TouchPhase::Ended, 100, 100)));
    EXPECT_EQ(log.joined(), "front:began");
}

TEST(TapDispatch, FiresOnlyForShortTouchesThatEndNearWhereTheyBegan) {
    struct Case {
        double endX, endMs;
        TouchPhase end;
        bool taps;
    } cases[] = {
        {100, 100, TouchPhase::Ended, true},
        {100 + Stage::kTapSlop, Stage::kTapMaxMs, TouchPhase::Ended, true},
        {100 + Stage::kTapSlop + 1, 100, TouchPhase::Ended, false},
        {100, Stage::kTapMaxMs + 1, TouchPhase::Ended, false},
        {100, 100, TouchPhase::Cancelled, false},
    };
    for (const auto& c : cases) {
        Stage s(200, 200);
        auto r = newRect(s.root(), 100, 100, 60, 60);
        int taps = 0;
        r->addTapListener([&](const TapEvent& e) {
            EXPECT_EQ(e.target, r.get());
            ++taps;
            return true;
        });
        s.dispatchTouch(touch(TouchPhase::Began, 100, 100, 1000));
        s.dispatchTouch(touch(c.end, c.endX, 100, 1000 + c.endMs));
        EXPECT_EQ(taps, c.taps ? 1 : 0) << c.endX << " " << c.endMs;
    }
}

}  // namespace
}  // namespace lark::rt
