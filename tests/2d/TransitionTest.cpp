// Scene transitions under a director stepped at 1/60 s on a headless view: the hand-over
// calls counted per scene, input off while a transition runs, push and pop, the geometry and
// parameters of the kinds, their tags and proxies, the failure paths, and the pictures read
// back at chosen moments of each transition.
#include "TransitionTestSupport.h"

#include <cmath>
#include <functional>

#include "2d/drawing/NodeGrid.h"
#include "2d/drawing/Grid.h"
#include "2d/drawing/ProgressTimer.h"
#include "2d/transitions/TransitionCrossFade.h"
#include "2d/transitions/TransitionFade.h"
#include "2d/transitions/TransitionFadeBL.h"
#include "2d/transitions/TransitionFadeDown.h"
#include "2d/transitions/TransitionFadeTR.h"
#include "2d/transitions/TransitionFadeUp.h"
#include "2d/transitions/TransitionFlipAngular.h"
#include "2d/transitions/TransitionFlipX.h"
#include "2d/transitions/TransitionFlipY.h"
#include "2d/transitions/TransitionJumpZoom.h"
#include "2d/transitions/TransitionMoveInB.h"
#include "2d/transitions/TransitionMoveInL.h"
#include "2d/transitions/TransitionMoveInR.h"
#include "2d/transitions/TransitionMoveInT.h"
#include "2d/transitions/TransitionPageTurn.h"
#include "2d/transitions/TransitionProgress.h"
#include "2d/transitions/TransitionProgressHorizontal.h"
#include "2d/transitions/TransitionProgressInOut.h"
#include "2d/transitions/TransitionProgressOutIn.h"
#include "2d/transitions/TransitionProgressRadialCCW.h"
#include "2d/transitions/TransitionProgressRadialCW.h"
#include "2d/transitions/TransitionProgressVertical.h"
#include "2d/transitions/TransitionRotoZoom.h"
#include "2d/transitions/TransitionSceneOriented.h"
#include "2d/transitions/TransitionShrinkGrow.h"
#include "2d/transitions/TransitionSlideInB.h"
#include "2d/transitions/TransitionSlideInL.h"
#include "2d/transitions/TransitionSlideInR.h"
#include "2d/transitions/TransitionSlideInT.h"
#include "2d/transitions/TransitionSplitCols.h"
#include "2d/transitions/TransitionSplitRows.h"
#include "2d/transitions/TransitionTurnOffTiles.h"
#include "2d/transitions/TransitionZoomFlipAngular.h"
#include "2d/transitions/TransitionZoomFlipX.h"
#include "2d/transitions/TransitionZoomFlipY.h"
#include "actions/ActionCamera.h"
#include "actions/ActionComposite.h"
#include "actions/ActionProperty.h"
#include "base/EventCustom.h"
#include "base/EventDispatcher.h"
#include "base/EventListenerCustom.h"

namespace lyra::test {
namespace {

using Factory = std::function<TransitionScene*(float, Scene*)>;

// The name does more than label a failure: the hand-over test compares it with "TransitionScene"
// and "TransitionSceneOriented" to find the kinds it must finish by hand, so renaming either of
// those entries needs the same change there.
struct Kind
{
    const char* name;
    Factory make;
};

// Every kind through its two-argument form (the page turn forwards).
std::vector<Kind> everyKind()
{
    // Each lambda returns its own kind's pointer, which Factory converts to TransitionScene*.
    // Going through a lambda also picks the create form to call, so a kind with more parameters
    // fits the same two-argument shape, as the page turn does with its direction.
    return {
        {"TransitionScene", [](float t, Scene* s) { return TransitionScene::create(t, s); }},
        {"TransitionSceneOriented",
         [](float t, Scene* s) { return TransitionSceneOriented::create(t, s, TransitionScene::ORIENTATION_0); }},
        {"RotoZoom", [](float t, Scene* s) { return TransitionRotoZoom::create(t, s); }},
        {"JumpZoom", [](float t, Scene* s) { return TransitionJumpZoom::create(t, s); }},
        {"MoveInL", [](float t, Scene* s) { return TransitionMoveInL::create(t, s); }},
        {"MoveInR", [](float t, Scene* s) { return TransitionMoveInR::create(t, s); }},
        {"MoveInT", [](float t, Scene* s) { return TransitionMoveInT::create(t, s); }},
        {"MoveInB", [](float t, Scene* s) { return TransitionMoveInB::create(t, s); }},
        {"SlideInL", [](float t, Scene* s) { return TransitionSlideInL::create(t, s); }},
        {"SlideInR", [](float t, Scene* s) { return TransitionSlideInR::create(t, s); }},
        {"SlideInT", [](float t, Scene* s) { return TransitionSlideInT::create(t, s); }},
        {"SlideInB", [](float t, Scene* s) { return TransitionSlideInB::create(t, s); }},
        {"ShrinkGrow", [](float t, Scene* s) { return TransitionShrinkGrow::create(t, s); }},
        {"FlipX", [](float t, Scene* s) { return TransitionFlipX::create(t, s); }},
        {"FlipY", [](float t, Scene* s) { return TransitionFlipY::create(t, s); }},
        {"FlipAngular", [](float t, Scene* s) { return TransitionFlipAngular::create(t, s); }},
        {"ZoomFlipX", [](float t, Scene* s) { return TransitionZoomFlipX::create(t, s); }},
        {"ZoomFlipY", [](float t, Scene* s) { return TransitionZoomFlipY::create(t, s); }},
        {"ZoomFlipAngular", [](float t, Scene* s) { return TransitionZoomFlipAngular::create(t, s); }},
        {"Fade", [](float t, Scene* s) { return TransitionFade::create(t, s); }},
        {"CrossFade", [](float t, Scene* s) { return TransitionCrossFade::create(t, s); }},
        {"TurnOffTiles", [](float t, Scene* s) { return TransitionTurnOffTiles::create(t, s); }},
        {"SplitCols", [](float t, Scene* s) { return TransitionSplitCols::create(t, s); }},
        {"SplitRows", [](float t, Scene* s) { return TransitionSplitRows::create(t, s); }},
        {"FadeTR", [](float t, Scene* s) { return TransitionFadeTR::create(t, s); }},
        {"FadeBL", [](float t, Scene* s) { return TransitionFadeBL::create(t, s); }},
        {"FadeUp", [](float t, Scene* s) { return TransitionFadeUp::create(t, s); }},
        {"FadeDown", [](float t, Scene* s) { return TransitionFadeDown::create(t, s); }},
        {"PageTurn", [](float t, Scene* s) { return TransitionPageTurn::create(t, s, false); }},
        {"PageTurnBack", [](float t, Scene* s) { return TransitionPageTurn::create(t, s, true); }},
        {"Progress", [](float t, Scene* s) { return TransitionProgress::create(t, s); }},
        {"ProgressRadialCCW", [](float t, Scene* s) { return TransitionProgressRadialCCW::create(t, s); }},
        {"ProgressRadialCW", [](float t, Scene* s) { return TransitionProgressRadialCW::create(t, s); }},
        {"ProgressHorizontal", [](float t, Scene* s) { return TransitionProgressHorizontal::create(t, s); }},
        {"ProgressVertical", [](float t, Scene* s) { return TransitionProgressVertical::create(t, s); }},
        {"ProgressInOut", [](float t, Scene* s) { return TransitionProgressInOut::create(t, s); }},
        {"ProgressOutIn", [](float t, Scene* s) { return TransitionProgressOutIn::create(t, s); }},
    };
}

// The rounds form a chain: the scene that comes in during one round is the running scene, and so
// the outgoing one, of the next. A kind that leaves its incoming scene in a bad state can
// therefore disturb the round after it too.
TEST_F(TransitionTest, EveryKindHandsOverWithEachSceneCalledOnce)
{
    for (const Kind& kind : everyKind()) {
        SCOPED_TRACE(kind.name);
        // A fresh scene for each kind starts with its call counts at zero, which is why only the
        // outgoing scene needs resetCalls.
        ColourScene* next = ColourScene::create(kIn);
        ColourScene* previous = static_cast<ColourScene*>(director->getRunningScene());
        // The outgoing scene is still examined after the hand-over, when the director has let go
        // of it, so the test holds its own reference until the end of the round.
        previous->retain();
        // This scene was entered in an earlier step; without the reset those calls would show up
        // in the first two counts, expected to be 0 below.
        previous->resetCalls();
        TransitionScene* transition = keep(kind.make(0.25f, next));
        ASSERT_NE(transition, nullptr);
        // Both ends are fixed when the transition is created, before the director hears of it: the
        // outgoing scene is whichever one is running at that moment. The transition must therefore
        // be created while the intended outgoing scene runs.
        EXPECT_EQ(transition->getInScene(), next);
        EXPECT_EQ(transition->getOutScene(), previous);
        director->replaceScene(transition);
        // replaceScene only queues the switch; the transition is entered in the next frame, so the
        // checks on input and on the running state need this step first.
        frame();
        EXPECT_FALSE(director->getEventDispatcher()->isEnabled()) << "input off while it runs";
        EXPECT_TRUE(next->isRunning());
        // The conversion to std::string makes this a comparison of the text; comparing the two
        // const char pointers would compare addresses.
        if (std::string(kind.name) == "TransitionScene" || std::string(kind.name) == "TransitionSceneOriented") {
            // The base kinds run no action: they end when something calls finish.
            frames(30);
            // 30 frames are 0.5 s, twice the 0.25 s duration, so the passing of time alone is
            // shown not to end these kinds.
            EXPECT_EQ(director->getRunningScene(), transition);
            transition->finish();
        }
        // The count is positive once the scene has become the running one.
        ASSERT_GT(framesUntilRunning(next), 0);
        EXPECT_TRUE(director->getEventDispatcher()->isEnabled()) << "input back after the switch";
        // The five counts stand in the order enter, enter-finished, exit-start, exit, cleanup. The
        // incoming scene is entered when the transition starts and told that entering is finished
        // at the hand-over, each once.
        EXPECT_EQ(next->calls(), (std::vector<int>{1, 1, 0, 0, 0})) << "in: enter and enter-finished once";
        EXPECT_EQ(previous->calls(), (std::vector<int>{0, 0, 1, 1, 1})) << "out: exit-start, exit, cleanup";
        EXPECT_FALSE(previous->isRunning());
        // Kinds move, scale, turn or hide the scenes while they run, so the incoming scene has to
        // be back at its plain placement once it runs on its own.
        EXPECT_TRUE(next->isVisible());
        EXPECT_EQ(next->getPosition(), Vec2(0, 0));
        EXPECT_EQ(next->getScaleX(), 1.0f);
        EXPECT_EQ(next->getScaleY(), 1.0f);
        EXPECT_EQ(next->getRotation(), 0.0f);
        // One more frame draws the scene without the transition around it, so the pixel read next
        // does not come from the transition's last picture.
        frame();
        EXPECT_TRUE(isIn(at(kWidth / 2, kHeight / 2))) << "the incoming scene shows alone";
        previous->release();
    }
}

// With a duration of 1 s the fade has two halves of 30 frames: the layer closes over the outgoing
// scene, the scenes are swapped while it covers everything, and then it clears over the incoming
// one. The frame counts below step through those moments.
TEST_F(TransitionTest, FadeGoesBlackAtHalfTimeAndHandsOverAtTheEnd)
{
    TransitionFade* fade = keep(TransitionFade::create(1.0f, in));
    runUntil(fade, 0.25f);
    Node* layer = fade->getChildByTag(TransitionFade::kSceneFade);
    ASSERT_NE(layer, nullptr);
    // Read as unsigned, 0xFADEFADE is 4208917214; less 2^32 that gives -86050082, the value an int
    // tag holds.
    EXPECT_EQ(TransitionFade::kSceneFade, -86050082) << "FADEFADE in a signed tag";
    EXPECT_EQ(layer->getLocalZOrder(), 2);
    EXPECT_FALSE(in->isVisible()) << "the incoming scene is hidden until the swap";
    // 15 frames are another 0.25 s, which brings the fade from 0.25 s to its midpoint at 0.5 s.
    frames(15);
    EXPECT_TRUE(near(at(10, 10), 0, 0, 0, 3)) << "black at d/2";
    EXPECT_TRUE(near(at(80, 50), 0, 0, 0, 3));
    // Two frames step past the midpoint, so that the swap has surely been carried out before
    // visibility is checked.
    frames(2);
    EXPECT_TRUE(in->isVisible());
    EXPECT_FALSE(out->isVisible());
    // Now about 0.7 s in, the layer is partly clear. Channel 2 tells the incoming colour and
    // channel 0 the outgoing one, so any red left here would mean that the outgoing scene is still
    // being drawn.
    frames(10);
    const Pixel p = at(40, 30);
    EXPECT_GT(p[2], 0) << "the incoming scene comes through the clearing layer";
    EXPECT_EQ(p[0], 0) << "the outgoing scene is hidden";
    ASSERT_GT(framesUntilRunning(in), 0);
    EXPECT_EQ(fade->getChildByTag(TransitionFade::kSceneFade), nullptr) << "the layer goes with the exit";
    EXPECT_EQ(in->calls(), (std::vector<int>{1, 1, 0, 0, 0}));
    EXPECT_EQ(out->calls(), (std::vector<int>{0, 0, 1, 1, 1}));
    // The fade hid this scene at the swap. Whoever shows it again later, for instance by popping
    // back to it, must not find it invisible.
    EXPECT_TRUE(out->isVisible()) << "set visible again at the hand-over";
}

TEST_F(TransitionTest, FadeThroughAColour)
{
    // 0.5 s of 1 s is the midpoint, where the layer is opaque and the pixel is the layer's colour
    // alone, with neither scene mixed in.
    runUntil(TransitionFade::create(1.0f, in, Color3B(0, 255, 0)), 0.5f);
    EXPECT_TRUE(near(at(48, 32), 0, 255, 0, 3));
}

TEST_F(TransitionTest, NoListenerHearsAnythingWhileATransitionRuns)
{
    int heard = 0;
    EventDispatcher* dispatcher = director->getEventDispatcher();
    dispatcher->addCustomEventListener("poke", [&heard](EventCustom*) { ++heard; });
    // This first dispatch is the control: it proves that the listener works, so an unchanged count
    // later means the event was dropped and not that nobody was listening.
    dispatcher->dispatchCustomEvent("poke");
    EXPECT_EQ(heard, 1);
    director->replaceScene(TransitionSlideInL::create(0.2f, in));
    frames(3);
    dispatcher->dispatchCustomEvent("poke");
    EXPECT_EQ(heard, 1) << "dropped while the transition runs";
    ASSERT_GT(framesUntilRunning(in), 0);
    dispatcher->dispatchCustomEvent("poke");
    // The count reaches 2 and not 3: the event sent during the transition is lost, not kept back
    // and delivered once input returns.
    EXPECT_EQ(heard, 2);
    // The listener captures the local counter by reference, so it has to be gone before this
    // function returns.
    dispatcher->removeCustomEventListeners("poke");
}

// Pushing differs from replacing in the last count: the outgoing scene stays on the director's
// stack, so it is exited but not cleaned up. Cleanup would remove the actions of its nodes, and
// the mover would stand still after the pop.
TEST_F(TransitionTest, PushedTransitionLeavesTheOutgoingSceneToComeBackWithItsActions)
{
    Node* mover = Node::create();
    out->addChild(mover);
    // An endless action gives two signs to read: the action count shows whether it was kept, and
    // the position whether it is being stepped.
    mover->runAction(RepeatForever::create(MoveBy::create(0.1f, Vec2(1, 0))));
    director->pushScene(TransitionFade::create(0.2f, in));
    ASSERT_GT(framesUntilRunning(in), 0);
    EXPECT_EQ(out->calls(), (std::vector<int>{0, 0, 1, 1, 0})) << "exited, not cleaned up";
    EXPECT_EQ(mover->getNumberOfRunningActions(), 1);
    EXPECT_TRUE(out->isVisible());
    // Sampled after the hand-over, when the scene is already paused, so even an exact comparison
    // ten frames later must hold.
    const float x = mover->getPositionX();
    frames(10);
    EXPECT_EQ(mover->getPositionX(), x) << "paused while off the screen";

    // Popping is carried out by a later frame, hence the steps before the running scene is
    // checked.
    director->popScene();
    frames(2);
    EXPECT_EQ(director->getRunningScene(), out);
    EXPECT_TRUE(out->isRunning());
    frames(10);
    EXPECT_GT(mover->getPositionX(), x) << "its actions run again";
    EXPECT_TRUE(isOut(at(48, 32)));
}

TEST_F(TransitionTest, SlidesDrawBothScenesWhereTheEasedMovePutsThemAtHalfTime)
{
    struct Case
    {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing. Their written
        // return type is needed: a lambda returning the derived pointer would not convert to this
        // type.
        TransitionScene* (*make)(float, Scene*);
        bool inOnTop;
        float inStartX;
        float moveX;
    };
    // The travel is half a point short of the window width. The incoming scene starts at -w or w,
    // so the scenes overlap by a sliver where they meet instead of leaving a gap.
    const float w = kWidth - 0.5f;
    const Case cases[] = {
        {"SlideInL", [](float t, Scene* s) -> TransitionScene* { return TransitionSlideInL::create(t, s); }, false,
         -w, w},
        {"SlideInR", [](float t, Scene* s) -> TransitionScene* { return TransitionSlideInR::create(t, s); }, true,
         w, -w},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // After the first round the incoming scene is the running one. The outgoing scene has to
        // be running again before the next transition is created, since creation takes the running
        // scene as its outgoing one and refuses an incoming scene that is already running.
        director->replaceScene(out);
        frames(2);
        TransitionScene* slide = keep(c.make(1.0f, in));
        EXPECT_EQ(slide->isInSceneOnTop(), c.inOnTop);
        runUntil(slide, 0.5f);
        // EaseOut of rate 2 at t = 0.5: sqrt(0.5) of the way.
        const float eased = std::sqrt(0.5f);
        // sqrt(0.5) is about 0.707, so for SlideInL the incoming scene has gone from -w to about
        // -0.293 w, while the outgoing one has gone from 0 to about 0.707 w. Both move by the same
        // amount and stay joined.
        EXPECT_NEAR(in->getPositionX(), c.inStartX + c.moveX * eased, 0.5f);
        EXPECT_NEAR(out->getPositionX(), c.moveX * eased, 0.5f);
        // The border is where the scenes meet. Moving right, it is the left edge of the outgoing
        // scene, at the distance moved; moving left, it is that scene's right edge, the window
        // width less the distance moved.
        const int border = static_cast<int>(std::lround(c.moveX > 0 ? c.moveX * eased : kWidth + c.moveX * eased));
        // Samples four pixels to either side keep clear of the overlap and of rounding. The
        // incoming scene lies left of the border when the move is to the right, and right of it
        // otherwise.
        const int inSide = c.moveX > 0 ? border - 4 : border + 4;
        const int outSide = c.moveX > 0 ? border + 4 : border - 4;
        EXPECT_TRUE(isIn(at(inSide, 32)));
        EXPECT_TRUE(isOut(at(outSide, 32)));
        ASSERT_GT(framesUntilRunning(in), 0);
    }
}

TEST_F(TransitionTest, SlidesOverlapInTheirDrawingOrder)
{
    // Scenes one pixel wider than the window overlap where they meet: the scene drawn
    // second shows there.
    for (bool right : {false, true}) {
        SCOPED_TRACE(right ? "R" : "L");
        director->replaceScene(out);
        frames(2);
        // The two create calls return unrelated pointer types, so both are cast to the common base
        // for the conditional to compile.
        TransitionScene* slide = keep(right ? static_cast<TransitionScene*>(TransitionSlideInR::create(1.0f, in))
                                            : static_cast<TransitionScene*>(TransitionSlideInL::create(1.0f, in)));
        director->replaceScene(slide);
        frame();
        // Placed by hand over each other, the order decides what shows.
        in->stopAllActions();
        // Actions still running would write their own positions over the ones set by hand in the
        // next frame.
        out->stopAllActions();
        in->setPosition(Vec2(0, 0));
        out->setPosition(Vec2(0, 0));
        frame();
        EXPECT_EQ(isIn(at(48, 32)), right) << "R draws the incoming scene on top, L under";
        // With the actions of both scenes stopped, the hand-over can no longer be left to them, so
        // it is asked for directly.
        slide->finish();
        ASSERT_GT(framesUntilRunning(in), 0);
    }
}

TEST_F(TransitionTest, FlipOrientationsPickTheOrbitOfTheIncomingScene)
{
    struct Case
    {
        const char* name;
        TransitionScene* transition;
        // The orbit starts at angleZ and turns by deltaZ, so both pairs end facing the viewer: 270
        // + 90 = 360 and 90 - 90 = 0. The sign decides from which side the scene swings in, while
        // angleX chooses the axis: 90 for FlipY, 0 for FlipX, -45 for the angular kind.
        float angleZ;
        float deltaZ;
        float angleX;
    };
    // The whole list is built in one go, before the first flip runs and while the outgoing scene
    // is still the running one. Created later, after a hand-over, a transition would find its
    // incoming scene already running. keep holds each one until its turn comes.
    auto cases = [this]() {
        return std::vector<Case>{
            {"FlipY two arguments", keep(TransitionFlipY::create(1, in)), 270, 90, 90},
            {"FlipY orientation 1", keep(TransitionFlipY::create(1, in, TransitionScene::ORIENTATION_1)), 90, -90, 90},
            {"FlipX two arguments", keep(TransitionFlipX::create(1, in)), 270, 90, 0},
            {"FlipX orientation 0", keep(TransitionFlipX::create(1, in, TransitionScene::ORIENTATION_0)), 90, -90, 0},
            {"FlipAngular", keep(TransitionFlipAngular::create(1, in)), 270, 90, -45},
            {"ZoomFlipY", keep(TransitionZoomFlipY::create(1, in)), 270, 90, 90},
        };
    };
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        director->replaceScene(out);
        frames(2);
        // The incoming scene turns during the second half, from 0.5 s to 1 s, so 0.75 s is the
        // middle of its orbit.
        runUntil(c.transition, 0.75f);
        // The reference: the same orbit on a plain node, half-way through its half.
        Node* reference = Scene::create();
        // Radius 1 with no change, then start and change of the two angles. The tilt stays fixed
        // and only the z angle moves.
        OrbitCamera* orbit = OrbitCamera::create(0.5f, 1, 0, c.angleZ, c.deltaZ, c.angleX, 0);
        orbit->retain();
        orbit->startWithTarget(reference);
        // update takes the fraction done, not seconds: 0.5 puts the 270 to 360 orbit at 315
        // degrees and the 90 to 0 orbit at 45.
        orbit->update(0.5f);
        // The zoom flips scale as well: the same scale on both.
        reference->setScale(in->getScaleX());
        // The orbit shows only in the matrix, not in position or rotation, so whole matrices are
        // compared. The reference is a Scene like the incoming one, so that size and anchor enter
        // both in the same way.
        const Mat4 expected = reference->getNodeToParentTransform();
        const Mat4 actual = in->getNodeToParentTransform();
        for (int i = 0; i < 16; ++i) {
            EXPECT_NEAR(actual.m[i], expected.m[i], 0.05f) << "element " << i;
        }
        orbit->release();
        ASSERT_GT(framesUntilRunning(in), 0);
    }
}

TEST_F(TransitionTest, TileGridsAre18By12AndPageTurnPicksItsGridByShape)
{
    TransitionTurnOffTiles* tiles = keep(TransitionTurnOffTiles::create(1, in));
    runUntil(tiles, 0.1f);
    // The grid is made when the effect starts, so this can be asked only after the transition has
    // been running.
    ASSERT_NE(tiles->getOutSceneProxy()->getGrid(), nullptr);
    EXPECT_EQ(tiles->getOutSceneProxy()->getGrid()->getGridSize(), Size(18, 12));
    EXPECT_EQ(tiles->getOutSceneProxy()->getTarget(), out);
    ASSERT_GT(framesUntilRunning(in), 0);
    // The transition is still readable here, after the director has dropped it, because keep holds
    // it. A proxy that kept its target would hold on to a scene that is no longer part of the
    // transition.
    EXPECT_EQ(tiles->getOutSceneProxy()->getTarget(), nullptr) << "the proxy let go of its scene";

    director->replaceScene(out);
    frames(2);
    TransitionFadeUp* fade = keep(TransitionFadeUp::create(1, in));
    runUntil(fade, 0.1f);
    EXPECT_EQ(fade->getOutSceneProxy()->getGrid()->getGridSize(), Size(18, 12));
    ASSERT_GT(framesUntilRunning(in), 0);

    for (bool square : {false, true}) {
        SCOPED_TRACE(square ? "square" : "landscape");
        // The design size is set before the page turn is created and run, since the grid follows
        // the window's shape: 16 by 12 when it is wider than high, and 12 by 16 for the square
        // one.
        glview->setDesignResolutionSize(square ? kHeight : kWidth, kHeight, ResolutionPolicy::EXACT_FIT);
        director->replaceScene(out);
        frames(2);
        TransitionPageTurn* turn = keep(TransitionPageTurn::create(1, in, false));
        runUntil(turn, 0.1f);
        ASSERT_NE(turn->getOutSceneProxy()->getGrid(), nullptr);
        EXPECT_EQ(turn->getOutSceneProxy()->getGrid()->getGridSize(), square ? Size(12, 16) : Size(16, 12));
        ASSERT_GT(framesUntilRunning(in), 0);
        EXPECT_EQ(turn->getInSceneProxy()->getTarget(), nullptr);
        EXPECT_EQ(turn->getOutSceneProxy()->getTarget(), nullptr);
    }
}

TEST_F(TransitionTest, AfterFinishTheIncomingSceneIsPlacedPlainly)
{
    TransitionJumpZoom* jump = keep(TransitionJumpZoom::create(1, in));
    // 0.6 s is inside the effect, so finish has a displaced scene to put right.
    runUntil(jump, 0.6f);
    EXPECT_NE(in->getPosition(), Vec2(0, 0)) << "mid-jump";
    jump->finish();
    // No frame has been stepped since finish, so the placement is reset within that call; only the
    // change of the running scene is deferred.
    EXPECT_EQ(in->getPosition(), Vec2(0, 0));
    EXPECT_EQ(in->getScaleX(), 1.0f);
    EXPECT_EQ(in->getRotation(), 0.0f);
    EXPECT_FALSE(out->isVisible());
    EXPECT_EQ(director->getRunningScene(), jump) << "the switch waits for a later frame";
    ASSERT_GT(framesUntilRunning(in), 0);
}

TEST_F(TransitionTest, CrossFadeBlendsTheTwoPictures)
{
    TransitionCrossFade* cross = keep(TransitionCrossFade::create(1, in));
    // At 0.5 s of 1 s the outgoing picture is half transparent, so both colours must show in the
    // same pixel. The bounds are wide, as only the mixing matters and not an exact share.
    runUntil(cross, 0.5f);
    Node* layer = cross->getChildByTag(TransitionFade::kSceneFade);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->getLocalZOrder(), 2);
    const Pixel p = at(48, 32);
    EXPECT_GT(p[0], 60) << "the outgoing picture, half faded";
    EXPECT_LT(p[0], 200);
    EXPECT_GT(p[2], 60) << "the incoming picture under it";
    EXPECT_EQ(p[1], 0);
    // Captured once: a change in the incoming scene shows only after the hand-over.
    in->setVisible(false);
    // The scene itself is hidden in this frame, so blue that still shows can come only from the
    // picture taken earlier.
    frame();
    EXPECT_GT(at(48, 32)[2], 60);
    in->setVisible(true);
    ASSERT_GT(framesUntilRunning(in), 0);
    EXPECT_EQ(cross->getChildByTag(TransitionFade::kSceneFade), nullptr);
}

TEST_F(TransitionTest, PageTurnCurlsThePageOverTheOtherScene)
{
    TransitionPageTurn* turn = keep(TransitionPageTurn::create(1, in, false));
    EXPECT_FALSE(turn->isInSceneOnTop());
    director->replaceScene(turn);
    frames(2);
    // The page has hardly begun to lift after two frames. Requiring every pixel of the window to
    // have the outgoing colour also rules out gaps between the cells of the grid.
    EXPECT_EQ(colourCounts().first, kWidth * kHeight) << "at the start the outgoing page covers all";
    frames(30);
    const auto [outCount, inCount] = colourCounts();
    // A tenth of the window for each colour shows that both pictures are really there without
    // tying the test to the exact shape of the curl.
    EXPECT_GT(outCount, kWidth * kHeight / 10) << "the curled page";
    EXPECT_GT(inCount, kWidth * kHeight / 10) << "the incoming scene under it";
    ASSERT_GT(framesUntilRunning(in), 0);

    director->replaceScene(out);
    frames(2);
    out->resetCalls();
    TransitionPageTurn* back = keep(TransitionPageTurn::create(1, in, true));
    // The order is reversed when turning back: here the incoming scene is the page that curls in,
    // so it has to be drawn over the outgoing one.
    EXPECT_TRUE(back->isInSceneOnTop());
    director->replaceScene(back);
    // Just one frame, to catch the moment before the sequence shows the page; drawn then, the
    // incoming scene would flash up flat over the outgoing one.
    frame();
    EXPECT_FALSE(back->getInSceneProxy()->isVisible()) << "hidden until its sequence starts";
    frames(31);
    const auto [outBack, inBack] = colourCounts();
    EXPECT_GT(outBack, kWidth * kHeight / 10);
    EXPECT_GT(inBack, kWidth * kHeight / 10) << "the incoming page curling back in";
    ASSERT_GT(framesUntilRunning(in), 0);
}

TEST_F(TransitionTest, TurnOffTilesHasHalfTheTilesGoneAtHalfTime)
{
    runUntil(TransitionTurnOffTiles::create(1, in), 0.5f);
    // The screen is read back once and all tiles are sampled from that copy, so they belong to the
    // same moment.
    const std::vector<uint8_t> pixels = screen();
    int gone = 0;
    int kept = 0;
    for (int i = 0; i < 18; ++i) {
        for (int j = 0; j < 12; ++j) {
            // Multiplying before dividing gives the edge of the tile even where the width is no
            // multiple of 18; the 2 moves the sample inside the tile.
            const Pixel p = at(pixels, i * kWidth / 18 + 2, j * kHeight / 12 + 2);
            gone += isIn(p) ? 1 : 0;
            kept += isOut(p) ? 1 : 0;
        }
    }
    // 18 * 12 = 216. A sample of neither colour would lower the sum, so this checks that a tile is
    // either wholly there or wholly gone.
    EXPECT_EQ(gone + kept, 216);
    // At an even rate a frame turns off 216 / 60 = 3.6 tiles, so a margin of 6 forgives less than
    // two frames of offset from the midpoint.
    EXPECT_NEAR(gone, 108, 6);
}

TEST_F(TransitionTest, RadialProgressHasSweptHalfAtHalfTime)
{
    TransitionProgressRadialCCW* radial = keep(TransitionProgressRadialCCW::create(1, in));
    runUntil(radial, 0.5f);
    auto* timer = static_cast<ProgressTimer*>(radial->getChildByTag(TransitionProgress::kSceneRadial));
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(TransitionProgress::kSceneRadial, 49153);
    EXPECT_EQ(timer->getType(), ProgressTimer::Type::RADIAL);
    // One frame is worth 100 / 60, about 1.67 percent, so a margin of 1 ties the reading to the
    // frame nearest the midpoint.
    EXPECT_NEAR(timer->getPercentage(), 50, 1);
    // Swept counter-clockwise from 12 o'clock: the left half shows the incoming scene.
    EXPECT_TRUE(isIn(at(20, 32)));
    EXPECT_TRUE(isOut(at(76, 32)));
    // These two points lie eight pixels to either side of x = 48, close to the border, and would
    // catch a sweep that is half done but starts at another angle.
    EXPECT_TRUE(isIn(at(40, 60)));
    EXPECT_TRUE(isOut(at(56, 60)));
    ASSERT_GT(framesUntilRunning(in), 0);
    EXPECT_EQ(radial->getChildByTag(TransitionProgress::kSceneRadial), nullptr);
}

TEST_F(TransitionTest, ProgressKindsKeepTheirPartOfThePicture)
{
    struct Case
    {
        const char* name;
        TransitionScene* (*make)(float, Scene*);
        // A point that already shows the incoming scene at half time; outAt is one that still
        // shows the outgoing scene. Together they tell the directions apart: RadialCW and
        // Horizontal have them mirrored, while OutIn keeps the outgoing picture in the centre and
        // InOut keeps it at the corner.
        Vec2 inAt;
        Vec2 outAt;
    };
    const Case cases[] = {
        {"RadialCW", [](float t, Scene* s) -> TransitionScene* { return TransitionProgressRadialCW::create(t, s); },
         Vec2(76, 32), Vec2(20, 32)},
        {"Horizontal",
         [](float t, Scene* s) -> TransitionScene* { return TransitionProgressHorizontal::create(t, s); },
         Vec2(20, 32), Vec2(76, 32)},
        {"Vertical", [](float t, Scene* s) -> TransitionScene* { return TransitionProgressVertical::create(t, s); },
         Vec2(48, 56), Vec2(48, 8)},
        {"OutIn", [](float t, Scene* s) -> TransitionScene* { return TransitionProgressOutIn::create(t, s); },
         Vec2(4, 4), Vec2(48, 32)},
        {"InOut", [](float t, Scene* s) -> TransitionScene* { return TransitionProgressInOut::create(t, s); },
         Vec2(48, 32), Vec2(4, 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        director->replaceScene(out);
        frames(2);
        runUntil(c.make(1, in), 0.5f);
        EXPECT_TRUE(isIn(at(static_cast<int>(c.inAt.x), static_cast<int>(c.inAt.y))));
        EXPECT_TRUE(isOut(at(static_cast<int>(c.outAt.x), static_cast<int>(c.outAt.y))));
        ASSERT_GT(framesUntilRunning(in), 0);
    }
}

TEST_F(TransitionTest, SplitColsShowsOnlyTheOutgoingSceneInItsFirstHalf)
{
    for (bool rows : {false, true}) {
        SCOPED_TRACE(rows ? "rows" : "cols");
        director->replaceScene(out);
        frames(2);
        // Both branches fit one pointer type because the rows kind derives from the columns kind,
        // so the same checks serve for both.
        TransitionSplitCols* split =
            keep(rows ? TransitionSplitRows::create(1, in) : TransitionSplitCols::create(1, in));
        director->replaceScene(split);
        frames(2);
        bool sawOut = false;
        // With the 2 frames above this ends at frame 30, the midpoint of 1 s. Until then the
        // columns of the outgoing scene move apart and the incoming scene must not show in the
        // gaps.
        for (int i = 0; i < 28; ++i) {
            frame();
            const auto [outCount, inCount] = colourCounts();
            EXPECT_EQ(inCount, 0) << "frame " << i;
            sawOut = sawOut || outCount > 0;
        }
        // A count of 0 for the incoming scene would also hold on an empty screen, so the outgoing
        // one must have been seen at least once.
        EXPECT_TRUE(sawOut);
        // The frames around the swap are left out, as the exact frame in which the scenes change
        // is not what is tested.
        frames(4);
        bool sawIn = false;
        // 30 + 4 + 26 = 60 frames, so this loop covers the rest of the second, with the same guard
        // against an empty screen.
        for (int i = 0; i < 26; ++i) {
            frame();
            const auto [outCount, inCount] = colourCounts();
            EXPECT_EQ(outCount, 0) << "frame " << i;
            sawIn = sawIn || inCount > 0;
        }
        EXPECT_TRUE(sawIn);
        ASSERT_GT(framesUntilRunning(in), 0);
        EXPECT_EQ(split->getGridProxy()->getTarget(), nullptr) << "no proxy left on the incoming scene";
    }
}

TEST_F(TransitionTest, BadInputGetsTheFailureValues)
{
    EXPECT_EQ(TransitionFade::create(1, nullptr), nullptr);
    EXPECT_EQ(TransitionPageTurn::create(1, nullptr, true), nullptr);
    EXPECT_EQ(TransitionFlipX::create(1, nullptr), nullptr);
    // The whole list is compared, so each refused call must have reported exactly once, with
    // nothing else reported before them.
    EXPECT_EQ(asserts(), (std::vector<std::string>{"Argument scene must be non-nil", "Argument scene must be non-nil",
                                                   "Argument scene must be non-nil"}));

    // The running scene as the incoming one: reported and refused (no transition); the scene
    // runs on with its actions, neither exited nor entered again.
    Node* mover = Node::create();
    out->addChild(mover);
    // The moving node is the evidence: an exit would pause it, and a cleanup would take its action
    // away.
    mover->runAction(RepeatForever::create(MoveBy::create(0.1f, Vec2(1, 0))));
    EXPECT_EQ(TransitionFade::create(0.1f, out), nullptr);
    EXPECT_EQ(asserts().back(), "Incoming scene must be different from the outgoing scene");
    frames(2);
    EXPECT_EQ(director->getRunningScene(), out);
    EXPECT_TRUE(out->isRunning());
    EXPECT_EQ(out->exited, 0);
    EXPECT_EQ(out->cleanedUp, 0);
    EXPECT_EQ(mover->getNumberOfRunningActions(), 1);
    const float x = mover->getPositionX();
    frames(5);
    EXPECT_GT(mover->getPositionX(), x);
    frame();
    EXPECT_TRUE(isOut(at(48, 32)));
}

TEST_F(TransitionTest, ZeroDurationStillFinishesOnALaterFrame)
{
    TransitionMoveInL* move = keep(TransitionMoveInL::create(0, in));
    director->replaceScene(move);
    // Even with no time to run, the transition is still the running scene after its first frame;
    // the hand-over needs at least one more.
    frame();
    EXPECT_EQ(director->getRunningScene(), move);
    EXPECT_GT(framesUntilRunning(in, 10), 0);
}

TEST_F(TransitionTest, WithoutARunningSceneTheOutgoingSceneIsANewEmptyOne)
{
    // Ending is carried out by the next frame, not by this call, hence the step that follows.
    director->end();
    frame();
    // Ending purges the director: the next one starts without a scene.
    director = Director::getInstance();
    ASSERT_EQ(director->getRunningScene(), nullptr);
    TransitionFade* fade = keep(TransitionFade::create(1, in));
    ASSERT_NE(fade->getOutScene(), nullptr);
    // The scene standing in for the missing one is separate from the incoming scene, without
    // children and as large as the window, so a kind can treat it like any other outgoing scene.
    EXPECT_NE(fade->getOutScene(), in);
    EXPECT_EQ(fade->getOutScene()->getChildrenCount(), 0);
    EXPECT_EQ(fade->getOutScene()->getContentSize(), director->getWinSize());
}

TEST_F(TransitionTest, AbstractProgressAndMissingRenderTexturesHandOverAtOnce)
{
    director->replaceScene(TransitionProgress::create(1, in));
    // The duration would take 60 frames, so arriving within 4 shows that the transition ended
    // itself instead of running its time.
    EXPECT_LE(framesUntilRunning(in, 5), 4);
    EXPECT_EQ(asserts().back(), "override me - abstract class");
    EXPECT_TRUE(director->getEventDispatcher()->isEnabled());

    // A content scale that leaves no pixel: render textures cannot be made.
    const float scale = director->getContentScaleFactor();
    for (int kind = 0; kind < 2; ++kind) {
        SCOPED_TRACE(kind);
        director->replaceScene(out);
        frames(2);
        // Changed only after the outgoing scene is running again, and before the transition that
        // is to fail is created and entered.
        director->setContentScaleFactor(0.001f);
        TransitionScene* transition = keep(kind == 0 ? static_cast<TransitionScene*>(TransitionCrossFade::create(1, in))
                                                     : TransitionProgressRadialCW::create(1, in));
        director->replaceScene(transition);
        const int n = framesUntilRunning(in, 5);
        // Put back right after the count, so that the next round and its scenes are drawn at the
        // usual scale.
        director->setContentScaleFactor(scale);
        EXPECT_GT(n, 0);
        // Both bounds matter: above 0 the hand-over took place, and at most 4 it did not wait out
        // the 60 frames of the duration.
        EXPECT_LE(n, 4);
        EXPECT_TRUE(director->getEventDispatcher()->isEnabled()) << "input comes back";
        EXPECT_EQ(transition->getChildByTag(TransitionFade::kSceneFade), nullptr);
    }
}

TEST_F(TransitionTest, AnotherSceneInstalledWhileATransitionRunsLeavesNothingRunning)
{
    // A colour that differs from both scenes of the transition, so that the last pixel check
    // cannot be met by either of them.
    ColourScene* other = ColourScene::create(Color3B(0, 255, 0));
    other->retain();
    TransitionSlideInL* slide = keep(TransitionSlideInL::create(1, in));
    runUntil(slide, 0.3f);
    // The transition has already entered its incoming scene, so replacing the transition now means
    // that this scene has to be exited as well.
    ASSERT_TRUE(in->isRunning());
    director->replaceScene(other);
    frame();
    EXPECT_EQ(director->getRunningScene(), other);
    EXPECT_EQ(other->calls(), (std::vector<int>{1, 1, 0, 0, 0})) << "the new scene is entered";
    EXPECT_FALSE(in->isRunning()) << "the scene the transition entered is exited";
    // Entered but not told that entering had finished, as that comes with the hand-over. It
    // therefore gets no exit-start either, only exit and cleanup.
    EXPECT_EQ(in->calls(), (std::vector<int>{1, 0, 0, 1, 1}));
    EXPECT_FALSE(out->isRunning());
    // Its exit-start came when the transition began; exit and cleanup follow when the transition
    // is abandoned.
    EXPECT_EQ(out->calls(), (std::vector<int>{0, 0, 1, 1, 1}));
    EXPECT_EQ(in->getNumberOfRunningActions(), 0) << "the transition's actions are stopped";
    EXPECT_EQ(out->getNumberOfRunningActions(), 0);
    EXPECT_TRUE(director->getEventDispatcher()->isEnabled());
    // 80 frames are about 1.33 s, well past the 0.7 s that the slide had left, so a late finish
    // would show here.
    frames(80);
    EXPECT_EQ(director->getRunningScene(), other) << "the abandoned transition never hands over";
    EXPECT_TRUE(near(at(48, 32), 0, 255, 0));
    other->release();
}

// A node whose destruction reaches back into the scene graph of the running scene.
class ReachingNode : public Node
{
public:
    // The node stores the pointer and writes through it in its destructor, so the counter must
    // outlive the node. The caller gets an autoreleased node and keeps it by adding it to a
    // parent.
    static ReachingNode* create(int* destroyed)
    {
        auto* node = new ReachingNode();
        node->init();
        node->_destroyed = destroyed;
        node->autorelease();
        return node;
    }
    ~ReachingNode() override
    {
        ++*_destroyed;
        // There may be no running scene while the director is changing or closing scenes; then
        // only the count is raised.
        if (Scene* running = Director::getInstance()->getRunningScene()) {
            Node* extra = Node::create();
            // Adding and at once removing a child alters the running scene's list of children in
            // the middle of the release. This goes wrong if the engine lets go of the old scene
            // while walking that list or before its own state is settled.
            running->addChild(extra);
            running->removeChild(extra);
        }
    }

private:
    int* _destroyed = nullptr;
};

TEST_F(TransitionTest, ReleasingTheOutgoingSceneMayReenterTheEngine)
{
    // Declared before the scene that will write to it, and still alive when the node is destroyed
    // during the frames below.
    int destroyed = 0;
    Scene* first = Scene::create();
    first->addChild(ReachingNode::create(&destroyed));
    director->replaceScene(first);
    frames(2);
    // From here only the transition holds the outgoing scene.
    director->replaceScene(TransitionSlideInR::create(0.1f, in));
    ASSERT_GT(framesUntilRunning(in), 0);
    // Further frames let the last references go, the transition's own among them, so that the
    // outgoing scene is really destroyed before the count is read.
    frames(2);
    // Exactly 1: the scene was neither leaked nor destroyed twice.
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(director->getRunningScene(), in);
}

} // namespace
} // namespace lyra::test
