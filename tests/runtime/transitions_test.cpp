/*
 * Runs the transition engine on a virtual clock and checks what it writes, when it calls back and
 * what it tells the host about coming frames. Each case builds its own fixture, starts transitions
 * at 1000 ms, then sets the clock to an absolute time and steps once. Nothing moves between steps,
 * so expected values follow from the start time, delay, duration and easing by hand. Later cases
 * disturb running transitions: by cancelling, by removing objects, from inside callbacks, by
 * holding the engine and by throwing.
 */
#include "runtime/transitions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "runtime/errors.h"

namespace lark::rt {
namespace {

// A stage with one rect on it, a virtual clock and the engine, stepped like a host would.
struct Fixture {
    // Members are initialised in this order: the engine is built with the clock and the rect is
    // put on the stage, so both must come first.
    VirtualClock clock{1000};
    Stage stage{320, 480};
    Transitions transitions{clock};
    std::shared_ptr<Rect> rect = newRect(stage.root(), 0, 0, 10, 10);

    // Takes an absolute clock time, not a span. However far the clock jumps, the engine is stepped
    // once, so a big jump acts as one late frame.
    void stepTo(double ms) {
        clock.set(ms);
        transitions.step();
    }
};

TEST(Transitions, DelayThenStartValuesThenFinalValueThenOnComplete) {
    Fixture f;
    std::vector<std::string> log;
    // Made at 1000 with a delay of 50 and a time of 100: it waits until 1050 and ends at 1150.
    f.transitions.to(f.rect, {{Prop::X, 100}, {Prop::Alpha, 0}},
                     {.time = 100, .delay = 50, .onComplete = [&] {
                          log.push_back("complete x=" + std::to_string(int(f.rect->x())));
                      }});
    f.stepTo(1025);
    EXPECT_EQ(f.rect->x(), 0) << "moved during its delay";
    // The start value is read when the delay ends, not when the transition is made.
    f.rect->setX(20);
    f.stepTo(1050);
    EXPECT_EQ(f.rect->x(), 20);
    f.stepTo(1100);
    // At 1100 half of the time has passed: x is 20 + (100 - 20) * 0.5 = 60. Had the start been
    // read at creation, x would be 50.
    EXPECT_DOUBLE_EQ(f.rect->x(), 60);
    EXPECT_DOUBLE_EQ(f.rect->alpha(), 0.5);
    EXPECT_TRUE(log.empty());
    f.stepTo(1170);  // a late frame still lands exactly on the target
    // The callback reads x itself, so this entry also proves that the final value is written
    // before onComplete runs.
    EXPECT_EQ(log, std::vector<std::string>{"complete x=100"});
    EXPECT_EQ(f.rect->alpha(), 0);
    EXPECT_FALSE(f.transitions.isRunning());
    f.stepTo(1300);
    EXPECT_EQ(log.size(), 1u) << "onComplete ran twice";
}

TEST(Transitions, EasingShapesTheWayAndTimeZeroSetsAtTheNextStep) {
    struct Case {
        Easing easing;
        double time;
        double at;  // ms after the start
        double expectedX;
    };
    // Each timed row is looked at halfway, at t = 0.5: inQuad gives 0.25, outQuad 0.75, and
    // outBack 1 - 2.70158 * 0.125 + 1.70158 * 0.25 = 1.0876975, past the target on purpose. The
    // last row has no duration, so it must reach 100 in a step at the very moment it was made.
    const Case cases[] = {
        {Easing::linear, 200, 100, 50},  {Easing::inQuad, 200, 100, 25},
        {Easing::outQuad, 200, 100, 75}, {Easing::outBack, 200, 100, 108.76975},
        {Easing::linear, 0, 0, 100},
    };
    for (const Case& c : cases) {
        Fixture f;
        bool done = false;
        f.transitions.to(f.rect, {{Prop::X, 100}},
                         {.time = c.time, .easing = c.easing, .onComplete = [&] { done = true; }});
        EXPECT_EQ(f.rect->x(), 0) << "a transition set its value before any step";
        f.stepTo(1000 + c.at);
        EXPECT_NEAR(f.rect->x(), c.expectedX, 1e-4) << easingName(c.easing);
        // Only the row with time 0 is over by now; the others are halfway and must not have called
        // back.
        EXPECT_EQ(done, c.time == 0) << easingName(c.easing);
    }
}

TEST(Transitions, FromSetsTheGivenValuesAtOnceAndReturnsToTheOldOnes) {
    Fixture f;
    f.rect->setScale(2, 2);
    // The values in place now, scale 2 and alpha 1, become the targets, so they have to be read
    // before the given ones overwrite them.
    f.transitions.from(f.rect, {{Prop::XScale, 0.5}, {Prop::Alpha, 0}}, {.time = 100});
    EXPECT_EQ(f.rect->xScale(), 0.5);
    EXPECT_EQ(f.rect->alpha(), 0);
    f.stepTo(1050);
    // Halfway from 0.5 back to 2: 0.5 + 1.5 * 0.5 = 1.25.
    EXPECT_DOUBLE_EQ(f.rect->xScale(), 1.25);
    f.stepTo(1100);
    EXPECT_EQ(f.rect->xScale(), 2);
    EXPECT_EQ(f.rect->alpha(), 1);
}

TEST(Transitions, CancelStopsOneTransitionAndCancelAllStopsOnlyThatObjects) {
    Fixture f;
    auto other = newRect(f.stage.root(), 0, 0, 10, 10);
    int completions = 0;
    // Captures the counter by reference, so all three transitions add to the same total.
    auto count = [&] { ++completions; };
    auto moveX = f.transitions.to(f.rect, {{Prop::X, 100}}, {.time = 100, .onComplete = count});
    auto moveY = f.transitions.to(f.rect, {{Prop::Y, 100}}, {.time = 100, .onComplete = count});
    f.transitions.to(other, {{Prop::X, 100}}, {.time = 100, .onComplete = count});

    f.stepTo(1050);
    EXPECT_TRUE(f.transitions.cancel(moveX));
    EXPECT_FALSE(f.transitions.cancel(moveX)) << "a handle cancelled twice";
    EXPECT_FALSE(f.transitions.isActive(moveX));
    EXPECT_TRUE(f.transitions.isActive(moveY));
    f.stepTo(1075);
    EXPECT_EQ(f.rect->x(), 50) << "the cancelled transition kept moving";
    EXPECT_EQ(f.rect->y(), 75);

    // Returns how many it stopped. The x transition was cancelled before, so only the y one
    // counts, and it stays at the 75 reached at 1075.
    EXPECT_EQ(f.transitions.cancelAll(*f.rect), 1);
    f.stepTo(1200);
    EXPECT_EQ(f.rect->y(), 75);
    EXPECT_EQ(other->x(), 100);
    EXPECT_EQ(completions, 1) << "only the other object's transition may complete";
}

TEST(Transitions, GoneObjectStopsWithoutCallingBack) {
    // Three ways to lose an object: taken off while a pointer still holds it, let go altogether,
    // or still inside its group while the group leaves the stage.
    enum class Fate { RemovedButHeld, Dropped, ParentRemoved };
    for (Fate fate : {Fate::RemovedButHeld, Fate::Dropped, Fate::ParentRemoved}) {
        Fixture f;
        auto group = newGroup(f.stage.root());
        std::shared_ptr<Rect> rect = newRect(*group, 0, 0, 10, 10);
        bool called = false;
        f.transitions.to(rect, {{Prop::X, 100}},
                         {.time = 100, .onComplete = [&] { called = true; }});
        f.stepTo(1050);
        // Shows the transition was running before the object goes, so that the later standstill
        // can only come from the removal.
        ASSERT_EQ(rect->x(), 50);
        if (fate == Fate::RemovedButHeld) rect->removeSelf();
        if (fate == Fate::ParentRemoved) group->removeSelf();
        if (fate == Fate::Dropped) {
            rect->removeSelf();
            // The rect has left its group; this gives up the test's own pointer too, so the engine
            // must cope with an object that may no longer exist.
            rect.reset();
        }
        f.stepTo(1200);
        EXPECT_FALSE(called) << int(fate);
        EXPECT_FALSE(f.transitions.isRunning()) << int(fate);
        if (rect) {
            EXPECT_EQ(rect->x(), 50) << "a removed object was still written";
        }
    }
}

// Pages are built before they are put on the stage; their entrance animations must run.
TEST(Transitions, ObjectBuiltOffTheStageStillAnimates) {
    Fixture f;
    auto page = std::make_shared<Group>();
    auto row = newRect(*page, 0, 0, 10, 10);
    f.transitions.to(row, {{Prop::X, 100}}, {.time = 100});
    f.stepTo(1050);
    EXPECT_EQ(row->x(), 50);
    // Joining the stage midway neither restarts nor ends the transition: 50 ms are done and the
    // other 50 finish it. An object not yet on the stage must therefore not be treated like one
    // removed from it.
    f.stage.root().insert(page);
    f.stepTo(1100);
    EXPECT_EQ(row->x(), 100);
}

TEST(Transitions, CallbacksMayChainCancelAndRemoveDuringAStep) {
    Fixture f;
    auto victim = newRect(f.stage.root(), 0, 0, 10, 10);
    bool victimCompleted = false;
    std::vector<double> chainXs;
    // Declared ahead of the first transition because its callback captures the handle by
    // reference; it is filled in below, before any step can run that callback.
    Transitions::Handle victimMove;
    // The first completion starts the next leg on the same object, cancels a transition
    // later in the list and removes another object.
    f.transitions.to(f.rect, {{Prop::X, 100}},
                     {.time = 100, .onComplete = [&] {
                          chainXs.push_back(f.rect->x());
                          f.transitions.cancel(victimMove);
                          victim->removeSelf();
                          f.transitions.to(
                              f.rect, {{Prop::X, 0}},
                              {.time = 100, .onComplete = [&] { chainXs.push_back(f.rect->x()); }});
                      }});
    victimMove = f.transitions.to(victim, {{Prop::Y, 100}},
                                  {.time = 100, .onComplete = [&] { victimCompleted = true; }});
    // Both transitions fall due in this one step. The first one's callback cancels the second
    // before its turn, so the second must not complete although its time is up.
    f.stepTo(1100);
    EXPECT_EQ(chainXs, std::vector<double>{100});
    EXPECT_FALSE(victimCompleted);
    EXPECT_TRUE(f.transitions.isRunning());
    f.stepTo(1150);
    // The second leg began at 1100 from x = 100, so 50 ms of its 100 bring it halfway to 0.
    EXPECT_EQ(f.rect->x(), 50) << "the chained leg did not start from where the first ended";
    f.stepTo(1200);
    EXPECT_EQ(chainXs, (std::vector<double>{100, 0}));
    EXPECT_FALSE(f.transitions.isRunning());
}

TEST(Transitions, HeldTransitionsStandStillAndGoOnWhereTheyStood) {
    Fixture f;
    f.transitions.to(f.rect, {{Prop::X, 100}}, {.time = 1000});
    f.stepTo(1400);
    EXPECT_EQ(f.rect->x(), 40);
    f.transitions.hold();
    // Made while held: its delay counts from the release.
    f.transitions.to(f.rect, {{Prop::Y, 100}}, {.time = 100, .delay = 200});
    f.stepTo(9000);
    EXPECT_EQ(f.rect->x(), 40);
    // Transitions still exist, but none can move while held, so the host gets an empty answer and
    // may sleep.
    EXPECT_FALSE(f.transitions.nextFrameDueMs());
    f.transitions.release();
    EXPECT_EQ(f.transitions.nextFrameDueMs(), 9000);
    // 250 ms after the release, x has run 400 + 250 = 650 of 1000 ms, giving 65. The delay of y
    // ended at 9200, so it is 50 ms into its 100.
    f.stepTo(9250);
    EXPECT_DOUBLE_EQ(f.rect->x(), 65);
    EXPECT_DOUBLE_EQ(f.rect->y(), 50);
}

TEST(Transitions, FadesSayHowFastAlphaChanges) {
    Fixture f;
    // Zero means that no alpha is changing, while an empty answer, as further down, means the full
    // frame rate is needed. The two must not be mixed up.
    EXPECT_EQ(f.transitions.fadeRatePerMs(), 0.0);
    auto fade = f.transitions.to(f.rect, {{Prop::Alpha, 0.15}}, {.time = 1000});
    f.transitions.to(f.rect, {{Prop::FillAlpha, 0.5}}, {.time = 2000, .delay = 100});
    // Neither has read its start value yet.
    EXPECT_EQ(f.transitions.fadeRatePerMs(), 0.0);
    f.stepTo(1000);
    EXPECT_DOUBLE_EQ(*f.transitions.fadeRatePerMs(), 0.85 / 1000);
    f.stepTo(1100);
    // Both fades run now, at 0.85 / 1000 and 0.5 / 2000 per ms. The answer is the faster one, not
    // their sum.
    EXPECT_DOUBLE_EQ(*f.transitions.fadeRatePerMs(), 0.85 / 1000);
    // An easing is as fast as its steepest point: inOutQuad's is twice linear's.
    auto eased =
        f.transitions.to(f.rect, {{Prop::Alpha, 1}}, {.time = 100, .easing = Easing::inOutQuad});
    // The clock stands still, but the step lets the new transition read its start value, about
    // 0.915. Its rate is then about 2 * 0.085 / 100 = 0.0017, faster than the first fade.
    f.stepTo(1100);
    EXPECT_NEAR(*f.transitions.fadeRatePerMs(), 2 * std::abs(1 - f.rect->alpha()) / 100, 1e-3);
    f.transitions.cancel(eased);
    // Anything that moves is stepped at the full frame rate.
    auto slide = f.transitions.to(f.rect, {{Prop::Alpha, 1}, {Prop::X, 30}}, {.time = 200});
    EXPECT_FALSE(f.transitions.fadeRatePerMs());
    f.transitions.cancel(slide);
    f.transitions.cancel(fade);
    EXPECT_DOUBLE_EQ(*f.transitions.fadeRatePerMs(), 0.5 / 2000);
}

TEST(Transitions, ThrowingOnCompleteIsReportedAndTheEngineGoesOn) {
    Fixture f;
    std::vector<std::string> errors;
    ErrorReporter reporter;
    reporter.setHandler([&](const std::string& m) { errors.push_back(m); });
    // Declared after the reporter, the handler and the list they write to, so it is destroyed
    // before them.
    ErrorReporter::Scope scope(reporter);
    bool secondDone = false;
    f.transitions.to(f.rect, {{Prop::X, 1}},
                     {.time = 10, .onComplete = [] { throw std::runtime_error("boom"); }});
    f.transitions.to(f.rect, {{Prop::Y, 1}},
                     {.time = 10, .onComplete = [&] { secondDone = true; }});
    // Both end in this step, so the exception from the first callback must be caught inside it for
    // the second to run.
    f.stepTo(1010);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("boom"), std::string::npos);
    EXPECT_TRUE(secondDone);
}

TEST(Transitions, NextFrameDueSaysWhenTheHostMustStep) {
    Fixture f;
    EXPECT_FALSE(f.transitions.nextFrameDueMs());
    f.transitions.to(f.rect, {{Prop::X, 1}}, {.time = 100, .delay = 300});
    f.transitions.to(f.rect, {{Prop::Y, 1}}, {.time = 100, .delay = 200});
    // The delays end at 1300 and 1200; the earlier counts, though it was added second.
    EXPECT_EQ(f.transitions.nextFrameDueMs(), 1200.0) << "woke before the earliest delay ends";
    f.stepTo(1250);
    EXPECT_EQ(f.transitions.nextFrameDueMs(), 1250.0) << "a moving transition needs every frame";
    f.stepTo(2000);
    EXPECT_FALSE(f.transitions.nextFrameDueMs());
}

}  // namespace
}  // namespace lark::rt
