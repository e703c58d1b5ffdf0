// Every interval action of the library stepped over its duration with three patterns of time
// steps: one big step, many small steps, and a step far past the end. Each case names the
// node properties it changes and their values at the start (after the first step, which
// always delivers progress 0), at the middle and at the end; the start and end values must
// be met exactly. Frame animations run on a sprite and progress actions on a progress timer,
// made on a headless view; the others on plain nodes. Then the reverse runs from the end state back to the start values (or is
// refused with its message), and a clone, run on a fresh node, does what the original did.
#include "ActionLibrarySupport.h"

#include <functional>
#include <typeinfo>

#include "actions/ActionCamera.h"
#include "actions/ActionCatmullRom.h"
#include "actions/ActionComposite.h"
#include "actions/ActionEase.h"
#include "actions/ActionProgressTimer.h"
#include "actions/ActionProperty.h"
#include "actions/Animate.h"
#include "2d/sprites/Animation.h"
#include "2d/drawing/ProgressTimer.h"
#include "2d/sprites/Sprite.h"
#include "2d/sprites/SpriteFrame.h"

namespace lyra::test {
namespace {

// The test's nodes: the one the action runs on and a second one for targeted actions.
struct Nodes
{
    Node* main;
    Node* other;
};

using Values = std::vector<float>;

struct Case
{
    const char* name;
    // Puts the nodes into their starting state.
    std::function<void(Nodes)> setUp;
    // Every case lasts kDuration seconds.
    std::function<FiniteTimeAction*(Nodes)> make;
    std::function<Values(Nodes)> read;
    Values start;
    Values middle;
    Values end;
    // The message of an action that cannot reverse; empty when it can.
    const char* reverseRefusal;
    // Where the reverse, run from the end state, ends when that is not the start values.
    Values reverseEnd = {};
    // Makes the node the action runs on when a plain node will not do (it needs the view).
    std::function<Node*()> makeMain = {};
};

constexpr float kDuration = 2.0f;

Values position(Nodes n)
{
    return {n.main->getPosition().x, n.main->getPosition().y};
}

Values rotationSkews(Nodes n)
{
    return {n.main->getRotationSkewX(), n.main->getRotationSkewY()};
}

Values scales(Nodes n)
{
    return {n.main->getScaleX(), n.main->getScaleY(), n.main->getScaleZ()};
}

Values opacity(Nodes n)
{
    return {static_cast<float>(n.main->getOpacity())};
}

Values color(Nodes n)
{
    const Color3B& c = n.main->getColor();
    return {static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b)};
}

// A sprite on the white texture; its frames are told apart by the x of their rectangle.
Node* sprite()
{
    return Sprite::create();
}

Node* progressTimer()
{
    return ProgressTimer::create(Sprite::create());
}

Values shownFrame(Nodes n)
{
    return {static_cast<Sprite*>(n.main)->getTextureRect().origin.x};
}

Values percentage(Nodes n)
{
    return {static_cast<ProgressTimer*>(n.main)->getPercentage()};
}

// An animation of frames at x = 0, 1, 2, … of one delay unit each.
Animation* framesAt(Node* node, int count, float delayPerUnit, unsigned int loops, bool restore = false)
{
    Texture2D* texture = static_cast<Sprite*>(node)->getTexture();
    Vector<SpriteFrame*> frames;
    for (int i = 0; i < count; ++i) {
        frames.pushBack(SpriteFrame::createWithTexture(texture, Rect(static_cast<float>(i), 0, 1, 1)));
    }
    Animation* animation = Animation::createWithSpriteFrames(frames, delayPerUnit, loops);
    animation->setRestoreOriginalFrame(restore);
    return animation;
}

PointArray* points(std::initializer_list<Vec2> list)
{
    PointArray* array = PointArray::create(0);
    for (const Vec2& p : list) {
        array->addControlPoint(p);
    }
    return array;
}

const std::vector<Case>& cases()
{
    auto none = [](Nodes) {};
    static const std::vector<Case> all = {
        {"MoveBy", none, [](Nodes) { return MoveBy::create(kDuration, Vec2(100, -40)); }, position, {0, 0},
         {50, -20}, {100, -40}, ""},
        {"MoveTo", [](Nodes n) { n.main->setPosition(10, 10); },
         [](Nodes) { return MoveTo::create(kDuration, Vec2(110, 50)); }, position, {10, 10}, {60, 30}, {110, 50},
         ""},
        {"MoveTo a destination with no exact step", [](Nodes n) { n.main->setPosition(3.3f, 0.5f); },
         [](Nodes) { return MoveTo::create(kDuration, Vec2(-7.9f, 2.5f)); }, position, {3.3f, 0.5f},
         {-2.3f, 1.5f}, {-7.9f, 2.5f}, ""},
        {"JumpTo a destination with no exact step", [](Nodes n) { n.main->setPosition(3.3f, 0.5f); },
         [](Nodes) { return JumpTo::create(kDuration, Vec2(-7.9f, 0.5f), 10, 2); }, position, {3.3f, 0.5f},
         {-2.3f, 0.5f}, {-7.9f, 0.5f}, "reverse() not supported in JumpTo"},
        {"BezierTo a destination with no exact step", [](Nodes n) { n.main->setPosition(3.3f, 0.5f); },
         [](Nodes) {
             _lyBezierConfig c{Vec2(-7.9f, 0.5f), Vec2(3.3f, 0.5f), Vec2(-7.9f, 0.5f)};
             return BezierTo::create(kDuration, c);
         },
         position, {3.3f, 0.5f}, {-2.3f, 0.5f}, {-7.9f, 0.5f}, "LYBezierTo doesn't support the 'reverse' method"},
        {"RotateTo one angle", none, [](Nodes) { return RotateTo::create(kDuration, 90); }, rotationSkews, {0, 0},
         {45, 45}, {90, 90}, "RotateTo doesn't support the 'reverse' method"},
        {"RotateTo two angles", none, [](Nodes) { return RotateTo::create(kDuration, 90, 40); }, rotationSkews,
         {0, 0}, {45, 20}, {90, 40}, "RotateTo doesn't support the 'reverse' method"},
        {"RotateBy", [](Nodes n) { n.main->setRotation(30); },
         [](Nodes) { return RotateBy::create(kDuration, 180); }, rotationSkews, {30, 30}, {120, 120}, {210, 210},
         ""},
        {"RotateBy 3D", none, [](Nodes) { return RotateBy::create(kDuration, Vec3(20, 40, 60)); },
         [](Nodes n) {
             const Vec3 r = n.main->getRotation3D();
             return Values{r.x, r.y, r.z};
         },
         {0, 0, 0}, {10, 20, 30}, {20, 40, 60}, ""},
        {"SkewTo", none, [](Nodes) { return SkewTo::create(kDuration, 30, 60); },
         [](Nodes n) { return Values{n.main->getSkewX(), n.main->getSkewY()}; }, {0, 0}, {15, 30}, {30, 60},
         "reverse() not supported in SkewTo"},
        {"SkewBy", [](Nodes n) { n.main->setSkewX(4); },
         [](Nodes) { return SkewBy::create(kDuration, 10, 20); },
         [](Nodes n) { return Values{n.main->getSkewX(), n.main->getSkewY()}; }, {4, 0}, {9, 10}, {14, 20}, ""},
        {"JumpBy", none, [](Nodes) { return JumpBy::create(kDuration, Vec2(100, 0), 50, 1); }, position, {0, 0},
         {50, 50}, {100, 0}, ""},
        {"JumpTo", none, [](Nodes) { return JumpTo::create(kDuration, Vec2(100, 20), 50, 1); }, position, {0, 0},
         {50, 60}, {100, 20}, "reverse() not supported in JumpTo"},
        {"BezierBy", none,
         [](Nodes) {
             _lyBezierConfig c{Vec2(100, 0), Vec2(0, 100), Vec2(100, 100)};
             return BezierBy::create(kDuration, c);
         },
         position, {0, 0}, {50, 75}, {100, 0}, ""},
        {"BezierTo", [](Nodes n) { n.main->setPosition(10, 10); },
         [](Nodes) {
             _lyBezierConfig c{Vec2(110, 10), Vec2(10, 110), Vec2(110, 110)};
             return BezierTo::create(kDuration, c);
         },
         position, {10, 10}, {60, 85}, {110, 10}, "LYBezierTo doesn't support the 'reverse' method"},
        {"ScaleTo", none, [](Nodes) { return ScaleTo::create(kDuration, 3); }, scales, {1, 1, 1}, {2, 2, 2},
         {3, 3, 3}, "reverse() not supported in ScaleTo"},
        {"ScaleTo to a value with no exact step", [](Nodes n) { n.main->setScale(0.1f, 0.1f); },
         [](Nodes) { return ScaleTo::create(kDuration, 0.7f, 0.3f); }, scales, {0.1f, 0.1f, 1}, {0.4f, 0.2f, 1},
         {0.7f, 0.3f, 1}, "reverse() not supported in ScaleTo"},
        {"ScaleBy", [](Nodes n) { n.main->setScale(1.5f, 1.5f); },
         [](Nodes) { return ScaleBy::create(kDuration, 2); }, scales, {1.5f, 1.5f, 1}, {2.25f, 2.25f, 1.5f},
         {3, 3, 2}, ""},
        {"Blink restores the visibility it started with", none, [](Nodes) { return Blink::create(kDuration, 2); },
         [](Nodes n) { return Values{n.main->isVisible() ? 1.0f : 0.0f}; }, {0}, {0}, {1}, "", {1}},
        {"FadeTo", none, [](Nodes) { return FadeTo::create(kDuration, 0); }, opacity, {255}, {127}, {0},
         "reverse() not supported in FadeTo"},
        {"FadeIn", [](Nodes n) { n.main->setOpacity(0); }, [](Nodes) { return FadeIn::create(kDuration); },
         opacity, {0}, {127}, {255}, ""},
        {"FadeOut", none, [](Nodes) { return FadeOut::create(kDuration); }, opacity, {255}, {127}, {0}, ""},
        {"TintTo", [](Nodes n) { n.main->setColor(Color3B(0, 0, 0)); },
         [](Nodes) { return TintTo::create(kDuration, 200, 100, 50); }, color, {0, 0, 0}, {100, 50, 25},
         {200, 100, 50}, "reverse() not supported in TintTo"},
        {"TintBy", [](Nodes n) { n.main->setColor(Color3B(100, 100, 100)); },
         [](Nodes) { return TintBy::create(kDuration, 50, -50, 20); }, color, {100, 100, 100}, {125, 75, 110},
         {150, 50, 120}, ""},
        {"DelayTime", [](Nodes n) { n.main->setPosition(3, 4); }, [](Nodes) { return DelayTime::create(kDuration); },
         position, {3, 4}, {3, 4}, {3, 4}, ""},
        {"Sequence", none,
         [](Nodes) {
             return Sequence::create(MoveBy::create(1, Vec2(100, 0)), MoveBy::create(1, Vec2(0, 50)), nullptr);
         },
         position, {0, 0}, {100, 0}, {100, 50}, ""},
        {"Spawn pads the shorter member", none,
         [](Nodes) { return Spawn::create(MoveBy::create(1, Vec2(100, 0)), RotateBy::create(2, 90), nullptr); },
         [](Nodes n) { return Values{n.main->getPosition().x, n.main->getRotation()}; }, {0, 0}, {100, 45},
         {100, 90}, ""},
        {"Repeat", none, [](Nodes) { return Repeat::create(MoveBy::create(0.5f, Vec2(10, 0)), 4); }, position,
         {0, 0}, {20, 0}, {40, 0}, ""},
        {"ReverseTime", none, [](Nodes) { return ReverseTime::create(MoveBy::create(kDuration, Vec2(100, 0))); },
         position, {100, 0}, {50, 0}, {0, 0}, ""},
        {"TargetedAction moves the forced target only", none,
         [](Nodes n) { return TargetedAction::create(n.other, MoveBy::create(kDuration, Vec2(0, 80))); },
         [](Nodes n) { return Values{n.main->getPosition().y, n.other->getPosition().y}; }, {0, 0}, {0, 40},
         {0, 80}, ""},
        {"EaseInOut", none, [](Nodes) { return EaseInOut::create(MoveBy::create(kDuration, Vec2(100, 0)), 2); },
         position, {0, 0}, {50, 0}, {100, 0}, ""},
        {"EaseSineOut", none, [](Nodes) { return EaseSineOut::create(MoveBy::create(kDuration, Vec2(100, 0))); },
         position, {0, 0}, {70.710678f, 0}, {100, 0}, ""},
        {"Animate shows each frame as its time comes", none,
         [](Nodes n) { return Animate::create(framesAt(n.main, 4, kDuration / 4, 1)); }, shownFrame, {0}, {2}, {3},
         "", {}, sprite},
        {"Animate over two loops", none, [](Nodes n) { return Animate::create(framesAt(n.main, 2, 0.5f, 2)); },
         shownFrame, {0}, {0}, {1}, "", {}, sprite},
        {"Animate puts the original frame back",
         [](Nodes n) {
             Sprite* s = static_cast<Sprite*>(n.main);
             s->setSpriteFrame(SpriteFrame::createWithTexture(s->getTexture(), Rect(7, 0, 1, 1)));
         },
         [](Nodes n) { return Animate::create(framesAt(n.main, 4, kDuration / 4, 1, true)); }, shownFrame, {0},
         {2}, {7}, "", {7}, sprite},
        {"ProgressTo", [](Nodes n) { static_cast<ProgressTimer*>(n.main)->setPercentage(10); },
         [](Nodes) { return ProgressTo::create(kDuration, 90); }, percentage, {10}, {50}, {90},
         "reverse() not supported in ProgressTo", {}, progressTimer},
        {"ProgressFromTo", none, [](Nodes) { return ProgressFromTo::create(kDuration, 20, 80); }, percentage, {20},
         {50}, {80}, "", {}, progressTimer},
        {"CardinalSplineTo", none,
         [](Nodes) { return CardinalSplineTo::create(kDuration, points({{0, 0}, {100, 0}, {100, 100}}), 0); },
         position, {0, 0}, {100, 0}, {100, 100}, ""},
        {"CatmullRomBy", [](Nodes n) { n.main->setPosition(5, 5); },
         [](Nodes) { return CatmullRomBy::create(kDuration, points({{0, 0}, {10, 0}, {10, 10}})); }, position,
         {5, 5}, {15, 5}, {15, 15}, ""},
    };
    return all;
}

// Time-step patterns; the first step of each is the start's own tick, which delivers 0.
struct Pattern
{
    const char* name;
    std::vector<float> steps;
    // The step after which progress stands at exactly 0.5, or -1 when the pattern skips it.
    int middleAfter;
};

std::vector<Pattern> patterns()
{
    std::vector<float> small(1, 0.25f);
    // 1/64 s is exact in binary, so 64 of them make exactly the middle of 2 s.
    for (int i = 0; i < 128; ++i) {
        small.push_back(1.0f / 64.0f);
    }
    return {
        {"one big step", {0.016f, kDuration}, -1},
        {"many small steps", small, 64},
        {"a step past the end", {5.0f, kDuration / 2, 100.0f}, 1},
    };
}

class IntervalActionTableTest : public ActionLibraryTest
{
protected:
    Node* mainNode(const Case& c)
    {
        if (!c.makeMain) {
            return makeNode();
        }
        useHeadlessView();
        return hold(c.makeMain());
    }

    Nodes freshNodes(const Case& c)
    {
        Nodes nodes{mainNode(c), makeNode()};
        c.setUp(nodes);
        return nodes;
    }

    // Runs the action with the pattern and checks start, middle and end.
    void runPattern(const Case& c, FiniteTimeAction* action, Nodes nodes, const Pattern& pattern)
    {
        SCOPED_TRACE(pattern.name);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->getDuration(), kDuration);
        action->startWithTarget(nodes.main);
        bool done = false;
        for (size_t i = 0; i < pattern.steps.size() && !done; ++i) {
            action->step(pattern.steps[i]);
            if (i == 0) {
                EXPECT_EQ(c.read(nodes), c.start) << "after the first step";
            }
            if (static_cast<int>(i) == pattern.middleAfter) {
                const Values got = c.read(nodes);
                ASSERT_EQ(got.size(), c.middle.size());
                for (size_t k = 0; k < got.size(); ++k) {
                    EXPECT_NEAR(got[k], c.middle[k], 1e-3) << "middle, value " << k;
                }
            }
            done = action->isDone();
        }
        ASSERT_TRUE(done) << "the action did not finish";
        action->stop();
        EXPECT_EQ(c.read(nodes), c.end) << "at the end";
    }
};

TEST_F(IntervalActionTableTest, EveryPatternMeetsStartMiddleAndEnd)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        for (const Pattern& pattern : patterns()) {
            Nodes nodes = freshNodes(c);
            runPattern(c, c.make(nodes), nodes, pattern);
        }
    }
}

TEST_F(IntervalActionTableTest, ReverseRunsFromTheEndBackToTheStartOrIsRefused)
{
    const Pattern pattern = patterns()[1];
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        Nodes nodes = freshNodes(c);
        FiniteTimeAction* action = c.make(nodes);
        runPattern(c, action, nodes, pattern);

        scriptLog.offeredAsserts.clear();
        FiniteTimeAction* reversed = action->reverse();
        if (*c.reverseRefusal) {
            EXPECT_EQ(reversed, nullptr);
            EXPECT_EQ(asserts(), std::vector<std::string>{c.reverseRefusal});
            continue;
        }
        ASSERT_NE(reversed, nullptr);
        EXPECT_TRUE(asserts().empty());
        EXPECT_NE(reversed, action);
        EXPECT_EQ(reversed->getDuration(), kDuration);
        ASSERT_TRUE(drive(reversed, nodes.main, pattern.steps));
        const Values back = c.read(nodes);
        const Values& want = c.reverseEnd.empty() ? c.start : c.reverseEnd;
        ASSERT_EQ(back.size(), want.size());
        for (size_t k = 0; k < back.size(); ++k) {
            EXPECT_NEAR(back[k], want[k], 1e-3) << "value " << k;
        }
    }
}

TEST_F(IntervalActionTableTest, CloneIsAFreshCopyThatDoesTheSame)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        Nodes nodes = freshNodes(c);
        FiniteTimeAction* action = c.make(nodes);
        action->setTag(7);
        // A clone taken halfway through starts unstarted all the same.
        action->startWithTarget(nodes.main);
        action->step(0);
        action->step(kDuration / 2);

        FiniteTimeAction* copy = action->clone();
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy, action);
        EXPECT_EQ(typeid(*copy), typeid(*action));
        EXPECT_EQ(copy->getTag(), -1);
        EXPECT_EQ(copy->getTarget(), nullptr);
        if (auto* interval = dynamic_cast<ActionInterval*>(copy)) {
            EXPECT_EQ(interval->getElapsed(), 0.0f);
        }
        // The copy keeps the forced target of a targeted action, so both share the second node.
        Nodes fresh{mainNode(c), nodes.other};
        fresh.other->setPosition(Vec2::ZERO);
        c.setUp(fresh);
        runPattern(c, copy, fresh, patterns()[2]);
    }
}

// A RepeatForever of a there-and-back path, run for 1,000 rounds: progress 1 and 0 give the
// exact end and start values, so every round ends exactly where the first began, and frames
// that do not divide the round carry their overshoot without shifting the path.
TEST_F(IntervalActionTableTest, RepeatForeverDoesNotDriftOverAThousandRounds)
{
    struct Loop
    {
        const char* name;
        std::function<ActionInterval*()> make;
        std::function<Values(Node*)> read;
        Values rest;
        // The value at a phase of the 2 s round, for frames that land anywhere.
        std::function<Values(float)> atPhase;
    };
    const Loop loops[] = {
        {"there and back",
         [] {
             return Sequence::create(MoveBy::create(1, Vec2(100.25f, -7.125f)),
                                     MoveBy::create(1, Vec2(-100.25f, 7.125f)), nullptr);
         },
         [](Node* n) { return Values{n->getPosition().x, n->getPosition().y}; }, {0.75f, 0.875f},
         [](float phase) {
             const float out = phase < 1 ? phase : 2 - phase;
             return Values{0.75f + 100.25f * out, 0.875f - 7.125f * out};
         }},
        {"scale and back",
         [] {
             ActionInterval* grow = ScaleBy::create(1, 2);
             return Sequence::create(grow, grow->reverse(), nullptr);
         },
         [](Node* n) { return Values{n->getScaleX(), n->getScaleY()}; }, {1, 1},
         [](float phase) {
             const float s = phase < 1 ? 1 + phase : 2 - (phase - 1);
             return Values{s, s};
         }},
        {"fade out and in",
         [] { return Sequence::create(FadeOut::create(1), FadeIn::create(1), nullptr); },
         [](Node* n) { return Values{static_cast<float>(n->getOpacity())}; }, {255},
         [](float phase) { return Values{phase < 1 ? 255 * (1 - phase) : 255 * (phase - 1)}; }},
    };
    for (const Loop& loop : loops) {
        SCOPED_TRACE(loop.name);
        Node* node = makeNode();
        node->setPosition(0.75f, 0.875f);
        RepeatForever* forever = RepeatForever::create(loop.make());
        forever->startWithTarget(node);
        forever->step(0);
        // Quarter-second frames land exactly on every round's end.
        for (int round = 0; round < 1000; ++round) {
            for (int quarter = 0; quarter < 8; ++quarter) {
                forever->step(0.25f);
            }
            ASSERT_EQ(loop.read(node), loop.rest) << "after round " << round + 1;
        }
        EXPECT_FALSE(forever->isDone());

        // Sixtieths of a second never land on a round's end; after 1,000 rounds the node still
        // stands where the inner action's own clock says.
        Node* other = makeNode();
        other->setPosition(0.75f, 0.875f);
        RepeatForever* frames = RepeatForever::create(loop.make());
        frames->startWithTarget(other);
        frames->step(0);
        for (int i = 0; i < 1000 * 120 + 37; ++i) {
            frames->step(1.0f / 60.0f);
        }
        const Values got = loop.read(other);
        const Values want = loop.atPhase(frames->getInnerAction()->getElapsed());
        ASSERT_EQ(got.size(), want.size());
        for (size_t k = 0; k < got.size(); ++k) {
            EXPECT_NEAR(got[k], want[k], 1.0) << "value " << k;
        }
    }
}

} // namespace
} // namespace lyra::test
