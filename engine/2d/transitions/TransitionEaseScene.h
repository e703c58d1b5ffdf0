// The easing interface of the transitions that ease the action driving them: a second base
// beside TransitionScene, without data. Scripts that reach it through the object of another
// class get the interface found at run time (dynamic_cast from the object).
#pragma once

namespace lyra {

class ActionInterval;

class TransitionEaseScene
{
public:
    virtual ~TransitionEaseScene();

    // The action wrapped in the easing the transition uses (or the action itself).
    virtual ActionInterval* easeActionWithAction(ActionInterval* action) = 0;
};

} // namespace lyra
