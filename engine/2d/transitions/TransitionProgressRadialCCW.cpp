/*
 * Supplies a radial timer whose falling percentage takes the captured outgoing scene away as a
 * widening wedge.
 */
#include "2d/transitions/TransitionProgressRadialCCW.h"

#include "2d/drawing/ProgressTimer.h"

namespace lyra {

TransitionProgressRadialCCW::TransitionProgressRadialCCW() = default;

TransitionProgressRadialCCW::~TransitionProgressRadialCCW() = default;

TransitionProgressRadialCCW* TransitionProgressRadialCCW::create(float t, Scene* scene)
{
    auto* transition = new TransitionProgressRadialCCW();
    transition->autorelease();
    return transition->initWithDuration(t, scene) ? transition : nullptr;
}

ProgressTimer* TransitionProgressRadialCCW::progressTimerNodeWithRenderTexture(RenderTexture* texture)
{
    auto settings = [](ProgressTimer* timer) {
        // The unreversed timer fills clockwise, so a falling percentage wipes counter-clockwise:
        // at 75 the quarter from 9 to 12 o'clock is gone.
        timer->setReverseDirection(false);
    };
    return centredTimer(texture, static_cast<int>(ProgressTimer::Type::RADIAL), settings, 100);
}

} // namespace lyra
