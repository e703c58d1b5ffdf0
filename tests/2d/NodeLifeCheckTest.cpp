// The engine's own invariants as findings: a broken one is logged, counted and handed to the
// process's handler (in a test, a failure), and the director checks at the end of every frame
// that the nodes under the running scene run and no other node does, and that enters and exits
// alternate. The faults are made here by calling a node's lifecycle by hand, as a defect of
// the engine would.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "2d/LayerTestSupport.h"
#include "2d/Node.h"
#include "2d/NodeLifeCheck.h"
#include "2d/Scene.h"
#include "2d/drawing/ClippingNode.h"
#include "2d/drawing/DrawNode.h"
#include "2d/transitions/TransitionFade.h"
#include "base/Director.h"
#include "base/Macros.h"
#include "common/InvariantExpectation.h"

namespace lyra::test {
namespace {

using lyra_test::ExpectedInvariants;

class NodeLifeCheckTest : public ClockedDirectorTest
{
protected:
    NodeLifeCheckTest() : ClockedDirectorTest("node life check tests") {}

    void SetUp() override
    {
        ClockedDirectorTest::SetUp();
        ASSERT_NE(startHeadlessScene(32, 32), nullptr);
    }

    static bool startsWith(const std::string& text, const std::string& prefix)
    {
        return text.compare(0, prefix.size(), prefix) == 0;
    }
};

TEST_F(NodeLifeCheckTest, ABrokenInvariantIsLoggedCountedAndHandedToTheHandler)
{
    EXPECT_TRUE(node_life::enabled()) << "the test processes keep the record of live nodes";
    const unsigned long before = brokenInvariantCount();
    ExpectedInvariants expected;
    testing::internal::CaptureStdout();
    invariantBroken("the probe's own invariant");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(expected.messages(), std::vector<std::string>{"the probe's own invariant"});
    EXPECT_EQ(brokenInvariantCount(), before + 1);
    EXPECT_NE(out.find("lyra: Engine invariant broken: the probe's own invariant"), std::string::npos) << out;
}

// Each row breaks one rule by hand, then plays a frame; the row's report must come, and only
// it. What the row made is put right afterwards, so that the next frame is clean again.
TEST_F(NodeLifeCheckTest, EachBrokenRuleIsReportedOnce)
{
    struct Row
    {
        const char* what;
        const char* report;
        std::function<void(Node* kept)> breakIt;
        std::function<void(Node* kept)> mend;
    };
    const std::vector<Row> rows = {
        {"a child under the running scene that is not running",
         "A node under the running scene is not running at the end of a frame: ",
         [this](Node* kept) {
             scene->addChild(kept);
             kept->onExit();
         },
         [this](Node* kept) { scene->removeChild(kept, true); }},
        {"a node in no scene that runs", "A node outside the running scene is still running at the end of a frame: ",
         [](Node* kept) { kept->onEnter(); }, [](Node* kept) { kept->onExit(); }},
        {"a node entered twice", "A node was entered twice without an exit between: ",
         [this](Node* kept) {
             scene->addChild(kept);
             kept->onEnter();
         },
         [this](Node* kept) { scene->removeChild(kept, true); }},
        {"a node exited that never entered", "A node exited that was neither running nor entering: ",
         [](Node* kept) { kept->onExit(); }, [](Node*) {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Node* kept = Node::create();
        kept->setName("kept");
        kept->retain();
        {
            ExpectedInvariants expected;
            row.breakIt(kept);
            director->mainLoop();
            director->mainLoop();
            ASSERT_EQ(expected.messages().size(), 1u);
            EXPECT_TRUE(startsWith(expected.messages()[0], row.report)) << expected.messages()[0];
            EXPECT_NE(expected.messages()[0].find("named \"kept\""), std::string::npos) << expected.messages()[0];
            row.mend(kept);
        }
        director->mainLoop();
        kept->release();
    }
}

// Many nodes broken in one frame are reported in the order they were made, whatever their
// addresses (so many that the record's own order, by their hashes, cannot match by chance).
TEST_F(NodeLifeCheckTest, OneFramesReportsComeInTheOrderTheNodesWereMade)
{
    constexpr int kCount = 60;
    std::vector<Node*> kept;
    for (int i = 0; i < kCount; ++i) {
        Node* node = Node::create();
        node->setTag(i);
        node->retain();
        kept.push_back(node);
    }
    std::vector<std::string> wanted;
    {
        ExpectedInvariants expected;
        for (Node* node : kept) {
            node->onEnter();
            wanted.push_back("A node outside the running scene is still running at the end of a frame: "
                             "lyra::Node tag " +
                             std::to_string(node->getTag()));
        }
        director->mainLoop();
        EXPECT_EQ(expected.messages(), wanted);
    }
    for (Node* node : kept) {
        node->onExit();
        node->release();
    }
    director->mainLoop();
}

// What runs beside the scene's own children without breaking a rule: a clipping node's
// stencil, the two scenes of a transition under way, a node added and removed every way.
TEST_F(NodeLifeCheckTest, TheSceneGraphsOwnWaysBreakNoRule)
{
    // Held by the test until the director takes it: the frames below drain the pool.
    Scene* next = Scene::create();
    next->retain();
    auto* clipping = ClippingNode::create(DrawNode::create());
    next->addChild(clipping);
    clipping->addChild(Node::create());
    Node* moved = Node::create();
    scene->addChild(moved);
    director->mainLoop();
    moved->retain();
    moved->removeFromParentAndCleanup(false);
    clipping->addChild(moved);
    moved->release();
    director->replaceScene(TransitionFade::create(0.1f, next));
    next->release();
    for (int i = 0; i < 4; ++i) {
        director->mainLoop();
    }
    EXPECT_NE(director->getRunningScene(), next) << "the transition is still under way";
    for (int i = 0; i < 20; ++i) {
        director->mainLoop();
    }
    EXPECT_EQ(director->getRunningScene(), next);
    EXPECT_TRUE(clipping->getStencil()->isRunning());
    scene = next;
}

} // namespace
} // namespace lyra::test
