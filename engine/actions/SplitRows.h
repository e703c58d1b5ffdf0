// Slides the rows of the picture off the screen: even rows to the left, odd rows to the
// right, each by the window's width in pixels at t = 1. The grid has one column.
#pragma once

#include "actions/TiledGrid3DAction.h"

namespace lyra {

class SplitRows : public TiledGrid3DAction
{
public:
    // A grid of (1, rows).
    static SplitRows* create(float duration, unsigned int rows);
    bool initWithDuration(float duration, unsigned int rows);

    // Takes the window size in pixels at every start.
    void startWithTarget(Node* target) override;
    SplitRows* clone() const override;
    void update(float time) override;

protected:
    SplitRows() = default;

    unsigned int _rows = 0;
    Size _winSize;
};

} // namespace lyra
