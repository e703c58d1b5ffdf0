// Runs an interval action faster or slower: each step hands the inner action dt × speed.
// Speed has no duration of its own and is done exactly when its inner action is. The inner
// action is retained.
#pragma once

#include "actions/Action.h"

namespace lyra {

class Speed : public Action
{
public:
    // Null (after the report) for a null action, or a speed that is no finite number of 0 or
    // more: a negative or endless step would run the inner action's clock backwards or past
    // every end.
    static Speed* create(ActionInterval* action, float speed);
    bool initWithAction(ActionInterval* action, float speed);

    float getSpeed() const { return _speed; }
    // Refused as the scheduler refuses a time scale (logged, the old speed kept).
    void setSpeed(float speed);
    ActionInterval* getInnerAction() const { return _innerAction; }
    // An action that is or holds this one (through other actions or any other object), or
    // that would make it span more than kMaxNestingLevels, is reported and changes nothing. A
    // running speed starts the new action at its next step, and is not done before.
    void setInnerAction(ActionInterval* action);

    Speed* clone() const override;
    Speed* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void step(float dt) override;
    bool isDone() const override;

protected:
    Speed() = default;
    ~Speed() override;
    void appendHeldActions(std::vector<const Action*>& held) const override;

    float _speed = 0.0f;
    ActionInterval* _innerAction = nullptr;
    // Started and not stopped since.
    bool _running = false;
    // The inner action was replaced while running: the next step starts the new one.
    bool _innerSwapped = false;
};

} // namespace lyra
