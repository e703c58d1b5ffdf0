// Keeps a followed node centred in the window by moving the action's target (usually a layer
// that contains the followed node). With a world rectangle the target stays inside it; a
// world no larger than the window never moves the target. The followed node is retained; the
// action is done once that node leaves the running scene.
#pragma once

#include "actions/Action.h"
#include "math/Geometry.h"
#include "math/Vec2.h"

namespace lyra {

class Follow : public Action
{
public:
    // Null (after the report) for a null followed node.
    static Follow* create(Node* followedNode, const Rect& rect = Rect::ZERO);
    bool initWithTarget(Node* followedNode, const Rect& rect = Rect::ZERO);

    bool isBoundarySet() const { return _boundarySet; }
    // Only stores the flag.
    void setBoudarySet(bool value) { _boundarySet = value; }

    Follow* clone() const override;
    Follow* reverse() const override;
    void step(float dt) override;
    bool isDone() const override;
    void stop() override;

protected:
    Follow() = default;
    ~Follow() override;
    void appendHeldReferences(std::vector<const Ref*>& held) const override;

    Node* _followedNode = nullptr;
    bool _boundarySet = false;
    bool _boundaryFullyCovered = false;
    Vec2 _halfScreenSize;
    Vec2 _fullScreenSize;
    float _leftBoundary = 0.0f;
    float _rightBoundary = 0.0f;
    float _topBoundary = 0.0f;
    float _bottomBoundary = 0.0f;
    Rect _worldRect;
};

} // namespace lyra
