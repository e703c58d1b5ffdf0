/*
 * Entering makes the owner node schedule updates, and that is the one active step here: init,
 * onExit and update do nothing themselves. Input stays off until one of InputDelegate's setters
 * turns it on.
 */
#include "editor-support/scene/ComController.h"

#include "2d/Node.h"
#include "editor-support/scene/ComBase.h"

using namespace lyra;

namespace lystudio {

ObjectFactory::TInfo ComController::Type("ComController", &ComController::createInstance);

ComController::ComController()
{
    _name = "LYComController";
}

ComController::~ComController() = default;

ComController* ComController::create()
{
    auto* com = new ComController();
    if (com->init()) {
        com->autorelease();
        return com;
    }
    delete com;
    return nullptr;
}

Ref* ComController::createInstance()
{
    return create();
}

bool ComController::init()
{
    return true;
}

void ComController::onEnter()
{
    // A component without an owner has no node to schedule, so entering does nothing.
    if (_owner != nullptr) {
        _owner->scheduleUpdate();
    }
}

void ComController::onExit() {}

void ComController::update(float) {}

bool ComController::isEnabled() const
{
    return _enabled;
}

void ComController::setEnabled(bool b)
{
    _enabled = b;
}

bool ComController::serialize(void* r)
{
    ComponentFields fields;
    // Without a class name the name given by the constructor stays.
    if (fields.read(static_cast<ComponentSerializeData*>(r), 4) && fields.hasClassName) {
        setName(fields.name);
    }
    return true;
}

} // namespace lystudio
