/*
 * Turns key frames into engine actions. Each concrete frame builds an absolute action towards its
 * stored value, such as MoveTo or FadeTo, and hands it to getEasingAction, which picks a wrapper
 * from the easing type. The two-argument getAction falls back to the one-argument form, so a
 * subclass overrides it only when its step depends on the source frame, as rotation does. Each
 * subclass constructor sets the frame type, by which ActionNode::addFrame and insertFrame choose a
 * list.
 */
#include "editor-support/ActionFrame.h"

#include "actions/ActionEase.h"
#include "actions/ActionProperty.h"
#include "base/Log.h"

namespace lystudio {

using namespace lyra;

ActionFrame::ActionFrame() : _frameType(0), _frameIndex(0), _fTime(0.0f), _easingType(kTweenLinear) {}

ActionFrame::~ActionFrame() = default;

ActionInterval* ActionFrame::getAction(float duration)
{
    log("Need a definition of <getAction> for ActionFrame");
    return nullptr;
}

// The virtual call reaches the subclass's one-argument override. The source is dropped, and the
// step begins from whatever state the target has when the action starts.
ActionInterval* ActionFrame::getAction(float duration, ActionFrame* srcFrame)
{
    return getAction(duration);
}

void ActionFrame::setEasingParameter(const std::vector<float>& parameter)
{
    _Parameter = parameter;
}

ActionInterval* ActionFrame::getEasingAction(ActionInterval* action)
{
    if (action == nullptr) {
        return nullptr;
    }
    // Types 1 to 30 come in groups of three, ordered in, out, in-out. Type 8 gives (8 - 1) / 3 = 2
    // with remainder 1: the third group, cubic, and its out form. Loaded files carry these
    // numbers, so the order must not change.
    switch (_easingType) {
    case kTweenCustom: {
        // A frame written with fewer than four controls reads 0 for the missing ones rather
        // than reading past its parameters.
        float p[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (size_t i = 0; i < 4 && i < _Parameter.size(); ++i) {
            p[i] = _Parameter[i];
        }
        // If the wrapper cannot be created, the caller gets null rather than the unwrapped action.
        EaseBezierAction* ease = EaseBezierAction::create(action);
        if (ease) {
            ease->setBezierParamer(p[0], p[1], p[2], p[3]);
        }
        return ease;
    }
    case 1: return EaseSineIn::create(action);
    case 2: return EaseSineOut::create(action);
    case 3: return EaseSineInOut::create(action);
    case 4: return EaseQuadraticActionIn::create(action);
    case 5: return EaseQuadraticActionOut::create(action);
    case 6: return EaseQuadraticActionInOut::create(action);
    case 7: return EaseCubicActionIn::create(action);
    case 8: return EaseCubicActionOut::create(action);
    case 9: return EaseCubicActionInOut::create(action);
    case 10: return EaseQuarticActionIn::create(action);
    case 11: return EaseQuarticActionOut::create(action);
    case 12: return EaseQuarticActionInOut::create(action);
    case 13: return EaseQuinticActionIn::create(action);
    case 14: return EaseQuinticActionOut::create(action);
    case 15: return EaseQuinticActionInOut::create(action);
    case 16: return EaseExponentialIn::create(action);
    case 17: return EaseExponentialOut::create(action);
    case 18: return EaseExponentialInOut::create(action);
    case 19: return EaseCircleActionIn::create(action);
    case 20: return EaseCircleActionOut::create(action);
    case 21: return EaseCircleActionInOut::create(action);
    case 22: return EaseElasticIn::create(action);
    case 23: return EaseElasticOut::create(action);
    case 24: return EaseElasticInOut::create(action);
    case 25: return EaseBackIn::create(action);
    case 26: return EaseBackOut::create(action);
    case 27: return EaseBackInOut::create(action);
    case 28: return EaseBounceIn::create(action);
    case 29: return EaseBounceOut::create(action);
    case 30: return EaseBounceInOut::create(action);
    // Linear and unknown types leave the action unwrapped, so the step still plays.
    default: return action;
    }
}

ActionMoveFrame::ActionMoveFrame() : _position(Vec2(0.0f, 0.0f))
{
    _frameType = kKeyframeMove;
}

ActionInterval* ActionMoveFrame::getAction(float duration)
{
    return getEasingAction(MoveTo::create(duration, _position));
}

ActionScaleFrame::ActionScaleFrame() : _scaleX(1.0f), _scaleY(1.0f)
{
    _frameType = kKeyframeScale;
}

ActionInterval* ActionScaleFrame::getAction(float duration)
{
    return getEasingAction(ScaleTo::create(duration, _scaleX, _scaleY));
}

ActionRotationFrame::ActionRotationFrame() : _rotation(0.0f)
{
    _frameType = kKeyframeRotate;
}

ActionInterval* ActionRotationFrame::getAction(float duration)
{
    return getEasingAction(RotateTo::create(duration, _rotation));
}

// With the source at 30 degrees and this frame at 90, the step turns by 60 from the target's
// current rotation. The target must therefore already stand at the source's rotation, which
// ActionNode::updateActionToTimeLine arranges first.
ActionInterval* ActionRotationFrame::getAction(float duration, ActionFrame* srcFrame)
{
    auto* source = dynamic_cast<ActionRotationFrame*>(srcFrame);
    // A null source and a frame of another type both end here and give the absolute turn.
    if (source == nullptr) {
        return getAction(duration);
    }
    return getEasingAction(RotateBy::create(duration, _rotation - source->getRotation()));
}

ActionFadeFrame::ActionFadeFrame() : _opacity(255.0f)
{
    _frameType = kKeyframeFade;
}

ActionInterval* ActionFadeFrame::getAction(float duration)
{
    // The value goes through int because converting an out-of-range float straight to uint8_t is
    // undefined. From int it wraps, so 300 becomes 44.
    return getEasingAction(FadeTo::create(duration, static_cast<uint8_t>(static_cast<int>(_opacity))));
}

ActionTintFrame::ActionTintFrame() : _color(Color3B(255, 255, 255))
{
    _frameType = kKeyframeTint;
}

ActionInterval* ActionTintFrame::getAction(float duration)
{
    return getEasingAction(TintTo::create(duration, _color.r, _color.g, _color.b));
}

} // namespace lystudio
