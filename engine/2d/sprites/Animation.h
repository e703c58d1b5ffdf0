// A sequence of sprite frames with a timing: each frame lasts its delay units, one unit
// lasts the delay per unit (seconds), and the sequence plays `loops` times. The Animate
// action plays animations on sprites. Animations share their frames with their clones.
// Main thread.
#pragma once

#include "2d/sprites/AnimationFrame.h"
#include "base/Ref.h"
#include "base/Vector.h"
#include "math/Geometry.h"

#include <cstdint>
#include <string>

namespace lyra {

class SpriteFrame;
class Texture2D;

class Animation : public Ref, public Clonable
{
public:
    // Empty, loops 1, delay per unit 0.
    static Animation* create();
    static Animation* createWithSpriteFrames(const Vector<SpriteFrame*>& frames, float delay = 0.0f,
                                             unsigned int loops = 1);
    static Animation* create(const Vector<AnimationFrame*>& arrayOfAnimationFrameNames, float delayPerUnit,
                             unsigned int loops = 1);

    Animation() = default;
    ~Animation() override = default;

    bool init();
    bool initWithSpriteFrames(const Vector<SpriteFrame*>& frames, float delay = 0.0f, unsigned int loops = 1);
    bool initWithAnimationFrames(const Vector<AnimationFrame*>& arrayOfAnimationFrameNames, float delayPerUnit,
                                 unsigned int loops);

    // Appends a frame of one delay unit.
    void addSpriteFrame(SpriteFrame* frame);
    // The whole texture of the file as one frame; nothing when the picture does not load.
    void addSpriteFrameWithFile(const std::string& filename);
    // A rectangle (points) of the texture as one frame.
    void addSpriteFrameWithTexture(Texture2D* texture, const Rect& rect);

    float getTotalDelayUnits() const { return _totalDelayUnits; }
    float getDelayPerUnit() const { return _delayPerUnit; }
    void setDelayPerUnit(float delayPerUnit) { _delayPerUnit = delayPerUnit; }
    // Total delay units × delay per unit.
    float getDuration() const { return _totalDelayUnits * _delayPerUnit; }
    const Vector<AnimationFrame*>& getFrames() const { return _frames; }
    void setFrames(const Vector<AnimationFrame*>& frames) { _frames = frames; }
    bool getRestoreOriginalFrame() const { return _restoreOriginalFrame; }
    void setRestoreOriginalFrame(bool restoreOriginalFrame) { _restoreOriginalFrame = restoreOriginalFrame; }
    unsigned int getLoops() const { return _loops; }
    void setLoops(unsigned int loops) { _loops = loops; }

    // A new autoreleased animation over the same frame objects.
    Animation* clone() const override;

protected:
    float _totalDelayUnits = 0.0f;
    float _delayPerUnit = 0.0f;
    Vector<AnimationFrame*> _frames;
    bool _restoreOriginalFrame = false;
    uint32_t _loops = 0;
};

} // namespace lyra
