// Actions never write a value that is not a number, nor an infinite one, into a node: an
// overshooting ease nested inside a circle or power curve, the reverse of a scale by 0, and
// a sequence whose duration was set to 0 while it ran.
#include "ActionLibrarySupport.h"

#include <cmath>
#include <functional>

#include "actions/ActionComposite.h"
#include "actions/ActionEase.h"
#include "actions/ActionInstants.h"
#include "actions/ActionProperty.h"
#include "actions/TweenFunction.h"

namespace lyra::test {
namespace {

class FiniteValuesTest : public ActionLibraryTest
{
protected:
    static bool finite(Node* node)
    {
        const Vec2 p = node->getPosition();
        return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(node->getScaleX()) &&
               std::isfinite(node->getScaleY()) && std::isfinite(node->getScaleZ());
    }
};

TEST_F(FiniteValuesTest, CurvesOutsideTheirDomainHoldTheirEdge)
{
    using namespace tweenfunc;
    struct Point
    {
        const char* name;
        std::function<float()> value;
        float expected;
    };
    const Point points[] = {
        // Inside the domain nothing changes.
        {"circle in at 0.5", [] { return circEaseIn(0.5f); }, 1 - std::sqrt(0.75f)},
        {"circle out at 0.5", [] { return circEaseOut(0.5f); }, std::sqrt(0.75f)},
        {"circle in-out at 0.25", [] { return circEaseInOut(0.25f); }, -0.5f * (std::sqrt(0.75f) - 1)},
        {"power 2.5 at 0.5", [] { return easeIn(0.5f, 2.5f); }, std::pow(0.5f, 2.5f)},
        {"integer power of a negative base", [] { return easeIn(-0.5f, 3); }, -0.125f},
        // Outside: the circle stays at its edge, a fractional power holds its start, an
        // infinite one its nearer end.
        {"circle in past 1", [] { return circEaseIn(1.2f); }, 1},
        {"circle out before 0", [] { return circEaseOut(-0.1f); }, 0},
        {"circle in-out past its circle", [] { return circEaseInOut(1.6f); }, 0.5f},
        {"circle in-out before 0", [] { return circEaseInOut(-0.6f); }, 0.5f},
        {"power 2.5 before 0", [] { return easeIn(-0.1f, 2.5f); }, 0},
        {"ease out 2 before 0", [] { return easeOut(-0.1f, 2); }, 0},
        {"in-out 2.5 past 1", [] { return easeInOut(1.1f, 2.5f); }, 1},
        {"ease out rate 0 past 1", [] { return easeOut(1.1f, 0); }, 1},
    };
    for (const Point& point : points) {
        SCOPED_TRACE(point.name);
        const float value = point.value();
        EXPECT_TRUE(std::isfinite(value));
        EXPECT_FLOAT_EQ(value, point.expected);
    }
}

TEST_F(FiniteValuesTest, OvershootingEasesInsideRootAndPowerCurves)
{
    struct Nest
    {
        const char* name;
        std::function<ActionInterval*(ActionInterval*)> wrap;
    };
    const Nest nests[] = {
        {"back in around circle out", [](ActionInterval* a) { return EaseBackIn::create(EaseCircleActionOut::create(a)); }},
        {"back out around circle in", [](ActionInterval* a) { return EaseBackOut::create(EaseCircleActionIn::create(a)); }},
        {"elastic out around circle in-out",
         [](ActionInterval* a) { return EaseElasticOut::create(EaseCircleActionInOut::create(a), 0.3f); }},
        {"back in around ease in 2.5", [](ActionInterval* a) { return EaseBackIn::create(EaseIn::create(a, 2.5f)); }},
        {"back in-out around ease out 3",
         [](ActionInterval* a) { return EaseBackInOut::create(EaseOut::create(a, 3)); }},
        {"elastic in-out around ease in-out 1.5",
         [](ActionInterval* a) { return EaseElasticInOut::create(EaseInOut::create(a, 1.5f), 0.3f); }},
        {"elastic in around the reverse of ease in 0",
         [](ActionInterval*) {
             return EaseElasticIn::create(EaseIn::create(MoveBy::create(1, Vec2(-100, -40)), 0)->reverse(), 0.3f);
         }},
    };
    for (const Nest& nest : nests) {
        SCOPED_TRACE(nest.name);
        Node* node = makeNode();
        ActionInterval* action = nest.wrap(MoveBy::create(1, Vec2(100, 40)));
        ASSERT_NE(action, nullptr);
        action->startWithTarget(node);
        action->step(0);
        for (int i = 0; i < 200 && !action->isDone(); ++i) {
            action->step(0.01f);
            ASSERT_TRUE(finite(node)) << "step " << i;
        }
        ASSERT_TRUE(action->isDone());
        action->stop();
        EXPECT_NEAR(node->getPosition().x, 100, 1e-3);
        EXPECT_NEAR(node->getPosition().y, 40, 1e-3);
    }
}

TEST_F(FiniteValuesTest, AScaleByZeroCannotBeReversed)
{
    struct Factor
    {
        const char* name;
        std::function<ScaleBy*()> make;
    };
    const Factor zeros[] = {
        {"all axes", [] { return ScaleBy::create(1, 0); }},
        {"y only", [] { return ScaleBy::create(1, 2, 0); }},
        {"z only", [] { return ScaleBy::create(1, 2, 2, 0); }},
    };
    for (const Factor& zero : zeros) {
        SCOPED_TRACE(zero.name);
        scriptLog.offeredAsserts.clear();
        ScaleBy* shrink = zero.make();
        EXPECT_EQ(shrink->reverse(), nullptr);
        EXPECT_EQ(asserts(), std::vector<std::string>{"reverse() not supported in ScaleBy with a scale factor of 0"});
        // A sequence built from it is refused as for any action that cannot reverse.
        Sequence* there = Sequence::create(MoveBy::create(1, Vec2(1, 0)), shrink, nullptr);
        EXPECT_EQ(there->reverse(), nullptr);
    }
    // Other factors still reverse to their inverse.
    scriptLog.offeredAsserts.clear();
    Node* node = makeNode();
    node->setScale(1.5f);
    ScaleBy* grow = ScaleBy::create(1, 2, -4);
    EXPECT_TRUE(drive(grow, node, {0, 1}));
    EXPECT_TRUE(drive(grow->reverse(), node, {0, 1}));
    EXPECT_FLOAT_EQ(node->getScaleX(), 1.5f);
    EXPECT_FLOAT_EQ(node->getScaleY(), 1.5f);
    EXPECT_TRUE(asserts().empty());
}

TEST_F(FiniteValuesTest, ASequenceWithItsDurationSetToZeroRunsAsAnInstant)
{
    // Set while the sequence runs inside a RepeatForever: the next round restarts it with no
    // duration. With an instant first member the share of the first member was 0/0.
    Node* node = makeNode();
    Sequence* sequence = Sequence::create(Place::create(Vec2(5, 0)), MoveBy::create(1, Vec2(100, 0)), nullptr);
    RepeatForever* forever = RepeatForever::create(sequence);
    forever->startWithTarget(node);
    forever->step(0);
    forever->step(0.5f);
    sequence->setDuration(0);
    for (int i = 0; i < 6; ++i) {
        forever->step(1.0f / 60.0f);
        ASSERT_TRUE(finite(node)) << "frame " << i;
    }
    // Each frame now ends a round and starts the next, which places the node again.
    EXPECT_EQ(node->getPosition(), Vec2(5, 0));

    // Started after the duration was set: both members land by the update of 1.
    struct Start
    {
        const char* name;
        std::function<Sequence*()> make;
        float duration;
        Vec2 end;
        float scale;
    };
    const Start starts[] = {
        {"an instant first member",
         [] { return Sequence::create(Place::create(Vec2(5, 0)), ScaleBy::create(1, 3), nullptr); }, 0, Vec2(5, 0),
         3},
        {"members with time",
         [] { return Sequence::create(MoveBy::create(1, Vec2(10, 0)), ScaleBy::create(1, 3), nullptr); }, 0,
         Vec2(10, 0), 3},
        {"members without time",
         [] { return Sequence::create(MoveBy::create(0, Vec2(10, 0)), ScaleBy::create(0, 3), nullptr); }, 0,
         Vec2(10, 0), 3},
        {"a duration shorter than the first member",
         [] { return Sequence::create(MoveBy::create(2, Vec2(10, 0)), ScaleBy::create(1, 3), nullptr); }, 1,
         Vec2(10, 0), 3},
    };
    for (const Start& start : starts) {
        SCOPED_TRACE(start.name);
        Node* fresh = makeNode();
        Sequence* s = start.make();
        s->setDuration(start.duration);
        s->startWithTarget(fresh);
        s->step(0);
        ASSERT_TRUE(finite(fresh));
        s->step(0.5f);
        ASSERT_TRUE(finite(fresh));
        s->step(1.0f);
        ASSERT_TRUE(s->isDone());
        s->stop();
        EXPECT_EQ(fresh->getPosition(), start.end);
        EXPECT_FLOAT_EQ(fresh->getScaleX(), start.scale);
    }
}

} // namespace
} // namespace lyra::test
