/*
 * Supplies another tile effect to TransitionFadeTR through actionWithSize; the proxy, the drawing
 * and the hand-over stay those of the base class.
 */
#include "2d/transitions/TransitionFadeUp.h"

#include "actions/FadeOutUpTiles.h"

namespace lyra {

TransitionFadeUp::TransitionFadeUp() = default;

TransitionFadeUp::~TransitionFadeUp() = default;

TransitionFadeUp* TransitionFadeUp::create(float t, Scene* scene)
{
    auto* transition = new TransitionFadeUp();
    transition->autorelease();
    // A transition without its proxy is given up here, since onEnter could not run.
    if (transition->_outSceneProxy == nullptr) {
        return nullptr;
    }
    return transition->initWithDuration(t, scene) ? transition : nullptr;
}

ActionInterval* TransitionFadeUp::actionWithSize(const Size& size)
{
    return FadeOutUpTiles::create(_duration, size);
}

} // namespace lyra
