// ProtectedNode, ParallaxNode and AtlasNode on the headless director: hidden child lists,
// draw order read back in pixels, lifecycle with re-entrant callbacks and destructors,
// parallax placement, atlas grid sizes, colour rules and one-command drawing.
#include <gtest/gtest.h>

#include "NodeTestSupport.h"
#include "SpriteTestSupport.h"

#include "2d/sprites/AtlasNode.h"
#include "2d/LayerColor.h"
#include "2d/ParallaxNode.h"
#include "2d/ProtectedNode.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureAtlas.h"
#include "renderer/TextureCache.h"

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace lyra::test {
namespace {

// A node that runs a function from its destructor, to re-enter the engine while dying. Not
// autoreleased: the caller hands its reference to a parent, so that the parent's release is
// the last one.
class ProtectedDyingNode : public Node
{
public:
    static ProtectedDyingNode* make(std::function<void()> onDestroy)
    {
        ProtectedDyingNode* node = new ProtectedDyingNode();
        node->init();
        node->_onDestroy = std::move(onDestroy);
        return node;
    }
    ~ProtectedDyingNode() override
    {
        if (_onDestroy) {
            _onDestroy();
        }
    }

private:
    std::function<void()> _onDestroy;
};

// A node that notes its name when drawn, so that a visit's order can be read.
class ProtectedDrawNotingNode : public Node
{
public:
    static ProtectedDrawNotingNode* create(std::vector<std::string>* drawn, const std::string& name)
    {
        auto* node = new ProtectedDrawNotingNode();
        node->init();
        node->setName(name);
        node->_drawn = drawn;
        node->autorelease();
        return node;
    }
    void draw(Renderer*, const Mat4&, uint32_t) override { _drawn->push_back(getName()); }

private:
    std::vector<std::string>* _drawn = nullptr;
};

std::vector<std::string> protectedNamesOf(const Vector<Node*>& nodes)
{
    std::vector<std::string> names;
    for (Node* node : nodes) {
        names.push_back(node->getName());
    }
    return names;
}

std::vector<std::string> protectedNamesOf(const std::vector<Node*>& nodes)
{
    std::vector<std::string> names;
    for (Node* node : nodes) {
        names.push_back(node->getName());
    }
    return names;
}

class ProtectedNodeTest : public SpriteDirectorTest
{
protected:
    Pixel viewPixel(int x, int y)
    {
        const std::vector<uint8_t> pixels = static_cast<LYEAGLView*>(glview->getEAGLView())->readPixels();
        return pixelAt(pixels, kWidth, x, kHeight - 1 - y);
    }
};

TEST_F(ProtectedNodeTest, ProtectedChildrenStayOutOfTheOrdinaryChildOperations)
{
    ProtectedNode* node = ProtectedNode::create();
    Node* hidden = Node::create();
    hidden->setName("renderer");
    node->addProtectedChild(hidden, 0, 7);
    Node* plain = Node::create();
    node->addChild(plain, 0, 8);

    EXPECT_EQ(node->getChildrenCount(), 1);
    EXPECT_EQ(node->getChildByTag(7), nullptr);
    EXPECT_EQ(node->getChildByTag(8), plain);
    EXPECT_EQ(node->getProtectedChildByTag(7), hidden);
    EXPECT_EQ(node->getProtectedChildByTag(8), nullptr);
    EXPECT_EQ(hidden->getParent(), node);
    EXPECT_EQ(hidden->getTag(), 7);
    int seen = 0;
    node->enumerateChildren("renderer", [&seen](Node*) {
        ++seen;
        return false;
    });
    EXPECT_EQ(seen, 0);

    node->removeAllChildren();
    EXPECT_EQ(node->getChildrenCount(), 0);
    ASSERT_EQ(node->getProtectedChildren().size(), 1);
    EXPECT_EQ(hidden->getParent(), node);

    // The one- and two-argument forms take the child's own Z order and tag.
    Node* second = Node::create();
    second->setLocalZOrder(3);
    second->setTag(11);
    node->addProtectedChild(second);
    EXPECT_EQ(second->getLocalZOrder(), 3);
    EXPECT_EQ(node->getProtectedChildByTag(11), second);
    Node* third = Node::create();
    third->setTag(12);
    node->addProtectedChild(third, -2);
    EXPECT_EQ(third->getLocalZOrder(), -2);
    EXPECT_EQ(third->getTag(), 12);
    EXPECT_GT(third->getOrderOfArrival(), second->getOrderOfArrival());

    node->removeProtectedChildByTag(11, true);
    EXPECT_EQ(second->getParent(), nullptr);
    EXPECT_EQ(node->getProtectedChildren().size(), 2);
    // A child that is not protected here is left alone.
    node->removeProtectedChild(plain, true);
    node->removeAllProtectedChildren();
    EXPECT_TRUE(node->getProtectedChildren().empty());
    EXPECT_EQ(hidden->getParent(), nullptr);
    EXPECT_TRUE(asserts().empty());
}

TEST_F(ProtectedNodeTest, MisuseIsReportedAndChangesNothing)
{
    ProtectedNode* node = ProtectedNode::create();
    Node* owned = Node::create();
    Node::create()->addChild(owned);

    struct Case
    {
        const char* message;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"Argument must be non-nil", [&] { node->addProtectedChild(nullptr); }},
        {"Argument must be non-nil", [&] { node->addProtectedChild(nullptr, 1); }},
        {"Argument must be non-nil", [&] { node->addProtectedChild(nullptr, 1, 2); }},
        {"child already added. It can't be added again", [&] { node->addProtectedChild(owned, 0, 1); }},
        {"Invalid tag", [&] { EXPECT_EQ(node->getProtectedChildByTag(Node::INVALID_TAG), nullptr); }},
        {"Invalid tag", [&] { node->removeProtectedChildByTag(Node::INVALID_TAG, true); }},
        {"Child must be non-nil", [&] { node->reorderProtectedChild(nullptr, 3); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const size_t before = asserts().size();
        c.call();
        ASSERT_EQ(asserts().size(), before + 1);
        EXPECT_EQ(asserts().back(), c.message);
        EXPECT_TRUE(node->getProtectedChildren().empty());
    }
    EXPECT_NE(owned->getParent(), node);
}

TEST_F(ProtectedNodeTest, DrawOrderPutsProtectedRenderersBetweenTheNodeAndItsContent)
{
    struct Case
    {
        const char* name;
        int ordinaryZ;
        int protectedZ;
        Pixel expected; // red is the ordinary child, blue the protected one
    };
    const Case cases[] = {
        {"both at zero: ordinary on top", 0, 0, {255, 0, 0, 255}},
        {"both negative: protected on top", -1, -1, {0, 0, 255, 255}},
        // Z orders each list on its own: every protected child comes before the ordinary
        // children of Z 0 or more.
        {"protected with a higher Z still under", 0, 1, {255, 0, 0, 255}},
        {"ordinary negative under a protected one", -1, 0, {0, 0, 255, 255}},
        {"protected negative under an ordinary one", 0, -1, {255, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene->removeAllChildren();
        ProtectedNode* node = ProtectedNode::create();
        node->addChild(LayerColor::create(Color4B(255, 0, 0, 255), 16, 16), c.ordinaryZ);
        node->addProtectedChild(LayerColor::create(Color4B(0, 0, 255, 255), 16, 16), c.protectedZ, 1);
        scene->addChild(node);
        director->mainLoop();
        EXPECT_EQ(viewPixel(8, 8), c.expected);
        EXPECT_EQ(viewPixel(30, 30), (Pixel{0, 0, 0, 255}));
    }

    // Reordering a protected child takes effect at the next visit.
    scene->removeAllChildren();
    ProtectedNode* node = ProtectedNode::create();
    node->addProtectedChild(LayerColor::create(Color4B(0, 0, 255, 255), 16, 16), 0, 1);
    node->addProtectedChild(LayerColor::create(Color4B(0, 255, 0, 255), 16, 16), 0, 2);
    scene->addChild(node);
    director->mainLoop();
    EXPECT_EQ(viewPixel(8, 8), (Pixel{0, 255, 0, 255}));
    node->reorderProtectedChild(node->getProtectedChildByTag(1), 5);
    director->mainLoop();
    EXPECT_EQ(viewPixel(8, 8), (Pixel{0, 0, 255, 255}));

    // Visiting keeps the node's order of arrival: added after an opaque backdrop of the same z,
    // it stays in front of it when a later sibling makes the scene sort its children again.
    const int arrival = node->getOrderOfArrival();
    EXPECT_GT(arrival, 0);
    scene->addChild(LayerColor::create(Color4B(255, 255, 0, 255), 40, 40));
    scene->reorderChild(node, 0);
    director->mainLoop();
    scene->addChild(Node::create());
    director->mainLoop();
    EXPECT_EQ(viewPixel(8, 8), (Pixel{0, 0, 255, 255}));
    EXPECT_GT(node->getOrderOfArrival(), arrival);
    // An invisible protected node draws nothing of its own lists.
    node->setVisible(false);
    director->mainLoop();
    EXPECT_EQ(viewPixel(8, 8), (Pixel{255, 255, 0, 255}));
    EXPECT_TRUE(asserts().empty());
}

TEST_F(ProtectedNodeTest, ProtectedChildrenFollowTheLifecycleAfterTheOrdinaryOnes)
{
    director->mainLoop();
    ASSERT_TRUE(scene->isRunning());
    std::vector<std::string> events;
    auto track = [&events](Node* node, const std::string& name) {
        node->setOnEnterCallback([&events, name] { events.push_back("enter " + name); });
        node->setOnExitCallback([&events, name] { events.push_back("exit " + name); });
    };
    ProtectedNode* node = ProtectedNode::create();
    Node* hidden = Node::create();
    Node* plain = Node::create();
    track(hidden, "protected");
    track(plain, "plain");
    node->addProtectedChild(hidden, 0, 1);
    node->addChild(plain);

    scene->addChild(node);
    EXPECT_TRUE(hidden->isRunning());
    EXPECT_EQ(events, (std::vector<std::string>{"enter plain", "enter protected"}));

    // Added while running: entered at once.
    Node* late = Node::create();
    node->addProtectedChild(late, 0, 2);
    EXPECT_TRUE(late->isRunning());

    events.clear();
    scene->removeChild(node, true);
    EXPECT_EQ(events, (std::vector<std::string>{"exit plain", "exit protected"}));
    EXPECT_FALSE(hidden->isRunning());
    EXPECT_FALSE(late->isRunning());

    // Removing a running protected child exits it and cleans it up.
    scene->addChild(node);
    int cleaned = 0;
    late->setOnExitCallback([&cleaned] { ++cleaned; });
    node->removeProtectedChild(late, true);
    EXPECT_FALSE(late->isRunning());
    EXPECT_EQ(cleaned, 1);
    EXPECT_EQ(late->getParent(), nullptr);
    // Exited here, while the callbacks' locals still exist.
    scene->removeChild(node, true);
}

TEST_F(ProtectedNodeTest, CallbacksAndDestructorsThatReEnterAreSafe)
{
    ProtectedNode* node = new ProtectedNode();
    node->init();
    scene->addChild(node);

    // A child whose exit removes its protected sibling, and one whose destructor reaches back
    // into the node after the list has let it go.
    Node* sibling = Node::create();
    Node* first = Node::create();
    bool destroyed = false;
    Node* dying = ProtectedDyingNode::make([&] {
        destroyed = true;
        node->removeProtectedChild(sibling, true);
        node->addProtectedChild(Node::create(), 0, 99);
    });
    first->setOnExitCallback([&] { node->removeProtectedChild(sibling, true); });
    node->addProtectedChild(first, 0, 1);
    node->addProtectedChild(sibling, 0, 2);
    node->addProtectedChild(dying, 0, 3);
    dying->release();

    node->removeAllProtectedChildrenWithCleanup(true);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(sibling->getParent(), nullptr);
    ASSERT_EQ(node->getProtectedChildren().size(), 1);
    EXPECT_EQ(node->getProtectedChildByTag(99)->getParent(), node);

    // Dropping the node itself releases its protected children; a dying child finds the node
    // no longer its parent.
    Node* survivor = nullptr;
    Node* dyingChild = ProtectedDyingNode::make([&] { survivor = Node::create(); });
    node->addProtectedChild(dyingChild, 0, 4);
    dyingChild->release();
    scene->removeChild(node, true);
    node->release();
    EXPECT_NE(survivor, nullptr);
}

TEST_F(ProtectedNodeTest, ProtectedChildrenRemovedInShuffledOrderLeaveAnExactListForEveryRead)
{
    // A running node loses its protected children one at a time in a shuffled order, by
    // pointer and by tag, with a different read or reorder after each removal. Every seventh
    // child's exit removes the next one, which moves the others when the holes close.
    director->mainLoop();
    ASSERT_TRUE(scene->isRunning());
    ProtectedNode* node = ProtectedNode::create();
    scene->addChild(node);
    std::vector<std::string> drawn;
    constexpr int kCount = 120;
    std::vector<Node*> all;
    for (int i = 0; i < kCount; ++i) {
        Node* child = ProtectedDrawNotingNode::create(&drawn, "p" + std::to_string(i));
        child->retain();
        node->addProtectedChild(child, i % 3 - 1, i + 1);
        all.push_back(child);
    }
    for (int i = 0; i + 1 < kCount; i += 7) {
        Node* next = all[static_cast<size_t>(i + 1)];
        all[static_cast<size_t>(i)]->setOnExitCallback([node, next] { node->removeProtectedChild(next, true); });
    }
    std::vector<Node*> model = all;

    // The smallest case first: p2's exit removes p3 once p0 and p1 left holes, and p3's
    // removal closes them, moving p2 to the front while its own removal is under way.
    {
        std::vector<std::string> small;
        ProtectedNode* front = ProtectedNode::create();
        scene->addChild(front);
        Node* kids[4];
        for (int i = 0; i < 4; ++i) {
            kids[i] = ProtectedDrawNotingNode::create(&small, "p" + std::to_string(i));
            front->addProtectedChild(kids[i]);
        }
        kids[2]->setOnExitCallback([front, &kids] { front->removeProtectedChild(kids[3], true); });
        kids[2]->retain();
        front->removeProtectedChild(kids[0], true);
        front->removeProtectedChild(kids[1], true);
        front->removeProtectedChild(kids[2], true);
        EXPECT_EQ(kids[2]->getParent(), nullptr);
        EXPECT_TRUE(front->getProtectedChildren().empty());
        kids[2]->release();
        scene->removeChild(front, true);
    }

    const auto forget = [&model](Node* gone) {
        const auto at = std::find(model.begin(), model.end(), gone);
        if (at != model.end()) {
            model.erase(at);
        }
    };
    const auto sortModel = [&model] { sortInDrawOrder(model); };

    std::mt19937 random(93);
    int step = 0;
    while (!model.empty()) {
        // Every sixth step removes half the children with no read between, so that holes pile
        // up and close in the middle of removals, some of them inside an exit callback.
        const size_t burst = step % 6 == 5 ? std::max<size_t>(1, model.size() / 2) : 1;
        Node* gone = nullptr;
        for (size_t k = 0; k < burst && !model.empty(); ++k) {
            gone = model[random() % model.size()];
            const int index = gone->getTag() - 1;
            SCOPED_TRACE("step " + std::to_string(step) + ", removing " + gone->getName());
            if (k % 2 == 0) {
                node->removeProtectedChild(gone, true);
            } else {
                node->removeProtectedChildByTag(gone->getTag(), true);
            }
            forget(gone);
            if (index % 7 == 0 && index + 1 < kCount) {
                forget(all[static_cast<size_t>(index + 1)]);
            }
            EXPECT_EQ(gone->getParent(), nullptr);
            EXPECT_FALSE(gone->isRunning());
        }
        SCOPED_TRACE("step " + std::to_string(step) + ", last removed " + gone->getName());
        switch (step % 4) {
        case 0:
            EXPECT_EQ(protectedNamesOf(node->getProtectedChildren()), protectedNamesOf(model));
            break;
        case 1:
            EXPECT_EQ(node->getProtectedChildByTag(gone->getTag()), nullptr);
            for (Node* child : model) {
                EXPECT_EQ(node->getProtectedChildByTag(child->getTag()), child);
            }
            break;
        case 2:
            drawn.clear();
            node->visit(director->getRenderer(), Mat4::IDENTITY, 0);
            sortModel();
            EXPECT_EQ(drawn, protectedNamesOf(model));
            break;
        default:
            if (!model.empty()) {
                node->reorderProtectedChild(model[random() % model.size()], static_cast<int>(random() % 3) - 1);
                node->sortAllProtectedChildren();
                sortModel();
                EXPECT_EQ(protectedNamesOf(node->getProtectedChildren()), protectedNamesOf(model));
            }
            break;
        }
        ++step;
    }
    EXPECT_TRUE(node->getProtectedChildren().empty());
    scene->removeChild(node, true);
    for (Node* child : all) {
        EXPECT_EQ(child->getParent(), nullptr);
        child->release();
    }
}

TEST_F(ProtectedNodeTest, RemovalOfAllThatCallbacksChangedDropsOnlyTheFirstEntryOfEachDetached)
{
    // The second child's exit gives the node a newcomer and takes back the first child,
    // detached just before: the list then names the first child twice, and only the entry
    // the removal detached goes. Enough children that the list closes its holes partway.
    struct List
    {
        const char* name;
        std::function<void(ProtectedNode*, Node*)> add;
        std::function<void(ProtectedNode*)> removeAll;
        std::function<const Vector<Node*>&(ProtectedNode*)> read;
    };
    const List lists[] = {
        {"children", [](ProtectedNode* node, Node* child) { node->addChild(child); },
         [](ProtectedNode* node) { node->removeAllChildrenWithCleanup(true); },
         [](ProtectedNode* node) -> const Vector<Node*>& { return node->getChildren(); }},
        {"protected children", [](ProtectedNode* node, Node* child) { node->addProtectedChild(child); },
         [](ProtectedNode* node) { node->removeAllProtectedChildrenWithCleanup(true); },
         [](ProtectedNode* node) -> const Vector<Node*>& { return node->getProtectedChildren(); }},
    };
    director->mainLoop();
    for (const List& list : lists) {
        SCOPED_TRACE(list.name);
        ProtectedNode* node = ProtectedNode::create();
        scene->addChild(node);
        constexpr int kCount = 40;
        std::vector<Node*> kids;
        for (int i = 0; i < kCount; ++i) {
            Node* kid = Node::create();
            kid->setName("k" + std::to_string(i));
            kid->retain();
            list.add(node, kid);
            kids.push_back(kid);
        }
        Node* newcomer = Node::create();
        newcomer->setName("newcomer");
        newcomer->retain();
        kids[1]->setOnExitCallback([&] {
            if (!newcomer->getParent()) {
                list.add(node, newcomer);
                list.add(node, kids[0]);
            }
        });

        list.removeAll(node);
        EXPECT_EQ(protectedNamesOf(list.read(node)), (std::vector<std::string>{"newcomer", "k0"}));
        EXPECT_EQ(kids[0]->getParent(), node);
        EXPECT_EQ(newcomer->getParent(), node);
        for (int i = 1; i < kCount; ++i) {
            EXPECT_EQ(kids[static_cast<size_t>(i)]->getParent(), nullptr);
        }
        // Removed again one by one, after the list closed its holes.
        node->removeChild(kids[0], true);
        node->removeProtectedChild(kids[0], true);
        node->removeChild(newcomer, true);
        node->removeProtectedChild(newcomer, true);
        EXPECT_TRUE(list.read(node).empty());
        scene->removeChild(node, true);
        kids[1]->setOnExitCallback(nullptr);
        newcomer->release();
        for (Node* kid : kids) {
            kid->release();
        }
    }
}

TEST_F(ProtectedNodeTest, CascadeReachesProtectedChildrenExceptWhenOpacityIsTurnedOff)
{
    ProtectedNode* node = ProtectedNode::create();
    Node* hidden = Node::create();
    Node* plain = Node::create();
    node->addProtectedChild(hidden, 0, 1);
    node->addChild(plain);
    node->setCascadeOpacityEnabled(true);
    node->setCascadeColorEnabled(true);
    node->setOpacity(128);
    node->setColor(Color3B(200, 100, 50));
    EXPECT_EQ(hidden->getDisplayedOpacity(), 128);
    EXPECT_EQ(plain->getDisplayedOpacity(), 128);
    EXPECT_EQ(hidden->getDisplayedColor(), Color3B(200, 100, 50));
    EXPECT_EQ(plain->getDisplayedColor(), Color3B(200, 100, 50));

    // A protected child added later picks up the cascade.
    Node* late = Node::create();
    node->addProtectedChild(late, 0, 2);
    EXPECT_EQ(late->getDisplayedOpacity(), 128);
    EXPECT_EQ(late->getDisplayedColor(), Color3B(200, 100, 50));

    node->setCascadeOpacityEnabled(false);
    EXPECT_EQ(plain->getDisplayedOpacity(), 255);
    EXPECT_EQ(hidden->getDisplayedOpacity(), 128);

    node->setCascadeColorEnabled(false);
    EXPECT_EQ(plain->getDisplayedColor(), Color3B::WHITE);
    EXPECT_EQ(hidden->getDisplayedColor(), Color3B::WHITE);
}

// ---- ParallaxNode ----

TEST_F(ProtectedNodeTest, ParallaxChildrenMoveByTheirRatioOfTheAbsolutePosition)
{
    Node* parent = Node::create();
    scene->addChild(parent);
    ParallaxNode* parallax = ParallaxNode::create();
    parallax->setPosition(100, 0);
    parent->addChild(parallax);
    Node* slow = LayerColor::create(Color4B(0, 255, 0, 255), 4, 4);
    parallax->addChild(slow, 0, Vec2(0.5f, 1.0f), Vec2(0, 0));
    EXPECT_EQ(slow->getPosition(), Vec2(-50, 0));
    EXPECT_EQ(parallax->getChildrenCount(), 1);
    director->mainLoop();
    EXPECT_EQ(slow->getPosition(), Vec2(-50, 0));
    EXPECT_EQ(viewPixel(51, 1), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(viewPixel(48, 1), (Pixel{0, 0, 0, 255}));

    struct Case
    {
        Vec2 parentPosition;
        Vec2 ratio;
        Vec2 offset;
        Vec2 expected;
    };
    const Case cases[] = {
        {{0, 0}, {1, 1}, {0, 0}, {0, 0}},
        {{0, 0}, {0, 0}, {0, 0}, {-100, 0}},
        {{10, 20}, {0.5f, 0.25f}, {3, 4}, {-52, -11}},
        {{-20, 8}, {2, 1}, {1, -1}, {81, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.expected.x << "," << c.expected.y);
        parent->setPosition(c.parentPosition);
        Node* child = Node::create();
        parallax->addChild(child, 1, c.ratio, c.offset);
        EXPECT_EQ(child->getPosition(), c.expected);
        parallax->removeChild(child, true);
    }
    EXPECT_EQ(parallax->getParallaxArray().size(), 1);

    // Moved freely between visits, a child keeps its place until the node moves again.
    parent->setPosition(Vec2::ZERO);
    director->mainLoop();
    slow->setPosition(5, 5);
    director->mainLoop();
    EXPECT_EQ(slow->getPosition(), Vec2(5, 5));
    parallax->setPosition(40, 10);
    director->mainLoop();
    EXPECT_EQ(slow->getPosition(), Vec2(-20, 0));
    EXPECT_EQ(parallax->absolutePosition(), Vec2(40, 10));
}

TEST_F(ProtectedNodeTest, ParallaxRefusesOrdinaryAddsAndLetsGoOfEntriesSafely)
{
    ParallaxNode* parallax = ParallaxNode::create();
    scene->addChild(parallax);
    Node* child = Node::create();
    parallax->addChild(child, 0, 1);
    parallax->addChild(child, 0, std::string("name"));
    ASSERT_EQ(asserts().size(), 2u);
    EXPECT_EQ(asserts()[0], "ParallaxNode: use addChild:z:parallaxRatio:positionOffset instead");
    EXPECT_EQ(asserts()[1], "ParallaxNode: use addChild:z:parallaxRatio:positionOffset instead");
    EXPECT_EQ(parallax->getChildrenCount(), 0);
    EXPECT_EQ(child->getParent(), nullptr);

    parallax->addChild(nullptr, 0, Vec2(1, 1), Vec2::ZERO);
    EXPECT_EQ(asserts().back(), "Argument must be non-nil");
    EXPECT_TRUE(parallax->getParallaxArray().empty());

    // A child whose destructor removes its sibling from the parallax node while it dies.
    Node* sibling = Node::create();
    sibling->setName("sibling");
    bool destroyed = false;
    Node* dying = ProtectedDyingNode::make([&] {
        destroyed = true;
        parallax->removeChild(sibling, true);
    });
    parallax->addChild(dying, 0, Vec2(1, 1), Vec2::ZERO);
    dying->release();
    parallax->addChild(sibling, 0, Vec2(1, 1), Vec2::ZERO);
    EXPECT_EQ(sibling->getName(), "sibling");
    parallax->removeChild(dying, true);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(parallax->getChildrenCount(), 0);
    EXPECT_TRUE(parallax->getParallaxArray().empty());

    parallax->addChild(Node::create(), 0, Vec2(1, 1), Vec2::ZERO);
    Node* adder = ProtectedDyingNode::make([&] { parallax->addChild(Node::create(), 2, Vec2(1, 1), Vec2::ZERO); });
    parallax->addChild(adder, 0, Vec2(1, 1), Vec2::ZERO);
    adder->release();
    parallax->removeAllChildrenWithCleanup(true);
    // The node added by the dying child's destructor is a proper entry.
    EXPECT_EQ(parallax->getChildrenCount(), static_cast<ssize_t>(parallax->getParallaxArray().size()));
    director->mainLoop();
}

// ---- AtlasNode ----

// Fills the first quads with tiles in order across the texture, each tile `size` points on a
// side, laid left to right.
class GridAtlas : public AtlasNode
{
public:
    static GridAtlas* create(Texture2D* texture, int tile, int items)
    {
        GridAtlas* node = new GridAtlas();
        if (!node->initWithTexture(texture, tile, tile, items)) {
            delete node;
            return nullptr;
        }
        node->autorelease();
        return node;
    }
    void updateAtlasValues() override
    {
        Texture2D* texture = getTexture();
        const float w = texture->getContentSizeInPixels().width;
        const float h = texture->getContentSizeInPixels().height;
        for (int i = 0; i < _textureAtlas->getCapacity(); ++i) {
            const int row = _itemsPerRow > 0 ? i / _itemsPerRow : 0;
            const int col = _itemsPerRow > 0 ? i % _itemsPerRow : 0;
            const float left = col * _itemWidth / w;
            const float right = (col + 1) * _itemWidth / w;
            const float top = row * _itemHeight / h;
            const float bottom = (row + 1) * _itemHeight / h;
            const float x = static_cast<float>(i * _itemWidth);
            const float s = static_cast<float>(_itemWidth);
            V3F_C4B_T2F_Quad quad{};
            quad.bl = {Vec3(x, 0, 0), Color4B(255, 255, 255, 255), {left, bottom}};
            quad.br = {Vec3(x + s, 0, 0), Color4B(255, 255, 255, 255), {right, bottom}};
            quad.tl = {Vec3(x, s, 0), Color4B(255, 255, 255, 255), {left, top}};
            quad.tr = {Vec3(x + s, s, 0), Color4B(255, 255, 255, 255), {right, top}};
            _textureAtlas->updateQuad(&quad, i);
        }
    }
};

TEST_F(ProtectedNodeTest, AtlasGridSizeFollowsTheTextureAndTile)
{
    Texture2D* texture = director->getTextureCache()->addImage(writePNG("grid256x64.png", 256, 64));
    ASSERT_NE(texture, nullptr);
    struct Case
    {
        int tileWidth;
        int tileHeight;
        int perRow;
        int perColumn;
    };
    const Case cases[] = {{16, 16, 16, 4}, {100, 30, 2, 2}, {256, 64, 1, 1}, {300, 65, 0, 0}, {0, 16, 0, 4}, {16, 0, 16, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tileWidth << "x" << c.tileHeight);
        AtlasNode* node = new AtlasNode();
        ASSERT_TRUE(node->initWithTexture(texture, c.tileWidth, c.tileHeight, 3));
        EXPECT_EQ(node->getItemsPerRow(), c.perRow);
        EXPECT_EQ(node->getItemsPerColumn(), c.perColumn);
        EXPECT_EQ(node->getQuadsToDraw(), 3);
        EXPECT_EQ(node->getTextureAtlas()->getCapacity(), 3);
        EXPECT_EQ(node->getTexture(), texture);
        EXPECT_EQ(node->getBlendFunc(), texture->hasPremultipliedAlpha() ? (BlendFunc{1, 771}) : (BlendFunc{770, 771}));
        EXPECT_EQ(node->isOpacityModifyRGB(), texture->hasPremultipliedAlpha());
        ASSERT_NE(node->getGLProgramState(), nullptr);
        node->release();
    }
    EXPECT_TRUE(asserts().empty());
}

TEST_F(ProtectedNodeTest, AtlasCreationFailuresGiveNull)
{
    EXPECT_EQ(AtlasNode::create("", 16, 16, 1), nullptr);
    ASSERT_EQ(asserts().size(), 1u);
    EXPECT_EQ(asserts()[0], "file size should not be empty");
    EXPECT_EQ(AtlasNode::create(dir + "/no-such-tiles.png", 16, 16, 1), nullptr);
    AtlasNode* node = new AtlasNode();
    EXPECT_FALSE(node->initWithTexture(nullptr, 16, 16, 1));
    EXPECT_EQ(node->getTextureAtlas(), nullptr);
    // Drawing an atlas node with nothing set draws nothing and does not crash.
    scene->addChild(node);
    director->mainLoop();
    node->updateAtlasValues();
    EXPECT_EQ(asserts().back(), "LYAtlasNode:Abstract updateAtlasValue not overridden");
    node->release();

    AtlasNode* made = AtlasNode::create(writePNG("tiles.png", 32, 16), 16, 16, 2);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getItemsPerRow(), 2);
    EXPECT_EQ(made->getItemsPerColumn(), 1);
}

TEST_F(ProtectedNodeTest, AtlasColourScalesByOpacityWhenOpacityModifiesRGB)
{
    AtlasNode* node = AtlasNode::create(writePNG("tiles-colour.png", 32, 16), 16, 16, 2);
    ASSERT_NE(node, nullptr);
    node->setOpacityModifyRGB(true);
    node->setOpacity(128);
    node->setColor(Color3B(200, 100, 50));
    EXPECT_EQ(node->getDisplayedColor(), Color3B(100, 50, 25));
    EXPECT_EQ(node->getColor(), Color3B(200, 100, 50));

    // Opacity changes re-derive the colour from the base colour.
    node->setOpacity(255);
    EXPECT_EQ(node->getDisplayedColor(), Color3B(200, 100, 50));
    node->setOpacity(51);
    EXPECT_EQ(node->getDisplayedColor(), Color3B(40, 20, 10));

    // Switching the rule off keeps the colour as read before.
    node->setOpacityModifyRGB(false);
    EXPECT_FALSE(node->isOpacityModifyRGB());
    EXPECT_EQ(node->getColor(), Color3B(200, 100, 50));
    EXPECT_EQ(node->getDisplayedColor(), Color3B(200, 100, 50));
    node->setColor(Color3B(10, 20, 30));
    EXPECT_EQ(node->getColor(), Color3B(10, 20, 30));

    BlendFunc additive{770, 1};
    node->setBlendFunc(additive);
    EXPECT_EQ(node->getBlendFunc(), additive);
}

TEST_F(ProtectedNodeTest, AtlasDrawsItsFilledQuadsWithOneCommand)
{
    // Tile 0 red, tile 1 blue, side by side in a 16 × 8 texture of 8 × 8 tiles.
    std::vector<unsigned char> rgba;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 16; ++x) {
            if (x < 8) {
                rgba.insert(rgba.end(), {255, 0, 0, 255});
            } else {
                rgba.insert(rgba.end(), {0, 0, 255, 255});
            }
        }
    }
    Texture2D* texture = director->getTextureCache()->addImage(writePNG("two-tiles.png", 16, 8, rgba));
    ASSERT_NE(texture, nullptr);
    GridAtlas* node = GridAtlas::create(texture, 8, 2);
    ASSERT_NE(node, nullptr);
    node->updateAtlasValues();
    scene->addChild(node);

    struct Case
    {
        ssize_t quadsToDraw;
        Pixel first;
        Pixel second;
    };
    const Case cases[] = {
        {0, {0, 0, 0, 255}, {0, 0, 0, 255}},
        {1, {255, 0, 0, 255}, {0, 0, 0, 255}},
        {2, {255, 0, 0, 255}, {0, 0, 255, 255}},
        // More than the atlas holds draws what it holds.
        {40, {255, 0, 0, 255}, {0, 0, 255, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quadsToDraw);
        node->setQuadsToDraw(c.quadsToDraw);
        director->mainLoop();
        EXPECT_EQ(viewPixel(4, 4), c.first);
        EXPECT_EQ(viewPixel(12, 4), c.second);
        EXPECT_EQ(viewPixel(20, 4), (Pixel{0, 0, 0, 255}));
    }
    node->setQuadsToDraw(2);
    director->mainLoop();
    EXPECT_EQ(director->getRenderer()->getDrawnBatches(), 1);

    // A replaced atlas is released; the node releases its own when destroyed.
    TextureAtlas* atlas = new TextureAtlas();
    ASSERT_TRUE(atlas->initWithTexture(texture, 1));
    AtlasNode* owner = new AtlasNode();
    ASSERT_TRUE(owner->initWithTexture(texture, 8, 8, 1));
    owner->setTextureAtlas(atlas);
    EXPECT_EQ(atlas->getReferenceCount(), 2u);
    owner->setTextureAtlas(atlas);
    EXPECT_EQ(atlas->getReferenceCount(), 2u);
    owner->release();
    EXPECT_EQ(atlas->getReferenceCount(), 1u);
    atlas->release();
}

} // namespace
} // namespace lyra::test
