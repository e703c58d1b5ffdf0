#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/AssertRecorder.h"
#include "base/AutoreleasePool.h"
#include "base/Director.h"
#include "platform/GLTestSupport.h"
#include "platform/GLView.h"
#include "platform/linux/DeviceGLContext.h"
#include "platform/linux/FileUtilsLinux.h"
#include "renderer/CustomCommand.h"
#include "renderer/GroupCommand.h"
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
        func = [name, drawn] { drawn->push_back(name); };
    }
};

class RendererTest : public test::AssertRecorder
{
protected:
    void SetUp() override
    {
        AssertRecorder::SetUp();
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
    Renderer headless;
    NamedCommand a("a", 0, &drawn);
    headless.addCommand(&a);
    headless.addDrawnBatches(3);
    headless.render();
    EXPECT_TRUE(drawn.empty());
    // The counters belong to frames that drew.
    EXPECT_EQ(headless.getDrawnBatches(), 3);

    headless.initGLView();
    headless.render();
    EXPECT_TRUE(drawn.empty());
    EXPECT_EQ(headless.getDrawnBatches(), 0);
}

TEST_F(RendererTest, MisuseIsReportedAndQueuesNothing)
{
    RenderCommand bare;
    NamedCommand good("good", 0, &drawn);
    renderer.addCommand(&bare);
    renderer.addCommand(nullptr);
    renderer.addCommand(&good, -1);
    renderer.addCommand(&good, renderer.getRenderQueueCount());
    EXPECT_EQ(asserts(), (std::vector<std::string>{"Invalid Command Type", "Invalid Command Type",
                                                   "Invalid render queue", "Invalid render queue"}));

    // While rendering, neither commands nor groups may change.
    clearAsserts();
    NamedCommand late("late", 0, &drawn);
    CustomCommand meddler;
    meddler.init(0);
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
    renderer.render();
    EXPECT_TRUE(drawn.empty());

    // The main queue is never popped.
    renderer.popGroup();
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
    EXPECT_EQ(queue[0], &neg);
    EXPECT_EQ(queue[1], &pos);
    EXPECT_EQ(queue[2], nullptr);
    EXPECT_EQ(queue[-1], nullptr);
    EXPECT_EQ(asserts(), std::vector<std::string>(2, "invalid index"));
    queue.clear();
    EXPECT_EQ(queue.size(), 0);
}

TEST_F(RendererTest, CustomCommandWithoutCallbackDoesNothing)
{
    CustomCommand empty;
    empty.init(0);
    EXPECT_EQ(empty.getType(), RenderCommand::Type::CUSTOM_COMMAND);
    empty.execute();
    renderer.addCommand(&empty);
    renderer.render();
    EXPECT_TRUE(asserts().empty());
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
        if (Director* director = Director::peekInstance()) {
            director->end();
            director->mainLoop();
        }
        PoolManager::getInstance()->getCurrentPool()->clear();
        FileUtilsLinux::setWritableDirectory("");
        AssertRecorder::TearDown();
    }

    Renderer* renderer = nullptr;
    std::vector<std::string> drawn;
};

TEST_F(DirectorRendererTest, AGroupDrawsItsWholeQueueInItsOwnPlace)
{
    NamedCommand zero("zero", 0, &drawn);
    NamedCommand one("one", 1, &drawn);
    NamedCommand six("six", 6, &drawn);
    GroupCommand group;
    group.init(5);
    NamedCommand childNeg("child -1", -1, &drawn);
    NamedCommand childZero("child 0", 0, &drawn);

    renderer->addCommand(&six);
    renderer->addCommand(&group);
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

TEST_F(DirectorRendererTest, AGroupInsideItsOwnQueueIsNotDrawnForever)
{
    GroupCommand group;
    group.init(0);
    NamedCommand child("child", 0, &drawn);
    renderer->addCommand(&group);
    renderer->pushGroup(group.getRenderQueueID());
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
        EXPECT_EQ(renderer->getRenderQueueCount(), before + 2);
    }
    GroupCommand third;
    EXPECT_EQ(third.getRenderQueueID(), firstID);
    third.init(0);
    EXPECT_EQ(third.getRenderQueueID(), firstID);
    EXPECT_EQ(renderer->getRenderQueueCount(), before + 2);
}

class RendererVisibilityTest : public DirectorRendererTest
{
protected:
    void SetUp() override
    {
        DeviceGLContext::setSurfaceMode(DeviceGLContext::SurfaceMode::Headless);
        DirectorRendererTest::SetUp();
        GLView* view = GLView::createWithRect("visibility", Rect(0, 0, 960, 640), 1.0f);
        ASSERT_NE(view, nullptr);
        Director::getInstance()->setOpenGLView(view);
    }
    void TearDown() override
    {
        DirectorRendererTest::TearDown();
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
        Mat4 transform;
        Mat4::createTranslation(c.x, c.y, 0, &transform);
        EXPECT_EQ(renderer->checkVisibility(transform, Size(100, 100)), c.visible) << c.x << "," << c.y;
    }
}

} // namespace
} // namespace lyra
