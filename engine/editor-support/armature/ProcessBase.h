// The frame clock shared by an armature's player and its bones' tweens: turns elapsed seconds
// into a frame position and a completion percentage and hands each step to updateHandler.
#pragma once

#include <cmath>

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

struct ProcessClock
{
    float processScale = 1.0f;
    bool isPause = true;
    bool isComplete = true;
    bool isPlaying = false;
    float currentPercent = 0.0f;
    int rawDuration = 0;
    int loopType = LOOP_INITIAL;
    int tweenEasing = 0;
    float animationInternal = 1.0f / 60.0f;
    int durationTween = 0;
    float currentFrame = 0.0f;
    int curFrameIndex = 0;
    int nextFrameIndex = 0;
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
    // Refused as the scheduler refuses a time scale (logged, the old scale kept).
    virtual void setProcessScale(float processScale);
    virtual float getProcessScale() const { return _clock->processScale; }
    virtual void setIsPause(bool pause) { _clock->isPause = pause; }
    virtual bool isPause() const { return _clock->isPause; }
    virtual void setIsComplete(bool complete) { _clock->isComplete = complete; }
    virtual bool isComplete() const { return _clock->isComplete; }
    virtual void setIsPlaying(bool playing) { _clock->isPlaying = playing; }
    virtual bool isPlaying() const { return _clock->isPlaying; }
    virtual float getCurrentPercent() const { return _clock->currentPercent; }
    virtual int getRawDuration() const { return _clock->rawDuration; }
    virtual void gotoFrame(int frameIndex);
    virtual void updateHandler() {}

protected:
    // Moves the clock on by dt; false when nothing is to be handed to updateHandler.
    bool advanceClock(float dt) { return advance(*_clock, dt); }
    static bool advance(ProcessClock& clock, float dt)
    {
        if (clock.isComplete || clock.isPause) {
            return false;
        }
        // A stalled frame (a breakpoint, a long load) must not fling the pose forward.
        if (clock.rawDuration < 1 || dt > 1.0f) {
            return false;
        }
        if (clock.nextFrameIndex < 1) {
            clock.currentPercent = 1.0f;
            clock.currentFrame = 0.0f;
        } else {
            clock.currentFrame += clock.processScale * (dt / clock.animationInternal);
            clock.currentPercent = clock.currentFrame / static_cast<float>(clock.nextFrameIndex);
            clock.currentFrame = std::fmod(clock.currentFrame, static_cast<float>(clock.nextFrameIndex));
        }
        return true;
    }

    // The clock itself, kept apart from the object: an armature's player keeps its tweens'
    // clocks side by side and walks them in one sweep, pointing each tween at its own.
    ProcessClock _ownClock;
    ProcessClock* _clock = &_ownClock;
};

} // namespace lystudio
