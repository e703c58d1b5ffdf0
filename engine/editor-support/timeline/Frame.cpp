/*
 * Puts key frame values on a node and eases between them. Entering a frame writes its own value
 * and, for the kinds that can ease, stores the difference to the next frame when the tween flag is
 * set; apply then writes the start value plus a fraction of that difference. So setNode has to
 * come before onEnter, and onEnter before apply. Clones carry the key values, index and tween
 * flag, but not the node, timeline or stored differences.
 */
#include "editor-support/timeline/Frame.h"

#include "2d/Node.h"
#include "2d/sprites/Sprite.h"
#include "2d/sprites/SpriteFrameCache.h"
#include "editor-support/timeline/ActionTimeline.h"
#include "editor-support/timeline/Timeline.h"

namespace lystudio::timeline {

using namespace lyra;

namespace {

// Hands the new frame to the autorelease pool, so a caller that wants to keep it must retain it.
template <class T> T* autoreleasedFrame(T* frame)
{
    frame->autorelease();
    return frame;
}

// The low eight bits of the integer part, as a byte channel wraps. A percentage from a script
// may be anything: values no integer holds give 0 rather than an undefined conversion.
uint8_t frameColorChannel(int start, float percent, int difference)
{
    // From 200 with a difference of 55, a percent of 0.5 gives 227.5, cut to 227, while a percent
    // of 2 gives 310 and wraps to 54.
    const double value = start + static_cast<double>(percent) * difference;
    // Written as a negated range test so that NaN, which fails both comparisons, also ends up
    // here.
    if (!(value > -2147483648.0 && value < 2147483648.0)) {
        return 0;
    }
    return static_cast<uint8_t>(static_cast<long long>(value) & 0xff);
}

} // namespace

Frame::Frame() = default;

Frame::~Frame()
{
    if (_node != nullptr) {
        _node->release();
    }
}

void Frame::setNode(Node* node)
{
    // The new node is retained before the old one is released, so setting the same node again
    // cannot drop its last reference. Null detaches the frame.
    if (node != nullptr) {
        node->retain();
    }
    Node* old = _node;
    _node = node;
    // Last: the old node's destructor may re-enter and read this frame.
    if (old != nullptr) {
        old->release();
    }
}

void Frame::emitEvent()
{
    // The event climbs from the frame to its timeline and on to the action that holds the
    // callback; when either link is missing it is dropped silently.
    if (_timeline == nullptr) {
        return;
    }
    if (ActionTimeline* action = _timeline->getActionTimeline()) {
        action->emitFrameEvent(this);
    }
}

// Copies what the kinds share; their clone methods add their own values. The source must not be
// null, and the clone needs its own setNode before it can change a node.
void Frame::cloneProperty(Frame* frame)
{
    _frameIndex = frame->getFrameIndex();
    _tween = frame->isTween();
}

// Visible

VisibleFrame* VisibleFrame::create()
{
    return autoreleasedFrame(new VisibleFrame());
}

VisibleFrame::VisibleFrame() = default;

void VisibleFrame::onEnter(Frame*)
{
    if (_node) {
        _node->setVisible(_visible);
    }
}

Frame* VisibleFrame::clone()
{
    VisibleFrame* frame = VisibleFrame::create();
    frame->setVisible(_visible);
    frame->cloneProperty(this);
    return frame;
}

// Texture

TextureFrame* TextureFrame::create()
{
    return autoreleasedFrame(new TextureFrame());
}

TextureFrame::TextureFrame() = default;

// Does the cast here so that onEnter need not repeat it. _sprite is not retained: it is the same
// object as _node, which the base class holds. A node that is not a sprite leaves it null, and
// onEnter then does nothing.
void TextureFrame::setNode(Node* node)
{
    Frame::setNode(node);
    _sprite = dynamic_cast<Sprite*>(node);
}

void TextureFrame::onEnter(Frame*)
{
    if (_node == nullptr || _sprite == nullptr) {
        return;
    }
    // The name is resolved at each entry, first as a sprite frame and then as a texture, so a
    // sprite frame registered since the last entry is picked up.
    if (SpriteFrame* spriteFrame = SpriteFrameCache::getInstance()->getSpriteFrameByName(_textureName)) {
        _sprite->setSpriteFrame(spriteFrame);
    } else {
        _sprite->setTexture(_textureName);
    }
}

Frame* TextureFrame::clone()
{
    TextureFrame* frame = TextureFrame::create();
    frame->setTextureName(_textureName);
    frame->cloneProperty(this);
    return frame;
}

// Rotation

RotationFrame* RotationFrame::create()
{
    return autoreleasedFrame(new RotationFrame());
}

RotationFrame::RotationFrame() = default;

// Writes the key rotation whether or not the frame tweens. The difference is a plain subtraction
// with no search for the shortest turn: going from 350 to 10 stores -340 and turns back through
// 180.
void RotationFrame::onEnter(Frame* nextFrame)
{
    if (_node == nullptr) {
        return;
    }
    _node->setRotation(_rotation);
    if (_tween) {
        // A next frame of another kind (a script may mix them) gives no difference.
        auto* next = dynamic_cast<RotationFrame*>(nextFrame);
        // With no next frame the result is zero too, which also clears a difference left from an
        // earlier entry.
        _betweenRotation = next ? next->getRotation() - _rotation : 0.0f;
    }
}

// Computes from the key value, not the node's current one, so repeated calls do not add up: from
// 10 with a difference of 40, a percent of 0.25 gives 20. At percent 0 it writes nothing and
// relies on onEnter having set the start.
void RotationFrame::apply(float percent)
{
    if (_node && _tween && percent != 0 && _betweenRotation != 0) {
        _node->setRotation(_rotation + percent * _betweenRotation);
    }
}

Frame* RotationFrame::clone()
{
    RotationFrame* frame = RotationFrame::create();
    frame->setRotation(_rotation);
    frame->cloneProperty(this);
    return frame;
}

// Skew

SkewFrame* SkewFrame::create()
{
    return autoreleasedFrame(new SkewFrame());
}

SkewFrame::SkewFrame() = default;

void SkewFrame::onEnter(Frame* nextFrame)
{
    if (_node == nullptr) {
        return;
    }
    _node->setSkewX(_skewX);
    _node->setSkewY(_skewY);
    if (_tween) {
        auto* next = dynamic_cast<SkewFrame*>(nextFrame);
        _betweenSkewX = next ? next->getSkewX() - _skewX : 0.0f;
        _betweenSkewY = next ? next->getSkewY() - _skewY : 0.0f;
    }
}

void SkewFrame::apply(float percent)
{
    // One moving axis is enough to write both; the still one is set to its key value again.
    if (_node && _tween && percent != 0 && (_betweenSkewX != 0 || _betweenSkewY != 0)) {
        _node->setSkewX(_skewX + percent * _betweenSkewX);
        _node->setSkewY(_skewY + percent * _betweenSkewY);
    }
}

Frame* SkewFrame::clone()
{
    SkewFrame* frame = SkewFrame::create();
    frame->setSkewX(_skewX);
    frame->setSkewY(_skewY);
    frame->cloneProperty(this);
    return frame;
}

// Rotation skew

RotationSkewFrame* RotationSkewFrame::create()
{
    return autoreleasedFrame(new RotationSkewFrame());
}

RotationSkewFrame::RotationSkewFrame() = default;

// Follows the same steps as SkewFrame, but here _skewX and _skewY are written to the node's
// rotation skew.
void RotationSkewFrame::onEnter(Frame* nextFrame)
{
    if (_node == nullptr) {
        return;
    }
    _node->setRotationSkewX(_skewX);
    _node->setRotationSkewY(_skewY);
    if (_tween) {
        auto* next = dynamic_cast<RotationSkewFrame*>(nextFrame);
        _betweenSkewX = next ? next->getSkewX() - _skewX : 0.0f;
        _betweenSkewY = next ? next->getSkewY() - _skewY : 0.0f;
    }
}

void RotationSkewFrame::apply(float percent)
{
    if (_node && _tween && percent != 0 && (_betweenSkewX != 0 || _betweenSkewY != 0)) {
        _node->setRotationSkewX(_skewX + percent * _betweenSkewX);
        _node->setRotationSkewY(_skewY + percent * _betweenSkewY);
    }
}

Frame* RotationSkewFrame::clone()
{
    RotationSkewFrame* frame = RotationSkewFrame::create();
    frame->setSkewX(_skewX);
    frame->setSkewY(_skewY);
    frame->cloneProperty(this);
    return frame;
}

// Position

PositionFrame* PositionFrame::create()
{
    return autoreleasedFrame(new PositionFrame());
}

PositionFrame::PositionFrame() = default;

void PositionFrame::onEnter(Frame* nextFrame)
{
    if (_node == nullptr) {
        return;
    }
    _node->setPosition(_position);
    if (_tween) {
        auto* next = dynamic_cast<PositionFrame*>(nextFrame);
        _betweenX = next ? next->getX() - _position.x : 0.0f;
        _betweenY = next ? next->getY() - _position.y : 0.0f;
    }
}

void PositionFrame::apply(float percent)
{
    // From (10, 20) with differences 20 and 0, a percent of 0.5 gives (20, 20). The percent is not
    // clamped, so 1.5 overshoots to (40, 20).
    if (_node && _tween && percent != 0 && (_betweenX != 0 || _betweenY != 0)) {
        _node->setPosition(Vec2(_position.x + percent * _betweenX, _position.y + percent * _betweenY));
    }
}

Frame* PositionFrame::clone()
{
    PositionFrame* frame = PositionFrame::create();
    frame->setPosition(_position);
    frame->cloneProperty(this);
    return frame;
}

// Scale

ScaleFrame* ScaleFrame::create()
{
    return autoreleasedFrame(new ScaleFrame());
}

ScaleFrame::ScaleFrame() = default;

void ScaleFrame::onEnter(Frame* nextFrame)
{
    if (_node == nullptr) {
        return;
    }
    _node->setScaleX(_scaleX);
    _node->setScaleY(_scaleY);
    if (_tween) {
        auto* next = dynamic_cast<ScaleFrame*>(nextFrame);
        _betweenScaleX = next ? next->getScaleX() - _scaleX : 0.0f;
        _betweenScaleY = next ? next->getScaleY() - _scaleY : 0.0f;
    }
}

void ScaleFrame::apply(float percent)
{
    // The scale moves by equal amounts, not equal ratios: from 1 to 4 the halfway value is 2.5,
    // and from 1 to -1 it passes through 0.
    if (_node && _tween && percent != 0 && (_betweenScaleX != 0 || _betweenScaleY != 0)) {
        _node->setScaleX(_scaleX + percent * _betweenScaleX);
        _node->setScaleY(_scaleY + percent * _betweenScaleY);
    }
}

Frame* ScaleFrame::clone()
{
    ScaleFrame* frame = ScaleFrame::create();
    frame->setScaleX(_scaleX);
    frame->setScaleY(_scaleY);
    frame->cloneProperty(this);
    return frame;
}

// Anchor point

AnchorPointFrame* AnchorPointFrame::create()
{
    return autoreleasedFrame(new AnchorPointFrame());
}

AnchorPointFrame::AnchorPointFrame() = default;

// Takes no account of the next frame, so the anchor jumps on entry even when the tween flag is
// set.
void AnchorPointFrame::onEnter(Frame*)
{
    if (_node) {
        _node->setAnchorPoint(_anchorPoint);
    }
}

Frame* AnchorPointFrame::clone()
{
    AnchorPointFrame* frame = AnchorPointFrame::create();
    frame->setAnchorPoint(_anchorPoint);
    frame->cloneProperty(this);
    return frame;
}

// Inner action

InnerActionFrame* InnerActionFrame::create()
{
    return autoreleasedFrame(new InnerActionFrame());
}

InnerActionFrame::InnerActionFrame() = default;

void InnerActionFrame::onEnter(Frame*) {}

Frame* InnerActionFrame::clone()
{
    InnerActionFrame* frame = InnerActionFrame::create();
    frame->setInnerActionType(_innerActionType);
    frame->setStartFrameIndex(_startFrameIndex);
    frame->cloneProperty(this);
    return frame;
}

// Colour

ColorFrame* ColorFrame::create()
{
    return autoreleasedFrame(new ColorFrame());
}

ColorFrame::ColorFrame() = default;

void ColorFrame::onEnter(Frame* nextFrame)
{
    if (_node == nullptr) {
        return;
    }
    _node->setOpacity(_alpha);
    _node->setColor(_color);
    if (_tween) {
        auto* next = dynamic_cast<ColorFrame*>(nextFrame);
        // A missing next frame, or one of another kind, is replaced by this frame itself, which
        // makes the four differences zero.
        const ColorFrame* to = next ? next : this;
        // Taken as int because the step may go down: from 200 to 50 is -150, which a byte cannot
        // hold.
        _betweenAlpha = int(to->_alpha) - int(_alpha);
        _betweenRed = int(to->_color.r) - int(_color.r);
        _betweenGreen = int(to->_color.g) - int(_color.g);
        _betweenBlue = int(to->_color.b) - int(_color.b);
    }
    // Lets the node's colour and opacity reach its children. This is done for frames that do not
    // tween as well, and nothing here switches it off again.
    _node->setCascadeColorEnabled(true);
    _node->setCascadeOpacityEnabled(true);
}

void ColorFrame::apply(float percent)
{
    if (_node == nullptr || !_tween || percent == 0) {
        return;
    }
    if (_betweenAlpha == 0 && _betweenRed == 0 && _betweenGreen == 0 && _betweenBlue == 0) {
        return;
    }
    const Color3B color(frameColorChannel(_color.r, percent, _betweenRed),
                        frameColorChannel(_color.g, percent, _betweenGreen),
                        frameColorChannel(_color.b, percent, _betweenBlue));
    _node->setOpacity(frameColorChannel(_alpha, percent, _betweenAlpha));
    _node->setColor(color);
}

Frame* ColorFrame::clone()
{
    ColorFrame* frame = ColorFrame::create();
    frame->setAlpha(_alpha);
    frame->setColor(_color);
    frame->cloneProperty(this);
    return frame;
}

// Event

EventFrame* EventFrame::create()
{
    return autoreleasedFrame(new EventFrame());
}

EventFrame::EventFrame() = default;

// Needs no node, since it changes none. The callback gets this very frame and can read the event
// from it.
void EventFrame::onEnter(Frame*)
{
    emitEvent();
}

Frame* EventFrame::clone()
{
    EventFrame* frame = EventFrame::create();
    frame->setEvent(_event);
    frame->cloneProperty(this);
    return frame;
}

// Z-order

ZOrderFrame* ZOrderFrame::create()
{
    return autoreleasedFrame(new ZOrderFrame());
}

ZOrderFrame::ZOrderFrame() = default;

// The order is a whole number and switches on entry, with no steps on the way to the next frame.
void ZOrderFrame::onEnter(Frame*)
{
    if (_node) {
        _node->setLocalZOrder(_zorder);
    }
}

Frame* ZOrderFrame::clone()
{
    ZOrderFrame* frame = ZOrderFrame::create();
    frame->setZOrder(_zorder);
    frame->cloneProperty(this);
    return frame;
}

} // namespace lystudio::timeline
