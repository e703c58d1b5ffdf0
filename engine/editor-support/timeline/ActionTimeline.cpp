/*
 * Plays a set of timelines on a node tree by turning elapsed time into a frame number.
 * startWithTarget binds timelines to nodes by action tag; step then adds the scaled delta to
 * _time, derives _currentFrame and passes it to the timelines, looping or stopping past _endFrame.
 * _time and _currentFrame describe one position, so the goto methods and setCurrentFrame set both.
 * Timelines are held twice, by tag for binding and in a flat list for stepping, and addTimeline
 * and removeTimeline keep the two alike.
 */
#include "editor-support/timeline/ActionTimeline.h"

#include "2d/Node.h"
#include "base/Scheduler.h"

#include <climits>

namespace lystudio::timeline {

using namespace lyra;

// ActionTimelineData

ActionTimelineData* ActionTimelineData::create(int actionTag)
{
    auto* data = new ActionTimelineData();
    data->init(actionTag);
    data->autorelease();
    return data;
}

ActionTimelineData::ActionTimelineData() = default;

ActionTimelineData::~ActionTimelineData() = default;

bool ActionTimelineData::init(int actionTag)
{
    _actionTag = actionTag;
    return true;
}

void foreachNodeDescendant(Node* parent, const std::function<void(Node*)>& callback)
{
    if (parent == nullptr) {
        return;
    }
    callback(parent);
    // A copy holds the children: the callback may rearrange the tree.
    const Vector<Node*> children = parent->getChildren();
    for (Node* child : children) {
        foreachNodeDescendant(child, callback);
    }
}

// ActionTimeline

ActionTimeline* ActionTimeline::create()
{
    auto* action = new ActionTimeline();
    action->init();
    action->autorelease();
    return action;
}

ActionTimeline::ActionTimeline() = default;

ActionTimeline::~ActionTimeline()
{
    for (Timeline* timeline : _timelineList) {
        // A timeline can outlive this action. Its back pointer is cleared only if it still points
        // here, so one that has moved to another action keeps its new owner.
        if (timeline->getActionTimeline() == this) {
            timeline->setActionTimeline(nullptr);
        }
    }
}

bool ActionTimeline::init()
{
    return true;
}

void ActionTimeline::gotoFrameAndPlay(int startIndex)
{
    gotoFrameAndPlay(startIndex, true);
}

void ActionTimeline::gotoFrameAndPlay(int startIndex, bool loop)
{
    gotoFrameAndPlay(startIndex, _duration, loop);
}

void ActionTimeline::gotoFrameAndPlay(int startIndex, int endIndex, bool loop)
{
    gotoFrameAndPlay(startIndex, endIndex, startIndex, loop);
}

// The shorter overloads end here. The indices are stored unchecked, and _time is derived from the
// frame so that the next step goes on from it: frame 4 with a frame length of 0.25 gives 1.0.
void ActionTimeline::gotoFrameAndPlay(int startIndex, int endIndex, int currentFrameIndex, bool loop)
{
    _startFrame = startIndex;
    _endFrame = endIndex;
    _currentFrame = currentFrameIndex;
    _loop = loop;
    _time = static_cast<double>(_currentFrame) * _frameInternal;
    resume();
    gotoFrame(_currentFrame);
}

// Moves _startFrame as well, so a later loop restarts from this frame; _endFrame stays.
void ActionTimeline::gotoFrameAndPause(int startIndex)
{
    _startFrame = _currentFrame = startIndex;
    _time = static_cast<double>(_currentFrame) * _frameInternal;
    pause();
    gotoFrame(_currentFrame);
}

// A frame outside the play range is ignored. The timelines are not moved here; that waits for the
// next step or goto.
void ActionTimeline::setCurrentFrame(int frameIndex)
{
    if (frameIndex >= _startFrame && frameIndex <= _endFrame) {
        _currentFrame = frameIndex;
        _time = static_cast<double>(_currentFrame) * _frameInternal;
    }
}

// Timelines are cloned rather than shared, since a timeline has one back pointer to its action.
// The play position, loop flag and event listener are not carried over.
ActionTimeline* ActionTimeline::clone() const
{
    ActionTimeline* action = ActionTimeline::create();
    action->setDuration(_duration);
    action->setTimeSpeed(_timeSpeed);
    for (const auto& entry : _timelineMap) {
        for (Timeline* timeline : entry.second) {
            action->addTimeline(timeline->clone());
        }
    }
    return action;
}

void ActionTimeline::setTimeSpeed(float speed)
{
    if (Scheduler::acceptTimeScale("ActionTimeline::setTimeSpeed", speed, _timeSpeed)) {
        _timeSpeed = speed;
    }
}

void ActionTimeline::step(float delta)
{
    if (!_playing || _timelineMap.empty() || _duration == 0) {
        return;
    }
    _time += static_cast<double>(delta) * _timeSpeed;
    // Times no frame number holds (a script's speed of 1e30) stop at the int range.
    const double frames = _time / _frameInternal;
    // Converting an out-of-range double to int is undefined in C++, hence the limits. Otherwise
    // the fraction is cut off: time 1.3 with a frame length of 0.25 is 5.2, so frame 5.
    _currentFrame =
        frames >= 2147483647.0 ? INT_MAX : (frames <= -2147483648.0 ? INT_MIN : static_cast<int>(frames));
    // Event handlers run inside: they may stop, clone or release this action.
    retain();
    stepToFrame(_currentFrame);
    // Checked after stepping, and strictly: with _endFrame 10 and a frame length of 0.25, time 2.5
    // plays on and 2.6 ends the pass. A loop restarts at _startFrame and drops the extra 0.1.
    if (_time > static_cast<double>(_endFrame) * _frameInternal) {
        _playing = _loop;
        if (_loop) {
            gotoFrameAndPlay(_startFrame, _endFrame, true);
        } else {
            _time = static_cast<double>(_endFrame) * _frameInternal;
        }
    }
    release();
}

void ActionTimeline::startWithTarget(Node* target)
{
    Action::startWithTarget(target);
    foreachNodeDescendant(target, [this](Node* child) {
        // Nodes without this data, or with a tag that has no timelines, are passed over. Timelines
        // added after this call get no node from it.
        auto* data = dynamic_cast<ActionTimelineData*>(child->getUserObject());
        if (data == nullptr) {
            return;
        }
        auto entry = _timelineMap.find(data->getActionTag());
        if (entry == _timelineMap.end()) {
            return;
        }
        for (Timeline* timeline : entry->second) {
            timeline->setNode(child);
        }
    });
}

void ActionTimeline::addTimeline(Timeline* timeline)
{
    if (timeline == nullptr) {
        return;
    }
    // Filed under the tag it has now; removeTimeline looks it up by tag again, so the tag must not
    // change in between. Adding the same timeline twice has no effect.
    Vector<Timeline*>& entry = _timelineMap[timeline->getActionTag()];
    if (!entry.contains(timeline)) {
        _timelineList.pushBack(timeline);
        entry.pushBack(timeline);
        timeline->setActionTimeline(this);
    }
}

void ActionTimeline::removeTimeline(Timeline* timeline)
{
    if (timeline == nullptr) {
        return;
    }
    auto entry = _timelineMap.find(timeline->getActionTag());
    if (entry == _timelineMap.end() || !entry->second.contains(timeline)) {
        return;
    }
    // The lists may hold the last references: the timeline is cleared before it goes.
    timeline->retain();
    entry->second.eraseObject(timeline);
    _timelineList.eraseObject(timeline);
    timeline->setActionTimeline(nullptr);
    timeline->release();
}

void ActionTimeline::gotoFrame(int frameIndex)
{
    // A copy: an event handler may add or remove timelines while they are stepped.
    const Vector<Timeline*> timelines = _timelineList;
    for (Timeline* timeline : timelines) {
        timeline->gotoFrame(frameIndex);
    }
}

void ActionTimeline::stepToFrame(int frameIndex)
{
    // Copied for the same reason as in gotoFrame.
    const Vector<Timeline*> timelines = _timelineList;
    for (Timeline* timeline : timelines) {
        timeline->stepToFrame(frameIndex);
    }
}

void ActionTimeline::emitFrameEvent(Frame* frame)
{
    if (!_frameEventListener || frame == nullptr) {
        return;
    }
    // The handler may replace or clear the callback, and drop the frame, while it runs.
    const FrameEventCallFunc listener = _frameEventListener;
    frame->retain();
    listener(frame);
    frame->release();
}

} // namespace lystudio::timeline
