// Plays an Animation on a Sprite: each update shows, in order, every frame whose start time
// has been reached, and frames that carry user information are announced through the custom
// event "LYAnimationFrameDisplayedNotification". With the animation's restore flag set, the
// sprite gets back the frame it showed before the action started when the action stops.
//
// The action holds one reference to its animation and, while it runs with the restore flag,
// one to the saved frame. The split times are taken from the animation's frames when the
// action is made: frames appended later are never shown by it. On a target that is not a
// Sprite the action runs its time but changes nothing.
#pragma once

#include <vector>

#include "actions/Action.h"
#include "base/Value.h"

namespace lyra {

class Animation;
class EventCustom;
class Sprite;
class SpriteFrame;

class Animate : public ActionInterval
{
public:
    // What listeners of "LYAnimationFrameDisplayedNotification" get as the event's user data.
    // It is overwritten at each announcement: copy what is needed during the dispatch.
    struct FrameDisplayedRecord
    {
        Node* target = nullptr;
        const ValueMap* userInfo = nullptr;
    };

    static const char* const kFrameDisplayedEventName;

    // Null (after "Animate: argument Animation must be non-nullptr") for a null animation.
    static Animate* create(Animation* animation);
    bool initWithAnimation(Animation* animation);

    Animation* getAnimation() { return _animation; }
    const Animation* getAnimation() const { return _animation; }
    // Retains the new animation and releases the old one; the split times stay as they were.
    void setAnimation(Animation* animation);

    // The normalised start of each frame within one loop, fixed when the action was made.
    const std::vector<float>& getSplitTimes() const { return _splitTimes; }

    Animate* clone() const override;
    Animate* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float t) override;

protected:
    // Its stop() gives the sprite its frame back when the animation says so, which may change
    // while it runs.
    Animate() { restoresOnStop(); }
    ~Animate() override;

    std::vector<float> _splitTimes;
    int _nextFrame = 0;
    SpriteFrame* _origFrame = nullptr;
    unsigned int _executedLoops = 0;
    Animation* _animation = nullptr;
    EventCustom* _frameDisplayedEvent = nullptr;
    FrameDisplayedRecord _frameDisplayedEventInfo;

private:
    void dropSavedFrame();
    // The target as a sprite; null when there is none or it is another kind of node.
    Sprite* _sprite = nullptr;
};

} // namespace lyra
