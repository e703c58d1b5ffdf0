/*
 * Gives TransitionProgress a bar timer that lowers the captured outgoing scene toward its bottom
 * edge as the percentage falls.
 */
#include "2d/transitions/TransitionProgressVertical.h"

#include "2d/drawing/ProgressTimer.h"

namespace lyra {

TransitionProgressVertical::TransitionProgressVertical() = default;

TransitionProgressVertical::~TransitionProgressVertical() = default;

TransitionProgressVertical* TransitionProgressVertical::create(float t, Scene* scene)
{
    auto* transition = new TransitionProgressVertical();
    transition->autorelease();
    return transition->initWithDuration(t, scene) ? transition : nullptr;
}

ProgressTimer* TransitionProgressVertical::progressTimerNodeWithRenderTexture(RenderTexture* texture)
{
    auto settings = [](ProgressTimer* timer) {
        // Midpoint y = 0 anchors the bar at the bottom, and only the height changes: at 25 the
        // lowest quarter remains.
        timer->setMidpoint(Vec2(0, 0));
        timer->setBarChangeRate(Vec2(0, 1));
    };
    return centredTimer(texture, static_cast<int>(ProgressTimer::Type::BAR), settings, 100);
}

} // namespace lyra
