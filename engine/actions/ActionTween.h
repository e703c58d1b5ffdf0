// Animates one named float property of a node that the ordinary setters cannot reach: every
// update hands the value for the time, with its key, to the target, which implements
// ActionTweenDelegate and decides what the key means ("zoomScale", "sliderXPosition").
// Started on a node that is not a delegate it reports "target must implement
// ActionTweenDelegate", runs its time and calls nothing.
#pragma once

#include <string>

#include "actions/Action.h"

namespace lyra {

class ActionTweenDelegate
{
public:
    virtual ~ActionTweenDelegate() = default;
    virtual void updateTweenAction(float value, const std::string& key) = 0;
};

class ActionTween : public ActionInterval
{
public:
    // Null only when the interval cannot be initialised.
    static ActionTween* create(float duration, const std::string& key, float from, float to);
    bool initWithDuration(float duration, const std::string& key, float from, float to);

    void startWithTarget(Node* target) override;
    void update(float dt) override;
    // The same key over the same time, from and to swapped.
    ActionTween* reverse() const override;
    ActionTween* clone() const override;

    const std::string& getKey() const { return _key; }

protected:
    ActionTween() = default;

    std::string _key;
    float _from = 0.0f;
    float _to = 0.0f;
    float _delta = 0.0f;

private:
    ActionTweenDelegate* _delegate = nullptr;
};

} // namespace lyra
