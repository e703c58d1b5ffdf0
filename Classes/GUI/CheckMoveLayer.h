// A layer that watches where it stands on the screen: the scripts give it sorted boundaries on
// one axis and a CallFunManager index, and every 0.01 s the layer finds the band between two
// boundaries its world origin falls into; when the band changes it calls the script function
// with its world position (x, y as integers). Entering the stage records the band silently.
//
// The check is scheduled on the director's scheduler from construction on and ends with the
// node's clean-up or its destruction. The handler may remove the layer: nothing of the layer
// is used after the call. Main thread only.
#pragma once

#include <vector>

#include "2d/Layer.h"
#include "math/Vec2.h"

namespace lyra {
class Scheduler;
} // namespace lyra

class CheckMoveLayer : public lyra::Layer
{
public:
    // The sentinels put around the scripts' boundaries.
    static constexpr int kLowestBoundary = -16777215;
    static constexpr int kHighestBoundary = 16777215;
    static constexpr float kCheckInterval = 0.01f;

    // Autoreleased; null when the layer cannot be initialised.
    static CheckMoveLayer* create();

    CheckMoveLayer();
    ~CheckMoveLayer() override;

    // Boundaries on x (RegistXRect) or y (RegistYRect) and the index of the script function.
    void RegistXRect(std::vector<int> boundaries, int functionIndex);
    void RegistYRect(std::vector<int> boundaries, int functionIndex);
    void RegistRect(std::vector<int> boundaries, int functionIndex);

    // The band of a position: the index of the first boundary above it, minus 1; -1 when no
    // boundary lies above it or fewer than two are stored.
    int checkindex(const lyra::Vec2& position) const;
    void loop(float elapsed);

    void onEnter() override;
    void onExit() override;

    int getCurrentBand() const { return _currentIndex; }
    int getHandler() const { return _handler; }
    bool isXAxis() const { return _xAxis; }
    const std::vector<int>& getBoundaries() const { return _boundaries; }

private:
    std::vector<int> _boundaries;
    int _currentIndex = -1;
    int _handler = 0;
    bool _xAxis = true;
    lyra::Scheduler* _loopScheduler = nullptr;
};
