/*
 * Moves the action's target on each step so that the followed node's position falls on the
 * window's centre. initWithTarget reads the window size and turns the world rectangle into limits
 * for the target's position, and step clamps against those limits. The window size is not read
 * again while stepping, so the limits stay as they were at initialisation.
 */
#include "actions/Follow.h"

#include "2d/Node.h"
#include "base/Director.h"
#include "base/Macros.h"

namespace lyra {

namespace {

// Bounds given in either order.
float clampBetween(float value, float minInclusive, float maxInclusive)
{
    if (minInclusive > maxInclusive) {
        const float swap = minInclusive;
        minInclusive = maxInclusive;
        maxInclusive = swap;
    }
    return value < minInclusive ? minInclusive : value < maxInclusive ? value : maxInclusive;
}

} // namespace

Follow* Follow::create(Node* followedNode, const Rect& rect)
{
    auto* follow = new Follow();
    if (!follow->initWithTarget(followedNode, rect)) {
        follow->release();
        return nullptr;
    }
    follow->autorelease();
    return follow;
}

Follow::~Follow()
{
    Node* followed = _followedNode;
    _followedNode = nullptr;
    if (followed) {
        followed->release();
    }
}

void Follow::appendHeldReferences(std::vector<const Ref*>& held) const
{
    if (_followedNode) {
        held.push_back(_followedNode);
    }
}

bool Follow::initWithTarget(Node* followedNode, const Rect& rect)
{
    if (followedNode == nullptr) {
        LYASSERT(false, "Follow: refused a null node to follow");
        return false;
    }
    // Retained before the old node is released, so initialising again with the same node cannot
    // free it.
    followedNode->retain();
    Node* old = _followedNode;
    _followedNode = followedNode;
    if (old) {
        old->release();
    }
    _worldRect = rect;
    // A zero rectangle stands for no limits at all.
    _boundarySet = !rect.equals(Rect::ZERO);
    _boundaryFullyCovered = false;

    const Size winSize = Director::getInstance()->getWinSize();
    _fullScreenSize = Vec2(winSize.width, winSize.height);
    _halfScreenSize = _fullScreenSize * 0.5f;

    if (_boundarySet) {
        // The limits apply to the target's position, hence the negated signs. A world from 0 to
        // 1000 in a window 480 wide gives -520 on the left and 0 on the right.
        _leftBoundary = -((rect.origin.x + rect.size.width) - _fullScreenSize.x);
        _rightBoundary = -rect.origin.x;
        _topBoundary = -rect.origin.y;
        _bottomBoundary = -((rect.origin.y + rect.size.height) - _fullScreenSize.y);

        if (_rightBoundary < _leftBoundary) {
            // The world is narrower than the window: pin it in the middle.
            _rightBoundary = _leftBoundary = (_leftBoundary + _rightBoundary) / 2;
        }
        // The same pinning for the height: a world from 0 to 200 in a window 320 high gives 0 and
        // 120, and both become 60.
        if (_topBoundary < _bottomBoundary) {
            _topBoundary = _bottomBoundary = (_topBoundary + _bottomBoundary) / 2;
        }
        // With one position left on each axis there is nothing to follow, and step returns without
        // touching the target.
        if ((_topBoundary == _bottomBoundary) && (_leftBoundary == _rightBoundary)) {
            _boundaryFullyCovered = true;
        }
    }
    return true;
}

Follow* Follow::clone() const
{
    return create(_followedNode, _worldRect);
}

Follow* Follow::reverse() const
{
    // Following has no direction in time, so the reverse is a plain copy.
    return clone();
}

void Follow::step(float)
{
    if (_target == nullptr || _followedNode == nullptr) {
        return;
    }
    if (_boundarySet) {
        if (_boundaryFullyCovered) {
            return;
        }
        // With a half width of 240 and limits of -520 and 0, a node at x = 700 puts the target at
        // -460; at x = 900 the result of -660 is held at -520.
        const Vec2 tempPos = _halfScreenSize - _followedNode->getPosition();
        _target->setPosition(Vec2(clampBetween(tempPos.x, _leftBoundary, _rightBoundary),
                                  clampBetween(tempPos.y, _bottomBoundary, _topBoundary)));
    } else {
        _target->setPosition(_halfScreenSize - _followedNode->getPosition());
    }
}

bool Follow::isDone() const
{
    return _followedNode == nullptr || !_followedNode->isRunning();
}

void Follow::stop()
{
    Action::stop();
}

} // namespace lyra
