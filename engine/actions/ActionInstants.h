// Actions that do their whole work in one update: show, hide or toggle the target, remove it
// from its parent, mirror a sprite, place it, or call back into code. Run alone they finish after one step;
// inside a Sequence they mark a point in time. Every update repeats the effect, so a
// restarted instant action acts again. Without a target they do nothing.
//
// The call-back actions hold at most one of: a callback target (retained) with a method of
// it, or a function object. Script callbacks come from a subclass (LuaCallFunc) that the
// script host provides.
#pragma once

#include <functional>

#include "actions/Action.h"
#include "math/Vec2.h"

namespace lyra {

// A no-argument method of a callback target, and one that takes the action's target node.
using SEL_CallFunc = void (Ref::*)();
using SEL_CallFuncN = void (Ref::*)(Node*);

class Show : public ActionInstant
{
public:
    static Show* create();

    Show* clone() const override;
    ActionInstant* reverse() const override;
    void update(float time) override;

protected:
    Show() = default;
};

class Hide : public ActionInstant
{
public:
    static Hide* create();

    Hide* clone() const override;
    ActionInstant* reverse() const override;
    void update(float time) override;

protected:
    Hide() = default;
};

class ToggleVisibility : public ActionInstant
{
public:
    static ToggleVisibility* create();

    ToggleVisibility* clone() const override;
    ToggleVisibility* reverse() const override;
    void update(float time) override;

protected:
    ToggleVisibility() = default;
};

class RemoveSelf : public ActionInstant
{
public:
    // The script binding passes true when the argument is left out.
    static RemoveSelf* create(bool isNeedCleanUp = true);
    bool init(bool isNeedCleanUp);

    RemoveSelf* clone() const override;
    RemoveSelf* reverse() const override;
    void update(float time) override;

protected:
    RemoveSelf() = default;

    bool _isNeedCleanUp = true;
};

// Mirror a Sprite target; on any other node they do nothing.
class FlipX : public ActionInstant
{
public:
    static FlipX* create(bool x);
    bool initWithFlipX(bool x);

    FlipX* clone() const override;
    // The negated flag.
    FlipX* reverse() const override;
    void update(float time) override;

protected:
    FlipX() = default;

    bool _flipX = false;
};

class FlipY : public ActionInstant
{
public:
    static FlipY* create(bool y);
    bool initWithFlipY(bool y);

    FlipY* clone() const override;
    // The negated flag.
    FlipY* reverse() const override;
    void update(float time) override;

protected:
    FlipY() = default;

    bool _flipY = false;
};

class Place : public ActionInstant
{
public:
    static Place* create(const Vec2& pos);
    bool initWithPosition(const Vec2& pos);

    Place* clone() const override;
    Place* reverse() const override;
    void update(float time) override;

protected:
    Place() = default;

    Vec2 _position;
};

class CallFunc : public ActionInstant
{
public:
    static CallFunc* create(const std::function<void()>& func);

    // Retains the callback target (when not null) and releases the previous one. True.
    bool initWithTarget(Ref* target);
    // As above, with the method to call on it.
    bool initWithTarget(Ref* target, SEL_CallFunc selector);

    // The method of the callback target when set, else the function, else nothing.
    virtual void execute();

    Ref* getTargetCallback() { return _selectorTarget; }
    void setTargetCallback(Ref* sel);

    CallFunc* clone() const override;
    CallFunc* reverse() const override;
    void update(float time) override;

protected:
    CallFunc() = default;
    ~CallFunc() override;
    void appendHeldReferences(std::vector<const Ref*>& held) const override;

    Ref* _selectorTarget = nullptr;
    SEL_CallFunc _callFunc = nullptr;
    std::function<void()> _function;
};

// Calls back with the node the action runs on.
class CallFuncN : public CallFunc
{
public:
    static CallFuncN* create(const std::function<void(Node*)>& func);

    bool initWithTarget(Ref* target);
    bool initWithTarget(Ref* target, SEL_CallFuncN selector);

    void execute() override;

    CallFuncN* clone() const override;

protected:
    CallFuncN() = default;

    SEL_CallFuncN _callFuncN = nullptr;
    std::function<void(Node*)> _functionN;
};

} // namespace lyra
