/*
 * Reverses the base's roles by picturing the incoming scene and letting a bar timer grow it from 0
 * to 100.
 */
#include "2d/transitions/TransitionProgressInOut.h"

#include "2d/drawing/ProgressTimer.h"

namespace lyra {

TransitionProgressInOut::TransitionProgressInOut() = default;

TransitionProgressInOut::~TransitionProgressInOut() = default;

TransitionProgressInOut* TransitionProgressInOut::create(float t, Scene* scene)
{
    auto* transition = new TransitionProgressInOut();
    transition->autorelease();
    return transition->initWithDuration(t, scene) ? transition : nullptr;
}

void TransitionProgressInOut::sceneOrder()
{
    _isInSceneOnTop = false;
}

void TransitionProgressInOut::setupTransition()
{
    // As this is not _outScene, onEnter leaves the outgoing scene visible around the growing
    // picture.
    _sceneToBeModified = _inScene;
    _from = 0;
    _to = 100;
}

ProgressTimer* TransitionProgressInOut::progressTimerNodeWithRenderTexture(RenderTexture* texture)
{
    auto settings = [](ProgressTimer* timer) {
        timer->setMidpoint(Vec2(0.5f, 0.5f));
        // Both axes change together: at 50 the picture has half the width and half the height.
        timer->setBarChangeRate(Vec2(1, 1));
    };
    // Matches _from, so the picture starts out empty.
    return centredTimer(texture, static_cast<int>(ProgressTimer::Type::BAR), settings, 0);
}

} // namespace lyra
