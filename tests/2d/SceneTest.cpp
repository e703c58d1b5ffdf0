// The scene as the root the director runs: window-sized and placed at its origin.
#include <gtest/gtest.h>

#include "2d/Scene.h"
#include "NodeTestSupport.h"
#include "base/Director.h"

namespace lyra::test {
namespace {

using SceneTest = NodeTest;

TEST_F(SceneTest, FillsTheWindowFromItsOrigin)
{
    Scene* scene = Scene::create();
    ASSERT_NE(scene, nullptr);
    EXPECT_TRUE(scene->getContentSize().equals(Director::getInstance()->getWinSize()));

    Scene* sized = Scene::createWithSize(Size(480, 320));
    EXPECT_TRUE(sized->getContentSize().equals(Size(480, 320)));
    EXPECT_TRUE(sized->getAnchorPoint().equals(Vec2(0.5f, 0.5f)));
    EXPECT_TRUE(sized->isIgnoreAnchorPointForPosition());
    EXPECT_EQ(sized->getPhysicsWorld(), nullptr);
    // The anchor does not offset a scene: its matrix is the identity at position zero.
    EXPECT_EQ(sized->getNodeToParentTransform(), Mat4::IDENTITY);
    EXPECT_TRUE(sized->convertToWorldSpace(Vec2(10, 20)).equals(Vec2(10, 20)));
    EXPECT_EQ(sized->getDescription(), "<Scene | tag = -1>");
    sized->setTag(3);
    EXPECT_EQ(sized->getDescription(), "<Scene | tag = 3>");
}

TEST_F(SceneTest, NodesFindTheFirstSceneAbove)
{
    Scene* outer = Scene::createWithSize(Size(10, 10));
    Scene* inner = Scene::createWithSize(Size(5, 5));
    Node* leaf = Node::create();
    outer->addChild(inner);
    inner->addChild(leaf);
    EXPECT_EQ(leaf->getScene(), inner);
    EXPECT_EQ(inner->getScene(), inner);
    inner->removeChild(leaf);
    EXPECT_EQ(leaf->getScene(), nullptr);
}

} // namespace
} // namespace lyra::test
