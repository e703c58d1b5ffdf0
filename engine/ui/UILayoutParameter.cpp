/*
 * Holds the placement settings that layout managers read: plain values whose setters store and do
 * nothing more, so a change shows only when a layout pass next runs. Each class fixes its kind in
 * its constructor. Cloning runs through two virtual steps, one that makes an empty object of the
 * right class and one that copies the properties into it.
 */
#include "ui/UILayoutParameter.h"

namespace lyra::ui {

const Margin Margin::ZERO = Margin(0, 0, 0, 0);

Margin::Margin() : left(0), top(0), right(0), bottom(0) {}

Margin::Margin(float l, float t, float r, float b) : left(l), top(t), right(r), bottom(b) {}

Margin::Margin(const Margin& other) = default;

Margin& Margin::operator=(const Margin& other) = default;

void Margin::setMargin(float l, float t, float r, float b)
{
    left = l;
    top = t;
    right = r;
    bottom = b;
}

// Compares the floats exactly, with no tolerance, so margins that differ only by rounding are
// unequal.
bool Margin::equals(const Margin& target) const
{
    return left == target.left && top == target.top && right == target.right && bottom == target.bottom;
}

LayoutParameter::LayoutParameter() : _margin(Margin::ZERO), _layoutParameterType(Type::NONE) {}

LayoutParameter::~LayoutParameter() = default;

LayoutParameter* LayoutParameter::create()
{
    auto* parameter = new LayoutParameter();
    parameter->autorelease();
    return parameter;
}

void LayoutParameter::setMargin(const Margin& margin)
{
    _margin = margin;
}

const Margin& LayoutParameter::getMargin() const
{
    return _margin;
}

LayoutParameter::Type LayoutParameter::getLayoutType() const
{
    return _layoutParameterType;
}

// A subclass with fields of its own has to override both steps: without its own
// createCloneInstance the copy is of the parent class, and without its own copyProperties the new
// fields keep their defaults. The copy is autoreleased.
LayoutParameter* LayoutParameter::clone()
{
    LayoutParameter* copy = createCloneInstance();
    if (copy) {
        copy->copyProperties(this);
    }
    return copy;
}

LayoutParameter* LayoutParameter::createCloneInstance()
{
    return LayoutParameter::create();
}

// The kind is not copied, because the constructor has already set it to match the object's class.
// A null model changes nothing.
void LayoutParameter::copyProperties(LayoutParameter* model)
{
    if (model) {
        _margin = model->_margin;
    }
}

LinearLayoutParameter::LinearLayoutParameter() : _linearGravity(LinearGravity::NONE)
{
    // The base constructor has run by now and left NONE, so this has to be an assignment in the
    // body.
    _layoutParameterType = Type::LINEAR;
}

LinearLayoutParameter::~LinearLayoutParameter() = default;

LinearLayoutParameter* LinearLayoutParameter::create()
{
    auto* parameter = new LinearLayoutParameter();
    parameter->autorelease();
    return parameter;
}

void LinearLayoutParameter::setGravity(LinearGravity gravity)
{
    _linearGravity = gravity;
}

LinearLayoutParameter::LinearGravity LinearLayoutParameter::getGravity() const
{
    return _linearGravity;
}

LayoutParameter* LinearLayoutParameter::createCloneInstance()
{
    return LinearLayoutParameter::create();
}

void LinearLayoutParameter::copyProperties(LayoutParameter* model)
{
    LayoutParameter::copyProperties(model);
    // A model of another kind, or null, fails the cast; the former has then passed on its margin
    // and nothing else.
    if (auto* linear = dynamic_cast<LinearLayoutParameter*>(model)) {
        setGravity(linear->_linearGravity);
    }
}

RelativeLayoutParameter::RelativeLayoutParameter() : _relativeAlign(RelativeAlign::NONE), _put(false)
{
    _layoutParameterType = Type::RELATIVE;
}

RelativeLayoutParameter::~RelativeLayoutParameter() = default;

RelativeLayoutParameter* RelativeLayoutParameter::create()
{
    auto* parameter = new RelativeLayoutParameter();
    parameter->autorelease();
    return parameter;
}

void RelativeLayoutParameter::setAlign(RelativeAlign align)
{
    _relativeAlign = align;
}

RelativeLayoutParameter::RelativeAlign RelativeLayoutParameter::getAlign() const
{
    return _relativeAlign;
}

// Kept as text and looked up during each layout pass, so the sibling may be added or named later.
// An empty name means no sibling.
void RelativeLayoutParameter::setRelativeToWidgetName(const std::string& name)
{
    _relativeWidgetName = name;
}

const std::string& RelativeLayoutParameter::getRelativeToWidgetName() const
{
    return _relativeWidgetName;
}

void RelativeLayoutParameter::setRelativeName(const std::string& name)
{
    _relativeLayoutName = name;
}

const std::string& RelativeLayoutParameter::getRelativeName() const
{
    return _relativeLayoutName;
}

LayoutParameter* RelativeLayoutParameter::createCloneInstance()
{
    return RelativeLayoutParameter::create();
}

// _put is left out because it belongs to a running pass, and a copy starts as not yet placed.
void RelativeLayoutParameter::copyProperties(LayoutParameter* model)
{
    LayoutParameter::copyProperties(model);
    if (auto* relative = dynamic_cast<RelativeLayoutParameter*>(model)) {
        setAlign(relative->_relativeAlign);
        // The copy answers to the same name as its model. If both sit in one layout, siblings that
        // refer to that name get whichever comes first among the children.
        setRelativeName(relative->_relativeLayoutName);
        setRelativeToWidgetName(relative->_relativeWidgetName);
    }
}

} // namespace lyra::ui
