// Real and displayed colour and opacity, and how cascading parents pass theirs down.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "2d/Node.h"
#include "2d/NodeRGBA.h"
#include "2d/ProtectedNode.h"
#include "NodeTestSupport.h"

namespace lyra::test {
namespace {

// Counts updateColor, the hook drawable nodes use to rebuild their vertex colours.
class NodeColorProbe : public Node
{
public:
    static NodeColorProbe* create()
    {
        auto* node = new NodeColorProbe();
        node->autorelease();
        return node;
    }
    void updateColor() override { ++colorUpdates; }
    int colorUpdates = 0;
};

using NodeColorTest = NodeTest;

TEST_F(NodeColorTest, DisplayedOpacityIsTheTruncatedProduct)
{
    struct Case
    {
        uint8_t parentOpacity;
        uint8_t childOpacity;
        uint8_t expected;
    };
    const std::vector<Case> cases = {
        {100, 200, 78}, {128, 255, 128}, {255, 255, 255}, {0, 255, 0},
        {255, 0, 0},    {1, 254, 0},     {254, 254, 253},
    };
    for (const Case& c : cases) {
        Node* parent = Node::create();
        Node* child = Node::create();
        parent->addChild(child);
        parent->setCascadeOpacityEnabled(true);
        child->setOpacity(c.childOpacity);
        parent->setOpacity(c.parentOpacity);
        EXPECT_EQ(child->getDisplayedOpacity(), c.expected)
            << int(c.parentOpacity) << " x " << int(c.childOpacity);
        EXPECT_EQ(child->getOpacity(), c.childOpacity);
        EXPECT_EQ(parent->getDisplayedOpacity(), c.parentOpacity);
    }
}

TEST_F(NodeColorTest, OpacityPassesOnlyThroughCascadingNodes)
{
    Node* parent = Node::create();
    Node* child = Node::create();
    Node* grandchild = Node::create();
    parent->addChild(child);
    child->addChild(grandchild);

    parent->setOpacity(128);
    EXPECT_EQ(child->getDisplayedOpacity(), 255); // parent does not cascade yet

    parent->setCascadeOpacityEnabled(true);
    EXPECT_EQ(child->getDisplayedOpacity(), 128);
    EXPECT_EQ(grandchild->getDisplayedOpacity(), 255);

    child->setCascadeOpacityEnabled(true);
    EXPECT_EQ(grandchild->getDisplayedOpacity(), 128);

    // A new child of a cascading parent takes the displayed value at once.
    Node* late = Node::create();
    parent->setOpacity(64);
    parent->addChild(late);
    EXPECT_EQ(late->getDisplayedOpacity(), 64);
    EXPECT_EQ(grandchild->getDisplayedOpacity(), 64);
}

TEST_F(NodeColorTest, DisablingOpacityCascadeResetsTheNodeItself)
{
    Node* grandparent = Node::create();
    Node* parent = Node::create();
    Node* child = Node::create();
    grandparent->addChild(parent);
    parent->addChild(child);
    grandparent->setCascadeOpacityEnabled(true);
    parent->setCascadeOpacityEnabled(true);
    child->setOpacity(200);
    parent->setOpacity(150);
    grandparent->setOpacity(100);
    EXPECT_EQ(parent->getDisplayedOpacity(), 58); // 150 x 100 / 255
    EXPECT_EQ(child->getDisplayedOpacity(), 45);  // 200 x 58 / 255

    parent->setCascadeOpacityEnabled(false);
    EXPECT_EQ(child->getDisplayedOpacity(), 200);
    // Its own opacity again, although the grandparent still cascades.
    EXPECT_EQ(parent->getDisplayedOpacity(), 150);
}

TEST_F(NodeColorTest, DisablingColorCascadeKeepsTheNodesTint)
{
    Node* grandparent = Node::create();
    Node* parent = Node::create();
    Node* child = Node::create();
    grandparent->addChild(parent);
    parent->addChild(child);
    grandparent->setCascadeColorEnabled(true);
    parent->setCascadeColorEnabled(true);
    child->setColor(Color3B(200, 100, 255));
    parent->setColor(Color3B(255, 128, 100));
    grandparent->setColor(Color3B(128, 255, 0));
    EXPECT_EQ(parent->getDisplayedColor(), Color3B(128, 128, 0));
    EXPECT_EQ(child->getDisplayedColor(), Color3B(100, 50, 0));
    EXPECT_EQ(child->getColor(), Color3B(200, 100, 255));

    parent->setCascadeColorEnabled(false);
    EXPECT_EQ(child->getDisplayedColor(), Color3B(200, 100, 255));
    EXPECT_EQ(parent->getDisplayedColor(), Color3B(128, 128, 0));

    // A new child of a cascading node is tinted at once.
    Node* late = Node::create();
    grandparent->addChild(late);
    EXPECT_EQ(late->getDisplayedColor(), Color3B(128, 255, 0));
}

TEST_F(NodeColorTest, UpdateColorRunsOncePerChange)
{
    NodeColorProbe* parent = NodeColorProbe::create();
    NodeColorProbe* child = NodeColorProbe::create();
    parent->addChild(child);

    parent->setCascadeOpacityEnabled(true);
    EXPECT_EQ(parent->colorUpdates, 1);
    EXPECT_EQ(child->colorUpdates, 1);
    parent->setCascadeOpacityEnabled(true); // unchanged: nothing runs
    EXPECT_EQ(parent->colorUpdates, 1);

    // The same colour still recomputes and pushes: there is no equality check.
    parent->setCascadeColorEnabled(true);
    const int before = child->colorUpdates;
    parent->setColor(parent->getColor());
    parent->setColor(parent->getColor());
    EXPECT_EQ(child->colorUpdates, before + 2);

    // Disabling opacity cascade pushes 255 to the children but does not refresh the node.
    const int parentBefore = parent->colorUpdates;
    const int childBefore = child->colorUpdates;
    parent->setCascadeOpacityEnabled(false);
    EXPECT_EQ(parent->colorUpdates, parentBefore);
    EXPECT_EQ(child->colorUpdates, childBefore + 1);

    EXPECT_FALSE(parent->isOpacityModifyRGB());
    parent->setOpacityModifyRGB(true);
    EXPECT_FALSE(parent->isOpacityModifyRGB());
}

// Adding children to a cascading parent: the parent's values reach each new child (and the
// new child's own subtree) at once, and the work is one push per new child, not a walk of
// every child so far. Counted through the probes' updateColor, which each push calls once.
TEST_F(NodeColorTest, EachAddedChildGetsOnePushNotAWalkOfItsSiblings)
{
    constexpr int kChildren = 4000;
    struct Case
    {
        const char* what;
        std::function<Node*()> makeParent;
        std::function<void(Node*, Node*)> add;
    };
    const std::vector<Case> cases = {
        {"node", [] { return Node::create(); }, [](Node* parent, Node* child) { parent->addChild(child); }},
        {"protected node, ordinary children", [] { return ProtectedNode::create(); },
         [](Node* parent, Node* child) { parent->addChild(child); }},
        {"protected node, protected children", [] { return ProtectedNode::create(); },
         [](Node* parent, Node* child) { static_cast<ProtectedNode*>(parent)->addProtectedChild(child); }},
    };
    for (const Case& c : cases) {
        Node* grandparent = Node::create();
        grandparent->setCascadeOpacityEnabled(true);
        grandparent->setCascadeColorEnabled(true);
        grandparent->setOpacity(200);
        grandparent->setColor(Color3B(255, 128, 255));
        Node* parent = c.makeParent();
        grandparent->addChild(parent);
        parent->setCascadeOpacityEnabled(true);
        parent->setCascadeColorEnabled(true);
        parent->setOpacity(128);
        parent->setColor(Color3B(200, 100, 50));

        std::vector<NodeColorProbe*> children;
        for (int i = 0; i < kChildren; ++i) {
            NodeColorProbe* child = NodeColorProbe::create();
            child->setOpacity(255);
            child->colorUpdates = 0;
            c.add(parent, child);
            children.push_back(child);
        }
        long pushes = 0;
        for (NodeColorProbe* child : children) {
            pushes += child->colorUpdates;
        }
        // One colour push and one opacity push per child.
        EXPECT_EQ(pushes, 2L * kChildren) << c.what;
        for (NodeColorProbe* child : {children.front(), children.back()}) {
            EXPECT_EQ(child->getDisplayedOpacity(), 100) << c.what;
            EXPECT_EQ(child->getDisplayedColor(), Color3B(200, 50, 50)) << c.what;
        }

        // A child that cascades itself carries the values on to its own children.
        Node* branch = Node::create();
        branch->setCascadeOpacityEnabled(true);
        Node* leaf = Node::create();
        branch->addChild(leaf);
        c.add(parent, branch);
        EXPECT_EQ(leaf->getDisplayedOpacity(), 100) << c.what;

        // A change of the parent's own value still reaches every child.
        parent->setOpacity(255);
        EXPECT_EQ(children.front()->getDisplayedOpacity(), 200) << c.what;
        EXPECT_EQ(children.back()->getDisplayedOpacity(), 200) << c.what;
    }
}

class NodeRGBAProbe : public __NodeRGBA
{
};

TEST_F(NodeColorTest, OldProtocolActsOnTheNode)
{
    auto* node = new NodeRGBAProbe();
    Node* parent = Node::create();
    parent->addChild(node);
    node->release();
    __RGBAProtocol* protocol = node;

    parent->setCascadeOpacityEnabled(true);
    parent->setOpacity(100);
    protocol->setOpacity(200);
    EXPECT_EQ(protocol->getOpacity(), 200);
    EXPECT_EQ(protocol->getDisplayedOpacity(), 78);
    EXPECT_EQ(node->getDisplayedOpacity(), 78);

    protocol->setCascadeColorEnabled(true);
    EXPECT_TRUE(node->isCascadeColorEnabled());
    Node* child = Node::create();
    node->addChild(child);
    protocol->setColor(Color3B(10, 20, 30));
    EXPECT_EQ(protocol->getColor(), Color3B(10, 20, 30));
    EXPECT_EQ(child->getDisplayedColor(), Color3B(10, 20, 30));
    protocol->updateDisplayedColor(Color3B(0, 255, 255));
    EXPECT_EQ(protocol->getDisplayedColor(), Color3B(0, 20, 30));
    protocol->updateDisplayedOpacity(255);
    EXPECT_EQ(protocol->getDisplayedOpacity(), 200);
    EXPECT_TRUE(protocol->isCascadeColorEnabled());
    EXPECT_FALSE(protocol->isCascadeOpacityEnabled());
    protocol->setCascadeOpacityEnabled(true);
    EXPECT_TRUE(node->isCascadeOpacityEnabled());
    protocol->setOpacityModifyRGB(true);
    EXPECT_FALSE(protocol->isOpacityModifyRGB());
}

} // namespace
} // namespace lyra::test
