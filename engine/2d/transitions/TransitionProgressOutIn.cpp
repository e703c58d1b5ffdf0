/*
 * Supplies a centred bar timer, while the base's setup captures the outgoing scene and runs the
 * percentage down to 0.
 */
#include "2d/transitions/TransitionProgressOutIn.h"

#include "2d/drawing/ProgressTimer.h"

namespace lyra {

TransitionProgressOutIn::TransitionProgressOutIn() = default;

TransitionProgressOutIn::~TransitionProgressOutIn() = default;

TransitionProgressOutIn* TransitionProgressOutIn::create(float t, Scene* scene)
{
    auto* transition = new TransitionProgressOutIn();
    transition->autorelease();
    return transition->initWithDuration(t, scene) ? transition : nullptr;
}

ProgressTimer* TransitionProgressOutIn::progressTimerNodeWithRenderTexture(RenderTexture* texture)
{
    auto settings = [](ProgressTimer* timer) {
        timer->setMidpoint(Vec2(0.5f, 0.5f));
        // Width and height shrink together: at 50 the picture covers a quarter of the window.
        timer->setBarChangeRate(Vec2(1, 1));
    };
    // Equals the base's _from, so the picture starts whole.
    return centredTimer(texture, static_cast<int>(ProgressTimer::Type::BAR), settings, 100);
}

} // namespace lyra
