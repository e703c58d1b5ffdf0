/*
 * Polls the layer's world position and tells a script when it crosses into another band between
 * boundaries. Registration stores the boundaries between two sentinels, and the constructor's
 * timer drives loop, which compares the current band with the last one recorded. Registering and
 * entering the stage both record the band without a call, so the script hears of later changes
 * alone.
 */
#include "GUI/CheckMoveLayer.h"

#include <climits>
#include <cmath>

#include "base/Director.h"
#include "base/RefGuard.h"
#include "base/Scheduler.h"
#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/LuaStack.h"
#include "util/CallFunManager.h"

namespace checkmove_detail {

// A coordinate truncated toward zero; values beyond int hold at its ends, which lie outside
// every band (the sentinels are well inside), and not-a-number counts as outside too.
int truncated(float value)
{
    // Converting NaN or a float beyond the range of int is undefined behaviour, so these cases are
    // caught before the cast. In range the fraction is dropped: 99.9 gives 99 and -0.5 gives 0.
    if (std::isnan(value)) {
        return INT_MIN;
    }
    if (value >= static_cast<float>(INT_MAX)) {
        return INT_MAX;
    }
    if (value <= static_cast<float>(INT_MIN)) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

} // namespace checkmove_detail

CheckMoveLayer* CheckMoveLayer::create()
{
    auto* layer = new CheckMoveLayer();
    if (layer->init()) {
        layer->autorelease();
        return layer;
    }
    delete layer;
    return nullptr;
}

CheckMoveLayer::CheckMoveLayer()
{
    lyra::Director* director = lyra::Director::getInstance();
    // The scheduler is retained so that the destructor can unschedule on this very object, even if
    // the director has moved to another one.
    _loopScheduler = director ? director->getScheduler() : nullptr;
    if (_loopScheduler != nullptr) {
        _loopScheduler->retain();
        // The timer starts unpaused, before the layer has a parent; loop does nothing until it has
        // one.
        _loopScheduler->schedule(LY_SCHEDULE_SELECTOR(CheckMoveLayer::loop), this, kCheckInterval,
                                 lyra::kRepeatForever, 0.0f, false);
    }
}

CheckMoveLayer::~CheckMoveLayer()
{
    // The director's scheduler may not be the node's own: the check is ended where it was made.
    lyra::Scheduler* scheduler = _loopScheduler;
    _loopScheduler = nullptr;
    if (scheduler != nullptr) {
        scheduler->unschedule(LY_SCHEDULE_SELECTOR(CheckMoveLayer::loop), this);
        scheduler->release();
    }
}

void CheckMoveLayer::RegistXRect(std::vector<int> boundaries, int functionIndex)
{
    // The axis has to be set before RegistRect, which already measures the current band along it.
    _xAxis = true;
    RegistRect(std::move(boundaries), functionIndex);
}

void CheckMoveLayer::RegistYRect(std::vector<int> boundaries, int functionIndex)
{
    _xAxis = false;
    RegistRect(std::move(boundaries), functionIndex);
}

// Replaces the previous registration. The boundaries must be ascending, because checkindex stops
// at the first one above the position.
void CheckMoveLayer::RegistRect(std::vector<int> boundaries, int functionIndex)
{
    _boundaries.clear();
    _currentIndex = -1;
    _handler = 0;
    _boundaries.reserve(boundaries.size() + 2);
    _boundaries.push_back(kLowestBoundary);
    _boundaries.insert(_boundaries.end(), boundaries.begin(), boundaries.end());
    _boundaries.push_back(kHighestBoundary);
    _currentIndex = -1;
    _handler = CallFunManager::getFunction(functionIndex);
    // A layer without a parent keeps band -1 for now; onEnter records the real one before it goes
    // on stage.
    if (getParent() != nullptr) {
        _currentIndex = checkindex(convertToWorldSpace(lyra::Vec2::ZERO));
    }
}

int CheckMoveLayer::checkindex(const lyra::Vec2& position) const
{
    if (_boundaries.size() < 2) {
        return -1;
    }
    const int v = checkmove_detail::truncated(_xAxis ? position.x : position.y);
    // With boundaries 100 and 200 the list is -16777215, 100, 200, 16777215. Position 150 meets
    // 200 first, at index 2, which gives band 1. Position 100 also gives band 1, since a boundary
    // belongs to the band above it.
    for (size_t i = 0; i < _boundaries.size(); ++i) {
        if (_boundaries[i] > v) {
            return static_cast<int>(i) - 1;
        }
    }
    return -1;
}

void CheckMoveLayer::loop(float /*elapsed*/)
{
    if (getParent() == nullptr) {
        return;
    }
    const lyra::Vec2 p = convertToWorldSpace(lyra::Vec2::ZERO);
    const int band = checkindex(p);
    if (band == _currentIndex || _handler < 1) {
        return;
    }
    // Recorded before the call, so a handler that registers new boundaries does not have its fresh
    // band overwritten afterwards.
    _currentIndex = band;
    lyra::LuaEngine* engine = lyra::LuaEngine::getInstance();
    lyra::LuaStack* stack = engine ? engine->getStack() : nullptr;
    if (stack == nullptr) {
        return;
    }
    // The handler may remove this layer; the layer lives until the call has returned and is
    // not touched after it.
    lyra::RefGuard keep(this);
    const int handler = _handler;
    stack->clean();
    stack->pushInt(checkmove_detail::truncated(p.x));
    stack->pushInt(checkmove_detail::truncated(p.y));
    stack->executeFunctionByHandler(handler, 2);
    stack->clean();
}

void CheckMoveLayer::onEnter()
{
    // Recorded before the base class enters, so arriving at a new place is not reported as a move.
    _currentIndex = checkindex(convertToWorldSpace(lyra::Vec2::ZERO));
    lyra::Node::onEnter();
}

void CheckMoveLayer::onExit()
{
    lyra::Node::onExit();
}
