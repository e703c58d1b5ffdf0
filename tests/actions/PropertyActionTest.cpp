// The property tweens' own rules: moves that stack, the shortest turn of rotations and skews,
// jump arcs, fade partners, colour and opacity held inside 0–255, blinking, refused inputs,
// and destinations that survive a restart or a copy.
#include "ActionLibrarySupport.h"

#include "actions/ActionComposite.h"
#include "actions/ActionEase.h"
#include "actions/ActionProperty.h"

namespace lyra::test {
namespace {

using PropertyActionTest = ActionLibraryTest;

// Both actions start from (10, 10) before either one steps, so each has to add its own change to
// wherever the node is now. If they wrote start plus offset instead, the last writer would win and
// the node would end at (10, 60) rather than (110, 60).
TEST_F(PropertyActionTest, MovesStackWithWhateverElseMovesTheNode)
{
    Node* node = makeNode();
    node->setPosition(10, 10);
    MoveBy* across = MoveBy::create(1, Vec2(100, 0));
    MoveBy* up = MoveBy::create(1, Vec2(0, 50));
    across->startWithTarget(node);
    up->startWithTarget(node);
    // The zero step is the first tick. The other deltas add up to the full second and are exact in
    // binary, which allows the exact comparison of positions.
    for (float dt : {0.0f, 0.25f, 0.25f, 0.5f}) {
        across->step(dt);
        up->step(dt);
    }
    EXPECT_EQ(node->getPosition(), Vec2(110, 60));

    // Jumps and Bezier paths stack the same way with a concurrent move.
    Node* other = makeNode();
    JumpBy* jump = JumpBy::create(1, Vec2(40, 0), 30, 2);
    // The first vector is the end offset and the other two shape the path. At full time the jump
    // adds (40, 0) with its arc back at 0 and the curve adds (0, 20).
    _lyBezierConfig config{Vec2(0, 20), Vec2(0, 5), Vec2(0, 15)};
    BezierBy* curve = BezierBy::create(1, config);
    jump->startWithTarget(other);
    curve->startWithTarget(other);
    for (float dt : {0.0f, 0.5f, 0.5f}) {
        jump->step(dt);
        curve->step(dt);
    }
    EXPECT_EQ(other->getPosition(), Vec2(40, 20));
}

TEST_F(PropertyActionTest, MoveToRecomputesItsDeltaAtEveryStart)
{
    Node* node = makeNode();
    node->setPosition(50, 50);
    MoveTo* move = MoveTo::create(1, Vec2(10, 20));
    ASSERT_TRUE(drive(move, node, {0, 1}));
    EXPECT_EQ(node->getPosition(), Vec2(10, 20));
    // The second run starts on the destination, so its delta has to be zero. Reusing the first
    // delta of (-40, -30) would carry the node to (-30, -10).
    ASSERT_TRUE(drive(move, node, {0, 1}));
    EXPECT_EQ(node->getPosition(), Vec2(10, 20));
    // Its reverse undoes the move of its last start.
    MoveBy* back = move->reverse();
    // The last start had a zero delta, so the reverse leaves the node here. Undoing the first
    // start instead would add (40, 30) and end at (50, 50).
    node->setPosition(10, 20);
    ASSERT_TRUE(drive(back, node, {0, 1}));
    EXPECT_EQ(node->getPosition(), Vec2(10, 20));
    EXPECT_NE(MoveTo::create(1, Vec2(1, 1))->reverse(), nullptr);
}

TEST_F(PropertyActionTest, RotationsAndSkewsTakeTheShortestTurnFromTheReducedStart)
{
    struct Case
    {
        const char* name;
        float startX;
        float startY;
        // Lambdas without captures convert to this plain function pointer only if the return type
        // matches, hence the casts to ActionInterval* in the table.
        ActionInterval* (*make)();
        float middleX;
        float middleY;
    };
    // The halfway value reveals the direction of the turn, which the end value might hide. From
    // 350 to 10 the raw difference is -340, taken as +20, so the middle is 360; the long way round
    // would pass 180. From 10 to 350 the difference becomes -20 and the middle is 0. A start of
    // -370 reduces to -10, halfway to 0 at -5.
    const Case cases[] = {
        {"350 to 10 turns forward by 20", 350, 350, [] { return (ActionInterval*)RotateTo::create(1, 10); }, 360,
         360},
        {"10 to 350 turns back by 20", 10, 10, [] { return (ActionInterval*)RotateTo::create(1, 350); }, 0, 0},
        {"-370 starts at -10", -370, -370, [] { return (ActionInterval*)RotateTo::create(1, 0); }, -5, -5},
        {"each axis on its own", 0, 90, [] { return (ActionInterval*)RotateTo::create(1, 10, 100); }, 5, 95},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Node* node = makeNode();
        node->setRotationSkewX(c.startX);
        node->setRotationSkewY(c.startY);
        ActionInterval* action = c.make();
        action->startWithTarget(node);
        action->step(0);
        action->step(0.5f);
        EXPECT_FLOAT_EQ(node->getRotationSkewX(), c.middleX);
        EXPECT_FLOAT_EQ(node->getRotationSkewY(), c.middleY);
    }

    // Skew X is reduced by 180, skew Y by 360.
    Node* node = makeNode();
    node->setSkewX(200);
    node->setSkewY(200);
    // 200 reduced by 180 is 20 and 200 reduced by 360 stays 200, so both axes already stand at
    // their targets. The zero step then writes the reduced start values, which shows the reduction
    // on its own.
    SkewTo* skew = SkewTo::create(1, 20, 200);
    skew->startWithTarget(node);
    skew->step(0);
    EXPECT_EQ(node->getSkewX(), 20);
    EXPECT_EQ(node->getSkewY(), 200);
}

TEST_F(PropertyActionTest, JumpArcPeaksHalfwayThroughEachJump)
{
    Node* node = makeNode();
    JumpBy* jump = JumpBy::create(1, Vec2(0, 0), 50, 2);
    jump->startWithTarget(node);
    // Calling update() directly passes a fraction of the duration and bypasses the clock. With two
    // jumps in the whole time each takes 0.5, so 0.25 is the top of the first and 0.5 is the
    // landing between them.
    jump->update(0.25f);
    EXPECT_FLOAT_EQ(node->getPosition().y, 50);
    jump->update(0.5f);
    EXPECT_FLOAT_EQ(node->getPosition().y, 0);

    // The comparison below is exact in content and order, so messages recorded earlier must go
    // first.
    scriptLog.offeredAsserts.clear();
    EXPECT_EQ(JumpBy::create(1, Vec2(1, 1), 10, -1), nullptr);
    EXPECT_EQ(JumpTo::create(1, Vec2(1, 1), 10, -1), nullptr);
    EXPECT_EQ(Blink::create(1, -2), nullptr);
    EXPECT_EQ(asserts(), (std::vector<std::string>{"Number of jumps must be >= 0", "Number of jumps must be >= 0",
                                                   "blinks should be >= 0"}));
}

// The destination of a jump stays its own: a restart from elsewhere and a copy taken after
// the first start both land on it.
TEST_F(PropertyActionTest, JumpToLandsOnItsDestinationAfterARestartAndInACopy)
{
    Node* node = makeNode();
    node->setPosition(30, 0);
    JumpTo* jump = JumpTo::create(1, Vec2(100, 40), 20, 3);
    ASSERT_TRUE(drive(jump, node, {0, 1}));
    EXPECT_EQ(node->getPosition(), Vec2(100, 40));

    // The first run covered an offset of (70, 40); this one needs (150, 30). If starting replaced
    // the stored destination by the offset, this run would land on (70, 40).
    node->setPosition(-50, 10);
    ASSERT_TRUE(drive(jump, node, {0, 0.5f, 0.5f}));
    EXPECT_EQ(node->getPosition(), Vec2(100, 40));

    Node* other = makeNode();
    other->setPosition(7, 7);
    // The copy is taken after two starts, so it would also inherit a destination that either start
    // had altered.
    ASSERT_TRUE(drive(jump->clone(), other, {0, 1}));
    EXPECT_EQ(other->getPosition(), Vec2(100, 40));
}

TEST_F(PropertyActionTest, ScaleByEndsAtStartTimesFactorAndReversesByTheInverse)
{
    Node* node = makeNode();
    node->setScale(1.5f, 1.5f);
    ScaleBy* grow = ScaleBy::create(1, 2, 2);
    // 1.5 × 2 gives 3. The two-factor form leaves Z at 1, and the reverse multiplies by 1/2 to
    // return to 1.5.
    ASSERT_TRUE(drive(grow, node, {0, 1}));
    EXPECT_EQ(node->getScaleX(), 3.0f);
    EXPECT_EQ(node->getScaleZ(), 1.0f);
    ASSERT_TRUE(drive(grow->reverse(), node, {0, 1}));
    EXPECT_EQ(node->getScaleX(), 1.5f);
}

TEST_F(PropertyActionTest, FadeAndTintValuesStayInsideTheChannelRange)
{
    struct Case
    {
        const char* name;
        Color3B startColor;
        uint8_t startOpacity;
        ActionInterval* (*make)();
        float time;
        Color3B color;
        uint8_t opacity;
    };
    // Halfway to 255 is 127.5, stored as 127. For the tint, 250 + 10 and 5 - 10 leave the range;
    // squeezed into a byte they would wrap to 4 and 251 instead of stopping at 255 and 0. The back
    // eases hand on fractions above 1 and below 0, so 100 + 150 × fraction passes 255 and 10 + 190
    // × fraction goes negative.
    const Case cases[] = {
        {"fade 0 to 255 halfway truncates", {0, 0, 0}, 0, [] { return (ActionInterval*)FadeTo::create(1, 255); },
         0.5f, {0, 0, 0}, 127},
        {"tint by +10 red on 250 stops at 255", {250, 5, 0}, 255,
         [] { return (ActionInterval*)TintBy::create(1, 10, -10, 0); }, 1, {255, 0, 0}, 255},
        {"a back ease past the end holds the fade at 255", {0, 0, 0}, 100,
         [] { return (ActionInterval*)EaseBackOut::create(FadeTo::create(1, 250)); }, 0.5f, {0, 0, 0}, 255},
        {"a back ease before the start holds the tint at 0", {10, 10, 10}, 255,
         [] { return (ActionInterval*)EaseBackIn::create(TintTo::create(1, 200, 200, 200)); }, 0.5f, {0, 0, 0},
         255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Node* node = makeNode();
        node->setColor(c.startColor);
        node->setOpacity(c.startOpacity);
        ActionInterval* action = c.make();
        action->startWithTarget(node);
        action->update(c.time);
        EXPECT_EQ(node->getColor(), c.color);
        EXPECT_EQ(node->getOpacity(), c.opacity);
    }

    // A tint by a negative amount and its copy both darken.
    Node* node = makeNode();
    node->setColor(Color3B(100, 100, 100));
    // The amounts must stay signed. As a byte, -10 would read as 246 and push the colour up to
    // 255. The original takes 100 to 90 and the copy takes 90 to 80.
    TintBy* darken = TintBy::create(1, -10, -10, -10);
    ASSERT_TRUE(drive(darken, node, {0, 1}));
    ASSERT_TRUE(drive(darken->clone(), node, {0, 1}));
    EXPECT_EQ(node->getColor(), Color3B(80, 80, 80));
}

TEST_F(PropertyActionTest, FadeInFollowedByItsReverseReturnsToWhereItStarted)
{
    Node* node = makeNode();
    node->setOpacity(80);
    FadeIn* in = FadeIn::create(1);
    // The reverse is made before anything has started, when the opening opacity of 80 is not yet
    // known. It has to ask its partner for that value later; a plain fade out would end at 0.
    Sequence* there = Sequence::create(in, in->reverse(), nullptr);
    ASSERT_TRUE(drive(there, node, {0, 1, 1}));
    EXPECT_EQ(node->getOpacity(), 80);

    FadeOut* out = FadeOut::create(1);
    node->setOpacity(200);
    ASSERT_TRUE(drive(Sequence::create(out, out->reverse(), nullptr), node, {0, 1, 1}));
    EXPECT_EQ(node->getOpacity(), 200);

    // Copies do not take the partner: a copied reverse fades all the way.
    node->setOpacity(80);
    // By now `in` has started from 80, so a copy that kept the link would end at 80 and not at 0.
    ASSERT_TRUE(drive(in->reverse()->clone(), node, {0, 1}));
    EXPECT_EQ(node->getOpacity(), 0);
}

// The partner of a reversed fade is not owned; once it is gone the fade falls back to its
// plain end value instead of reading the dead partner.
TEST_F(PropertyActionTest, FadeWhosePartnerDiedFadesToItsPlainEnd)
{
    Node* node = makeNode();
    node->setOpacity(80);
    FadeIn* in = FadeIn::create(1);
    // Holding references of its own lets the test choose when `in` dies while `out` lives on.
    in->retain();
    FadeTo* out = in->reverse();
    out->retain();
    // This run gives the partner a start value of 80, so the later result of 0 can only come from
    // the link being cut.
    ASSERT_TRUE(drive(in, node, {0, 1}));
    in->release();
    endFrame();

    ASSERT_TRUE(drive(out, node, {0, 1}));
    EXPECT_EQ(node->getOpacity(), 0);

    // Relinking moves the link; the new partner's death cuts it as well.
    FadeOut* relinked = FadeOut::create(1);
    relinked->retain();
    FadeIn* partner = FadeIn::create(1);
    partner->retain();
    relinked->setReverseAction(partner);
    // Setting the same partner twice must leave one working link that its death still clears.
    relinked->setReverseAction(partner);
    node->setOpacity(90);
    ASSERT_TRUE(drive(partner, node, {0, 1}));
    // Starting from 255 keeps the start apart from both possible ends: 90 through the living
    // partner, 0 without it.
    node->setOpacity(255);
    ASSERT_TRUE(drive(relinked, node, {0, 1}));
    EXPECT_EQ(node->getOpacity(), 90);
    partner->release();
    endFrame();
    node->setOpacity(255);
    ASSERT_TRUE(drive(relinked, node, {0, 1}));
    EXPECT_EQ(node->getOpacity(), 0);
    relinked->release();
    out->release();
}

TEST_F(PropertyActionTest, BlinkShowsInTheSecondHalfOfEachSliceAndRestoresOnStop)
{
    Node* node = makeNode();
    // Starting hidden shows that stop() puts back the saved visibility, since the last probe
    // leaves the node visible.
    node->setVisible(false);
    Blink* blink = Blink::create(3, 3);
    blink->startWithTarget(node);
    struct Probe
    {
        float t;
        bool visible;
    };
    // Three blinks cut the time into slices of 1/3, each hidden up to its middle. The middles lie
    // near 0.167, 0.5 and 0.833, so 0.1 and 0.4 are hidden while 0.2, 0.6 and 0.95 are visible.
    for (const Probe& p : {Probe{0.1f, false}, Probe{0.2f, true}, Probe{0.4f, false}, Probe{0.6f, true},
                           Probe{0.95f, true}}) {
        blink->update(p.t);
        EXPECT_EQ(node->isVisible(), p.visible) << "at " << p.t;
    }
    blink->stop();
    EXPECT_FALSE(node->isVisible());

    // No blinks at all hides the node while running and still restores it.
    node->setVisible(true);
    // Zero blinks give no slice length to divide by, so this count needs its own path.
    Blink* none = Blink::create(1, 0);
    none->startWithTarget(node);
    none->update(0.5f);
    EXPECT_FALSE(node->isVisible());
    none->stop();
    EXPECT_TRUE(node->isVisible());
}

// Without a target (a targeted action with no forced target, or a stopped action updated by
// hand) every property action writes nothing and nothing breaks.
TEST_F(PropertyActionTest, ActionsWithoutATargetWriteNothing)
{
    _lyBezierConfig config{Vec2(1, 1), Vec2(1, 1), Vec2(1, 1)};
    ActionInterval* actions[] = {
        MoveBy::create(1, Vec2(1, 1)),   MoveTo::create(1, Vec2(1, 1)), RotateTo::create(1, 30),
        RotateBy::create(1, 30),         RotateBy::create(1, Vec3(1, 2, 3)), SkewTo::create(1, 3, 4),
        SkewBy::create(1, 3, 4),         JumpBy::create(1, Vec2(1, 1), 3, 1), JumpTo::create(1, Vec2(1, 1), 3, 1),
        BezierBy::create(1, config),     BezierTo::create(1, config), ScaleTo::create(1, 2),
        ScaleBy::create(1, 2),           Blink::create(1, 2), FadeTo::create(1, 3),
        FadeIn::create(1),               FadeOut::create(1), TintTo::create(1, 1, 2, 3),
        TintBy::create(1, 1, 2, 3),
    };
    // Each action goes through start, first tick, a partial step, a direct update to the end and
    // stop, so every stage that might touch the node meets a null target.
    for (ActionInterval* action : actions) {
        action->startWithTarget(nullptr);
        action->step(0);
        action->step(0.5f);
        action->update(1);
        action->stop();
        EXPECT_EQ(action->getTarget(), nullptr);
    }
}

} // namespace
} // namespace lyra::test
