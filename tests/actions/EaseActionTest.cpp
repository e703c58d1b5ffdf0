// Ease actions: each hands its inner action curve(t), reverses into the class its family
// names with the reversed inner action, copies into its own class with a copied inner
// action, and refuses a missing inner action.
#include "ActionLibrarySupport.h"
#include "TestActions.h"

#include <functional>
#include <typeinfo>

#include "actions/ActionEase.h"
#include "actions/ActionProperty.h"
#include "actions/TweenFunction.h"

namespace lyra::test {
namespace {

// Checks ease actions by wrapping a probe action and comparing what reaches the probe with a curve
// function named in a table. easeCases() builds the table once, and two tests walk it: one plays
// each ease over sample times, the other plays its reverse and its clone at 0.3. ProbeInterval
// records its updates, so the last recorded value after ease->update(t) is what the ease handed
// on. The remaining tests cover what the table leaves out: accessors, exact end positions, wrapped
// durations, nesting and null inner actions.
struct EaseCase
{
    const char* name;
    // Wraps the given inner action in the ease under test. The tests pass a new probe for each
    // row, so rows share no recorded updates.
    std::function<ActionEase*(ActionInterval*)> make;
    // Compared with exact float equality, so a row has to call the same curve with the same
    // constants the ease uses; a merely close value fails.
    std::function<float(float)> curve;
    // A reference is enough because type_info objects live until the program ends. It also makes a
    // row copyable but not assignable, which the vector below never needs.
    const std::type_info& reverseType;
    // The curve of the reverse.
    std::function<float(float)> reverseCurve;
};

using namespace tweenfunc;

// For eases whose create() takes nothing but the inner action. A macro is used because the class
// name serves as a type, for create() and typeid, and also as the printed label through #NAME.
#define PLAIN(NAME, CURVE, REVERSE, REVERSE_CURVE)                                                            \
    EaseCase                                                                                                   \
    {                                                                                                          \
        #NAME, [](ActionInterval* a) -> ActionEase* { return NAME::create(a); }, CURVE, typeid(REVERSE),      \
            REVERSE_CURVE                                                                                      \
    }

const std::vector<EaseCase>& easeCases()
{
    // Built on the first call and shared by the tests that loop over it. In the rows, a rate is
    // inverted by reversing (2 becomes 0.5, 4 becomes 0.25) except for EaseInOut, which keeps 2.
    // The elastic rows keep their period while In and Out change places, and a period of 0 is
    // expected to play like 0.45000002.
    static const std::vector<EaseCase> all = {
        {"EaseIn", [](ActionInterval* a) -> ActionEase* { return EaseIn::create(a, 2); },
         [](float t) { return easeIn(t, 2); }, typeid(EaseIn), [](float t) { return easeIn(t, 0.5f); }},
        {"EaseOut", [](ActionInterval* a) -> ActionEase* { return EaseOut::create(a, 4); },
         [](float t) { return easeOut(t, 4); }, typeid(EaseOut), [](float t) { return easeOut(t, 0.25f); }},
        {"EaseInOut", [](ActionInterval* a) -> ActionEase* { return EaseInOut::create(a, 2); },
         [](float t) { return easeInOut(t, 2); }, typeid(EaseInOut), [](float t) { return easeInOut(t, 2); }},
        {"EaseElasticIn", [](ActionInterval* a) -> ActionEase* { return EaseElasticIn::create(a, 0.4f); },
         [](float t) { return elasticEaseIn(t, 0.4f); }, typeid(EaseElasticOut),
         [](float t) { return elasticEaseOut(t, 0.4f); }},
        {"EaseElasticOut", [](ActionInterval* a) -> ActionEase* { return EaseElasticOut::create(a); },
         [](float t) { return elasticEaseOut(t, 0.3f); }, typeid(EaseElasticIn),
         [](float t) { return elasticEaseIn(t, 0.3f); }},
        {"EaseElasticInOut with period 0", [](ActionInterval* a) -> ActionEase* { return EaseElasticInOut::create(a, 0); },
         [](float t) { return elasticEaseInOut(t, 0.45000002f); }, typeid(EaseElasticInOut),
         [](float t) { return elasticEaseInOut(t, 0.45000002f); }},
        {"EaseBezierAction",
         [](ActionInterval* a) -> ActionEase* {
             EaseBezierAction* ease = EaseBezierAction::create(a);
             // create() takes only the inner action here, so the four control values are set
             // afterwards, before the ease is played, reversed or cloned. The reverse is expected
             // to use them in the opposite order: 1, 0.8, 0.2, 0.
             ease->setBezierParamer(0, 0.2f, 0.8f, 1);
             return ease;
         },
         [](float t) { return bezieratFunction(0, 0.2f, 0.8f, 1, t); }, typeid(EaseBezierAction),
         [](float t) { return bezieratFunction(1, 0.8f, 0.2f, 0, t); }},
        PLAIN(EaseExponentialIn, expoEaseIn, EaseExponentialOut, expoEaseOut),
        PLAIN(EaseExponentialOut, expoEaseOut, EaseExponentialIn, expoEaseIn),
        PLAIN(EaseExponentialInOut, expoEaseInOut, EaseExponentialInOut, expoEaseInOut),
        PLAIN(EaseSineIn, sineEaseIn, EaseSineOut, sineEaseOut),
        PLAIN(EaseSineOut, sineEaseOut, EaseSineIn, sineEaseIn),
        PLAIN(EaseSineInOut, sineEaseInOut, EaseSineInOut, sineEaseInOut),
        PLAIN(EaseBounceIn, bounceEaseIn, EaseBounceOut, bounceEaseOut),
        PLAIN(EaseBounceOut, bounceEaseOut, EaseBounceIn, bounceEaseIn),
        PLAIN(EaseBounceInOut, bounceEaseInOut, EaseBounceInOut, bounceEaseInOut),
        PLAIN(EaseBackIn, backEaseIn, EaseBackOut, backEaseOut),
        PLAIN(EaseBackOut, backEaseOut, EaseBackIn, backEaseIn),
        PLAIN(EaseBackInOut, backEaseInOut, EaseBackInOut, backEaseInOut),
        PLAIN(EaseQuadraticActionIn, quadraticIn, EaseQuadraticActionIn, quadraticIn),
        PLAIN(EaseQuadraticActionOut, quadraticOut, EaseQuadraticActionOut, quadraticOut),
        PLAIN(EaseQuadraticActionInOut, quadraticInOut, EaseQuadraticActionInOut, quadraticInOut),
        PLAIN(EaseQuarticActionIn, quartEaseIn, EaseQuarticActionIn, quartEaseIn),
        PLAIN(EaseQuarticActionOut, quartEaseOut, EaseQuarticActionOut, quartEaseOut),
        PLAIN(EaseQuarticActionInOut, quartEaseInOut, EaseQuarticActionInOut, quartEaseInOut),
        PLAIN(EaseQuinticActionIn, quintEaseIn, EaseQuinticActionIn, quintEaseIn),
        PLAIN(EaseQuinticActionOut, quintEaseOut, EaseQuinticActionOut, quintEaseOut),
        PLAIN(EaseQuinticActionInOut, quintEaseInOut, EaseQuinticActionInOut, quintEaseInOut),
        PLAIN(EaseCircleActionIn, circEaseIn, EaseCircleActionIn, circEaseIn),
        PLAIN(EaseCircleActionOut, circEaseOut, EaseCircleActionOut, circEaseOut),
        PLAIN(EaseCircleActionInOut, circEaseInOut, EaseCircleActionInOut, circEaseInOut),
        PLAIN(EaseCubicActionIn, cubicEaseIn, EaseCubicActionIn, cubicEaseIn),
        PLAIN(EaseCubicActionOut, cubicEaseOut, EaseCubicActionOut, cubicEaseOut),
        PLAIN(EaseCubicActionInOut, cubicEaseInOut, EaseCubicActionInOut, cubicEaseInOut),
    };
    return all;
}
#undef PLAIN

class EaseActionTest : public ActionLibraryTest
{
protected:
    // The probe an ease wraps, as its inner action.
    static ProbeInterval* probeOf(ActionEase* ease)
    {
        // Gives null when the inner action is not a probe, so callers assert the result before
        // reading its updates.
        return dynamic_cast<ProbeInterval*>(ease->getInnerAction());
    }
};

TEST_F(EaseActionTest, EveryEaseHandsItsInnerActionTheCurve)
{
    // Both ends are included, where a curve that misses 0 or 1 would show, along with points on
    // either side of the middle.
    const float times[] = {0.0f, 0.1f, 0.25f, 0.5f, 0.8f, 1.0f};
    for (const EaseCase& c : easeCases()) {
        SCOPED_TRACE(c.name);
        ProbeInterval* inner = ProbeInterval::create(2);
        ActionEase* ease = c.make(inner);
        ASSERT_NE(ease, nullptr);
        EXPECT_EQ(ease->getDuration(), 2.0f);
        EXPECT_EQ(ease->getInnerAction(), inner);

        Node* node = makeNode();
        ease->startWithTarget(node);
        // Starting the ease has to start the inner action on the same node, otherwise the updates
        // below would reach an action without a target.
        EXPECT_EQ(inner->getTarget(), node);
        for (float t : times) {
            ease->update(t);
            EXPECT_EQ(inner->updates.back(), c.curve(t)) << "at " << t;
        }
        ease->stop();
        // One stop of the ease must reach the inner action exactly once, and the ease must also
        // drop its own target.
        EXPECT_EQ(inner->stops, 1);
        EXPECT_EQ(ease->getTarget(), nullptr);
    }
}

TEST_F(EaseActionTest, ReverseAndCloneFollowTheFamilyTable)
{
    for (const EaseCase& c : easeCases()) {
        SCOPED_TRACE(c.name);
        ProbeInterval* inner = ProbeInterval::create(1);
        ActionEase* ease = c.make(inner);

        ActionEase* reversed = ease->reverse();
        ASSERT_NE(reversed, nullptr);
        // typeid of a dereferenced pointer gives the dynamic type, so this sees the class really
        // built and not the declared ActionEase. It needs a non-null pointer, hence the assertion
        // before it.
        EXPECT_EQ(typeid(*reversed), c.reverseType);
        ProbeInterval* reversedInner = probeOf(reversed);
        ASSERT_NE(reversedInner, nullptr);
        EXPECT_NE(reversedInner, inner);
        reversed->startWithTarget(makeNode());
        // At 0.3 a curve and its reverse are far apart: EaseIn with rate 2 gives 0.09, its reverse
        // with rate 0.5 about 0.548.
        reversed->update(0.3f);
        EXPECT_EQ(reversedInner->updates.back(), c.reverseCurve(0.3f));

        ActionEase* copy = ease->clone();
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(typeid(*copy), typeid(*ease));
        ProbeInterval* copiedInner = probeOf(copy);
        ASSERT_NE(copiedInner, nullptr);
        EXPECT_NE(copiedInner, inner) << "a clone wraps a clone of the inner action";
        copy->startWithTarget(makeNode());
        copy->update(0.3f);
        EXPECT_EQ(copiedInner->updates.back(), c.curve(0.3f));
    }
}

TEST_F(EaseActionTest, RateAndPeriodAccessorsAndDefaults)
{
    EaseIn* in = EaseIn::create(MoveBy::create(1, Vec2(1, 0)), 2);
    EXPECT_EQ(in->getRate(), 2.0f);
    // The cast relies on the reverse of EaseIn being an EaseIn again, which the table test checks.
    // The rate becomes 1 / 2 = 0.5.
    EXPECT_EQ(static_cast<EaseIn*>(in->reverse())->getRate(), 0.5f);
    EXPECT_EQ(static_cast<EaseInOut*>(EaseInOut::create(MoveBy::create(1, Vec2()), 2)->reverse())->getRate(), 2.0f);
    EXPECT_EQ(EaseElasticIn::create(MoveBy::create(1, Vec2()))->getPeriod(), 0.3f);
    // The accessor reports the 0 that was passed in, although the table row with period 0 plays
    // the curve of 0.45000002.
    EXPECT_EQ(EaseElasticInOut::create(MoveBy::create(1, Vec2()), 0)->getPeriod(), 0.0f);
    EXPECT_EQ(static_cast<EaseElastic*>(EaseElasticIn::create(MoveBy::create(1, Vec2()), 0.7f)->clone())->getPeriod(),
              0.7f);
}

TEST_F(EaseActionTest, ExponentialInAndOutBothReachTheEnd)
{
    Node* node = makeNode();
    // The distance of 1000 magnifies an error at the end: a curve stopping at 0.999 would leave
    // the node at 999 and fail the exact comparison.
    ASSERT_TRUE(drive(EaseExponentialIn::create(MoveBy::create(1, Vec2(1000, 0))), node, {0, 1}));
    EXPECT_EQ(node->getPosition().x, 1000);

    Node* other = makeNode();
    ASSERT_TRUE(drive(EaseExponentialOut::create(MoveBy::create(1, Vec2(1000, 0))), other, {0, 1}));
    EXPECT_EQ(other->getPosition().x, 1000);
}

TEST_F(EaseActionTest, DurationIsFixedWhenWrappingAndEasesNest)
{
    MoveBy* move = MoveBy::create(2, Vec2(10, 0));
    EaseSineIn* ease = EaseSineIn::create(move);
    // Changed after wrapping on purpose: the ease took the 2 seconds when it was created and does
    // not follow the inner action later.
    move->setDuration(5);
    EXPECT_EQ(ease->getDuration(), 2.0f);

    ProbeInterval* inner = ProbeInterval::create(1);
    EaseIn* outer = EaseIn::create(EaseOut::create(inner, 2), 3);
    outer->startWithTarget(makeNode());
    outer->update(0.5f);
    // The outer curve is applied first: easeIn(0.5, 3) is 0.125, and the inner ease then applies
    // easeOut to that 0.125 before the probe sees it.
    EXPECT_EQ(inner->updates.back(), easeOut(easeIn(0.5f, 3), 2));
}

TEST_F(EaseActionTest, MissingInnerActionGivesNull)
{
    // The log collects messages across calls, so it is emptied before the part whose reports are
    // counted.
    scriptLog.offeredAsserts.clear();
    EXPECT_EQ(EaseIn::create(nullptr, 2), nullptr);
    EXPECT_EQ(EaseElasticOut::create(nullptr), nullptr);
    EXPECT_EQ(EaseBezierAction::create(nullptr), nullptr);
    EXPECT_EQ(EaseBounceInOut::create(nullptr), nullptr);
    EXPECT_EQ(EaseCubicActionOut::create(nullptr), nullptr);
    // Five refused creations leave five equal messages, one for each call and nothing else in
    // between.
    EXPECT_EQ(asserts(), std::vector<std::string>(5, "an ease action refused a null inner action"));

    // An inner action that cannot reverse makes the ease's reverse null, reported once.
    scriptLog.offeredAsserts.clear();
    EXPECT_EQ(EaseSineIn::create(RotateTo::create(1, 30))->reverse(), nullptr);
    EXPECT_EQ(EaseIn::create(ScaleTo::create(1, 3), 2)->reverse(), nullptr);
    EXPECT_EQ(asserts().size(), 2u);
}

} // namespace
} // namespace lyra::test
