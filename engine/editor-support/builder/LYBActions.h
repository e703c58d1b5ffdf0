// The small actions a builder timeline needs beside the engine's own: a sprite-frame switch,
// a sound, three absolute rotations that keep the signed difference (350 to 10 turns 340
// degrees back, no wrapping) and the "instant" easing that shows a segment's end at once.
#pragma once

#include <string>

#include "actions/Action.h"
#include "actions/ActionEase.h"

namespace lyra {
class SpriteFrame;
}

namespace lyra::lybuilder {

// Sets its frame on a Sprite target; a null frame (one the file named but that could not be
// found) leaves the sprite's frame as it is.
class LYBSetSpriteFrame : public ActionInstant
{
public:
    static LYBSetSpriteFrame* create(SpriteFrame* frame);

    void update(float time) override;
    LYBSetSpriteFrame* clone() const override;
    LYBSetSpriteFrame* reverse() const override;

protected:
    LYBSetSpriteFrame() = default;
    ~LYBSetSpriteFrame() override;

private:
    SpriteFrame* _spriteFrame = nullptr;
};

// Plays its file once. The pitch, pan and gain are kept and cloned but the sound plays
// neutral (pitch 1, pan 0, gain 1): the shipped files were made and heard that way.
class LYBSoundEffect : public ActionInstant
{
public:
    static LYBSoundEffect* actionWithSoundFile(const std::string& file, float pitch, float pan, float gain);

    void update(float time) override;
    LYBSoundEffect* clone() const override;
    LYBSoundEffect* reverse() const override;

    const std::string& getSoundFile() const { return _soundFile; }
    float getPitch() const { return _pitch; }
    float getPan() const { return _pan; }
    float getGain() const { return _gain; }

protected:
    LYBSoundEffect() = default;

private:
    std::string _soundFile;
    float _pitch = 1.0f;
    float _pan = 0.0f;
    float _gain = 1.0f;
};

// Makes the three rotations below.
template <class T> T* makeRotation(float duration, float angle);

// Rotation to an angle from wherever the target is when the action starts.
class LYBRotateTo : public ActionInterval
{
public:
    // Null when the interval cannot be initialised.
    static LYBRotateTo* create(float duration, float angle);

    void startWithTarget(Node* target) override;
    void update(float time) override;
    LYBRotateTo* clone() const override;
    // Not supported: the assertion, then null.
    LYBRotateTo* reverse() const override;

protected:
    template <class T> friend T* makeRotation(float, float);
    LYBRotateTo() = default;

    float _dstAngle = 0.0f;
    float _startAngle = 0.0f;
    float _diffAngle = 0.0f;
};

// The same on the X rotation skew.
class LYBRotateXTo : public ActionInterval
{
public:
    static LYBRotateXTo* create(float duration, float angle);

    void startWithTarget(Node* target) override;
    void update(float time) override;
    LYBRotateXTo* clone() const override;
    LYBRotateXTo* reverse() const override;

protected:
    template <class T> friend T* makeRotation(float, float);
    LYBRotateXTo() = default;

    float _dstAngle = 0.0f;
    float _startAngle = 0.0f;
    float _diffAngle = 0.0f;
};

// The same on the Y rotation skew.
class LYBRotateYTo : public ActionInterval
{
public:
    static LYBRotateYTo* create(float duration, float angle);

    void startWithTarget(Node* target) override;
    void update(float time) override;
    LYBRotateYTo* clone() const override;
    LYBRotateYTo* reverse() const override;

protected:
    template <class T> friend T* makeRotation(float, float);
    LYBRotateYTo() = default;

    float _dstAngle = 0.0f;
    float _startAngle = 0.0f;
    float _diffAngle = 0.0f;
};

// The inner action's end state from the first step of the segment to its end.
class LYBEaseInstant : public ActionEase
{
public:
    // Null when the ease cannot be initialised with the inner action.
    static LYBEaseInstant* create(ActionInterval* action);

    void update(float time) override;
    // Around the same inner action, not a copy of it.
    LYBEaseInstant* clone() const override;
    LYBEaseInstant* reverse() const override;

protected:
    friend class ActionEase;
    LYBEaseInstant() = default;
};

} // namespace lyra::lybuilder
