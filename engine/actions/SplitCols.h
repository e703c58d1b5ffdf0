// Slides the columns of the picture off the screen: even columns down, odd columns up, each
// by the window's height in pixels at t = 1. The grid has one row.
#pragma once

#include "actions/TiledGrid3DAction.h"

namespace lyra {

class SplitCols : public TiledGrid3DAction
{
public:
    // A grid of (cols, 1).
    static SplitCols* create(float duration, unsigned int cols);
    bool initWithDuration(float duration, unsigned int cols);

    // Takes the window size in pixels at every start.
    void startWithTarget(Node* target) override;
    SplitCols* clone() const override;
    void update(float time) override;

protected:
    SplitCols() = default;

    unsigned int _cols = 0;
    Size _winSize;
};

} // namespace lyra
