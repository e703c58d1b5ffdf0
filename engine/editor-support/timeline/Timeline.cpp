#include "editor-support/timeline/Timeline.h"

#include "2d/Node.h"

#include <climits>

namespace lystudio::timeline {

using namespace lyra;

namespace {

int timelineFrameNumber(Frame* frame)
{
    return static_cast<int>(frame->getFrameIndex());
}

// Frame numbers come from files: their differences are kept in int without overflowing.
int timelineSpan(int from, int to)
{
    const long long d = static_cast<long long>(to) - from;
    return d > INT_MAX ? INT_MAX : (d < INT_MIN ? INT_MIN : static_cast<int>(d));
}

// Keeps a frame alive across a call that may run scripts (an event frame's handler may drop
// the frame from its timeline).
class TimelineHold
{
public:
    explicit TimelineHold(Ref* ref) : _ref(ref) { _ref->retain(); }
    ~TimelineHold() { _ref->release(); }
    TimelineHold(const TimelineHold&) = delete;
    TimelineHold& operator=(const TimelineHold&) = delete;

private:
    Ref* _ref;
};

} // namespace

Timeline* Timeline::create()
{
    auto* timeline = new Timeline();
    timeline->autorelease();
    return timeline;
}

Timeline::Timeline() = default;

Timeline::~Timeline()
{
    // The frames outlive this timeline only as their other owners' frames: they must not keep
    // pointing here. Their nodes go after the walk (a node's destructor runs engine code).
    Vector<Node*> nodes;
    for (Frame* frame : _frames) {
        if (frame->getTimeline() == this) {
            frame->setTimeline(nullptr);
            if (Node* node = frame->getNode()) {
                nodes.pushBack(node);
                frame->setNode(nullptr);
            }
        }
    }
    if (_node != nullptr) {
        _node->release();
    }
}

void Timeline::gotoFrame(int frameIndex)
{
    if (_frames.empty()) {
        return;
    }
    binarySearchKeyFrame(frameIndex);
    apply(frameIndex);
}

void Timeline::stepToFrame(int frameIndex)
{
    if (_frames.empty()) {
        return;
    }
    updateCurrentKeyFrame(frameIndex);
    apply(frameIndex);
}

void Timeline::addFrame(Frame* frame)
{
    if (frame == nullptr) {
        return;
    }
    _frames.pushBack(frame);
    frame->setTimeline(this);
}

void Timeline::insertFrame(Frame* frame, int index)
{
    // A position past the end (or before the start) is no place in the list.
    if (frame == nullptr || index < 0 || index > static_cast<int>(_frames.size())) {
        return;
    }
    _frames.insert(index, frame);
    frame->setTimeline(this);
}

void Timeline::removeFrame(Frame* frame)
{
    if (frame == nullptr || !_frames.contains(frame)) {
        return;
    }
    if (_currentKeyFrame == frame) {
        _currentKeyFrame = nullptr;
    }
    // The list may hold the last reference: the frame is cleared before it goes.
    TimelineHold hold(frame);
    _frames.eraseObject(frame);
    frame->setTimeline(nullptr);
    // The node is held by this timeline, not by the frame.
    frame->setNode(nullptr);
}

void Timeline::setNode(Node* node)
{
    // Held: a script may take the node out of the tree (and free it) while the action runs.
    if (node != nullptr) {
        node->retain();
    }
    Node* old = _node;
    _node = node;
    // The frames' earlier nodes are let go after the walk, whose list a destructor could change.
    const Vector<Frame*> frames = _frames;
    Vector<Node*> earlier;
    for (Frame* frame : frames) {
        if (Node* previous = frame->getNode()) {
            earlier.pushBack(previous);
        }
        frame->setNode(node);
    }
    if (old != nullptr) {
        old->release();
    }
}

Timeline* Timeline::clone()
{
    Timeline* timeline = Timeline::create();
    timeline->_actionTag = _actionTag;
    for (Frame* frame : _frames) {
        timeline->addFrame(frame->clone());
    }
    return timeline;
}

void Timeline::apply(int frameIndex)
{
    if (_currentKeyFrame == nullptr) {
        return;
    }
    const float percent =
        _betweenDuration == 0
            ? 0.0f
            : static_cast<float>(static_cast<long long>(frameIndex) - _currentKeyFrameIndex) /
                  static_cast<float>(_betweenDuration);
    TimelineHold hold(_currentKeyFrame);
    _currentKeyFrame->apply(percent);
}

void Timeline::binarySearchKeyFrame(int frameIndex)
{
    const int length = static_cast<int>(_frames.size());
    const int first = timelineFrameNumber(_frames.at(0));
    const int last = timelineFrameNumber(_frames.at(length - 1));
    if (frameIndex < first) {
        // The playhead has not reached the first key frame: none is entered (an event frame
        // there fires when it is reached), and the node keeps what it shows.
        _currentKeyFrame = nullptr;
        _fromIndex = _toIndex = 0;
        _currentKeyFrameIndex = 0;
        _betweenDuration = first;
        return;
    }
    Frame* from = nullptr;
    Frame* to = nullptr;
    if (frameIndex >= last) {
        from = to = _frames.at(length - 1);
        _fromIndex = _toIndex = length - 1;
        _currentKeyFrameIndex = last;
        _betweenDuration = 0;
    } else {
        // Frames from a file keep the file's order; when they are not ascending no interval may
        // hold n, and the first key frame is taken.
        int target = 0;
        int low = 0;
        int high = length - 1;
        while (low <= high) {
            const int mid = low + (high - low) / 2;
            if (mid + 1 < length && timelineFrameNumber(_frames.at(mid)) <= frameIndex &&
                frameIndex < timelineFrameNumber(_frames.at(mid + 1))) {
                target = mid;
                break;
            }
            if (timelineFrameNumber(_frames.at(mid)) > frameIndex) {
                high = mid - 1;
            } else {
                low = mid + 1;
            }
        }
        const int next = target + 1 < length ? target + 1 : target;
        from = _frames.at(target);
        to = _frames.at(next);
        _fromIndex = target;
        _toIndex = next;
        _currentKeyFrameIndex = timelineFrameNumber(from);
        _betweenDuration = timelineSpan(timelineFrameNumber(from), timelineFrameNumber(to));
    }
    // A jump into the span of the key frame already entered does not reach it again; a jump
    // onto its own frame number does (a loop starting over at a lone key frame).
    if (_currentKeyFrame != from || frameIndex == timelineFrameNumber(from)) {
        _currentKeyFrame = from;
        TimelineHold holdFrom(from);
        TimelineHold holdTo(to);
        from->onEnter(to);
    }
}

void Timeline::updateCurrentKeyFrame(int frameIndex)
{
    const int length = static_cast<int>(_frames.size());
    const int first = timelineFrameNumber(_frames.at(0));
    const int last = timelineFrameNumber(_frames.at(length - 1));
    if (frameIndex < first) {
        // Before the first key frame nothing is entered (see binarySearchKeyFrame).
        _currentKeyFrame = nullptr;
        _currentKeyFrameIndex = 0;
        _betweenDuration = first;
        return;
    }
    if (_currentKeyFrame != nullptr && _currentKeyFrameIndex <= frameIndex) {
        // Still in the span of the key frame entered last; the last key frame's span has no
        // end, so the playhead stays in it until the timeline starts over.
        if (frameIndex < static_cast<long long>(_currentKeyFrameIndex) + _betweenDuration) {
            return;
        }
        if (frameIndex >= last && _currentKeyFrame == _frames.at(length - 1)) {
            return;
        }
    }
    Frame* from = nullptr;
    Frame* to = nullptr;
    if (frameIndex >= last) {
        from = to = _frames.at(length - 1);
        _currentKeyFrameIndex = last;
        _betweenDuration = 0;
    } else {
        // Frames may have been removed since the position was remembered.
        if (_toIndex < 0 || _toIndex >= length) {
            _toIndex = 0;
        }
        // first <= n < last, so some position holds f(i) <= n < f(i + 1) even for frames out of
        // order: the scan ends within one round.
        for (int visited = 0; visited <= length; ++visited) {
            _fromIndex = _toIndex;
            from = _frames.at(_fromIndex);
            _currentKeyFrameIndex = timelineFrameNumber(from);
            _toIndex = _fromIndex + 1 < length ? _fromIndex + 1 : 0;
            to = _frames.at(_toIndex);
            if (frameIndex == timelineFrameNumber(from) ||
                (timelineFrameNumber(from) <= frameIndex && frameIndex < timelineFrameNumber(to))) {
                break;
            }
        }
        _betweenDuration = timelineSpan(timelineFrameNumber(from), timelineFrameNumber(to));
    }
    _currentKeyFrame = from;
    TimelineHold holdFrom(from);
    TimelineHold holdTo(to);
    from->onEnter(to);
}

} // namespace lystudio::timeline
