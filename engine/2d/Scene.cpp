#include "2d/Scene.h"

#include "base/Director.h"
#include "base/StringUtils.h"

namespace lyra {

Scene::Scene() : _physicsWorld(nullptr)
{
    // A scene sits at its origin whatever its anchor.
    _ignoreAnchorPointForPosition = true;
    setAnchorPoint(Vec2(0.5f, 0.5f));
}

Scene::~Scene() = default;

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
