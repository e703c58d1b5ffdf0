// Interval actions that tween one property of their target: position (moves, jumps, Bezier
// paths), rotation, skew, scale, visibility (Blink), opacity (fades) and colour (tints).
//
// Each captures the property when it starts and writes an interpolated value on every
// update; a restart captures afresh. Moves, jumps and Bezier paths stack: whatever moved the
// node since the last update (another action, game code) shifts their path. Relative forms
// (…By) reverse; most absolute forms (…To) report that they cannot and answer null. Actions
// without a target write nothing. Opacity and colour values are clamped to 0–255, also for
// eased progress outside 0–1.
#pragma once

#include <cstdint>
#include <vector>

#include "actions/Action.h"
#include "base/Types.h"
#include "math/Vec2.h"
#include "math/Vec3.h"

namespace lyra {

// The end position and the two control points of a cubic Bezier path that starts at the
// node.
struct _lyBezierConfig
{
    Vec2 endPosition;
    Vec2 controlPoint_1;
    Vec2 controlPoint_2;
};
using lyBezierConfig = _lyBezierConfig;

class MoveBy : public ActionInterval
{
public:
    static MoveBy* create(float duration, const Vec2& deltaPosition);
    bool initWithDuration(float duration, const Vec2& deltaPosition);

    MoveBy* clone() const override;
    MoveBy* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

protected:
    MoveBy() = default;

    Vec2 _positionDelta;
    Vec2 _startPosition;
    Vec2 _previousPosition;
    // Where the node stood at start, before anything shifted the path.
    Vec2 _runStart;
};

class MoveTo : public MoveBy
{
public:
    static MoveTo* create(float duration, const Vec2& position);
    bool initWithDuration(float duration, const Vec2& position);

    MoveTo* clone() const override;
    void startWithTarget(Node* target) override;
    // As MoveBy; the last update lands on the destination when nothing shifted the path.
    void update(float time) override;

protected:
    MoveTo() = default;

    Vec2 _endPosition;
};

class RotateTo : public ActionInterval
{
public:
    // One destination for both axes, or one per axis.
    static RotateTo* create(float duration, float dstAngle);
    static RotateTo* create(float duration, float dstAngleX, float dstAngleY);
    bool initWithDuration(float duration, float dstAngleX, float dstAngleY);

    RotateTo* clone() const override;
    // Not reversible: reported, null.
    RotateTo* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

protected:
    RotateTo() = default;

    float _dstAngleX = 0.0f;
    float _startAngleX = 0.0f;
    float _diffAngleX = 0.0f;
    float _dstAngleY = 0.0f;
    float _startAngleY = 0.0f;
    float _diffAngleY = 0.0f;
};

class RotateBy : public ActionInterval
{
public:
    static RotateBy* create(float duration, float deltaAngle);
    static RotateBy* create(float duration, float deltaAngleX, float deltaAngleY);
    static RotateBy* create(float duration, const Vec3& deltaAngle3D);
    bool initWithDuration(float duration, float deltaAngleX, float deltaAngleY);
    bool initWithDuration(float duration, const Vec3& deltaAngle3D);

    RotateBy* clone() const override;
    RotateBy* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

protected:
    RotateBy() = default;

    float _angleZ_X = 0.0f;
    float _startAngleZ_X = 0.0f;
    float _angleZ_Y = 0.0f;
    float _startAngleZ_Y = 0.0f;
    bool _is3D = false;
    Vec3 _angle3D;
    Vec3 _startAngle3D;
};

class SkewTo : public ActionInterval
{
public:
    static SkewTo* create(float t, float sx, float sy);
    bool initWithDuration(float t, float sx, float sy);

    SkewTo* clone() const override;
    // Not reversible: reported, null.
    SkewTo* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

protected:
    SkewTo() = default;

    float _skewX = 0.0f;
    float _skewY = 0.0f;
    float _startSkewX = 0.0f;
    float _startSkewY = 0.0f;
    float _endSkewX = 0.0f;
    float _endSkewY = 0.0f;
    float _deltaX = 0.0f;
    float _deltaY = 0.0f;
};

class SkewBy : public SkewTo
{
public:
    static SkewBy* create(float t, float deltaSkewX, float deltaSkewY);
    bool initWithDuration(float t, float sx, float sy);

    SkewBy* clone() const override;
    SkewBy* reverse() const override;
    void startWithTarget(Node* target) override;

protected:
    SkewBy() = default;
};

class JumpBy : public ActionInterval
{
public:
    // Null (after "Number of jumps must be >= 0") for a negative jump count.
    static JumpBy* create(float duration, const Vec2& position, float height, int jumps);
    bool initWithDuration(float duration, const Vec2& position, float height, int jumps);

    JumpBy* clone() const override;
    JumpBy* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

protected:
    JumpBy() = default;

    // The absolute place the last update lands on when nothing shifted the path; null for
    // relative jumps.
    virtual const Vec2* destination() const;

    Vec2 _startPosition;
    Vec2 _delta;
    float _height = 0.0f;
    int _jumps = 0;
    Vec2 _previousPosition;
    Vec2 _runStart;
};

class JumpTo : public JumpBy
{
public:
    static JumpTo* create(float duration, const Vec2& position, float height, int jumps);
    bool initWithDuration(float duration, const Vec2& position, float height, int jumps);

    JumpTo* clone() const override;
    // Not reversible: reported, null.
    JumpTo* reverse() const override;
    void startWithTarget(Node* target) override;

protected:
    JumpTo() = default;

    const Vec2* destination() const override;

    // Kept apart from the delta, so that every start (and every clone) aims at the same place.
    Vec2 _endPosition;
};

class BezierBy : public ActionInterval
{
public:
    static BezierBy* create(float t, const _lyBezierConfig& c);
    bool initWithDuration(float t, const _lyBezierConfig& c);

    BezierBy* clone() const override;
    BezierBy* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

protected:
    BezierBy() = default;

    // As for jumps: the absolute end of BezierTo, null for relative paths.
    virtual const Vec2* destination() const;

    _lyBezierConfig _config;
    Vec2 _startPosition;
    Vec2 _previousPosition;
    Vec2 _runStart;
};

class BezierTo : public BezierBy
{
public:
    static BezierTo* create(float t, const _lyBezierConfig& c);
    bool initWithDuration(float t, const _lyBezierConfig& c);

    BezierTo* clone() const override;
    // Not reversible: reported, null.
    BezierTo* reverse() const override;
    void startWithTarget(Node* target) override;

protected:
    BezierTo() = default;

    const Vec2* destination() const override;

    _lyBezierConfig _toConfig;
};

class ScaleTo : public ActionInterval
{
public:
    static ScaleTo* create(float duration, float s);
    static ScaleTo* create(float duration, float sx, float sy);
    static ScaleTo* create(float duration, float sx, float sy, float sz);
    bool initWithDuration(float duration, float sx, float sy, float sz);

    ScaleTo* clone() const override;
    // Not reversible: reported, null.
    ScaleTo* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

protected:
    ScaleTo() = default;

    float _scaleX = 1.0f;
    float _scaleY = 1.0f;
    float _scaleZ = 1.0f;
    float _startScaleX = 1.0f;
    float _startScaleY = 1.0f;
    float _startScaleZ = 1.0f;
    float _endScaleX = 1.0f;
    float _endScaleY = 1.0f;
    float _endScaleZ = 1.0f;
    float _deltaX = 0.0f;
    float _deltaY = 0.0f;
    float _deltaZ = 0.0f;
};

// The end values of the ScaleTo base hold the factors.
class ScaleBy : public ScaleTo
{
public:
    static ScaleBy* create(float duration, float s);
    static ScaleBy* create(float duration, float sx, float sy);
    static ScaleBy* create(float duration, float sx, float sy, float sz);

    ScaleBy* clone() const override;
    // Scales by 1/factor per axis; null (reported) when a factor is 0.
    ScaleBy* reverse() const override;
    void startWithTarget(Node* target) override;

protected:
    ScaleBy() = default;
};

class Blink : public ActionInterval
{
public:
    // Null (after "blinks should be >= 0") for a negative count.
    static Blink* create(float duration, int blinks);
    bool initWithDuration(float duration, int blinks);

    Blink* clone() const override;
    Blink* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;
    // Puts back the visibility the node had when the blink started.
    void stop() override;

protected:
    Blink() { restoresOnStop(); }

    int _times = 0;
    bool _originalState = false;
};

class FadeTo : public ActionInterval
{
public:
    static FadeTo* create(float duration, uint8_t opacity);
    bool initWithDuration(float duration, uint8_t opacity);

    FadeTo* clone() const override;
    // Not reversible: reported, null.
    FadeTo* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

protected:
    friend class FadeIn;
    friend class FadeOut;

    FadeTo() = default;
    ~FadeTo() override;

    // The reverse partner of a fade in or out: read when the fade starts, never owned. The
    // partner forgets the link when it dies, so a fade whose partner is gone fades to its
    // plain end value instead of reading a dead object.
    void linkPartner(FadeTo* partner);

    uint8_t _toOpacity = 0;
    uint8_t _fromOpacity = 0;
    FadeTo* _reverseAction = nullptr;
    // The fades whose partner this one is.
    std::vector<FadeTo*> _linkedFrom;
};

class FadeIn : public FadeTo
{
public:
    static FadeIn* create(float d);

    FadeIn* clone() const override;
    FadeTo* reverse() const override;
    void startWithTarget(Node* target) override;
    // Fades to the partner's starting opacity instead of 255. Not retained.
    void setReverseAction(FadeTo* ac);

protected:
    FadeIn() = default;
};

class FadeOut : public FadeTo
{
public:
    static FadeOut* create(float d);

    FadeOut* clone() const override;
    FadeTo* reverse() const override;
    void startWithTarget(Node* target) override;
    // Fades to the partner's starting opacity instead of 0. Not retained.
    void setReverseAction(FadeTo* ac);

protected:
    FadeOut() = default;
};

class TintTo : public ActionInterval
{
public:
    static TintTo* create(float duration, uint8_t red, uint8_t green, uint8_t blue);
    bool initWithDuration(float duration, uint8_t red, uint8_t green, uint8_t blue);

    TintTo* clone() const override;
    // Not reversible: reported, null.
    TintTo* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

protected:
    TintTo() = default;

    Color3B _to;
    Color3B _from;
};

class TintBy : public ActionInterval
{
public:
    static TintBy* create(float duration, int16_t deltaRed, int16_t deltaGreen, int16_t deltaBlue);
    bool initWithDuration(float duration, int16_t deltaRed, int16_t deltaGreen, int16_t deltaBlue);

    TintBy* clone() const override;
    TintBy* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

protected:
    TintBy() = default;

    int16_t _deltaR = 0;
    int16_t _deltaG = 0;
    int16_t _deltaB = 0;
    int16_t _fromR = 0;
    int16_t _fromG = 0;
    int16_t _fromB = 0;
};

} // namespace lyra
