// Switches the tiles off one by one in a random order: at every start a random permutation
// is drawn (reseeding the process-wide rand() with the seed, unless the seed is −1), and at
// time t the first count·t tiles of that order are off and the others on.
#pragma once

#include "actions/TiledGrid3DAction.h"

namespace lyra {

class TurnOffTiles : public TiledGrid3DAction
{
public:
    // Seed 0.
    static TurnOffTiles* create(float duration, const Size& gridSize);
    static TurnOffTiles* create(float duration, const Size& gridSize, unsigned int seed);
    bool initWithDuration(float duration, const Size& gridSize, unsigned int seed);
    ~TurnOffTiles() override;

    void shuffle(unsigned int* array, unsigned int count);
    void turnOnTile(const Vec2& pos);
    void turnOffTile(const Vec2& pos);

    void startWithTarget(Node* target) override;
    TurnOffTiles* clone() const override;
    void update(float time) override;

    unsigned int getTilesCount() const { return _tilesCount; }
    // The order of the last start (tile numbers column·H + row), or null.
    const unsigned int* getTilesOrder() const { return _tilesOrder; }

protected:
    TurnOffTiles() = default;

    unsigned int _seed = 0;
    unsigned int _tilesCount = 0;
    unsigned int* _tilesOrder = nullptr;
};

} // namespace lyra
