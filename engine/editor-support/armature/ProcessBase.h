// The frame clock shared by an armature's player and its bones' tweens: turns elapsed seconds
// into a frame position and a completion percentage and hands each step to updateHandler.
#pragma once

#include "base/Ref.h"

namespace lystudio {

enum ProcessLoopType
{
    LOOP_SINGLE_FRAME = -4,
    LOOP_ONCE = -3,
    LOOP_ENTER = -2,
    LOOP_REPEAT = 0,
    LOOP_INITIAL = 1,
    LOOP_DONE = 2
};

class ProcessBase : public lyra::Ref
{
public:
    ProcessBase() = default;
    ~ProcessBase() override = default;

    virtual void play(int durationTo, int durationTween, int loop, int tweenEasing);
    virtual void pause();
    virtual void resume();
    virtual void stop();
    virtual void update(float dt);
    virtual int getCurrentFrameIndex();
    virtual void setProcessScale(float processScale) { _processScale = processScale; }
    virtual float getProcessScale() const { return _processScale; }
    virtual void setIsPause(bool pause) { _isPause = pause; }
    virtual bool isPause() const { return _isPause; }
    virtual void setIsComplete(bool complete) { _isComplete = complete; }
    virtual bool isComplete() const { return _isComplete; }
    virtual void setIsPlaying(bool playing) { _isPlaying = playing; }
    virtual bool isPlaying() const { return _isPlaying; }
    virtual float getCurrentPercent() const { return _currentPercent; }
    virtual int getRawDuration() const { return _rawDuration; }
    virtual void gotoFrame(int frameIndex);
    virtual void updateHandler() {}

protected:
    float _processScale = 1.0f;
    bool _isPause = true;
    bool _isComplete = true;
    bool _isPlaying = false;
    float _currentPercent = 0.0f;
    int _rawDuration = 0;
    int _loopType = LOOP_INITIAL;
    int _tweenEasing = 0;
    float _animationInternal = 1.0f / 60.0f;
    int _durationTween = 0;
    float _currentFrame = 0.0f;
    int _curFrameIndex = 0;
    int _nextFrameIndex = 0;
};

} // namespace lystudio
