#include "base/Touch.h"

#include "base/Director.h"

#include <atomic>

namespace lyra {

namespace {

// The director's conversion of a view point into GL coordinates; the point unchanged when no
// director can be had.
Vec2 toGL(const Vec2& point)
{
    Director* director = Director::getInstance();
    return director != nullptr ? director->convertToGL(point) : point;
}

// Generations are never reused, so a touch made where a freed one lay is told apart from it.
std::atomic<uint64_t> s_nextGeneration{1};

} // namespace

Touch::Touch() : _generation(s_nextGeneration.fetch_add(1, std::memory_order_relaxed)) {}

void Touch::setTouchInfo(int id, float x, float y)
{
    _id = id;
    _prevPoint = _point;
    _point.x = x;
    _point.y = y;
    if (!_startPointCaptured) {
        _startPoint = _point;
        _startPointCaptured = true;
    }
}

Vec2 Touch::getLocation() const
{
    return toGL(_point);
}

Vec2 Touch::getPreviousLocation() const
{
    return toGL(_prevPoint);
}

Vec2 Touch::getStartLocation() const
{
    return toGL(_startPoint);
}

Vec2 Touch::getDelta() const
{
    return getLocation() - getPreviousLocation();
}

} // namespace lyra
