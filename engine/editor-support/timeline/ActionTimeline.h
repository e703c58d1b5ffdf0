// The action that plays an editor timeline animation on a node tree. Run on the tree's root,
// it binds each timeline to the node whose ActionTimelineData carries the timeline's action
// tag; once started with gotoFrameAndPlay it counts frames at 60 per second of animation time
// (scaled by the time speed) and steps every timeline to the current frame. Event frames call
// the frame event callback synchronously, inside the step that enters them.
//
// The action never finishes by itself: a playback that does not loop stays paused at its end
// frame until the action is stopped or its node goes away.
#pragma once

#include <functional>
#include <map>

#include "actions/Action.h"
#include "base/Vector.h"
#include "editor-support/timeline/Timeline.h"

namespace lystudio::timeline {

// The action tag a node of a timeline tree carries (as its user object).
class ActionTimelineData : public lyra::Ref
{
public:
    static ActionTimelineData* create(int actionTag);

    ActionTimelineData();
    ~ActionTimelineData() override;

    virtual void setActionTag(int actionTag) { _actionTag = actionTag; }
    virtual int getActionTag() const { return _actionTag; }
    virtual bool init(int actionTag);

protected:
    int _actionTag = 0;
};

// Calls the function on the node, then on each child's subtree in child order.
void foreachNodeDescendant(lyra::Node* parent, const std::function<void(lyra::Node*)>& callback);

class ActionTimeline : public lyra::Action
{
public:
    using FrameEventCallFunc = std::function<void(Frame*)>;

    // Seconds per frame of animation time.
    static constexpr float kFrameInterval = 1.0f / 60.0f;

    static ActionTimeline* create();

    ActionTimeline();
    ~ActionTimeline() override;

    // A new autoreleased action with the duration, speed and a clone of every timeline; not
    // playing, no frame range, no callback.
    ActionTimeline* clone() const override;
    ActionTimeline* reverse() const override { return nullptr; }
    bool isDone() const override { return false; }
    void startWithTarget(lyra::Node* target) override;
    void step(float delta) override;

    virtual bool init();

    virtual void gotoFrameAndPlay(int startIndex);
    virtual void gotoFrameAndPlay(int startIndex, bool loop);
    virtual void gotoFrameAndPlay(int startIndex, int endIndex, bool loop);
    virtual void gotoFrameAndPlay(int startIndex, int endIndex, int currentFrameIndex, bool loop);
    virtual void gotoFrameAndPause(int startIndex);

    virtual void pause() { _playing = false; }
    virtual void resume() { _playing = true; }
    virtual bool isPlaying() const { return _playing; }

    // Refused as the scheduler refuses a time scale (logged, the old speed kept).
    virtual void setTimeSpeed(float speed);
    virtual float getTimeSpeed() const { return _timeSpeed; }

    virtual void setDuration(int duration) { _duration = duration; }
    virtual int getDuration() const { return _duration; }

    virtual int getStartFrame() const { return _startFrame; }
    virtual int getEndFrame() const { return _endFrame; }

    // Ignored outside start frame..end frame.
    virtual void setCurrentFrame(int frameIndex);
    virtual int getCurrentFrame() const { return _currentFrame; }

    virtual void addTimeline(Timeline* timeline);
    virtual void removeTimeline(Timeline* timeline);
    virtual const lyra::Vector<Timeline*>& getTimelines() const { return _timelineList; }

    void setFrameEventCallFunc(FrameEventCallFunc listener) { _frameEventListener = std::move(listener); }
    void clearFrameEventCallFunc() { _frameEventListener = nullptr; }

    // Calls the frame event callback with the frame, when one is set.
    virtual void emitFrameEvent(Frame* frame);

    // Playback state, for tests and tools.
    double getTime() const { return _time; }
    bool isLoop() const { return _loop; }

protected:
    virtual void gotoFrame(int frameIndex);
    virtual void stepToFrame(int frameIndex);

    std::map<int, lyra::Vector<Timeline*>> _timelineMap;
    lyra::Vector<Timeline*> _timelineList;
    int _duration = 0;
    double _time = 0.0;
    float _timeSpeed = 1.0f;
    float _frameInternal = kFrameInterval;
    bool _playing = false;
    int _currentFrame = 0;
    int _startFrame = 0;
    int _endFrame = 0;
    // Every gotoFrameAndPlay sets it; a playback resumed after gotoFrameAndPause alone stops at
    // its end frame.
    bool _loop = false;
    FrameEventCallFunc _frameEventListener;
};

} // namespace lystudio::timeline
