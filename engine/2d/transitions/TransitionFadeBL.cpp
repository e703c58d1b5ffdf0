/*
 * Reuses the run of TransitionFadeTR and replaces only the tile effect, which the inherited
 * onEnter asks for through actionWithSize.
 */
#include "2d/transitions/TransitionFadeBL.h"

#include "actions/FadeOutBLTiles.h"

namespace lyra {

TransitionFadeBL::TransitionFadeBL() = default;

TransitionFadeBL::~TransitionFadeBL() = default;

TransitionFadeBL* TransitionFadeBL::create(float t, Scene* scene)
{
    auto* transition = new TransitionFadeBL();
    transition->autorelease();
    // The proxy comes from the base constructor and onEnter uses it unchecked.
    if (transition->_outSceneProxy == nullptr) {
        return nullptr;
    }
    return transition->initWithDuration(t, scene) ? transition : nullptr;
}

ActionInterval* TransitionFadeBL::actionWithSize(const Size& size)
{
    return FadeOutBLTiles::create(_duration, size);
}

} // namespace lyra
