/*
 * Implements actions whose effect happens within one update() call, which ignores the time it is
 * given. The factories store the parameter, if there is one, and return an autoreleased object;
 * clone() and reverse() create new objects and leave the current one as it is. The node actions
 * work on _target and do nothing without one. For callbacks, update() leads to execute(), which
 * calls a method on a retained object or a stored function.
 */
#include "actions/ActionInstants.h"

#include "2d/Node.h"
#include "2d/sprites/Sprite.h"
#include "base/RefHolding.h"

namespace lyra {

namespace {

// Leaves the reference from new to the autorelease pool and returns the pointer with its own type.
// A caller that keeps the action has to retain it.
template <class T> T* autoreleased(T* action)
{
    action->autorelease();
    return action;
}

} // namespace

// Show

Show* Show::create()
{
    return autoreleased(new Show());
}

Show* Show::clone() const
{
    return create();
}

ActionInstant* Show::reverse() const
{
    return Hide::create();
}

void Show::update(float)
{
    if (_target) {
        _target->setVisible(true);
    }
}

// Hide

Hide* Hide::create()
{
    return autoreleased(new Hide());
}

Hide* Hide::clone() const
{
    return create();
}

ActionInstant* Hide::reverse() const
{
    return Show::create();
}

void Hide::update(float)
{
    if (_target) {
        _target->setVisible(false);
    }
}

// ToggleVisibility

ToggleVisibility* ToggleVisibility::create()
{
    return autoreleased(new ToggleVisibility());
}

ToggleVisibility* ToggleVisibility::clone() const
{
    return create();
}

// Needs no opposite class: a toggle reads the visibility when it runs, so a second one undoes the
// first, from visible to hidden to visible.
ToggleVisibility* ToggleVisibility::reverse() const
{
    return create();
}

void ToggleVisibility::update(float)
{
    if (_target) {
        _target->setVisible(!_target->isVisible());
    }
}

// RemoveSelf

RemoveSelf* RemoveSelf::create(bool isNeedCleanUp)
{
    auto* action = new RemoveSelf();
    action->init(isNeedCleanUp);
    return autoreleased(action);
}

bool RemoveSelf::init(bool isNeedCleanUp)
{
    _isNeedCleanUp = isNeedCleanUp;
    return true;
}

RemoveSelf* RemoveSelf::clone() const
{
    return create(_isNeedCleanUp);
}

// Does not put the node back: the reversed action is another removal with the same cleanup flag.
RemoveSelf* RemoveSelf::reverse() const
{
    return create(_isNeedCleanUp);
}

void RemoveSelf::update(float)
{
    // The action manager holds the node until the step that removes it has returned.
    if (_target) {
        _target->removeFromParentAndCleanup(_isNeedCleanUp);
    }
}

// FlipX, FlipY

FlipX* FlipX::create(bool x)
{
    auto* action = new FlipX();
    action->initWithFlipX(x);
    return autoreleased(action);
}

bool FlipX::initWithFlipX(bool x)
{
    _flipX = x;
    return true;
}

FlipX* FlipX::clone() const
{
    return create(_flipX);
}

// The flag is an absolute state, not a toggle: FlipX with true reverses to one that sets false,
// even if the sprite was already mirrored before the first one ran.
FlipX* FlipX::reverse() const
{
    return create(!_flipX);
}

void FlipX::update(float)
{
    // Scripts can run a flip on any node: only sprites can mirror.
    if (auto* sprite = dynamic_cast<Sprite*>(_target)) {
        sprite->setFlippedX(_flipX);
    }
}

FlipY* FlipY::create(bool y)
{
    auto* action = new FlipY();
    action->initWithFlipY(y);
    return autoreleased(action);
}

bool FlipY::initWithFlipY(bool y)
{
    _flipY = y;
    return true;
}

FlipY* FlipY::clone() const
{
    return create(_flipY);
}

FlipY* FlipY::reverse() const
{
    return create(!_flipY);
}

void FlipY::update(float)
{
    // The cast gives null for a missing target as well as for a node that is no sprite, so one
    // test covers both.
    if (auto* sprite = dynamic_cast<Sprite*>(_target)) {
        sprite->setFlippedY(_flipY);
    }
}

// Place

Place* Place::create(const Vec2& pos)
{
    auto* action = new Place();
    action->initWithPosition(pos);
    return autoreleased(action);
}

bool Place::initWithPosition(const Vec2& pos)
{
    _position = pos;
    return true;
}

Place* Place::clone() const
{
    return create(_position);
}

// The node's earlier position is not recorded, so the reverse places it at the same point again.
Place* Place::reverse() const
{
    return clone();
}

void Place::update(float)
{
    if (_target) {
        _target->setPosition(_position);
    }
}

// CallFunc

CallFunc* CallFunc::create(const std::function<void()>& func)
{
    auto* action = new CallFunc();
    action->_function = func;
    return autoreleased(action);
}

CallFunc::~CallFunc()
{
    // The member is cleared before the release, so code that the release sets off no longer finds
    // the old target here.
    Ref* target = _selectorTarget;
    _selectorTarget = nullptr;
    if (target) {
        target->release();
    }
}

bool CallFunc::initWithTarget(Ref* target)
{
    setTargetCallback(target);
    return true;
}

bool CallFunc::initWithTarget(Ref* target, SEL_CallFunc selector)
{
    initWithTarget(target);
    _callFunc = selector;
    return true;
}

void CallFunc::appendHeldReferences(std::vector<const Ref*>& held) const
{
    if (_selectorTarget) {
        held.push_back(_selectorTarget);
    }
}

void CallFunc::setTargetCallback(Ref* sel)
{
    if (sel == _selectorTarget || refusesRing(this, sel, kHoldsWhatHoldsIt)) {
        return;
    }
    // The new target is retained and stored before the old one is released, so that whatever the
    // release sets off finds the action already pointing at an object it holds.
    if (sel) {
        sel->retain();
    }
    Ref* old = _selectorTarget;
    _selectorTarget = sel;
    if (old) {
        old->release();
    }
}

void CallFunc::execute()
{
    // A selector takes precedence over a stored function. With a selector but no target, nothing
    // is called, not even the function.
    if (_callFunc) {
        // Locals, not the members, in the call: GCC's sanitizer instrumentation misreads a
        // member-function-pointer call made on a member through this.
        Ref* target = _selectorTarget;
        SEL_CallFunc method = _callFunc;
        if (target) {
            (target->*method)();
        }
    } else if (_function) {
        // A copy, so that a callback that replaces or drops the stored function still runs to
        // its end.
        std::function<void()> function = _function;
        function();
    }
}

CallFunc* CallFunc::clone() const
{
    auto* copy = new CallFunc();
    if (_selectorTarget) {
        // Going through initWithTarget() makes the copy retain the target itself, so either action
        // may be destroyed first.
        copy->initWithTarget(_selectorTarget);
        copy->_callFunc = _callFunc;
    } else if (_function) {
        copy->_function = _function;
    }
    return autoreleased(copy);
}

CallFunc* CallFunc::reverse() const
{
    return clone();
}

void CallFunc::update(float)
{
    execute();
}

// CallFuncN

CallFuncN* CallFuncN::create(const std::function<void(Node*)>& func)
{
    auto* action = new CallFuncN();
    action->_functionN = func;
    return autoreleased(action);
}

bool CallFuncN::initWithTarget(Ref* target)
{
    // The overload with a selector in this class hides the base's initWithTarget() functions by
    // name, so this one forwards to keep the call with a target alone available.
    return CallFunc::initWithTarget(target);
}

bool CallFuncN::initWithTarget(Ref* target, SEL_CallFuncN selector)
{
    CallFunc::initWithTarget(target);
    _callFuncN = selector;
    return true;
}

// Follows the same precedence as CallFunc::execute(), but hands the callback _target as it stands,
// without a null test.
void CallFuncN::execute()
{
    if (_callFuncN) {
        Ref* target = _selectorTarget;
        SEL_CallFuncN method = _callFuncN;
        Node* node = _target;
        if (target) {
            (target->*method)(node);
        }
    } else if (_functionN) {
        std::function<void(Node*)> function = _functionN;
        function(_target);
    }
}

CallFuncN* CallFuncN::clone() const
{
    auto* copy = new CallFuncN();
    if (_selectorTarget) {
        copy->initWithTarget(_selectorTarget);
        copy->_callFuncN = _callFuncN;
    } else if (_functionN) {
        copy->_functionN = _functionN;
    }
    return autoreleased(copy);
}

} // namespace lyra
