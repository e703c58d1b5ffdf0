/*
 * Shifts whole rows horizontally, with neighbours going opposite ways. The start stores the window
 * size, and each update multiplies its width by the time, so the start has to come first.
 */
#include "actions/SplitRows.h"

#include "base/Director.h"

namespace lyra {

SplitRows* SplitRows::create(float duration, unsigned int rows)
{
    auto* action = new SplitRows();
    return grid_effect::autoreleasedOrNull(action, action->initWithDuration(duration, rows));
}

bool SplitRows::initWithDuration(float duration, unsigned int rows)
{
    _rows = rows;
    return GridAction::initWithDuration(duration, Size(1, static_cast<float>(rows)));
}

SplitRows* SplitRows::clone() const
{
    return SplitRows::create(_duration, _rows);
}

void SplitRows::startWithTarget(Node* target)
{
    TiledGrid3DAction::startWithTarget(target);
    Director* director = Director::getInstance();
    // Without a director the size is zero, and the rows stay in place.
    _winSize = director ? director->getWinSizeInPixels() : Size::ZERO;
}

void SplitRows::update(float time)
{
    if (!gridReady()) {
        return;
    }
    const int height = static_cast<int>(_gridSize.height);
    for (int j = 0; j < height; ++j) {
        const Vec2 tile(0.0f, static_cast<float>(j));
        // Working from the original quad makes the result depend on the time alone, not on earlier
        // updates.
        Quad3 coords = getOriginalTile(tile);
        const float direction = (j % 2 == 0) ? -1.0f : 1.0f;
        // At a width of 960 and time 0.5, row 0 moves by −480 and row 1 by +480.
        const float dx = direction * _winSize.width * time;
        coords.bl.x += dx;
        coords.br.x += dx;
        coords.tl.x += dx;
        coords.tr.x += dx;
        setTile(tile, coords);
    }
}

} // namespace lyra
