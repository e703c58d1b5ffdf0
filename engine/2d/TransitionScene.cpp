/*
 * Switches the event dispatcher, when there is one, only after the base enter or exit has
 * returned.
 */
#include "2d/TransitionScene.h"

#include "base/EventDispatcher.h"

namespace lyra {

TransitionScene::TransitionScene() = default;

TransitionScene::~TransitionScene() = default;

void TransitionScene::onEnter()
{
    Scene::onEnter();
    if (EventDispatcher* dispatcher = getEventDispatcher()) {
        dispatcher->setEnabled(false);
    }
}

void TransitionScene::onExit()
{
    Scene::onExit();
    if (EventDispatcher* dispatcher = getEventDispatcher()) {
        // Set outright, not restored: a dispatcher already off before the enter ends up on.
        dispatcher->setEnabled(true);
    }
}

} // namespace lyra
