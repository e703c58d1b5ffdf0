// The order scene-graph listeners hear in against the order the scene is drawn in, worked out
// here from the nodes' own lists (what a visit draws, which a scroll view's getChildren does
// not answer) with protected children where their node draws them: the node drawn last hears
// first, a larger global Z order before a smaller one. Random rounds of changes (Z orders,
// nodes moved, taken out and put back, removed for good, listeners added and taken away) go
// through plain nodes, protected nodes and their protected children, scroll and list views
// and their items, with several events each round; a second dispatcher that owns none of the
// nodes ranks everything at each event and must agree too.
#include "ui/UITestSupport.h"

#include "2d/ProtectedNode.h"
#include "base/EventCustom.h"
#include "base/EventDispatcher.h"
#include "base/EventListenerCustom.h"
#include "ui/UIListView.h"
#include "ui/UIScrollView.h"

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace lyra::test {
namespace {

using Heard = std::vector<std::string>;

class ListenerDrawingOrderTest : public UITest
{
protected:
    void TearDown() override
    {
        for (Node* node : _outside) {
            node->release();
        }
        _outside.clear();
        if (_reference != nullptr) {
            _reference->release();
        }
        UITest::TearDown();
    }

    // Appends the nodes under `node` in the order a visit draws them.
    static void drawn(Node* node, std::vector<Node*>& out)
    {
        auto sorted = [](const Vector<Node*>& list) {
            std::vector<Node*> nodes(list.begin(), list.end());
            std::stable_sort(nodes.begin(), nodes.end(), [](const Node* a, const Node* b) {
                return a->getLocalZOrder() < b->getLocalZOrder() ||
                       (a->getLocalZOrder() == b->getLocalZOrder() && a->getOrderOfArrival() < b->getOrderOfArrival());
            });
            return nodes;
        };
        // The node's own list, as a visit walks it (a scroll view answers its items instead).
        const std::vector<Node*> children = sorted(node->Node::getChildren());
        std::vector<Node*> guarded;
        if (auto* protectedNode = dynamic_cast<ProtectedNode*>(node)) {
            guarded = sorted(protectedNode->getProtectedChildren());
        }
        size_t i = 0;
        size_t j = 0;
        for (; i < children.size() && children[i]->getLocalZOrder() < 0; ++i) {
            drawn(children[i], out);
        }
        for (; j < guarded.size() && guarded[j]->getLocalZOrder() < 0; ++j) {
            drawn(guarded[j], out);
        }
        out.push_back(node);
        for (; j < guarded.size(); ++j) {
            drawn(guarded[j], out);
        }
        for (; i < children.size(); ++i) {
            drawn(children[i], out);
        }
    }

    // The listeners of `name` in the order the scene as drawn says they hear.
    Heard drawingOrder(const std::string& name)
    {
        std::vector<Node*> order;
        drawn(scene, order);
        std::stable_sort(order.begin(), order.end(),
                         [](const Node* a, const Node* b) { return a->getGlobalZOrder() < b->getGlobalZOrder(); });
        Heard heard;
        for (auto node = order.rbegin(); node != order.rend(); ++node) {
            for (const Listening& l : _listening) {
                if (l.node == *node && l.name == name) {
                    heard.push_back(l.tag);
                }
            }
        }
        return heard;
    }

    // A listener of `name` on the node, on both dispatchers.
    void listen(Node* node, const std::string& name)
    {
        const std::string tag = name + std::to_string(_made++);
        Listening l{node, name, tag, {}};
        for (EventDispatcher* d : {ours(), _reference}) {
            auto* listener = EventListenerCustom::create(name, [this, tag](EventCustom*) { _heard.push_back(tag); });
            d->addEventListenerWithSceneGraphPriority(listener, node);
            l.listeners.push_back(listener);
        }
        _listening.push_back(l);
    }

    void forget(size_t which)
    {
        ours()->removeEventListener(_listening[which].listeners[0]);
        _reference->removeEventListener(_listening[which].listeners[1]);
        _listening.erase(_listening.begin() + static_cast<ssize_t>(which));
    }

    // A node's death takes its listeners along, here as in both dispatchers.
    void forgetNode(Node* node)
    {
        _listening.erase(std::remove_if(_listening.begin(), _listening.end(),
                                        [node](const Listening& l) { return l.node == node; }),
                         _listening.end());
    }

    Heard heardFrom(EventDispatcher* d, const std::string& name)
    {
        _heard.clear();
        d->dispatchCustomEvent(name);
        Heard taken;
        taken.swap(_heard);
        return taken;
    }

    // The reference ranks everything: a listener filed on the scene for the dispatch has no
    // place there. It hears nothing.
    Heard heardInFull(const std::string& name)
    {
        auto* passing = EventListenerCustom::create(name, [](EventCustom*) {});
        _reference->addEventListenerWithSceneGraphPriority(passing, scene);
        Heard heard = heardFrom(_reference, name);
        _reference->removeEventListener(passing);
        return heard;
    }

    EventDispatcher* ours() { return director->getEventDispatcher(); }

    struct Listening
    {
        Node* node;
        std::string name;
        std::string tag;
        std::vector<EventListener*> listeners;
    };
    std::vector<Listening> _listening;
    std::vector<Node*> _outside;
    EventDispatcher* _reference = nullptr;
    Heard _heard;
    int _made = 0;
};

TEST_F(ListenerDrawingOrderTest, AScrollItemBelowTheContainerAddedInTheFrameOfADispatchHearsAfterIt)
{
    _reference = new EventDispatcher();
    _reference->setEnabled(true);
    auto* view = ui::ScrollView::create();
    view->setContentSize(Size(100, 100));
    scene->addChild(view);
    listen(view->getInnerContainer(), "e");
    Node* first = Node::create();
    view->addChild(first, 1);
    listen(first, "e");
    director->mainLoop();
    EXPECT_EQ(heardFrom(ours(), "e"), drawingOrder("e"));
    // Added with no frame drawn since: the container has not sorted its items yet.
    Node* below = Node::create();
    view->addChild(below, -1);
    listen(below, "e");
    const Heard expected = drawingOrder("e");
    EXPECT_EQ(expected, (Heard{"e1", "e0", "e2"}));
    EXPECT_EQ(heardFrom(ours(), "e"), expected);
    EXPECT_EQ(heardInFull("e"), expected);
}

TEST_F(ListenerDrawingOrderTest, EveryRoundOfChangesIsHeardInDrawingOrder)
{
    std::mt19937 random(133);
    auto pick = [&random](size_t count) { return static_cast<size_t>(random() % count); };
    auto z = [&pick]() { return static_cast<int>(pick(5)) - 2; };
    _reference = new EventDispatcher();
    _reference->setEnabled(true);
    const std::vector<std::string> names = {"e", "f", "g"};

    // Containers: two layers, two protected nodes, a scroll view and a list view (items go
    // to their inner containers). Everything else is a plain node somewhere under them.
    std::vector<Node*> containers;
    std::vector<ProtectedNode*> guards;
    for (int i = 0; i < 2; ++i) {
        containers.push_back(Node::create());
        scene->addChild(containers.back(), i);
    }
    for (int i = 0; i < 2; ++i) {
        ProtectedNode* guard = ProtectedNode::create();
        containers[static_cast<size_t>(i)]->addChild(guard, z());
        guards.push_back(guard);
        containers.push_back(guard);
    }
    auto* scroll = ui::ScrollView::create();
    scroll->setContentSize(Size(100, 100));
    containers[0]->addChild(scroll, 1);
    auto* list = ui::ListView::create();
    list->setContentSize(Size(100, 100));
    containers[1]->addChild(list, -1);
    containers.push_back(scroll);
    containers.push_back(list);
    std::vector<Node*> nodes;
    // Where a plain node may go: a container (as child or, for a protected node, as protected
    // child) or another plain node.
    auto place = [&](Node* node) {
        const size_t where = pick(containers.size() + 2);
        if (where < containers.size()) {
            Node* to = containers[where];
            if (auto* guard = dynamic_cast<ProtectedNode*>(to); guard != nullptr && pick(2) == 0) {
                guard->addProtectedChild(node, z());
            } else if (auto* listView = dynamic_cast<ui::ListView*>(to); listView != nullptr && pick(2) == 0) {
                auto* item = ui::Widget::create();
                listView->pushBackCustomItem(item);
                item->addChild(node, z());
            } else {
                to->addChild(node, z());
            }
        } else if (!nodes.empty()) {
            Node* to = nodes[pick(nodes.size())];
            Node* above = to;
            while (above != nullptr && above != node) {
                above = above->getParent();
            }
            (above == node ? containers[0] : to)->addChild(node, z());
        } else {
            containers[0]->addChild(node, z());
        }
    };
    auto takeOut = [](Node* node) {
        if (auto* guard = dynamic_cast<ProtectedNode*>(node->getParent());
            guard != nullptr && std::find(guard->getProtectedChildren().begin(), guard->getProtectedChildren().end(),
                                          node) != guard->getProtectedChildren().end()) {
            guard->removeProtectedChild(node, false);
        } else {
            node->removeFromParentAndCleanup(false);
        }
    };
    auto inScene = [this](Node* node) {
        for (Node* n = node; n != nullptr; n = n->getParent()) {
            if (n == scene) {
                return true;
            }
        }
        return false;
    };
    for (int i = 0; i < 24; ++i) {
        Node* node = Node::create();
        place(node);
        nodes.push_back(node);
    }
    for (Node* node : containers) {
        if (pick(2) == 0) {
            listen(node, names[pick(names.size())]);
        }
    }
    listen(scroll->getInnerContainer(), "e");
    listen(list->getInnerContainer(), "f");
    for (Node* node : nodes) {
        for (const std::string& name : names) {
            if (pick(3) == 0) {
                listen(node, name);
            }
        }
    }
    director->mainLoop();

    for (int round = 0; round < 250; ++round) {
        const size_t changes = 1 + pick(4);
        for (size_t c = 0; c < changes; ++c) {
            const unsigned op = random() % 20;
            if (nodes.empty()) {
                break;
            }
            const size_t which = pick(nodes.size());
            Node* node = nodes[which];
            if (op < 4) {
                if (node->getParent() != nullptr) {
                    node->setLocalZOrder(z());
                }
            } else if (op < 6) {
                Node* container = containers[pick(containers.size())];
                if (container->getParent() != nullptr) {
                    container->setLocalZOrder(z());
                }
            } else if (op < 8) {
                if (node->getParent() != nullptr && inScene(node)) {
                    node->retain();
                    takeOut(node);
                    place(node);
                    node->release();
                    _reference->resumeEventListenersForTarget(node, true);
                }
            } else if (op < 9) {
                if (node->getParent() != nullptr && inScene(node)) {
                    node->retain();
                    takeOut(node);
                    _outside.push_back(node);
                }
            } else if (op < 10) {
                if (!_outside.empty()) {
                    Node* back = _outside.back();
                    _outside.pop_back();
                    place(back);
                    _reference->resumeEventListenersForTarget(back, true);
                    back->release();
                }
            } else if (op < 11) {
                // Removed for good, with whatever is under it: every listener of the subtree
                // goes with the nodes' deaths.
                if (node->getParent() != nullptr && inScene(node) && nodes.size() > 8) {
                    std::vector<Node*> dying;
                    drawn(node, dying);
                    for (Node* d : dying) {
                        forgetNode(d);
                        nodes.erase(std::remove(nodes.begin(), nodes.end(), d), nodes.end());
                    }
                    takeOut(node);
                    director->mainLoop(); // the frame's pool lets the subtree go
                }
            } else if (op < 15) {
                listen(pick(4) == 0 ? containers[pick(containers.size())] : node, names[pick(names.size())]);
            } else if (op < 18) {
                if (!_listening.empty()) {
                    forget(pick(_listening.size()));
                }
            } else if (op < 19) {
                Node* fresh = Node::create();
                place(fresh);
                nodes.push_back(fresh);
                listen(fresh, names[pick(names.size())]);
            } else {
                node->setGlobalZOrder(pick(3) == 0 ? 1.0f : 0.0f);
            }
        }
        // Several events, in a random order, some not every round.
        std::vector<std::string> order = names;
        std::shuffle(order.begin(), order.end(), random);
        order.resize(1 + pick(order.size()));
        for (const std::string& name : order) {
            const Heard expected = drawingOrder(name);
            ASSERT_EQ(heardFrom(ours(), name), expected) << "round " << round << ", event " << name;
            ASSERT_EQ(heardInFull(name), expected) << "round " << round << ", event " << name << " ranked in full";
        }
        if (pick(4) == 0) {
            director->mainLoop();
        }
    }
}

} // namespace
} // namespace lyra::test
