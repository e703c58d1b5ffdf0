// What the physics tests share: a director and a recording script engine (for the engine
// assertions), a scene made with physics held for the test, and frames stepped by hand with
// exactly 1/60 s, so that positions can be compared with closed forms.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "2d/Node.h"
#include "2d/Scene.h"
#include "base/AutoreleasePool.h"
#include "base/Director.h"
#include "base/EventDispatcher.h"
#include "base/FakeScriptEngine.h"
#include "base/ScriptSupport.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsWorld.h"

namespace lyra::test {

constexpr float kStep = 1.0f / 60.0f;

// Where a body dropped from rest at y0 is after n steps of dt under gravity g: the library
// integrates positions with the velocity a step starts with, then the velocities, so
// v(n) = n g dt and y(n) = y0 + g dt² n (n − 1) / 2.
inline float fallenY(float y0, float g, float dt, int n)
{
    return y0 + g * dt * dt * static_cast<float>(n) * static_cast<float>(n - 1) / 2.0f;
}

class PhysicsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The director's dispatcher waits for a view before it dispatches; these tests have
        // none.
        Director::getInstance()->getEventDispatcher()->setEnabled(true);
        ScriptEngineManager::getInstance()->setScriptEngine(new FakeScriptEngine(&scriptLog));
        scene = Scene::createWithPhysics();
        ASSERT_NE(scene, nullptr);
        scene->retain();
        world = scene->getPhysicsWorld();
    }

    void TearDown() override
    {
        scene->release();
        Director::getInstance()->getEventDispatcher()->setEnabled(false);
        PoolManager::getInstance()->getCurrentPool()->clear();
        ScriptEngineManager::getInstance()->setScriptEngine(nullptr);
    }

    void steps(int count)
    {
        for (int i = 0; i < count; ++i) {
            world->update(kStep);
        }
    }

    // A node carrying `body`, at `position`, under `parent` (the scene by default).
    Node* nodeWith(PhysicsBody* body, const Vec2& position, Node* parent = nullptr)
    {
        Node* node = Node::create();
        node->setPosition(position);
        node->setPhysicsBody(body);
        (parent ? parent : scene)->addChild(node);
        return node;
    }

    bool asserted(const std::string& message) const
    {
        for (const std::string& offered : scriptLog.offeredAsserts) {
            if (offered == message) {
                return true;
            }
        }
        return false;
    }

    FakeScriptLog scriptLog;
    Scene* scene = nullptr;
    PhysicsWorld* world = nullptr;
};

} // namespace lyra::test
