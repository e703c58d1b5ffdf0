/*
 * Shifts whole columns vertically, with neighbours going opposite ways. The start stores the
 * window size, and each update multiplies its height by the time, so the start has to come first.
 */
#include "actions/SplitCols.h"

#include "base/Director.h"

namespace lyra {

SplitCols* SplitCols::create(float duration, unsigned int cols)
{
    auto* action = new SplitCols();
    return grid_effect::autoreleasedOrNull(action, action->initWithDuration(duration, cols));
}

bool SplitCols::initWithDuration(float duration, unsigned int cols)
{
    _cols = cols;
    return GridAction::initWithDuration(duration, Size(static_cast<float>(cols), 1));
}

SplitCols* SplitCols::clone() const
{
    return SplitCols::create(_duration, _cols);
}

void SplitCols::startWithTarget(Node* target)
{
    TiledGrid3DAction::startWithTarget(target);
    Director* director = Director::getInstance();
    // Without a director the size is zero, and the columns stay in place.
    _winSize = director ? director->getWinSizeInPixels() : Size::ZERO;
}

void SplitCols::update(float time)
{
    if (!gridReady()) {
        return;
    }
    const int width = static_cast<int>(_gridSize.width);
    for (int i = 0; i < width; ++i) {
        const Vec2 tile(static_cast<float>(i), 0.0f);
        // Working from the original quad keeps the offsets of successive updates from adding up.
        Quad3 coords = getOriginalTile(tile);
        const float direction = (i % 2 == 0) ? -1.0f : 1.0f;
        // At a height of 640 and time 0.25, column 0 moves by −160 and column 1 by +160.
        const float dy = direction * _winSize.height * time;
        coords.bl.y += dy;
        coords.br.y += dy;
        coords.tl.y += dy;
        coords.tr.y += dy;
        setTile(tile, coords);
    }
}

} // namespace lyra
