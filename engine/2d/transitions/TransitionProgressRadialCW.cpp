/*
 * Supplies a reversed radial timer, leaving the capture and the run from 100 to 0 to the base.
 */
#include "2d/transitions/TransitionProgressRadialCW.h"

#include "2d/drawing/ProgressTimer.h"

namespace lyra {

TransitionProgressRadialCW::TransitionProgressRadialCW() = default;

TransitionProgressRadialCW::~TransitionProgressRadialCW() = default;

TransitionProgressRadialCW* TransitionProgressRadialCW::create(float t, Scene* scene)
{
    auto* transition = new TransitionProgressRadialCW();
    transition->autorelease();
    return transition->initWithDuration(t, scene) ? transition : nullptr;
}

ProgressTimer* TransitionProgressRadialCW::progressTimerNodeWithRenderTexture(RenderTexture* texture)
{
    auto settings = [](ProgressTimer* timer) {
        // A reversed timer fills counter-clockwise, so emptying it wipes clockwise: at 75 the
        // quarter from 12 to 3 o'clock is gone.
        timer->setReverseDirection(true);
    };
    return centredTimer(texture, static_cast<int>(ProgressTimer::Type::RADIAL), settings, 100);
}

} // namespace lyra
