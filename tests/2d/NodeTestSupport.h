// Shared helpers of the scene-graph tests: a fixture that installs a recording Lua engine
// (so nodes made in a test report their lifecycle) and a node that writes every lifecycle
// call and draw into a shared journal.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "2d/Node.h"
#include "base/AutoreleasePool.h"
#include "base/Director.h"
#include "base/FakeScriptEngine.h"
#include "base/ScriptSupport.h"

namespace lyra::test {

using Journal = std::vector<std::string>;

// A node that journals "<name>:<call>" for each lifecycle call and "<name>:draw" for each
// draw, and can run a hook from any of them.
class JournalNode : public Node
{
public:
    static JournalNode* create(Journal* journal, const std::string& name)
    {
        auto* node = new JournalNode(journal);
        node->setName(name);
        node->autorelease();
        return node;
    }

    // Run before and after the base class's onEnter.
    std::function<void(JournalNode*)> onEnterHook;
    std::function<void(JournalNode*)> onEnterLateHook;
    std::function<void(JournalNode*)> onExitHook;
    std::function<void(JournalNode*)> cleanupHook;
    std::function<void(JournalNode*, float)> updateHook;
    // The model-view top of the director's stack seen by the last draw.
    Mat4 stackTopAtDraw;
    uint32_t flagsAtDraw = 0;
    int draws = 0;
    int updates = 0;

    void onEnter() override
    {
        note("onEnter");
        if (onEnterHook) {
            onEnterHook(this);
        }
        Node::onEnter();
        if (onEnterLateHook) {
            onEnterLateHook(this);
        }
    }
    void onEnterTransitionDidFinish() override
    {
        note("onEnterTransitionDidFinish");
        Node::onEnterTransitionDidFinish();
    }
    void onExitTransitionDidStart() override
    {
        note("onExitTransitionDidStart");
        Node::onExitTransitionDidStart();
    }
    void onExit() override
    {
        note("onExit");
        if (onExitHook) {
            onExitHook(this);
        }
        Node::onExit();
    }
    void cleanup() override
    {
        note("cleanup");
        if (cleanupHook) {
            cleanupHook(this);
        }
        Node::cleanup();
    }
    using Node::draw;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override
    {
        note("draw");
        stackTopAtDraw = Director::getInstance()->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
        flagsAtDraw = flags;
        ++draws;
    }
    void update(float dt) override
    {
        ++updates;
        Node::update(dt);
        // Last: the hook may destroy this node.
        if (updateHook) {
            updateHook(this, dt);
        }
    }
    void tick(float) { note("tick"); }

private:
    explicit JournalNode(Journal* journal) : _journal(journal) {}
    void note(const char* what)
    {
        if (_journal) {
            _journal->push_back(getName() + ":" + what);
        }
    }

    Journal* _journal;
};

// Installs a recording Lua engine before each test, so nodes made in the test have script
// type Lua, and drains the autorelease pool afterwards.
class NodeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Director::getInstance();
        engine = new FakeScriptEngine(&scriptLog);
        ScriptEngineManager::getInstance()->setScriptEngine(engine);
    }
    void TearDown() override
    {
        PoolManager::getInstance()->getCurrentPool()->clear();
        ScriptEngineManager::getInstance()->setScriptEngine(nullptr);
    }

    // The node events sent for one node, as their codes.
    std::vector<int> nodeEventsOf(const Node* node) const
    {
        std::vector<int> codes;
        for (const SentEvent& event : scriptLog.events) {
            if (event.type == NODE_EVENT && event.nativeObject == node) {
                codes.push_back(event.nodeAction);
            }
        }
        return codes;
    }

    const std::vector<std::string>& asserts() const { return scriptLog.offeredAsserts; }
    std::vector<std::string> nonEmptyAsserts() const
    {
        std::vector<std::string> messages;
        for (const std::string& message : scriptLog.offeredAsserts) {
            if (!message.empty()) {
                messages.push_back(message);
            }
        }
        return messages;
    }

    FakeScriptLog scriptLog;
    FakeScriptEngine* engine = nullptr;
};

// The order a node draws its children in: local z order, then order of arrival; for models of
// a child list that a test compares with the node's.
template <class N> void sortInDrawOrder(std::vector<N*>& nodes)
{
    std::stable_sort(nodes.begin(), nodes.end(), [](const Node* x, const Node* y) {
        return x->getLocalZOrder() < y->getLocalZOrder() ||
               (x->getLocalZOrder() == y->getLocalZOrder() && x->getOrderOfArrival() < y->getOrderOfArrival());
    });
}

} // namespace lyra::test
