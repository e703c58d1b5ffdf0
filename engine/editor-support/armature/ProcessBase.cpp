/*
 * Starts, pauses and steps the frame clock that derived players and tweens run on. Once play has
 * cleared the stop flags, update advances the clock and calls updateHandler for each step that
 * counts. State is reached through _clock, which may point outside the object.
 */
#include "editor-support/armature/ProcessBase.h"

#include <cmath>

#include "base/Scheduler.h"

namespace lystudio {

void ProcessBase::play(int durationTo, int /*durationTween*/, int /*loop*/, int tweenEasing)
{
    _clock->isComplete = false;
    _clock->isPause = false;
    _clock->isPlaying = true;
    _clock->currentFrame = 0.0f;
    _clock->nextFrameIndex = durationTo;
    _clock->tweenEasing = tweenEasing;
}

void ProcessBase::pause()
{
    _clock->isPause = true;
    _clock->isPlaying = false;
}

void ProcessBase::resume()
{
    _clock->isPause = false;
    _clock->isPlaying = true;
}

void ProcessBase::stop()
{
    _clock->isComplete = true;
    _clock->isPlaying = false;
}

void ProcessBase::setProcessScale(float processScale)
{
    if (lyra::Scheduler::acceptTimeScale("ProcessBase::setProcessScale", processScale, _clock->processScale)) {
        _clock->processScale = processScale;
    }
}

void ProcessBase::update(float dt)
{
    if (advanceClock(dt)) {
        updateHandler();
    }
}

void ProcessBase::gotoFrame(int frameIndex)
{
    // A jump skips the blend-in, so the loop state goes straight to the one that follows it and
    // the length becomes durationTween.
    if (_clock->loopType == LOOP_ENTER) {
        _clock->loopType = LOOP_REPEAT;
    } else if (_clock->loopType == LOOP_ONCE) {
        _clock->loopType = LOOP_DONE;
    }
    _clock->curFrameIndex = frameIndex;
    _clock->nextFrameIndex = _clock->durationTween;
}

int ProcessBase::getCurrentFrameIndex()
{
    // Truncates: 11 frames at 0.58 give 5.8, so frame 5.
    _clock->curFrameIndex = static_cast<int>(_clock->currentPercent * static_cast<float>(_clock->rawDuration - 1));
    return _clock->curFrameIndex;
}

} // namespace lystudio
