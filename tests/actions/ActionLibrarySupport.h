// Shared helpers of the action library tests: a fixture with its own autorelease pool and a
// script engine that records the assertions the actions raise, nodes held for the test, and
// a driver that runs an action on a node the way the action manager does (start, then step
// and ask isDone each frame, stop once done). Tests whose nodes draw (sprites, progress
// timers) ask for a director with a headless view first.
#pragma once

#include <gtest/gtest.h>

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <sys/time.h>

#include <string>
#include <vector>

#include "2d/Node.h"
#include "actions/Action.h"
#include "base/AutoreleasePool.h"
#include "base/Director.h"
#include "base/FakeScriptEngine.h"
#include "base/ScriptSupport.h"
#include "platform/GLTestSupport.h"
#include "platform/GLView.h"
#include "platform/linux/DeviceGLContext.h"
#include "platform/linux/LYEAGLView.h"

namespace lyra::test {

class ActionLibraryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        pool = new AutoreleasePool("action library tests");
        ScriptEngineManager::getInstance()->setScriptEngine(new FakeScriptEngine(&scriptLog));
    }

    void TearDown() override
    {
        for (Node* node : heldNodes) {
            node->release();
        }
        heldNodes.clear();
        if (director) {
            // A last frame lets the ended director go of everything it holds.
            director->end();
            director->mainLoop();
            director = nullptr;
            Director::setTimeSource(nullptr);
            DeviceGLContext::setSurfaceMode(DeviceGLContext::SurfaceMode::Auto);
        }
        delete pool;
        ScriptEngineManager::getInstance()->setScriptEngine(nullptr);
    }

    // The director on a small headless view: its GL context, texture cache and (enabled)
    // event dispatcher. Idempotent within a test.
    void useHeadlessView()
    {
        if (director) {
            return;
        }
        // Frames 1/60 s apart whatever the machine does.
        Director::setTimeSource([this](struct timeval* tv) {
            _clockMicros += 16667;
            tv->tv_sec = static_cast<time_t>(_clockMicros / 1000000);
            tv->tv_usec = static_cast<suseconds_t>(_clockMicros % 1000000);
            return 0;
        });
        director = Director::getInstance();
        LYEAGLView* view = makeHeadlessView(64, 64, LYEAGLView::kEAGLColorFormatRGBA8, GL_DEPTH24_STENCIL8_OES);
        ASSERT_NE(view, nullptr) << "no headless OpenGL ES context";
        GLView* glview = GLView::createWithEAGLView(view);
        view->release();
        ASSERT_NE(glview, nullptr);
        director->setOpenGLView(glview);
    }

    // Holds a node made elsewhere until TearDown.
    template <class T> T* hold(T* node)
    {
        node->retain();
        heldNodes.push_back(node);
        return node;
    }

    // A plain node the test holds until TearDown.
    Node* makeNode()
    {
        Node* node = Node::create();
        node->retain();
        heldNodes.push_back(node);
        return node;
    }

    // Drops the autoreleased references made so far, as the end of a frame does.
    void endFrame() { pool->clear(); }

    // Starts the action on the node and steps it with each dt in turn, stopping it (once) as
    // soon as it answers done. Returns whether it finished.
    static bool drive(Action* action, Node* node, const std::vector<float>& steps)
    {
        action->startWithTarget(node);
        for (float dt : steps) {
            action->step(dt);
            if (action->isDone()) {
                action->stop();
                return true;
            }
        }
        return false;
    }

    // One frame of the manager's loop for an action already started: step, then stop if done.
    static bool frame(Action* action, float dt)
    {
        action->step(dt);
        if (action->isDone()) {
            action->stop();
            return true;
        }
        return false;
    }

    const std::vector<std::string>& asserts() const { return scriptLog.offeredAsserts; }

    FakeScriptLog scriptLog;
    AutoreleasePool* pool = nullptr;
    Director* director = nullptr;

private:
    long long _clockMicros = 1000000;
    std::vector<Node*> heldNodes;
};

} // namespace lyra::test
