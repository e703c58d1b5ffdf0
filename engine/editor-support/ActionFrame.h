// One key frame of an editor UI action: at frame index i the widget has reached this frame's
// position, scale, rotation, opacity or tint. A frame turns the step from the previous frame
// into an ordinary engine action of the given duration, wrapped in the frame's easing.
#pragma once

#include <vector>

#include "base/Ref.h"
#include "base/Types.h"
#include "math/Vec2.h"

namespace lyra {
class ActionInterval;
}

namespace lystudio {

using lyra::ActionInterval;
using lyra::Color3B;
using lyra::Ref;
using lyra::Vec2;

enum FrameType
{
    kKeyframeMove = 0,
    kKeyframeScale,
    kKeyframeRotate,
    kKeyframeTint,
    kKeyframeFade,
    kKeyframeMax
};

// Easing types the editor writes; kTweenCustom takes its four Bezier controls from the
// frame's parameters.
enum FrameEaseType
{
    kTweenCustom = -1,
    kTweenLinear = 0,
    kTweenBounceInOut = 30
};

class ActionFrame : public Ref
{
public:
    ActionFrame();
    ~ActionFrame() override;

    void setFrameIndex(int index) { _frameIndex = index; }
    int getFrameIndex() const { return _frameIndex; }
    void setFrameTime(float time) { _fTime = time; }
    float getFrameTime() const { return _fTime; }
    void setFrameType(int frameType) { _frameType = frameType; }
    int getFrameType() const { return _frameType; }
    void setEasingType(int easingType) { _easingType = easingType; }
    int getEasingType() const { return _easingType; }

    // The step to this frame over duration seconds; null (with a log line) for the base.
    virtual ActionInterval* getAction(float duration);
    // The same, starting from srcFrame; only rotations use the source.
    virtual ActionInterval* getAction(float duration, ActionFrame* srcFrame);
    // Replaces the parameters with a copy.
    virtual void setEasingParameter(const std::vector<float>& parameter);
    // The action wrapped in this frame's easing; null stays null.
    virtual ActionInterval* getEasingAction(ActionInterval* action);

    const std::vector<float>& getEasingParameter() const { return _Parameter; }

protected:
    int _frameType;
    int _frameIndex;
    float _fTime;
    int _easingType;
    std::vector<float> _Parameter;
};

class ActionMoveFrame : public ActionFrame
{
public:
    ActionMoveFrame();
    void setPosition(const Vec2& pos) { _position = pos; }
    Vec2 getPosition() const { return _position; }
    ActionInterval* getAction(float duration) override;
    using ActionFrame::getAction;

protected:
    Vec2 _position;
};

class ActionScaleFrame : public ActionFrame
{
public:
    ActionScaleFrame();
    void setScaleX(float scaleX) { _scaleX = scaleX; }
    float getScaleX() const { return _scaleX; }
    void setScaleY(float scaleY) { _scaleY = scaleY; }
    float getScaleY() const { return _scaleY; }
    ActionInterval* getAction(float duration) override;
    using ActionFrame::getAction;

protected:
    float _scaleX;
    float _scaleY;
};

class ActionRotationFrame : public ActionFrame
{
public:
    ActionRotationFrame();
    void setRotation(float rotation) { _rotation = rotation; }
    float getRotation() const { return _rotation; }
    // RotateTo: absolute, as playback chains the frames.
    ActionInterval* getAction(float duration) override;
    // RotateBy the difference from the source frame, as jumping to a time interpolates.
    ActionInterval* getAction(float duration, ActionFrame* srcFrame) override;

protected:
    float _rotation;
};

class ActionFadeFrame : public ActionFrame
{
public:
    ActionFadeFrame();
    void setOpacity(int opacity) { _opacity = static_cast<float>(opacity); }
    int getOpacity() const { return static_cast<int>(_opacity); }
    ActionInterval* getAction(float duration) override;
    using ActionFrame::getAction;

protected:
    float _opacity;
};

class ActionTintFrame : public ActionFrame
{
public:
    ActionTintFrame();
    void setColor(const Color3B& color) { _color = color; }
    Color3B getColor() const { return _color; }
    ActionInterval* getAction(float duration) override;
    using ActionFrame::getAction;

protected:
    Color3B _color;
};

} // namespace lystudio
