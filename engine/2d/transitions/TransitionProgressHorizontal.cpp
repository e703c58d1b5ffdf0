/*
 * Gives TransitionProgress a bar timer that narrows the captured outgoing scene toward its right
 * edge as the percentage falls.
 */
#include "2d/transitions/TransitionProgressHorizontal.h"

#include "2d/drawing/ProgressTimer.h"

namespace lyra {

TransitionProgressHorizontal::TransitionProgressHorizontal() = default;

TransitionProgressHorizontal::~TransitionProgressHorizontal() = default;

TransitionProgressHorizontal* TransitionProgressHorizontal::create(float t, Scene* scene)
{
    auto* transition = new TransitionProgressHorizontal();
    transition->autorelease();
    return transition->initWithDuration(t, scene) ? transition : nullptr;
}

ProgressTimer* TransitionProgressHorizontal::progressTimerNodeWithRenderTexture(RenderTexture* texture)
{
    auto settings = [](ProgressTimer* timer) {
        // Midpoint x = 1 anchors the bar at the right, and the change rate varies only its width:
        // at 50 the right half remains.
        timer->setMidpoint(Vec2(1, 0));
        timer->setBarChangeRate(Vec2(1, 0));
    };
    return centredTimer(texture, static_cast<int>(ProgressTimer::Type::BAR), settings, 100);
}

} // namespace lyra
