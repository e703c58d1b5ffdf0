/*
 * Changes only the tile effect of TransitionFadeTR: the inherited onEnter calls actionWithSize and
 * runs what it returns on the grid proxy.
 */
#include "2d/transitions/TransitionFadeDown.h"

#include "actions/FadeOutDownTiles.h"

namespace lyra {

TransitionFadeDown::TransitionFadeDown() = default;

TransitionFadeDown::~TransitionFadeDown() = default;

TransitionFadeDown* TransitionFadeDown::create(float t, Scene* scene)
{
    auto* transition = new TransitionFadeDown();
    transition->autorelease();
    // Checked before initialisation because the inherited onEnter, onExit and draw dereference the
    // proxy.
    if (transition->_outSceneProxy == nullptr) {
        return nullptr;
    }
    return transition->initWithDuration(t, scene) ? transition : nullptr;
}

ActionInterval* TransitionFadeDown::actionWithSize(const Size& size)
{
    return FadeOutDownTiles::create(_duration, size);
}

} // namespace lyra
