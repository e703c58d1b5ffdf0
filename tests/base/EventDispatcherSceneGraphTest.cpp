// Scene-graph listeners on real nodes in the director's running scene: ranking by drawing
// order, pausing with the node's lifecycle, removal with the node, touches with nodes as
// targets, and the interplay with fixed priorities.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <sys/time.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "2d/Node.h"
#include "2d/ProtectedNode.h"
#include "2d/Scene.h"
#include "AssertRecorder.h"
#include "base/AutoreleasePool.h"
#include "base/Director.h"
#include "base/EventCustom.h"
#include "base/EventDispatcher.h"
#include "base/EventListenerCustom.h"
#include "base/EventListenerTouchOneByOne.h"
#include "base/EventTouch.h"
#include "base/Touch.h"

namespace lyra::test {
namespace {

using Calls = std::vector<std::string>;

// A node that counts how often its children are asked for, which only a scene-graph sort (and
// the node's own bookkeeping) does.
class CountingNode : public Node
{
public:
    static CountingNode* create()
    {
        auto* node = new CountingNode();
        node->init();
        node->autorelease();
        return node;
    }
    Vector<Node*>& getChildren() override
    {
        ++childrenRequests;
        return Node::getChildren();
    }
    int childrenRequests = 0;
};

class SceneGraphDispatchTest : public AssertRecorder
{
protected:
    void SetUp() override
    {
        AssertRecorder::SetUp();
        _pool = new AutoreleasePool("scene graph events");
        // Each frame is 1/60 s later than the one before.
        Director::setTimeSource([this](struct timeval* tv) {
            _clockMicros += 16667;
            tv->tv_sec = static_cast<time_t>(_clockMicros / 1000000);
            tv->tv_usec = static_cast<suseconds_t>(_clockMicros % 1000000);
            return 0;
        });
        _director = Director::getInstance();
        ASSERT_NE(_director, nullptr);
        _dispatcher = _director->getEventDispatcher();
        _dispatcher->setEnabled(true);
        _scene = Scene::create();
        _director->runWithScene(_scene);
        frame();
        frame();
        ASSERT_EQ(_director->getRunningScene(), _scene);
    }

    void TearDown() override
    {
        if (_director) {
            _director->end();
            _director->mainLoop();
        }
        delete _pool;
        Director::setTimeSource(nullptr);
        AssertRecorder::TearDown();
    }

    // One director frame: update, visit (which sorts children by local Z) and draw.
    void frame() { _director->mainLoop(); }
    // Drops the references the factories handed to the pool, so that what nothing else holds
    // dies at once.
    void drainPool() { _pool->clear(); }

    EventDispatcher* dispatcher() { return _dispatcher; }
    Scene* scene() { return _scene; }

    Node* addNode(Node* parent, int localZ = 0)
    {
        Node* node = Node::create();
        parent->addChild(node, localZ);
        return node;
    }

    // Takes the node (and its subtree) out of wherever it is and puts it under `parent`.
    static void moveTo(Node* node, Node* parent, int localZ)
    {
        node->retain();
        node->removeFromParentAndCleanup(false);
        parent->addChild(node, localZ);
        node->release();
    }

    EventListenerCustom* logging(const std::string& name, const std::string& tag)
    {
        return EventListenerCustom::create(name, [this, tag](EventCustom*) { calls.push_back(tag); });
    }

    EventListenerCustom* addOnNode(Node* node, const std::string& tag, const std::string& name = "e")
    {
        EventListenerCustom* listener = logging(name, tag);
        dispatcher()->addEventListenerWithSceneGraphPriority(listener, node);
        return listener;
    }

    Calls dispatch(const std::string& name = "e")
    {
        calls.clear();
        dispatcher()->dispatchCustomEvent(name);
        Calls taken;
        taken.swap(calls);
        return taken;
    }

    // The order a dispatcher that owns none of the nodes hears "e" in: with one listener of its
    // own added and taken away again around the dispatch, it never places a listener and
    // ranks in full every time.
    Calls dispatchRankingInFull(EventDispatcher* reference, const std::string& name = "e")
    {
        auto* passing = EventListenerCustom::create(name, [](EventCustom*) {});
        reference->addEventListenerWithSceneGraphPriority(passing, scene());
        calls.clear();
        reference->dispatchCustomEvent(name);
        Calls taken;
        taken.swap(calls);
        reference->removeEventListener(passing);
        return taken;
    }

    Calls calls;

private:
    AutoreleasePool* _pool = nullptr;
    Director* _director = nullptr;
    EventDispatcher* _dispatcher = nullptr;
    Scene* _scene = nullptr;
    long long _clockMicros = 1000000;
};

TEST_F(SceneGraphDispatchTest, NegativeFixedThenSceneGraphThenTheOtherFixed)
{
    Node* node = addNode(scene());
    dispatcher()->addEventListenerWithFixedPriority(logging("e", "5"), 5);
    dispatcher()->addEventListenerWithFixedPriority(logging("e", "-3"), -3);
    dispatcher()->addEventListenerWithFixedPriority(logging("e", "1"), 1);
    addOnNode(node, "scene-graph");
    EXPECT_EQ(dispatch(), (Calls{"-3", "scene-graph", "1", "5"}));
    EXPECT_TRUE(asserts().empty());

    // addCustomEventListener files at priority 1: after every scene-graph listener.
    dispatcher()->addCustomEventListener("c", [this](EventCustom*) { calls.push_back("custom"); });
    addOnNode(node, "node-c", "c");
    EXPECT_EQ(dispatch("c"), (Calls{"node-c", "custom"}));
}

TEST_F(SceneGraphDispatchTest, LaterDrawnNodeComesFirstUntilGlobalZSaysOtherwise)
{
    Node* a = addNode(scene());
    Node* b = addNode(scene());
    addOnNode(a, "A");
    addOnNode(b, "B");
    EXPECT_EQ(dispatch(), (Calls{"B", "A"}));

    a->setGlobalZOrder(1.0f);
    EXPECT_EQ(dispatch(), (Calls{"A", "B"}));
    b->setGlobalZOrder(2.0f);
    EXPECT_EQ(dispatch(), (Calls{"B", "A"}));
}

// Every setter that moves a node in the drawing order marks its listeners for re-sorting:
// the effect shows in the order the listeners hear the next event.
TEST_F(SceneGraphDispatchTest, EveryZSetterReordersTheListeners)
{
    struct Case
    {
        const char* what;
        std::function<void(Node*)> raise;
        bool needsFrame; // local Z takes effect once the children are sorted
    };
    const Case cases[] = {
        {"setGlobalZOrder", [](Node* n) { n->setGlobalZOrder(1.0f); }, false},
        {"setPositionZ", [](Node* n) { n->setPositionZ(1.0f); }, false},
        {"setVertexZ", [](Node* n) { n->setVertexZ(1.0f); }, false},
        {"setLocalZOrder", [](Node* n) { n->setLocalZOrder(3); }, true},
        {"setZOrder", [](Node* n) { n->setZOrder(3); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Node* a = addNode(scene());
        Node* b = addNode(scene());
        addOnNode(a, "A");
        addOnNode(b, "B");
        EXPECT_EQ(dispatch(), (Calls{"B", "A"}));
        c.raise(a);
        if (c.needsFrame) {
            frame();
        }
        EXPECT_EQ(dispatch(), (Calls{"A", "B"}));
        dispatcher()->removeEventListenersForTarget(a);
        dispatcher()->removeEventListenersForTarget(b);
        a->removeFromParent();
        b->removeFromParent();
    }
}

TEST_F(SceneGraphDispatchTest, RankFollowsTheInOrderWalkOfTheTree)
{
    // Drawing order: below (-1), parent, above (+1), sibling.
    Node* parent = addNode(scene());
    Node* below = addNode(parent, -1);
    Node* above = addNode(parent, 1);
    Node* sibling = addNode(scene());
    Node* deep = addNode(below, 0);
    addOnNode(parent, "parent");
    addOnNode(below, "below");
    addOnNode(above, "above");
    addOnNode(sibling, "sibling");
    addOnNode(deep, "deep");
    frame();
    EXPECT_EQ(dispatch(), (Calls{"sibling", "above", "parent", "deep", "below"}));

    // A node without listeners still passes its place on to its children.
    Node* plain = addNode(scene(), 5);
    Node* inner = addNode(plain);
    addOnNode(inner, "inner");
    frame();
    EXPECT_EQ(dispatch(), (Calls{"inner", "sibling", "above", "parent", "deep", "below"}));
}

TEST_F(SceneGraphDispatchTest, ProtectedChildrenRankWhereTheirNodeDrawsThem)
{
    // A widget's way: its own parts are protected children, what the game adds are children.
    // Drawing order: back, then the holder's child at -1, its protected part at -1, the holder,
    // its protected part at 0 (and that part's child), its child at 0; front last.
    Node* back = addNode(scene());
    ProtectedNode* holder = ProtectedNode::create();
    scene()->addChild(holder, 1);
    Node* childBelow = addNode(holder, -1);
    Node* childAbove = addNode(holder, 0);
    Node* partBelow = Node::create();
    Node* partAbove = Node::create();
    holder->addProtectedChild(partBelow, -1);
    holder->addProtectedChild(partAbove, 0);
    Node* inPart = addNode(partAbove);
    Node* front = addNode(scene(), 2);
    for (auto [node, tag] : std::vector<std::pair<Node*, const char*>>{{back, "back"},
                                                                       {holder, "holder"},
                                                                       {childBelow, "child-1"},
                                                                       {childAbove, "child0"},
                                                                       {partBelow, "part-1"},
                                                                       {partAbove, "part0"},
                                                                       {inPart, "in-part"},
                                                                       {front, "front"}}) {
        addOnNode(node, tag);
    }
    frame();
    EXPECT_EQ(dispatch(), (Calls{"front", "child0", "in-part", "part0", "holder", "part-1", "child-1", "back"}));

    // Reordered, by its parent or by itself, a protected part moves with its order as any
    // child does, in drawing and in input.
    holder->reorderProtectedChild(partBelow, 5);
    frame();
    EXPECT_EQ(dispatch(), (Calls{"front", "child0", "part-1", "in-part", "part0", "holder", "child-1", "back"}));
    partBelow->setLocalZOrder(-2);
    frame();
    EXPECT_EQ(dispatch(), (Calls{"front", "child0", "in-part", "part0", "holder", "part-1", "child-1", "back"}));
    EXPECT_EQ(holder->getProtectedChildren().at(0), partBelow);
}

TEST_F(SceneGraphDispatchTest, LocalZChangeReordersAfterTheChildrenAreSorted)
{
    Node* a = addNode(scene());
    Node* b = addNode(scene());
    addOnNode(a, "A");
    addOnNode(b, "B");
    EXPECT_EQ(dispatch(), (Calls{"B", "A"}));
    a->setLocalZOrder(3);
    frame();
    EXPECT_EQ(dispatch(), (Calls{"A", "B"}));
}

TEST_F(SceneGraphDispatchTest, NodeOutsideTheRunningSceneIsHeardOnlyWhileItRunsAndAfterTheOthers)
{
    Node* inScene = addNode(scene());
    Node* outside = Node::create();
    addOnNode(outside, "outside");
    addOnNode(inScene, "in-scene");
    dispatcher()->addEventListenerWithFixedPriority(logging("e", "fixed"), 1);
    // Paused: its node is not running; resuming its listeners does not make a node that does
    // not run heard.
    EXPECT_EQ(dispatch(), (Calls{"in-scene", "fixed"}));
    dispatcher()->resumeEventListenersForTarget(outside);
    EXPECT_EQ(dispatch(), (Calls{"in-scene", "fixed"}));
    // Run by whoever holds it (as a notification node is), it comes after the scene's nodes.
    outside->onEnter();
    EXPECT_EQ(dispatch(), (Calls{"in-scene", "outside", "fixed"}));
    outside->onExit();
    EXPECT_EQ(dispatch(), (Calls{"in-scene", "fixed"}));
    dispatcher()->removeEventListenersForTarget(outside);
}

TEST_F(SceneGraphDispatchTest, ListenersFollowTheirNodeInAndOutOfTheScene)
{
    Node* node = Node::create();
    node->retain();
    addOnNode(node, "node");
    EXPECT_TRUE(dispatch().empty());

    scene()->addChild(node);
    EXPECT_EQ(dispatch(), Calls{"node"});

    scene()->removeChild(node, false);
    EXPECT_TRUE(dispatch().empty());

    scene()->addChild(node);
    EXPECT_EQ(dispatch(), Calls{"node"});
    node->release();
}

TEST_F(SceneGraphDispatchTest, ListenerRegisteredDuringADispatchOnARunningNodeHearsTheNextOne)
{
    Node* node = addNode(scene());
    bool added = false;
    auto* adder = EventListenerCustom::create("e", [&](EventCustom*) {
        calls.push_back("adder");
        if (!added) {
            added = true;
            addOnNode(node, "late");
        }
    });
    dispatcher()->addEventListenerWithFixedPriority(adder, -1);
    EXPECT_EQ(dispatch(), Calls{"adder"});
    EXPECT_EQ(dispatch(), (Calls{"adder", "late"}));
}

TEST_F(SceneGraphDispatchTest, PauseResumeAndRemoveReachTheSubtreeWhenRecursive)
{
    Node* parent = addNode(scene());
    Node* child = addNode(parent);
    addOnNode(parent, "parent");
    auto* childListener = addOnNode(child, "child");
    EXPECT_EQ(dispatch(), (Calls{"child", "parent"}));

    dispatcher()->pauseEventListenersForTarget(parent);
    EXPECT_EQ(dispatch(), Calls{"child"});
    dispatcher()->pauseEventListenersForTarget(parent, true);
    EXPECT_TRUE(dispatch().empty());
    dispatcher()->resumeEventListenersForTarget(parent);
    EXPECT_EQ(dispatch(), Calls{"parent"});
    dispatcher()->resumeEventListenersForTarget(parent, true);
    EXPECT_EQ(dispatch(), (Calls{"child", "parent"}));

    const unsigned int childRefs = childListener->getReferenceCount();
    dispatcher()->removeEventListenersForTarget(parent);
    EXPECT_EQ(dispatch(), Calls{"child"});
    dispatcher()->removeEventListenersForTarget(parent, true);
    EXPECT_TRUE(dispatch().empty());
    EXPECT_EQ(childListener->getReferenceCount(), childRefs - 1);

    // Removed listeners may be registered again, on another node.
    addOnNode(parent, "again");
    dispatcher()->addEventListenerWithSceneGraphPriority(childListener, parent);
    EXPECT_EQ(dispatch().size(), 2u);
    EXPECT_TRUE(asserts().empty());
}

TEST_F(SceneGraphDispatchTest, DestroyedNodeTakesItsListenersAlong)
{
    Node* node = addNode(scene());
    auto* listener = addOnNode(node, "node");
    listener->retain();
    drainPool();
    const unsigned int refs = listener->getReferenceCount();
    scene()->removeChild(node, true); // the scene held the last reference
    EXPECT_EQ(listener->getReferenceCount(), refs - 1);
    EXPECT_TRUE(dispatch().empty());
    listener->release();
}

TEST_F(SceneGraphDispatchTest, NodeDestroyedDuringADispatchIsNeverReachedAgain)
{
    Node* doomed = addNode(scene());
    Node* killerNode = addNode(scene());
    addOnNode(doomed, "doomed");
    auto* killer = EventListenerCustom::create("e", [&](EventCustom* event) {
        calls.push_back("killer");
        if (doomed) {
            scene()->removeChild(doomed, true);
            doomed = nullptr;
        }
        EXPECT_EQ(event->getCurrentTarget(), killerNode);
    });
    dispatcher()->addEventListenerWithSceneGraphPriority(killer, killerNode);
    drainPool();
    // The killer's node is drawn later, so it is called first; the doomed node dies in that
    // call and its listener must then be skipped without the node being read.
    EXPECT_EQ(dispatch(), Calls{"killer"});
    EXPECT_EQ(dispatch(), Calls{"killer"});
}

TEST_F(SceneGraphDispatchTest, TouchesGoToTheTopmostNodeFirstWithItAsTarget)
{
    Node* bottom = addNode(scene());
    Node* top = addNode(scene());
    std::vector<std::pair<std::string, Node*>> heard;
    auto makeListener = [&](const std::string& tag, bool swallow) {
        auto* listener = EventListenerTouchOneByOne::create();
        listener->setSwallowTouches(swallow);
        listener->onTouchBegan = [&heard, tag](Touch*, Event* event) {
            heard.emplace_back(tag, event->getCurrentTarget());
            return true;
        };
        return listener;
    };
    dispatcher()->addEventListenerWithSceneGraphPriority(makeListener("bottom", false), bottom);
    dispatcher()->addEventListenerWithSceneGraphPriority(makeListener("top", false), top);

    Touch touch;
    touch.setTouchInfo(0, 1, 1);
    EventTouch event;
    event.setEventCode(EventTouch::EventCode::BEGAN);
    event.setTouches({&touch});
    dispatcher()->dispatchEvent(&event);
    EXPECT_EQ(heard, (std::vector<std::pair<std::string, Node*>>{{"top", top}, {"bottom", bottom}}));

    heard.clear();
    dispatcher()->removeEventListenersForTarget(top);
    dispatcher()->addEventListenerWithSceneGraphPriority(makeListener("top", true), top);
    dispatcher()->dispatchEvent(&event);
    EXPECT_EQ(heard, (std::vector<std::pair<std::string, Node*>>{{"top", top}}));
}

TEST_F(SceneGraphDispatchTest, DisabledDispatchDoesNotSort)
{
    CountingNode* counting = CountingNode::create();
    scene()->addChild(counting);
    addOnNode(counting, "counting");
    frame();
    counting->childrenRequests = 0;

    dispatcher()->setEnabled(false);
    EXPECT_TRUE(dispatch().empty());
    EXPECT_EQ(counting->childrenRequests, 0);

    dispatcher()->setEnabled(true);
    EXPECT_EQ(dispatch(), Calls{"counting"});
    EXPECT_GT(counting->childrenRequests, 0);

    // Nothing dirty: the next dispatch does not walk the scene again.
    counting->childrenRequests = 0;
    EXPECT_EQ(dispatch(), Calls{"counting"});
    EXPECT_EQ(counting->childrenRequests, 0);
}

TEST_F(SceneGraphDispatchTest, AChangeRanksAgainOnlyTheSubtreeItMoved)
{
    std::vector<CountingNode*> layers;
    for (int l = 0; l < 4; ++l) {
        CountingNode* layer = CountingNode::create();
        scene()->addChild(layer);
        layers.push_back(layer);
        for (int i = 0; i < 3; ++i) {
            addOnNode(addNode(layer), "L" + std::to_string(l) + "N" + std::to_string(i));
        }
    }
    frame();
    dispatch(); // the first ranking walks everything
    for (CountingNode* layer : layers) {
        layer->childrenRequests = 0;
    }

    layers[0]->getChildren().at(0)->setLocalZOrder(5);
    EXPECT_EQ(dispatch(), (Calls{"L3N2", "L3N1", "L3N0", "L2N2", "L2N1", "L2N0", "L1N2", "L1N1", "L1N0", "L0N0",
                                 "L0N2", "L0N1"}));
    EXPECT_GT(layers[0]->childrenRequests, 0);
    for (size_t l = 1; l < layers.size(); ++l) {
        EXPECT_EQ(layers[l]->childrenRequests, 0) << "layer " << l << " was walked again";
    }
}

TEST_F(SceneGraphDispatchTest, ANodeMovedToAnotherLayerRanksAgainOnlyThatLayer)
{
    std::vector<CountingNode*> layers;
    std::vector<std::vector<Node*>> nodes(4);
    for (int l = 0; l < 4; ++l) {
        CountingNode* layer = CountingNode::create();
        scene()->addChild(layer);
        layers.push_back(layer);
        for (int i = 0; i < 3; ++i) {
            nodes[l].push_back(addNode(layer));
            addOnNode(nodes[l].back(), "L" + std::to_string(l) + "N" + std::to_string(i));
        }
    }
    frame();
    dispatch();
    struct Move
    {
        int layer;
        int node;
        int to;
        int z;
        Calls heard;
    };
    const std::vector<Move> moves = {
        // Down to the first layer, drawn last among its children.
        {3, 1, 0, 1, {"L3N2", "L3N0", "L2N2", "L2N1", "L2N0", "L1N2", "L1N1", "L1N0", "L3N1", "L0N2", "L0N1", "L0N0"}},
        // Up to the last layer, drawn first there, and back again between two others.
        {0, 0, 3, -1, {"L3N2", "L3N0", "L0N0", "L2N2", "L2N1", "L2N0", "L1N2", "L1N1", "L1N0", "L3N1", "L0N2", "L0N1"}},
        {0, 0, 2, 0, {"L3N2", "L3N0", "L0N0", "L2N2", "L2N1", "L2N0", "L1N2", "L1N1", "L1N0", "L3N1", "L0N2", "L0N1"}},
    };
    for (const Move& move : moves) {
        SCOPED_TRACE(move.to);
        Node* node = nodes[move.layer][move.node];
        for (CountingNode* layer : layers) {
            layer->childrenRequests = 0;
        }
        moveTo(node, layers[move.to], move.z);
        layers[move.to]->childrenRequests = 0;
        if (move.to == 2) {
            // Between the two others: the order of its new siblings decides.
            layers[2]->reorderChild(layers[2]->getChildren().at(0), -2);
            layers[2]->childrenRequests = 0;
        }
        EXPECT_EQ(dispatch(), move.heard);
        for (int l = 0; l < 4; ++l) {
            EXPECT_EQ(layers[l]->childrenRequests > 0, l == move.to) << "layer " << l;
        }
    }
    EXPECT_TRUE(asserts().empty());
}

TEST_F(SceneGraphDispatchTest, SeveralChangesAtOnceAgreeWithRankingEverything)
{
    // Nodes three deep under four layers, listeners of two events on some of them, here and on
    // a second dispatcher that owns none of the nodes and ranks in full. Each round makes up to
    // four changes before the two events go out: local and global Z orders, a node moved under
    // another node or out of the scene and back, listeners added and taken away, one taken
    // away and registered again during a dispatch of the other event.
    std::mt19937 random(4242);
    auto* reference = new EventDispatcher();
    reference->setEnabled(true);
    auto pick = [&random](size_t count) { return static_cast<size_t>(random() % count); };
    std::vector<Node*> layers;
    std::vector<Node*> nodes;
    for (int l = 0; l < 4; ++l) {
        layers.push_back(addNode(scene(), l % 3));
        for (int i = 0; i < 6; ++i) {
            Node* parent = i < 3 || nodes.empty() ? layers.back() : nodes[nodes.size() - 1 - pick(3)];
            nodes.push_back(addNode(parent, static_cast<int>(pick(5)) - 2));
        }
    }
    struct Pair
    {
        EventListener* ours;
        EventListener* theirs;
        Node* node;
        std::string name;
    };
    std::vector<Pair> live;
    int count = 0;
    auto listen = [&](Node* node, const std::string& name) {
        const std::string tag = name + std::to_string(count++);
        EventListenerCustom* ours = logging(name, tag);
        EventListenerCustom* theirs = logging(name, tag);
        dispatcher()->addEventListenerWithSceneGraphPriority(ours, node);
        reference->addEventListenerWithSceneGraphPriority(theirs, node);
        live.push_back(Pair{ours, theirs, node, name});
    };
    for (Node* node : nodes) {
        if (pick(3) != 0) {
            listen(node, "e");
        }
        if (pick(2) == 0) {
            listen(node, "f");
        }
    }
    frame();
    std::vector<Node*> outside;
    auto isUnder = [](Node* node, Node* above) {
        for (Node* n = node; n != nullptr; n = n->getParent()) {
            if (n == above) {
                return true;
            }
        }
        return false;
    };
    for (int round = 0; round < 300; ++round) {
        const size_t changes = 1 + pick(4);
        for (size_t c = 0; c < changes; ++c) {
            const unsigned op = random() % 20;
            Node* node = nodes[pick(nodes.size())];
            if (op < 4) {
                node->setLocalZOrder(static_cast<int>(pick(7)) - 3);
            } else if (op < 5) {
                layers[pick(layers.size())]->setLocalZOrder(static_cast<int>(pick(4)));
            } else if (op < 9) {
                // Under a layer or another node, never under itself.
                Node* to = pick(2) == 0 ? layers[pick(layers.size())] : nodes[pick(nodes.size())];
                if (!isUnder(to, node) && node->getParent() != nullptr && isUnder(to, scene())) {
                    moveTo(node, to, static_cast<int>(pick(5)) - 2);
                    // From out of the scene, perhaps: as for a node put back below.
                    reference->resumeEventListenersForTarget(node, true);
                }
            } else if (op < 10) {
                if (node->getParent() != nullptr && isUnder(node, scene())) {
                    node->retain();
                    node->removeFromParentAndCleanup(false);
                    outside.push_back(node);
                }
            } else if (op < 11) {
                if (!outside.empty()) {
                    const size_t which = pick(outside.size());
                    Node* back = outside[which];
                    outside.erase(outside.begin() + static_cast<ssize_t>(which));
                    Node* to = layers[pick(layers.size())];
                    to->addChild(back, static_cast<int>(pick(5)) - 2);
                    // Only its own dispatcher hears of its entering: listeners added there
                    // while it was out would stay paused.
                    reference->resumeEventListenersForTarget(back, true);
                    back->release();
                }
            } else if (op < 15) {
                listen(node, pick(3) == 0 ? "f" : "e");
            } else if (op < 18) {
                if (!live.empty()) {
                    const size_t which = pick(live.size());
                    dispatcher()->removeEventListener(live[which].ours);
                    reference->removeEventListener(live[which].theirs);
                    live.erase(live.begin() + static_cast<ssize_t>(which));
                }
            } else if (op < 19) {
                // During a dispatch of "g" or of "e" itself, one listener of "e" leaves and
                // comes back: its old entry stays, dead, until it is filed again after the
                // dispatch.
                for (size_t i = 0; i < live.size(); ++i) {
                    if (live[i].name != "e") {
                        continue;
                    }
                    Pair pair = live[i];
                    live.erase(live.begin() + static_cast<ssize_t>(i));
                    auto done = std::make_shared<bool>(false);
                    EventDispatcher* ours = dispatcher();
                    const std::string during = pick(2) == 0 ? "g" : "e";
                    auto* trigger = EventListenerCustom::create(during, [ours, pair, done](EventCustom*) {
                        if (!*done) {
                            *done = true;
                            pair.ours->retain();
                            ours->removeEventListener(pair.ours);
                            ours->addEventListenerWithSceneGraphPriority(pair.ours, pair.node);
                            pair.ours->release();
                        }
                    });
                    ours->addEventListenerWithFixedPriority(trigger, 1);
                    ours->dispatchCustomEvent(during);
                    ours->removeEventListener(trigger);
                    pair.theirs->retain();
                    reference->removeEventListener(pair.theirs);
                    reference->addEventListenerWithSceneGraphPriority(pair.theirs, pair.node);
                    pair.theirs->release();
                    live.push_back(pair);
                    break;
                }
            } else {
                node->setGlobalZOrder(pick(3) == 0 ? 1.0f : 0.0f);
            }
        }
        for (const char* name : {"e", "f"}) {
            calls.clear();
            const Calls ours = dispatch(name);
            ASSERT_EQ(ours, dispatchRankingInFull(reference, name)) << "round " << round << ", event " << name;
        }
    }
    for (Node* node : nodes) {
        reference->removeEventListenersForTarget(node);
    }
    for (Node* node : outside) {
        node->release();
    }
    reference->release();
    EXPECT_TRUE(asserts().empty());
}

TEST_F(SceneGraphDispatchTest, RankingSubtreesAgainAgreesWithRankingEverything)
{
    // Listeners of "a" are ranked again by the subtrees that changed where they can; those of
    // "b", on the same nodes, are ranked in full every time (a listener is filed after the
    // change). Both orders agree after every change.
    std::mt19937 random(2024);
    std::vector<Node*> layers;
    std::vector<Node*> nodes;
    for (int l = 0; l < 4; ++l) {
        layers.push_back(addNode(scene(), l));
        for (int i = 0; i < 5; ++i) {
            Node* node = addNode(layers.back(), i % 3 - 1);
            const std::string tag = std::to_string(nodes.size());
            addOnNode(node, tag, "a");
            addOnNode(node, tag, "b");
            nodes.push_back(node);
        }
    }
    frame();
    ASSERT_EQ(dispatch("a"), dispatch("b"));
    auto pick = [&random](size_t count) { return static_cast<size_t>(random() % count); };
    for (int round = 0; round < 200; ++round) {
        const unsigned op = random() % 10;
        Node* node = nodes[pick(nodes.size())];
        if (op < 4) {
            node->setLocalZOrder(static_cast<int>(pick(7)) - 3);
        } else if (op < 6) {
            layers[pick(layers.size())]->setLocalZOrder(static_cast<int>(pick(5)));
        } else if (op < 9) {
            Node* layer = layers[pick(layers.size())];
            moveTo(node, layer, static_cast<int>(pick(5)) - 2);
        } else {
            node->setGlobalZOrder(pick(4) == 0 ? 1.0f : 0.0f);
        }
        const Calls a = dispatch("a");
        // A listener filed since a node moved (and still there at the ranking) ranks
        // everything; it says nothing, and is drawn first, so heard last.
        auto* passing = EventListenerCustom::create("b", [](EventCustom*) {});
        dispatcher()->addEventListenerWithSceneGraphPriority(passing, scene());
        const Calls b = dispatch("b");
        dispatcher()->removeEventListener(passing);
        ASSERT_EQ(a, b) << "round " << round << ", change " << op;
        ASSERT_EQ(a.size(), nodes.size());
    }
}

TEST_F(SceneGraphDispatchTest, AListenerAddedTakesTheRankAFullRankingGivesIt)
{
    // The same listeners on the same nodes, here and on a second dispatcher that owns none of
    // the nodes: a listener there never goes straight into its place (its node tells only its
    // own dispatcher when it moves), so with one filed for the ranking it ranks everything.
    // After each case both orders agree, and a listener added where the last ranking still
    // holds is placed without walking a node.
    auto* reference = new EventDispatcher();
    reference->setEnabled(true);
    std::vector<CountingNode*> layers;
    std::vector<Node*> nodes;
    for (int l = 0; l < 3; ++l) {
        layers.push_back(CountingNode::create());
        scene()->addChild(layers.back(), l % 2);
        for (int i = 0; i < 6; ++i) {
            nodes.push_back(addNode(layers.back(), i % 3 - 1));
        }
    }
    int count = 0;
    auto both = [&](Node* node, const std::string& tag) {
        std::vector<EventListener*> made;
        for (EventDispatcher* d : {dispatcher(), reference}) {
            EventListenerCustom* listener = logging("e", tag);
            d->addEventListenerWithSceneGraphPriority(listener, node);
            made.push_back(listener);
        }
        return made;
    };
    auto fresh = [&count]() { return "a" + std::to_string(count++); };
    // Every other node listens; the others wait for their first listener.
    for (size_t i = 0; i < nodes.size(); i += 2) {
        both(nodes[i], "n" + std::to_string(i));
    }
    frame();
    auto referenceOrder = [&]() { return dispatchRankingInFull(reference); };
    ASSERT_EQ(dispatch(), referenceOrder());

    std::vector<EventListener*> going;
    Node* outside = nodes[13];
    Node* lastNode = nodes[17];
    outside->retain();
    struct Case
    {
        const char* what;
        std::function<void()> change;
        bool placed;
    };
    const std::vector<Case> cases = {
        {"to a node with listeners", [&] { both(nodes[4], fresh()); }, true},
        {"to a node without listeners", [&] { both(nodes[7], fresh()); }, true},
        {"two to one node and one to each neighbour",
         [&] {
             both(nodes[9], fresh());
             both(nodes[9], fresh());
             both(nodes[8], fresh());
             going = both(nodes[10], fresh());
         },
         true},
        {"one came and went, one placed before went",
         [&] {
             const std::vector<EventListener*> came = both(nodes[1], fresh());
             dispatcher()->removeEventListener(came[0]);
             reference->removeEventListener(came[1]);
             dispatcher()->removeEventListener(going[0]);
             reference->removeEventListener(going[1]);
             going.clear();
         },
         true},
        {"with fixed priorities on the same event",
         [&] {
             for (EventDispatcher* d : {dispatcher(), reference}) {
                 d->addEventListenerWithFixedPriority(logging("e", "fixed-1"), -1);
                 d->addEventListenerWithFixedPriority(logging("e", "fixed2"), 2);
             }
             both(nodes[11], fresh());
         },
         true},
        {"during a dispatch",
         [&] {
             const std::string tag = fresh();
             for (EventDispatcher* d : {dispatcher(), reference}) {
                 auto done = std::make_shared<bool>(false);
                 Node* node = nodes[15];
                 auto addOnce = [this, d, node, tag, done](EventCustom*) {
                     if (!*done) {
                         *done = true;
                         d->addEventListenerWithSceneGraphPriority(logging("e", tag), node);
                     }
                 };
                 d->addEventListenerWithFixedPriority(EventListenerCustom::create("e", addOnce), -2);
                 calls.clear();
                 d->dispatchCustomEvent("e");
             }
         },
         true},
        {"to a node added since",
         [&] {
             nodes.push_back(addNode(layers[1], 1));
             both(nodes.back(), fresh());
         },
         false},
        {"after a local Z order changed",
         [&] {
             nodes[2]->setLocalZOrder(4);
             both(nodes[3], fresh());
         },
         false},
        {"after a node with listeners went",
         [&] {
             // Gone for good: the second dispatcher, which it does not tell, lets it go first.
             reference->removeEventListenersForTarget(nodes[0]);
             nodes[0]->removeFromParentAndCleanup(true);
             nodes.erase(nodes.begin());
             both(nodes[4], fresh());
         },
         true},
        {"to a node out of the scene",
         [&] {
             outside->removeFromParentAndCleanup(false);
             both(outside, fresh());
         },
         false},
        {"to a node of another global Z order",
         [&] {
             lastNode->setGlobalZOrder(1.0f);
             both(lastNode, fresh());
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        for (CountingNode* layer : layers) {
            layer->childrenRequests = 0;
        }
        const Calls ours = dispatch();
        bool walked = false;
        for (CountingNode* layer : layers) {
            walked = walked || layer->childrenRequests > 0;
        }
        EXPECT_EQ(walked, !c.placed);
        ASSERT_EQ(ours, referenceOrder());
    }
    for (Node* node : nodes) {
        reference->removeEventListenersForTarget(node);
    }
    reference->release();
    outside->release();
    EXPECT_TRUE(asserts().empty());
}

TEST_F(SceneGraphDispatchTest, ListenersPlacedOneByOneAgreeWithRankingEverything)
{
    // Listeners come and go on random nodes, a few at a time, now and then after a node moved;
    // the same happens on a second dispatcher that owns none of the nodes and ranks in full.
    std::mt19937 random(77);
    auto* reference = new EventDispatcher();
    reference->setEnabled(true);
    std::vector<Node*> layers;
    std::vector<Node*> nodes;
    for (int l = 0; l < 3; ++l) {
        layers.push_back(addNode(scene(), l % 2));
        for (int i = 0; i < 6; ++i) {
            nodes.push_back(addNode(layers.back(), i % 3 - 1));
        }
    }
    frame();
    auto pick = [&random](size_t count) { return static_cast<size_t>(random() % count); };
    std::vector<std::pair<EventListener*, EventListener*>> live;
    int count = 0;
    for (int round = 0; round < 150; ++round) {
        const size_t changes = 1 + pick(3);
        for (size_t c = 0; c < changes; ++c) {
            const unsigned op = random() % 10;
            if (op < 6 || live.empty()) {
                Node* node = nodes[pick(nodes.size())];
                const std::string tag = std::to_string(count++);
                EventListenerCustom* ours = logging("e", tag);
                EventListenerCustom* theirs = logging("e", tag);
                dispatcher()->addEventListenerWithSceneGraphPriority(ours, node);
                reference->addEventListenerWithSceneGraphPriority(theirs, node);
                live.emplace_back(ours, theirs);
            } else if (op < 9) {
                const size_t which = pick(live.size());
                dispatcher()->removeEventListener(live[which].first);
                reference->removeEventListener(live[which].second);
                live.erase(live.begin() + static_cast<ssize_t>(which));
            } else {
                nodes[pick(nodes.size())]->setLocalZOrder(static_cast<int>(pick(5)) - 2);
            }
        }
        const Calls ours = dispatch();
        ASSERT_EQ(ours, dispatchRankingInFull(reference)) << "round " << round;
        ASSERT_EQ(ours.size(), live.size());
    }
    reference->release();
}

TEST_F(SceneGraphDispatchTest, NodesOfAnotherDispatcherRankWhereTheyAreDrawn)
{
    // A node keeps the list of listeners its own dispatcher files for it; a node of another
    // dispatcher with listeners here (and one that came to this dispatcher after they were
    // registered) is ranked all the same, and one that leaves for another dispatcher takes
    // its listeners along.
    auto* other = new EventDispatcher();
    Node* own = addNode(scene());
    Node* foreign = addNode(scene());
    Node* later = addNode(scene());
    Node* leaving = addNode(scene());
    foreign->setEventDispatcher(other);
    later->setEventDispatcher(other);
    addOnNode(own, "own");
    addOnNode(foreign, "foreign");
    addOnNode(later, "later");
    addOnNode(leaving, "leaving");
    later->setEventDispatcher(dispatcher());
    frame();
    EXPECT_EQ(dispatch(), (Calls{"leaving", "later", "foreign", "own"}));

    foreign->setLocalZOrder(2);
    later->setLocalZOrder(1);
    leaving->setEventDispatcher(other);
    EXPECT_EQ(dispatch(), (Calls{"foreign", "later", "own"}));

    // Their nodes gone, no list is left behind: a new listener ranks only the nodes that run.
    foreign->setEventDispatcher(dispatcher());
    scene()->removeChild(foreign, true);
    scene()->removeChild(later, true);
    drainPool();
    addOnNode(addNode(scene()), "new");
    EXPECT_EQ(dispatch(), (Calls{"new", "own"}));
    other->release();
    EXPECT_TRUE(asserts().empty());
}

TEST_F(SceneGraphDispatchTest, AListenerAddedAfterNodesLeftAndAnotherEventWasRankedHearsWhereItsNodeIsDrawn)
{
    // "e" is ranked in full; a node drawn before the listening ones leaves, and "f" is ranked
    // in full for the first time, which counts the nodes without the one that left. A
    // listener of "e" added then on the node drawn last hears first.
    Node* first = addNode(scene());
    Node* leaving = addNode(scene());
    Node* middle = addNode(scene());
    Node* last = addNode(scene());
    addOnNode(first, "first");
    addOnNode(middle, "middle");
    frame();
    EXPECT_EQ(dispatch(), (Calls{"middle", "first"}));
    scene()->removeChild(leaving, true);
    addOnNode(middle, "f-middle", "f");
    EXPECT_EQ(dispatch("f"), Calls{"f-middle"});
    addOnNode(last, "last");
    EXPECT_EQ(dispatch(), (Calls{"last", "middle", "first"}));
    EXPECT_EQ(dispatch(), (Calls{"last", "middle", "first"}));
}

TEST_F(SceneGraphDispatchTest, AProtectedNodesZOrderMovesTheListenersOfItsProtectedChildren)
{
    // A protected node's own children, protected ones and grandchildren under those all follow
    // when the node moves above or below a sibling.
    auto* guard = ProtectedNode::create();
    scene()->addChild(guard, 0);
    Node* sibling = addNode(scene(), 1);
    Node* guarded = Node::create();
    guard->addProtectedChild(guarded, 0);
    Node* under = addNode(guarded);
    addOnNode(guarded, "guarded");
    addOnNode(under, "under");
    addOnNode(sibling, "sibling");
    frame();
    EXPECT_EQ(dispatch(), (Calls{"sibling", "under", "guarded"}));
    guard->setLocalZOrder(2);
    EXPECT_EQ(dispatch(), (Calls{"under", "guarded", "sibling"}));
    guard->setLocalZOrder(0);
    EXPECT_EQ(dispatch(), (Calls{"sibling", "under", "guarded"}));
    EXPECT_TRUE(asserts().empty());
}

TEST_F(SceneGraphDispatchTest, ANodesDeathTakesItsListenersOutOfEveryDispatcher)
{
    // A second dispatcher files listeners of nodes of the first. The first node's listener
    // there holds the last reference to a second node that also listens there: the first
    // node's death lets its listener go, whose release kills the second node, whose death
    // comes back into the second dispatcher while it takes the first one's listeners out.
    auto* second = new EventDispatcher();
    second->setEnabled(true);
    Node* survivor = addNode(scene());
    Node* first = addNode(scene());
    Node* held = addNode(scene());
    held->retain();
    held->removeFromParentAndCleanup(true);
    drainPool(); // from here on only the listener below holds it
    auto keep = std::shared_ptr<Node>(held, [](Node* node) { node->release(); });
    auto listenThere = [&](Node* node, const std::string& tag, const std::string& name) {
        second->addEventListenerWithSceneGraphPriority(logging(name, tag), node);
    };
    listenThere(survivor, "survivor", "e");
    listenThere(held, "held", "e");
    listenThere(held, "held", "f");
    auto* holding = EventListenerCustom::create("f", [this, keep](EventCustom*) { calls.push_back("first"); });
    keep.reset();
    second->addEventListenerWithSceneGraphPriority(holding, first);
    listenThere(first, "first", "e");
    frame();
    auto heardThere = [&](const std::string& name) {
        calls.clear();
        second->dispatchCustomEvent(name);
        Calls taken;
        taken.swap(calls);
        return taken;
    };
    EXPECT_EQ(heardThere("e"), (Calls{"first", "survivor"}));
    EXPECT_EQ(heardThere("f"), (Calls{"first"}));

    scene()->removeChild(first, true);
    drainPool();
    // The ids are ranked again: a ranking that read a dead node would fail under the
    // sanitizers.
    survivor->setLocalZOrder(1);
    addNode(scene(), 2);
    EXPECT_EQ(heardThere("e"), Calls{"survivor"});
    EXPECT_EQ(heardThere("f"), Calls{});
    Node* late = addNode(scene(), 3);
    listenThere(late, "late", "f");
    EXPECT_EQ(heardThere("f"), Calls{"late"});

    // A dispatcher that dies first leaves no name behind in the nodes it filed.
    second->release();
    scene()->removeChild(late, true);
    scene()->removeChild(survivor, true);
    drainPool();
    EXPECT_TRUE(asserts().empty());
}

TEST_F(SceneGraphDispatchTest, AListenerAddedWhileANodeLeavesItsDispatcherGoesToTheOneItHasNow)
{
    // The node's listener on the director's dispatcher holds an object that, released, adds
    // another listener of the node to the node's dispatcher. The node moves to a dispatcher of
    // its own, which drops the first listener; the node then dies, and the director's
    // dispatcher ranks its listeners again.
    Node* survivor = addNode(scene());
    dispatcher()->addEventListenerWithSceneGraphPriority(logging("e", "survivor"), survivor);
    Node* node = addNode(scene());
    struct RunsWhenReleased
    {
        std::function<void()> run;
        ~RunsWhenReleased() { run(); }
    };
    auto adds = std::make_shared<RunsWhenReleased>(RunsWhenReleased{[this, node] {
        node->getEventDispatcher()->addEventListenerWithSceneGraphPriority(logging("e", "late"), node);
    }});
    dispatcher()->addEventListenerWithSceneGraphPriority(
        EventListenerCustom::create("e", [adds](EventCustom*) {}), node);
    adds.reset();
    frame();
    auto* own = new EventDispatcher();
    own->setEnabled(true);
    node->setEventDispatcher(own);
    calls.clear();
    dispatcher()->dispatchCustomEvent("e");
    EXPECT_EQ(calls, Calls{"survivor"}) << "the director's dispatcher holds nothing of the node";
    calls.clear();
    own->dispatchCustomEvent("e");
    EXPECT_EQ(calls, Calls{"late"}) << "the listener went to the node's dispatcher";
    scene()->removeChild(node, true);
    drainPool();
    survivor->setLocalZOrder(1);
    calls.clear();
    dispatcher()->dispatchCustomEvent("e");
    EXPECT_EQ(calls, Calls{"survivor"});
    own->release();
    EXPECT_TRUE(asserts().empty());
}

TEST_F(SceneGraphDispatchTest, AListenerAddedForANodeThatIsGoingIsRefused)
{
    // A node's death releases an object that adds another listener of the node: the node's
    // listener on its own dispatcher or on a second one (which the death takes out), or a
    // listener of a dispatcher that only the node holds (which goes with it). The listener
    // added is filed nowhere, and neither dispatcher reads the dead node when it ranks again.
    enum class Holder { OwnListener, SecondListener, NodesOwnDispatcher };
    struct Row
    {
        const char* what;
        Holder holder;
        bool addsToSecond;
    };
    const Row rows[] = {
        {"its listener on its dispatcher adds to that one", Holder::OwnListener, false},
        {"its listener on its dispatcher adds to the second", Holder::OwnListener, true},
        {"its listener on the second adds to its dispatcher", Holder::SecondListener, false},
        {"its dispatcher's end adds to the second", Holder::NodesOwnDispatcher, true},
    };
    struct RunsWhenReleased
    {
        std::function<void()> run;
        ~RunsWhenReleased() { run(); }
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto* second = new EventDispatcher();
        second->setEnabled(true);
        Node* survivor = addNode(scene());
        dispatcher()->addEventListenerWithSceneGraphPriority(logging("e", "survivor"), survivor);
        second->addEventListenerWithSceneGraphPriority(logging("e", "survivor"), survivor);
        Node* node = addNode(scene());
        EventListenerCustom* late = logging("e", "late");
        late->retain();
        // Given its work once made: a temporary copy would run it on its own end.
        auto adds = std::make_shared<RunsWhenReleased>();
        adds->run = [node, late, second, &row] {
            EventDispatcher* to = row.addsToSecond ? second : node->getEventDispatcher();
            to->addEventListenerWithSceneGraphPriority(late, node);
        };
        auto* holding = EventListenerCustom::create("f", [adds](EventCustom*) {});
        adds.reset();
        switch (row.holder) {
        case Holder::OwnListener:
            dispatcher()->addEventListenerWithSceneGraphPriority(holding, node);
            break;
        case Holder::SecondListener:
            second->addEventListenerWithSceneGraphPriority(holding, node);
            break;
        case Holder::NodesOwnDispatcher: {
            auto* its = new EventDispatcher();
            its->addEventListenerWithFixedPriority(holding, 1);
            node->setEventDispatcher(its);
            its->release(); // the node holds it alone
            break;
        }
        }
        frame();
        scene()->removeChild(node, true);
        drainPool();
        EXPECT_EQ(late->getReferenceCount(), 1u) << "no dispatcher holds the listener refused";
        survivor->setLocalZOrder(1);
        EXPECT_EQ(dispatch(), Calls{"survivor"});
        calls.clear();
        second->dispatchCustomEvent("e");
        EXPECT_EQ(calls, Calls{"survivor"});
        late->release();
        second->release();
        scene()->removeChild(survivor, true);
        drainPool();
    }
    EXPECT_TRUE(asserts().empty());
}

TEST_F(SceneGraphDispatchTest, AChangeToANodeThatIsGoingIsNotRankedLater)
{
    // A node's death releases its listener, whose captures move the dying node (its local or
    // global Z order). A listening node that moves next makes the dispatcher rank the nodes
    // that changed: the dead one must not be among them.
    struct RunsWhenReleased
    {
        std::function<void()> run;
        ~RunsWhenReleased() { run(); }
    };
    const std::pair<const char*, std::function<void(Node*)>> moves[] = {
        {"local Z order", [](Node* node) { node->setLocalZOrder(7); }},
        {"global Z order", [](Node* node) { node->setGlobalZOrder(7.0f); }},
    };
    for (const auto& move : moves) {
        SCOPED_TRACE(move.first);
        Node* survivor = addNode(scene());
        addOnNode(survivor, "survivor");
        Node* node = addNode(scene());
        auto changes = std::make_shared<RunsWhenReleased>();
        changes->run = [node, &move] { move.second(node); };
        dispatcher()->addEventListenerWithSceneGraphPriority(
            EventListenerCustom::create("e", [changes](EventCustom*) {}), node);
        changes.reset();
        drainPool(); // from here on only the dispatcher holds the listener
        EXPECT_EQ(dispatch(), Calls{"survivor"});
        scene()->removeChild(node, true);
        drainPool();
        survivor->setLocalZOrder(1);
        EXPECT_EQ(dispatch(), Calls{"survivor"});
        scene()->removeChild(survivor, true);
        drainPool();
    }
    EXPECT_TRUE(asserts().empty());
}

} // namespace
} // namespace lyra::test
