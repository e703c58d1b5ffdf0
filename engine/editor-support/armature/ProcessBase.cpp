#include "editor-support/armature/ProcessBase.h"

#include <cmath>

namespace lystudio {

void ProcessBase::play(int durationTo, int /*durationTween*/, int /*loop*/, int tweenEasing)
{
    _isComplete = false;
    _isPause = false;
    _isPlaying = true;
    _currentFrame = 0.0f;
    _nextFrameIndex = durationTo;
    _tweenEasing = tweenEasing;
}

void ProcessBase::pause()
{
    _isPause = true;
    _isPlaying = false;
}

void ProcessBase::resume()
{
    _isPause = false;
    _isPlaying = true;
}

void ProcessBase::stop()
{
    _isComplete = true;
    _isPlaying = false;
}

void ProcessBase::update(float dt)
{
    if (_isComplete || _isPause) {
        return;
    }
    // A stalled frame (a breakpoint, a long load) must not fling the pose forward.
    if (_rawDuration < 1 || dt > 1.0f) {
        return;
    }
    if (_nextFrameIndex < 1) {
        _currentPercent = 1.0f;
        _currentFrame = 0.0f;
    } else {
        _currentFrame += _processScale * (dt / _animationInternal);
        _currentPercent = _currentFrame / static_cast<float>(_nextFrameIndex);
        _currentFrame = std::fmod(_currentFrame, static_cast<float>(_nextFrameIndex));
    }
    updateHandler();
}

void ProcessBase::gotoFrame(int frameIndex)
{
    if (_loopType == LOOP_ENTER) {
        _loopType = LOOP_REPEAT;
    } else if (_loopType == LOOP_ONCE) {
        _loopType = LOOP_DONE;
    }
    _curFrameIndex = frameIndex;
    _nextFrameIndex = _durationTween;
}

int ProcessBase::getCurrentFrameIndex()
{
    _curFrameIndex = static_cast<int>(_currentPercent * static_cast<float>(_rawDuration - 1));
    return _curFrameIndex;
}

} // namespace lystudio
