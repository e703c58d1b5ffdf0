#include "2d/Scene.h"

#include "2d/PhysicsHooks.h"

#include "base/Director.h"
#include "base/RefGuard.h"
#include "base/StringUtils.h"

#include <vector>

namespace lyra {

Scene::Scene() : _physicsWorld(nullptr)
{
    // A scene sits at its origin whatever its anchor.
    _ignoreAnchorPointForPosition = true;
    setAnchorPoint(Vec2(0.5f, 0.5f));
}

Scene::~Scene()
{
    if (_physicsWorld) {
        PhysicsWorld* world = _physicsWorld;
        _physicsWorld = nullptr;
        getPhysicsHooks()->deleteWorld(world);
    }
}

Scene* Scene::create()
{
    Scene* scene = new Scene();
    if (scene->init()) {
        scene->autorelease();
        return scene;
    }
    delete scene;
    return nullptr;
}

Scene* Scene::createWithSize(const Size& size)
{
    Scene* scene = new Scene();
    if (scene->initWithSize(size)) {
        scene->autorelease();
        return scene;
    }
    delete scene;
    return nullptr;
}

Scene* Scene::createWithPhysics()
{
    Scene* scene = new Scene();
    if (scene->initWithPhysics()) {
        scene->autorelease();
        return scene;
    }
    delete scene;
    return nullptr;
}

bool Scene::initWithPhysics()
{
    Director* director = Director::getInstance();
    const PhysicsHooks* hooks = getPhysicsHooks();
    if (!director || !hooks) {
        return false;
    }
    setContentSize(director->getWinSize());
    _physicsWorld = hooks->constructWorld(this);
    if (!_physicsWorld) {
        return false;
    }
    scheduleUpdate();
    return true;
}

void Scene::addChild(Node* child, int localZOrder, int tag)
{
    Node::addChild(child, localZOrder, tag);
    // Only a child the add took (and that stayed through its enter) has its bodies here.
    if (child && child->getParent() == this) {
        addChildToPhysicsWorld(child);
    }
}

void Scene::addChild(Node* child, int localZOrder, const std::string& name)
{
    Node::addChild(child, localZOrder, name);
    // Only a child the add took (and that stayed through its enter) has its bodies here.
    if (child && child->getParent() == this) {
        addChildToPhysicsWorld(child);
    }
}

void Scene::addChildToPhysicsWorld(Node* child)
{
    if (!_physicsWorld || !child) {
        return;
    }
    // Each body goes into the world of the first physics scene above its node, where
    // Node::setPhysicsBody puts it: not this scene's when a nearer one has a world (a physics
    // scene in between, or one inside the child's subtree for the bodies below it).
    placeBodiesInWorlds(child);
}

void Scene::update(float delta)
{
    // Neither the scheduler nor a parent holds the scene across its own update, and a script
    // update or a contact handler may remove it: it ends after the update, not inside.
    RefGuard keepSelf(this);
    Node::update(delta);
    if (_physicsWorld) {
        getPhysicsHooks()->updateWorld(_physicsWorld, delta);
    }
}

void Scene::onEnter()
{
    beginStay();
    Node::onEnter();
}

void Scene::cleanupOnLeave()
{
    if (_cleanedOnLeave) {
        return;
    }
    _cleanedOnLeave = true;
    cleanup();
}

bool Scene::init()
{
    Director* director = Director::getInstance();
    return initWithSize(director ? director->getWinSize() : Size::ZERO);
}

bool Scene::initWithSize(const Size& size)
{
    setContentSize(size);
    return true;
}

std::string Scene::getDescription() const
{
    return StringUtils::format("<Scene | tag = %d>", _tag);
}

Scene* Scene::getScene()
{
    return this;
}

} // namespace lyra
