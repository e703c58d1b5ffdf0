/*
 * Replaces only the split action; the proxy, the swap at half time and the finish come from
 * TransitionSplitCols.
 */
#include "2d/transitions/TransitionSplitRows.h"

#include "actions/SplitRows.h"

namespace lyra {

TransitionSplitRows::TransitionSplitRows() = default;

TransitionSplitRows::~TransitionSplitRows() = default;

TransitionSplitRows* TransitionSplitRows::create(float t, Scene* scene)
{
    auto* transition = new TransitionSplitRows();
    transition->autorelease();
    if (transition->_gridProxy == nullptr) {
        return nullptr;
    }
    return transition->initWithDuration(t, scene) ? transition : nullptr;
}

ActionInterval* TransitionSplitRows::action()
{
    // Half the duration, because the inherited onEnter plays this action forwards and then
    // reversed.
    return SplitRows::create(_duration / 2.0f, 3);
}

} // namespace lyra
