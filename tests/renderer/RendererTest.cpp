/*
 * Checks in which order a Renderer draws its queues, what happens to commands that die or are let
 * go while queued, and how quads are merged into batches. The first half uses custom commands that
 * append their names to `drawn`, so an expected order is a list of strings; the second half draws
 * real quads and checks pixels, recorded GL calls and the renderer's counters. A test queues
 * commands, calls render() and then looks at the result. The renderer refers to commands by
 * pointer, so the tests also cover commands destroyed before and during a render. Reported misuse
 * is collected as messages and compared exactly.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "BatchTestSupport.h"

#include <memory>
#include <string>
#include <vector>

#include "base/AssertRecorder.h"
#include "base/AutoreleasePool.h"
#include "base/Configuration.h"
#include "base/Director.h"
#include "platform/GLTestSupport.h"
#include "platform/GLView.h"
#include "platform/linux/DeviceGLContext.h"
#include "platform/linux/FileUtilsLinux.h"
#include "renderer/CustomCommand.h"
#include "renderer/GroupCommand.h"
#include "renderer/QuadCommand.h"
#include "renderer/RenderCommand.h"
#include "renderer/Renderer.h"

namespace lyra {
namespace {

// A custom command that notes its name when drawn.
struct NamedCommand : CustomCommand
{
    NamedCommand(const std::string& name, float order, std::vector<std::string>* drawn)
    {
        init(order);
        // The name is captured by value, but `drawn` is a bare pointer, so the vector has to
        // outlive the command's last run.
        func = [name, drawn] { drawn->push_back(name); };
    }
};

class RendererTest : public test::AssertRecorder
{
protected:
    void SetUp() override
    {
        AssertRecorder::SetUp();
        // A renderer that has not had initGLView() called draws nothing and just empties its
        // queues, so the tests that expect drawing depend on this call.
        renderer.initGLView();
    }

    Renderer renderer;
    std::vector<std::string> drawn;
};

TEST_F(RendererTest, QueuesDrawNegativeThenZeroInArrivalOrderThenPositive)
{
    NamedCommand a("-1", -1, &drawn);
    NamedCommand b("0 first", 0, &drawn);
    NamedCommand c("2", 2, &drawn);
    NamedCommand d("-3", -3, &drawn);
    NamedCommand e("0 second", 0, &drawn);
    // The commands are added out of order on purpose. The negative and positive ones are sorted by
    // value, while the two of order 0 must keep the order they were added in.
    for (RenderCommand* command : std::vector<RenderCommand*>{&a, &b, &c, &d, &e}) {
        renderer.addCommand(command);
    }
    renderer.render();
    EXPECT_EQ(drawn, (std::vector<std::string>{"-3", "-1", "0 first", "0 second", "2"}));

    // Drawn commands are gone: the next frame starts empty.
    drawn.clear();
    renderer.render();
    EXPECT_TRUE(drawn.empty());
    EXPECT_TRUE(asserts().empty());
}

TEST_F(RendererTest, WithoutAGLViewNothingDrawsAndTheQueuesStillEmpty)
{
    // This renderer has not been given initGLView() yet, unlike the fixture's own. Its render()
    // must let `a` go without running it.
    Renderer headless;
    NamedCommand a("a", 0, &drawn);
    headless.addCommand(&a);
    headless.addDrawnBatches(3);
    headless.render();
    EXPECT_TRUE(drawn.empty());
    // The counters belong to frames that drew.
    EXPECT_EQ(headless.getDrawnBatches(), 3);

    headless.initGLView();
    // The first render already emptied the queue, so `a` does not turn up late. This render does
    // draw, so it resets the batch counter from 3 to 0.
    headless.render();
    EXPECT_TRUE(drawn.empty());
    EXPECT_EQ(headless.getDrawnBatches(), 0);
}

TEST_F(RendererTest, MisuseIsReportedAndQueuesNothing)
{
    // A plain RenderCommand has no drawable type. It is refused with the same message as a null
    // pointer.
    RenderCommand bare;
    NamedCommand good("good", 0, &drawn);
    renderer.addCommand(&bare);
    renderer.addCommand(nullptr);
    renderer.addCommand(&good, -1);
    // Queue ids run from 0 to the count minus one, so the count itself is the first id past the
    // end.
    renderer.addCommand(&good, renderer.getRenderQueueCount());
    EXPECT_EQ(asserts(), (std::vector<std::string>{"Invalid Command Type", "Invalid Command Type",
                                                   "Invalid render queue", "Invalid render queue"}));

    // While rendering, neither commands nor groups may change.
    clearAsserts();
    NamedCommand late("late", 0, &drawn);
    CustomCommand meddler;
    meddler.init(0);
    // Runs in the middle of the render, which is the one moment when isRendering() is true. The
    // three calls after it must be reported and change nothing.
    meddler.func = [&] {
        EXPECT_TRUE(renderer.isRendering());
        renderer.addCommand(&late);
        renderer.pushGroup(0);
        renderer.popGroup();
    };
    renderer.addCommand(&meddler);
    renderer.render();
    EXPECT_FALSE(renderer.isRendering());
    EXPECT_EQ(asserts(), (std::vector<std::string>{"Cannot add command while rendering",
                                                   "Cannot change render queue while rendering",
                                                   "Cannot change render queue while rendering"}));
    // A second render shows that `late` was really refused and not just held back for the next
    // frame.
    renderer.render();
    EXPECT_TRUE(drawn.empty());

    // The main queue is never popped.
    renderer.popGroup();
    // Both pops come with no group pushed. Had either removed the main queue, the command added
    // next would have nowhere to go.
    renderer.popGroup();
    renderer.addCommand(&good);
    renderer.render();
    EXPECT_EQ(drawn, std::vector<std::string>{"good"});
}

TEST_F(RendererTest, QueueIndexingPastTheEndGivesNull)
{
    RenderQueue queue;
    NamedCommand pos("pos", 1, &drawn);
    NamedCommand neg("neg", -1, &drawn);
    queue.push_back(&pos);
    queue.push_back(&neg);
    ASSERT_EQ(queue.size(), 2);
    // Indexing runs through the negative, then the zero, then the positive commands. `neg`
    // therefore comes first although it was pushed second.
    EXPECT_EQ(queue[0], &neg);
    EXPECT_EQ(queue[1], &pos);
    EXPECT_EQ(queue[2], nullptr);
    EXPECT_EQ(queue[-1], nullptr);
    // One report for index 2 and one for -1: both bounds are checked.
    EXPECT_EQ(asserts(), std::vector<std::string>(2, "invalid index"));
    queue.clear();
    EXPECT_EQ(queue.size(), 0);
}

TEST_F(RendererTest, CustomCommandWithoutCallbackDoesNothing)
{
    CustomCommand empty;
    empty.init(0);
    EXPECT_EQ(empty.getType(), RenderCommand::Type::CUSTOM_COMMAND);
    // `func` was not set. Running the command directly and running it through a renderer must both
    // pass over that quietly.
    empty.execute();
    renderer.addCommand(&empty);
    renderer.render();
    EXPECT_TRUE(asserts().empty());
}

// A command destroyed before the render leaves every place it was queued in, however many
// and in however many renderers; the others still draw.
TEST_F(RendererTest, ACommandDestroyedWhileQueuedLeavesEveryPlace)
{
    Renderer other;
    other.initGLView();
    struct Case
    {
        const char* what;
        // One entry per time the command is queued, so the same renderer may appear more than
        // once.
        std::vector<Renderer*> queuedIn;
    };
    const std::vector<Case> cases{
        {"twice in one queue", {&renderer, &renderer}},
        {"in two renderers", {&renderer, &other}},
        {"in two renderers, twice in the first", {&renderer, &other, &renderer}},
    };
    for (const Case& c : cases) {
        drawn.clear();
        NamedCommand stays("stays", 0, &drawn);
        {
            // `gone` lives in an inner scope that ends before the renders, so its destructor has
            // to clear each place it holds. `stays` is declared outside and survives.
            NamedCommand gone("gone", 0, &drawn);
            for (Renderer* target : c.queuedIn) {
                target->addCommand(&gone);
                // `stays` is queued once after each `gone`, so the number of names drawn by both
                // renderers together equals the length of `queuedIn`: 2, 2 and 3.
                target->addCommand(&stays);
            }
        }
        renderer.render();
        other.render();
        EXPECT_EQ(drawn, std::vector<std::string>(c.queuedIn.size(), "stays")) << c.what;
    }
    EXPECT_TRUE(asserts().empty());
}

// A custom command a renderer lets go unrun is told so, once the queues are empty: by a render
// without a GL view, and by the renderer's end. One that ran, or has no `dropped`, is not.
TEST_F(RendererTest, ACustomCommandLetGoUnrunIsTold)
{
    std::vector<std::string> told;
    // Builds a callback that records the given name. The pointer is captured, not the text, which
    // works because the callers pass string literals.
    auto tell = [&told](const char* name) { return [&told, name] { told.push_back(name); }; };
    NamedCommand withoutView("without view", 0, &drawn);
    withoutView.dropped = tell("without view");
    NamedCommand ran("ran", 0, &drawn);
    ran.dropped = tell("ran");
    NamedCommand atTheEnd("at the end", 0, &drawn);
    atTheEnd.dropped = tell("at the end");
    NamedCommand silent("silent", 0, &drawn);

    renderer.addCommand(&ran);
    renderer.render();
    {
        Renderer viewless;
        viewless.addCommand(&withoutView);
        viewless.addCommand(&silent);
        viewless.render();
        // Checked straight after the render: `withoutView` has been told by now, and `silent`,
        // which has no callback, was let go without trouble.
        EXPECT_EQ(told, std::vector<std::string>{"without view"});
        // Queued but not rendered. The renderer's destructor at the end of this block is what lets
        // it go.
        viewless.addCommand(&atTheEnd);
    }
    EXPECT_EQ(drawn, std::vector<std::string>{"ran"});
    EXPECT_EQ(told, (std::vector<std::string>{"without view", "at the end"}));
}

// Group commands take their queues from the director's renderer.
class DirectorRendererTest : public test::AssertRecorder
{
protected:
    void SetUp() override
    {
        AssertRecorder::SetUp();
        FileUtilsLinux::setWritableDirectory(test::testWorkDir() + "/renderer-writable");
        renderer = Director::getInstance()->getRenderer();
        renderer->initGLView();
    }
    void TearDown() override
    {
        // peekInstance() may give null, so teardown does not create a director just to end it.
        if (Director* director = Director::peekInstance()) {
            director->end();
            director->mainLoop();
        }
        // Releases the autoreleased objects of this test before the recorder is torn down, so that
        // they do not live on into the next test.
        PoolManager::getInstance()->getCurrentPool()->clear();
        FileUtilsLinux::setWritableDirectory("");
        AssertRecorder::TearDown();
    }

    // Belongs to the director and is not freed here. It must not be used after teardown has ended
    // the director.
    Renderer* renderer = nullptr;
    std::vector<std::string> drawn;
};

TEST_F(DirectorRendererTest, AGroupDrawsItsWholeQueueInItsOwnPlace)
{
    NamedCommand zero("zero", 0, &drawn);
    NamedCommand one("one", 1, &drawn);
    NamedCommand six("six", 6, &drawn);
    GroupCommand group;
    // The group's order places all of its children: with 5 they draw between `one` and `six`, even
    // the child whose own order is -1.
    group.init(5);
    NamedCommand childNeg("child -1", -1, &drawn);
    NamedCommand childZero("child 0", 0, &drawn);

    renderer->addCommand(&six);
    renderer->addCommand(&group);
    // From here until popGroup(), commands added without a queue id go to the group's queue. The
    // group itself was added to the main queue before, or its children would not be reached.
    renderer->pushGroup(group.getRenderQueueID());
    renderer->addCommand(&childZero);
    renderer->addCommand(&childNeg);
    renderer->popGroup();
    renderer->addCommand(&one);
    renderer->addCommand(&zero);
    renderer->render();

    // The children sort only within their group.
    EXPECT_EQ(drawn, (std::vector<std::string>{"zero", "one", "child -1", "child 0", "six"}));
    EXPECT_TRUE(asserts().empty());
}

// A command's places stay its own: destroyed after the group it was queued under let its queue
// go and another group filled that queue again, it empties none of the newcomer's places;
// destroyed during the render, after the sort moved the lists, it is the one left out.
TEST_F(DirectorRendererTest, ADestroyedCommandEmptiesOnlyItsOwnPlaces)
{
    NamedCommand newcomer("newcomer", 0, &drawn);
    NamedCommand after("after", 0, &drawn);
    // On the heap because it has to outlive the group it was queued under and be destroyed at a
    // chosen moment.
    auto* gone = new NamedCommand("gone", 0, &drawn);
    {
        GroupCommand left;
        // This group is pushed but not added to the main queue. Its end gives the queue id back
        // while `gone` still remembers a place under it.
        left.init(0);
        renderer->pushGroup(left.getRenderQueueID());
        renderer->addCommand(gone);
        renderer->popGroup();
    }
    GroupCommand taker;
    // The new group is handed the id that was just freed, so `newcomer` takes the same place in
    // the same queue that `gone` once had.
    taker.init(0);
    renderer->addCommand(&taker);
    renderer->pushGroup(taker.getRenderQueueID());
    renderer->addCommand(&newcomer);
    renderer->popGroup();
    renderer->addCommand(&after);
    // If the destructor went by queue id and position alone, it would empty the place of
    // `newcomer`.
    delete gone;
    renderer->render();
    EXPECT_EQ(drawn, (std::vector<std::string>{"newcomer", "after"}));

    drawn.clear();
    // `late` is added before `early` but sorts after it, so in the positive list its place moves
    // from first to second. A position remembered from before the sort would now point at `early`.
    auto* late = new NamedCommand("late", 2, &drawn);
    NamedCommand early("early", 1, &drawn);
    NamedCommand first("first", -3, &drawn);
    NamedCommand killer("killer", -1, &drawn);
    // Replaces the callback that notes the name, so it has to note it itself. With order -1 it
    // runs before the positive commands, while `late` is still waiting.
    killer.func = [&] {
        drawn.push_back("killer");
        delete late;
        late = nullptr;
    };
    renderer->addCommand(late);
    renderer->addCommand(&early);
    renderer->addCommand(&killer);
    renderer->addCommand(&first);
    renderer->render();
    EXPECT_EQ(drawn, (std::vector<std::string>{"first", "killer", "early"}));
    EXPECT_TRUE(asserts().empty());
}

TEST_F(DirectorRendererTest, AGroupInsideItsOwnQueueIsNotDrawnForever)
{
    GroupCommand group;
    group.init(0);
    NamedCommand child("child", 0, &drawn);
    renderer->addCommand(&group);
    renderer->pushGroup(group.getRenderQueueID());
    // The group now also sits in its own queue. Following it there again would recurse without
    // end, so the inner entry has to be skipped while `child` is still drawn once.
    renderer->addCommand(&group);
    renderer->addCommand(&child);
    renderer->popGroup();
    renderer->render();
    EXPECT_EQ(drawn, std::vector<std::string>{"child"});
}

TEST_F(DirectorRendererTest, GroupIdsAreReusedAndQueuesOnlyGrow)
{
    const int before = renderer->getRenderQueueCount();
    int firstID = -1;
    {
        GroupCommand first;
        GroupCommand second;
        EXPECT_EQ(first.getType(), RenderCommand::Type::GROUP_COMMAND);
        EXPECT_NE(first.getRenderQueueID(), second.getRenderQueueID());
        EXPECT_GT(first.getRenderQueueID(), 0);
        firstID = first.getRenderQueueID();
        // Each new group adds a queue, so two groups raise the count by two.
        EXPECT_EQ(renderer->getRenderQueueCount(), before + 2);
    }
    GroupCommand third;
    // Both ids were freed at the end of the block, and the lower one is handed out first.
    EXPECT_EQ(third.getRenderQueueID(), firstID);
    third.init(0);
    EXPECT_EQ(third.getRenderQueueID(), firstID);
    // Releasing an id does not remove its queue, so the count stays where the first two groups
    // left it.
    EXPECT_EQ(renderer->getRenderQueueCount(), before + 2);
}

TEST_F(DirectorRendererTest, GroupIdsComeBackLowestFirstWhateverTheOrderTheyWereFreed)
{
    // Talks to the manager directly, which allows ids to be released in any order and even twice.
    GroupCommandManager* manager = renderer->getGroupCommandManager();
    ASSERT_NE(manager, nullptr);
    // The four lowest free ids, in the order handed out.
    std::vector<int> ids;
    for (int i = 0; i < 4; ++i) {
        ids.push_back(manager->getGroupID());
    }
    // The expected values below are written by index, so they hold only if the four ids rise.
    ASSERT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    // Each: the ids freed (one of them twice), then the ids expected back, lowest first.
    const struct
    {
        std::vector<int> freed;
        std::vector<int> back;
    } cases[] = {
        {{ids[2], ids[0], ids[1]}, {ids[0], ids[1], ids[2]}},
        {{ids[3], ids[1], ids[3]}, {ids[1], ids[3]}},
        {{ids[0]}, {ids[0]}},
    };
    // After each round all four ids are held again, so the rounds do not affect one another. In
    // the second one, ids[3] is freed twice but expected back once: a double entry would come out
    // again as `next`.
    for (const auto& c : cases) {
        for (int id : c.freed) {
            manager->releaseGroupID(id);
        }
        for (int id : c.back) {
            EXPECT_EQ(manager->getGroupID(), id);
        }
        // None freed is handed out again: the next is beyond the four.
        const int next = manager->getGroupID();
        EXPECT_TRUE(std::find(ids.begin(), ids.end(), next) == ids.end()) << next;
        // Given back at once, so the next round starts with the same free ids.
        manager->releaseGroupID(next);
    }
    for (int id : ids) {
        manager->releaseGroupID(id);
    }
}

class RendererVisibilityTest : public DirectorRendererTest
{
protected:
    void SetUp() override
    {
        // The mode has to be chosen before the view is created further down, since that is where
        // the surface is made.
        DeviceGLContext::setSurfaceMode(DeviceGLContext::SurfaceMode::Headless);
        DirectorRendererTest::SetUp();
        GLView* view = GLView::createWithRect("visibility", Rect(0, 0, 960, 640), 1.0f);
        ASSERT_NE(view, nullptr);
        Director::getInstance()->setOpenGLView(view);
    }
    void TearDown() override
    {
        DirectorRendererTest::TearDown();
        // Put back after the base teardown has ended the director, so the mode does not change
        // while the view may still be in use.
        DeviceGLContext::setSurfaceMode(DeviceGLContext::SurfaceMode::Auto);
    }
};

TEST_F(RendererVisibilityTest, CheckVisibilityAgainstTheWindow)
{
    struct Case
    {
        float x;
        float y;
        bool visible;
    };
    // A 100 × 100 node is visible while any part of it is strictly inside the window.
    for (const Case& c : std::vector<Case>{{0, 0, true},
                                           {430, 270, true},
                                           {-99, 0, true},
                                           {-100, 0, false},
                                           {2000, 0, false},
                                           {0, 639, true},
                                           {0, 640, false},
                                           {0, -101, false}}) {
        // The node's rectangle runs from (x, y) to (x + 100, y + 100) in a 960 × 640 window. At x
        // = -99 its right edge is at 1 and one column shows. At -100 the edge is at 0 and merely
        // touches. In the same way y = 639 still shows and 640 does not.
        Mat4 transform;
        Mat4::createTranslation(c.x, c.y, 0, &transform);
        EXPECT_EQ(renderer->checkVisibility(transform, Size(100, 100)), c.visible) << c.x << "," << c.y;
    }
}

} // namespace
} // namespace lyra

// Drawing through the renderer on Mesa, once with vertex-array objects and once without.

namespace lyra::test {
namespace {

// Each channel is 0 or 255, so two of these colours differ by a full channel somewhere and cannot
// pass for one another in a near comparison.
const Color4B kRed(255, 0, 0, 255);
const Color4B kGreen(0, 255, 0, 255);
const Color4B kBlue(0, 0, 255, 255);
const Color4B kYellow(255, 255, 0, 255);
const Color4B kMagenta(255, 0, 255, 255);
const Color4B kCyan(0, 255, 255, 255);

Pixel toPixel(const Color4B& c)
{
    return {c.r, c.g, c.b, c.a};
}

// A quad command over its own quads.
struct QuadSet
{
    // The command points into this vector, so it must not grow or be replaced between init() and
    // the end of the render. Changing a quad in place is fine.
    std::vector<V3F_C4B_T2F_Quad> quads;
    QuadCommand command;
};

using RendererDrawTest = BatchGLTest;

TEST_P(RendererDrawTest, OverlappingQuadsDrawInGlobalOrder)
{
    // Full-width bands from the bottom, each lower than the one drawn before it, so every
    // band shows only when everything expected below it came first.
    struct Band
    {
        float order;
        float height;
        Color4B color;
    };
    // Listed out of drawing order. Blending is disabled, so at each height the band drawn last is
    // the one seen.
    const std::vector<Band> bands = {
        {-1, 40, kGreen}, {0, 30, kBlue}, {2, 10, kMagenta}, {-3, 48, kRed}, {0, 20, kYellow},
    };
    // Sized once up front. The renderer is given the address of each command, and a vector that
    // grew would move them.
    std::vector<QuadSet> sets(bands.size());
    for (size_t i = 0; i < bands.size(); ++i) {
        sets[i].quads = {makeQuad(0, 0, kViewWidth, bands[i].height, bands[i].color)};
        sets[i].command.init(bands[i].order, white->getName(), state, BlendFunc::DISABLE,
                             sets[i].quads.data(), 1, Mat4::IDENTITY);
        renderer->addCommand(&sets[i].command);
    }
    renderer->render();

    // Expected order: -3 red, -1 green, 0 blue (added first), 0 yellow, 2 magenta.
    expectPixelNear(viewPixel(32, 45), toPixel(kRed));
    // At y = 35 red (up to 48) and green (up to 40) overlap. Green shows because -1 draws after
    // -3. Each sample below lies under one more band.
    expectPixelNear(viewPixel(32, 35), toPixel(kGreen));
    expectPixelNear(viewPixel(32, 25), toPixel(kBlue));
    expectPixelNear(viewPixel(32, 15), toPixel(kYellow));
    expectPixelNear(viewPixel(32, 5), toPixel(kMagenta));
    EXPECT_TRUE(asserts().empty());
}

TEST_P(RendererDrawTest, SameMaterialQuadsMergeAndOtherCommandsSplitThem)
{
    std::vector<QuadSet> sets(3);
    for (size_t i = 0; i < sets.size(); ++i) {
        // The quads stand side by side at x = 0, 20 and 40, so merging them can be seen in the
        // counters but not in the picture.
        sets[i].quads = {makeQuad(static_cast<float>(i) * 20, 0, 20, 20, kGreen)};
        sets[i].command.init(0, white->getName(), state, BlendFunc::ALPHA_PREMULTIPLIED, sets[i].quads.data(),
                             1, Mat4::IDENTITY);
    }
    ASSERT_NE(sets[0].command.getMaterialID(), 0u);
    EXPECT_EQ(sets[1].command.getMaterialID(), sets[0].command.getMaterialID());

    {
        GLCallRecorder calls;
        for (QuadSet& set : sets) {
            renderer->addCommand(&set.command);
        }
        renderer->render();
        EXPECT_EQ(calls.count("glDrawElements"), 1) << calls.describe();
        EXPECT_EQ(renderer->getDrawnBatches(), 1);
        // The counter counts indices, not corners: three quads of two triangles make 3 × 6 = 18.
        EXPECT_EQ(renderer->getDrawnVertices(), 18);
        // Only the VAO path binds the batch's vertex-array object.
        EXPECT_EQ(calls.count("glBindVertexArrayOES") > 0, GetParam());
    }
    expectPixelNear(viewPixel(50, 10), toPixel(kGreen));

    // A custom command between them flushes the batch.
    CustomCommand between;
    between.init(0);
    int customDraws = 0;
    between.func = [&] { ++customDraws; };
    {
        GLCallRecorder calls;
        renderer->addCommand(&sets[0].command);
        renderer->addCommand(&between);
        renderer->addCommand(&sets[1].command);
        renderer->addCommand(&sets[2].command);
        renderer->render();
        // The first quad is drawn when the custom command is reached, and the two behind it merge
        // again. That makes two draws for the same 18 indices.
        EXPECT_EQ(calls.count("glDrawElements"), 2) << calls.describe();
        // The custom command does not count as a batch of its own.
        EXPECT_EQ(renderer->getDrawnBatches(), 2);
        EXPECT_EQ(renderer->getDrawnVertices(), 18);
        EXPECT_EQ(customDraws, 1);
    }

    // Another texture between them splits the run as well, and the material is bound
    // once per run.
    Texture2D* other = makeTexture2D(2, 2, std::vector<uint8_t>(16, 255));
    ASSERT_NE(other, nullptr);
    sets[1].command.init(0, other->getName(), state, BlendFunc::ALPHA_PREMULTIPLIED, sets[1].quads.data(), 1,
                         Mat4::IDENTITY);
    EXPECT_NE(sets[1].command.getMaterialID(), sets[0].command.getMaterialID());
    {
        GLCallRecorder calls;
        for (QuadSet& set : sets) {
            renderer->addCommand(&set.command);
        }
        renderer->render();
        // The runs are white, other, white. The first and third share a material but are not
        // neighbours, and joining them would change the drawing order.
        EXPECT_EQ(calls.count("glDrawElements"), 3) << calls.describe();
        EXPECT_EQ(renderer->getDrawnBatches(), 3);
        EXPECT_EQ(renderer->getDrawnVertices(), 18);
    }
    EXPECT_TRUE(asserts().empty());
}

TEST_P(RendererDrawTest, AFlushForgetsTheMaterialSoTheNextRunBindsItAgain)
{
    // Two quads of one material around a custom command that binds another texture through
    // the state cache, as raw-GL nodes do: the second quad must bind its texture again.
    Texture2D* red = makeTexture2D(2, 2, {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255});
    ASSERT_NE(red, nullptr);
    std::vector<QuadSet> sets(2);
    for (size_t i = 0; i < sets.size(); ++i) {
        sets[i].quads = {makeQuad(static_cast<float>(i) * 20, 0, 8, 8, Color4B(255, 255, 255, 255))};
        sets[i].command.init(0, white->getName(), state, BlendFunc::DISABLE, sets[i].quads.data(), 1,
                             Mat4::IDENTITY);
    }
    ASSERT_EQ(sets[0].command.getMaterialID(), sets[1].command.getMaterialID());
    CustomCommand rebinder;
    rebinder.init(0);
    // Goes through the state cache, so the cache knows that red is bound. What has to be forgotten
    // is the renderer's own memory of the last material.
    rebinder.func = [&] { GL::bindTexture2D(red->getName()); };

    for (int frame = 0; frame < 2; ++frame) {
        // Without the clear, white pixels left by the first frame could stand in for a failed
        // second one.
        glClear(GL_COLOR_BUFFER_BIT);
        renderer->addCommand(&sets[0].command);
        renderer->addCommand(&rebinder);
        renderer->addCommand(&sets[1].command);
        renderer->render();
        expectPixelNear(viewPixel(4, 4), {255, 255, 255, 255});
        // With the red texture still bound, the white quad would read back red here.
        expectPixelNear(viewPixel(24, 4), {255, 255, 255, 255});
    }
    EXPECT_TRUE(asserts().empty());
}

TEST_P(RendererDrawTest, AProgramStateWithUserUniformsIsNeverMerged)
{
    GLProgram* program =
        GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_U_COLOR);
    ASSERT_NE(program, nullptr);
    GLProgramState* uniformState = GLProgramState::create(program);
    ASSERT_NE(uniformState, nullptr);
    ASSERT_GT(uniformState->getUniformCount(), 0);
    uniformState->setUniformVec4("u_color", Vec4(1, 1, 1, 1));

    std::vector<QuadSet> sets(3);
    {
        GLCallRecorder calls;
        for (size_t i = 0; i < sets.size(); ++i) {
            // The green vertex colour is not expected in the picture: this program takes its
            // colour from the uniform, so the white result also shows which program drew.
            sets[i].quads = {makeQuad(static_cast<float>(i) * 20, 0, 20, 20, kGreen)};
            sets[i].command.init(0, white->getName(), uniformState, BlendFunc::DISABLE, sets[i].quads.data(),
                                 1, Mat4::IDENTITY);
            // All three ids are equal, yet the quads must not merge: 0 means "on its own" and is
            // not compared like a real hash.
            EXPECT_EQ(sets[i].command.getMaterialID(), 0u);
            renderer->addCommand(&sets[i].command);
        }
        renderer->render();
        EXPECT_EQ(calls.count("glDrawElements"), 3) << calls.describe();
        EXPECT_EQ(renderer->getDrawnBatches(), 3);
    }
    // The uniform colour is white and the texture too: the program draws white.
    expectPixelNear(viewPixel(10, 10), {255, 255, 255, 255});
}

TEST_P(RendererDrawTest, QuadsMoveToWorldSpaceAndTheCommandsOwnQuadsStay)
{
    QuadSet set;
    set.quads = {makeQuad(0, 0, 8, 8, kCyan)};
    // Kept to show that the matrix is applied to the batch's copy of the quad. Changing the
    // caller's quad would move it again in each later frame.
    const V3F_C4B_T2F_Quad original = set.quads[0];
    Mat4 moved;
    Mat4::createTranslation(40, 30, 0, &moved);
    set.command.init(0, white->getName(), state, BlendFunc::DISABLE, set.quads.data(), 1, moved);
    renderer->addCommand(&set.command);
    renderer->render();

    // Every corner moved: the pixels just inside each corner are covered, those just
    // outside are not.
    for (const auto& inside : std::vector<std::pair<int, int>>{{40, 30}, {47, 30}, {40, 37}, {47, 37}}) {
        expectPixelNear(viewPixel(inside.first, inside.second), toPixel(kCyan));
    }
    // The quad covers pixels 40 to 47 across and 30 to 37 up. The first four points lie diagonally
    // off its corners, and (4, 4) is where it would be without the matrix.
    for (const auto& outside :
         std::vector<std::pair<int, int>>{{39, 29}, {48, 38}, {39, 38}, {48, 29}, {4, 4}}) {
        expectPixelNear(viewPixel(outside.first, outside.second), {0, 0, 0, 0});
    }
    EXPECT_TRUE(sameQuad(set.quads[0], original));
}

TEST_P(RendererDrawTest, TexturedQuadsReadBack)
{
    // Four texels: red, green on the top row; blue, yellow below.
    const std::vector<uint8_t> rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 0, 255};
    Texture2D* texture = makeTexture2D(2, 2, rgba);
    ASSERT_NE(texture, nullptr);

    QuadSet set;
    // Two texels over 32 pixels make 16 pixels per texel, so samples close to a corner are clear
    // of the blend in the middle.
    set.quads = {makeQuad(8, 8, 32, 32, Color4B(255, 255, 255, 255))};
    set.command.init(0, texture->getName(), state, BlendFunc::ALPHA_PREMULTIPLIED, set.quads.data(), 1,
                     Mat4::IDENTITY);
    renderer->addCommand(&set.command);
    renderer->render();

    // Near each corner the sample is a single texel (clamped at the edge).
    expectPixelNear(viewPixel(10, 37), toPixel(kRed));
    expectPixelNear(viewPixel(37, 37), toPixel(kGreen));
    expectPixelNear(viewPixel(10, 10), toPixel(kBlue));
    expectPixelNear(viewPixel(37, 10), toPixel(kYellow));
    // The vertex colour tints the texel.
    set.quads[0] = makeQuad(8, 8, 32, 32, Color4B(255, 0, 255, 255));
    set.command.init(0, texture->getName(), state, BlendFunc::ALPHA_PREMULTIPLIED, set.quads.data(), 1,
                     Mat4::IDENTITY);
    renderer->addCommand(&set.command);
    renderer->render();
    expectPixelNear(viewPixel(37, 10), toPixel(kRed));
}

// `count` quads of a 1 × 1 pixel each, all in the bottom-left pixel, then the last one
// somewhere else when asked.
std::vector<V3F_C4B_T2F_Quad> pixelQuads(int count, Color4B color)
{
    // All quads start out as copies of the same one. A test that wants to see particular quads
    // overwrites those entries.
    return std::vector<V3F_C4B_T2F_Quad>(static_cast<size_t>(count), makeQuad(0, 0, 1, 1, color));
}

TEST_P(RendererDrawTest, ACommandThatDoesNotFitFlushesTheBatchFirst)
{
    struct Case
    {
        int first;
        int second;
        int draws;
    };
    // The batch holds 10,922 quads: the second command never joins a batch it would overflow.
    for (const Case& c : std::vector<Case>{{1000, 10000, 2}, {1, Renderer::VBO_SIZE, 2}, {1000, 9922, 1}}) {
        QuadSet a;
        QuadSet b;
        a.quads = pixelQuads(c.first, kRed);
        b.quads = pixelQuads(c.second, kRed);
        a.command.init(0, white->getName(), state, BlendFunc::DISABLE, a.quads.data(), c.first,
                       Mat4::IDENTITY);
        b.command.init(0, white->getName(), state, BlendFunc::DISABLE, b.quads.data(), c.second,
                       Mat4::IDENTITY);
        GLCallRecorder calls;
        renderer->addCommand(&a.command);
        renderer->addCommand(&b.command);
        renderer->render();
        EXPECT_EQ(calls.count("glDrawElements"), c.draws) << c.first << " + " << c.second;
        EXPECT_EQ(renderer->getDrawnBatches(), c.draws);
        // Six indices per quad, added up over both draws: the flush in between does not reset the
        // counter.
        EXPECT_EQ(renderer->getDrawnVertices(), (c.first + c.second) * 6);
        if (c.draws == 2) {
            // The first batch is drawn as it stood; the second starts at the array's start.
            ASSERT_EQ(calls.count("glDrawElements"), 2);
            std::vector<GLCall> draws;
            for (const GLCall& call : calls.calls()) {
                if (call.name == "glDrawElements") {
                    draws.push_back(call);
                }
            }
            // args[1] is the number of indices drawn, so each draw must hold exactly the quads of
            // its own command.
            EXPECT_EQ(draws[0].args[1], c.first * 6);
            EXPECT_EQ(draws[1].args[1], c.second * 6);
            EXPECT_EQ(draws[1].args[2], 0);
        }
    }
    EXPECT_TRUE(asserts().empty());
}

TEST_P(RendererDrawTest, ACommandLargerThanTheBatchIsReportedAndDrawnInFullBatches)
{
    // 10,922 + 1078 makes 12,000 quads, a full batch and a remainder.
    const int count = Renderer::VBO_SIZE + 1078;
    QuadSet big;
    big.quads = pixelQuads(count, kRed);
    // The first quad and the last one are the ones to see.
    big.quads.front() = makeQuad(0, 0, 8, 8, kGreen);
    // Lies in the remainder, so blue appears only if the part past the first full batch is drawn
    // too.
    big.quads.back() = makeQuad(56, 40, 8, 8, kBlue);
    const std::vector<V3F_C4B_T2F_Quad> original = big.quads;
    big.command.init(0, white->getName(), state, BlendFunc::DISABLE, big.quads.data(), count, Mat4::IDENTITY);

    QuadSet after;
    after.quads = {makeQuad(20, 20, 8, 8, kYellow)};
    after.command.init(0, white->getName(), state, BlendFunc::DISABLE, after.quads.data(), 1, Mat4::IDENTITY);

    // Two frames show that splitting the command leaves nothing behind that would upset the next
    // render. They also account for the two reports expected below.
    for (int frame = 0; frame < 2; ++frame) {
        GLCallRecorder calls;
        renderer->addCommand(&big.command);
        renderer->addCommand(&after.command);
        renderer->render();
        // The first draw takes 10,922 quads. The second takes the other 1078 together with the
        // quad of `after`, which has the same material and still fits.
        EXPECT_EQ(calls.count("glDrawElements"), 2) << calls.describe();
        EXPECT_EQ(renderer->getDrawnVertices(), (count + 1) * 6);
        expectPixelNear(viewPixel(4, 4), toPixel(kGreen));
        expectPixelNear(viewPixel(60, 44), toPixel(kBlue));
        expectPixelNear(viewPixel(24, 24), toPixel(kYellow));
    }
    EXPECT_EQ(asserts(),
              std::vector<std::string>(2, "VBO is not big enough for quad data, please break the quad "
                                          "data down or use customized render command"));
    // A sample of every 997th quad is compared, from 0 to 11964, so both the full batch and the
    // remainder are covered.
    for (size_t i = 0; i < original.size(); i += 997) {
        EXPECT_TRUE(sameQuad(big.quads[i], original[i])) << i;
    }

    // The index buffer is intact: an ordinary quad still draws where it should.
    glClear(GL_COLOR_BUFFER_BIT);
    QuadSet small;
    small.quads = {makeQuad(40, 0, 8, 8, kMagenta)};
    small.command.init(0, white->getName(), state, BlendFunc::DISABLE, small.quads.data(), 1, Mat4::IDENTITY);
    renderer->addCommand(&small.command);
    renderer->render();
    expectPixelNear(viewPixel(44, 4), toPixel(kMagenta));
    // Green from the large command was cleared away and must not come back: the small draw uses
    // one quad's indices and none of the old ones.
    expectPixelNear(viewPixel(4, 4), {0, 0, 0, 0});
}

TEST_P(RendererDrawTest, ACommandWithoutAProgramStateIsReportedAndDrawsNothing)
{
    QuadSet set;
    set.quads = {makeQuad(0, 0, 64, 48, kRed)};
    set.command.init(0, white->getName(), nullptr, BlendFunc::DISABLE, set.quads.data(), 1, Mat4::IDENTITY);
    // A quad was passed in, but without a state the command reports a count of 0, so the renderer
    // finds nothing to draw.
    EXPECT_EQ(set.command.getQuadCount(), 0);
    EXPECT_EQ(set.command.getMaterialID(), 0u);
    GLCallRecorder calls;
    renderer->addCommand(&set.command);
    renderer->render();
    EXPECT_EQ(calls.count("glDrawElements"), 0);
    expectPixelNear(viewPixel(10, 10), {0, 0, 0, 0});
    // One report, made by init(). Adding and rendering the empty command adds none.
    EXPECT_EQ(asserts(), std::vector<std::string>{"Invalid GLProgramState"});

    // A later init with a state draws again.
    set.command.init(0, white->getName(), state, BlendFunc::DISABLE, set.quads.data(), 1, Mat4::IDENTITY);
    EXPECT_NE(set.command.getMaterialID(), 0u);
    renderer->addCommand(&set.command);
    renderer->render();
    expectPixelNear(viewPixel(10, 10), toPixel(kRed));
}

INSTANTIATE_TEST_SUITE_P(BothPaths, RendererDrawTest, ::testing::Bool(), vaoPathName);

// A second view with a GL context of its own: the renderer's buffers (and vertex array) are
// names of the context they were made in, so that context's view gets buffers of its own.
class RendererContextTest : public test::RendererGLTest, public ::testing::WithParamInterface<bool>
{
protected:
    void TearDown() override
    {
        // The configuration is a single shared object, so an override left in place would decide
        // the path for the tests that follow.
        Configuration::getInstance()->clearCapabilityOverrides();
        RendererGLTest::TearDown();
    }
};

TEST_P(RendererContextTest, EachContextGetsBuffersOfItsOwn)
{
    // Has to come before initGLView(), where the renderer sets up its buffers and picks the path
    // with or without a vertex array.
    Configuration::getInstance()->setCapabilityOverride(Configuration::Capability::SHAREABLE_VAO, GetParam());
    // Held by pointer so that the test can destroy the renderer at a chosen moment, while the
    // second context still exists.
    auto renderer = std::make_unique<Renderer>();
    {
        test::GLCallRecorder calls;
        renderer->initGLView();
        EXPECT_EQ(calls.count("glBufferData"), 2) << calls.describe();
        // The same context again: the buffers are there already.
        renderer->initGLView();
        EXPECT_EQ(calls.count("glBufferData"), 2) << calls.describe();
    }

    DeviceGLContext::Request request;
    request.kind = DeviceGLContext::Kind::Headless;
    std::unique_ptr<DeviceGLContext> other = DeviceGLContext::create(request);
    ASSERT_NE(other, nullptr);
    // Creating the context also makes it current, so the next initGLView() runs in it. Without
    // that, the renderer would find the buffers it already has.
    ASSERT_TRUE(other->isCurrent());
    {
        test::GLCallRecorder calls;
        renderer->initGLView();
        // The recorder is new and counts from zero, so these two uploads belong to the second
        // context.
        EXPECT_EQ(calls.count("glBufferData"), 2) << "no buffers were made in the new context";
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    // Destroyed while the second context is current, although it also holds names made in the
    // first. The check after it expects that this raises no GL error.
    renderer.reset();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    other.reset();
    // The second context was current until it was destroyed, so the view's own has to be made
    // current again before the fixture's teardown.
    ASSERT_TRUE(view()->makeContextCurrent());
}

INSTANTIATE_TEST_SUITE_P(VAOPaths, RendererContextTest, ::testing::Bool(), test::vaoPathName);

} // namespace
} // namespace lyra::test
