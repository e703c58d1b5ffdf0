// The key frames of one property of the nodes that carry one action tag, ascending by frame
// number. Jumps find the key frame by binary search; playback scans forward from the key
// frame it is in, so that a timeline played through costs one step per key frame. A key frame
// is entered (its property set, its event sent) once each time the playhead reaches it: not
// again at every step after the last one, and not at all before the first one is reached.
#pragma once

#include "base/Vector.h"
#include "editor-support/timeline/Frame.h"

namespace lystudio::timeline {

class ActionTimeline;

class Timeline : public lyra::Ref
{
public:
    static Timeline* create();

    Timeline();
    ~Timeline() override;

    // Jumps to frame n (nothing without frames).
    virtual void gotoFrame(int frameIndex);
    // Advances to frame n while playing (nothing without frames).
    virtual void stepToFrame(int frameIndex);

    virtual const lyra::Vector<Frame*>& getFrames() const { return _frames; }
    virtual void addFrame(Frame* frame);
    virtual void insertFrame(Frame* frame, int index);
    virtual void removeFrame(Frame* frame);

    virtual void setActionTag(int tag) { _actionTag = tag; }
    virtual int getActionTag() const { return _actionTag; }

    // Keeps the node (retained) and hands it to every frame.
    virtual void setNode(lyra::Node* node);
    virtual lyra::Node* getNode() const { return _node; }

    virtual void setActionTimeline(ActionTimeline* action) { _ActionTimeline = action; }
    virtual ActionTimeline* getActionTimeline() const { return _ActionTimeline; }

    // A new autoreleased timeline with the same tag and a clone of every frame.
    virtual Timeline* clone();

protected:
    virtual void apply(int frameIndex);
    virtual void binarySearchKeyFrame(int frameIndex);
    virtual void updateCurrentKeyFrame(int frameIndex);

    lyra::Vector<Frame*> _frames;
    Frame* _currentKeyFrame = nullptr;
    int _currentKeyFrameIndex = 0;
    int _fromIndex = 0;
    int _toIndex = 0;
    int _betweenDuration = 0;
    int _actionTag = 0;
    ActionTimeline* _ActionTimeline = nullptr;
    lyra::Node* _node = nullptr;
};

} // namespace lystudio::timeline
