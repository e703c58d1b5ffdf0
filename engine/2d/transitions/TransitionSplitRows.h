// TransitionSplitCols with three rows in place of the columns.
#pragma once

#include "2d/transitions/TransitionSplitCols.h"

namespace lyra {

class TransitionSplitRows : public TransitionSplitCols
{
public:
    // Autoreleased; null when initialisation fails.
    static TransitionSplitRows* create(float t, Scene* scene);

    ~TransitionSplitRows() override;

    // A new SplitRows of half the duration, three rows.
    ActionInterval* action() override;

protected:
    TransitionSplitRows();
};

} // namespace lyra
