// Key frames of the editor's timeline animations. A frame owns one property of one node: on
// entering it sets that property and, when it tweens, remembers the difference to the next key
// frame; between key frames the timeline hands it a percentage and the frame interpolates.
//
// A frame keeps its timeline without retaining it (the timeline owns its frames), and holds its
// node: a script may give a frame a node and then drop the node from the tree.
#pragma once

#include <cstdint>
#include <string>

#include "base/Ref.h"
#include "base/Types.h"
#include "math/Vec2.h"

namespace lyra {
class Node;
class Sprite;
} // namespace lyra

namespace lystudio::timeline {

class Timeline;

class Frame : public lyra::Ref
{
public:
    ~Frame() override;

    virtual void setFrameIndex(unsigned int frameIndex) { _frameIndex = frameIndex; }
    virtual unsigned int getFrameIndex() const { return _frameIndex; }
    virtual void setTimeline(Timeline* timeline) { _timeline = timeline; }
    virtual Timeline* getTimeline() const { return _timeline; }
    // Retains the node and releases the one before.
    virtual void setNode(lyra::Node* node);
    virtual lyra::Node* getNode() const { return _node; }
    virtual void setTween(bool tween) { _tween = tween; }
    virtual bool isTween() const { return _tween; }

    // Sets the property on the node; nextFrame is the following key frame (the frame itself
    // for the last one).
    virtual void onEnter(Frame* nextFrame) = 0;
    // p is the share of the way to the next key frame.
    virtual void apply(float percent) {}
    // A new autoreleased frame of the same kind with the same values, on no timeline.
    virtual Frame* clone() = 0;

protected:
    Frame();

    // Hands this frame to the action timeline of its timeline, if there is one.
    virtual void emitEvent();
    virtual void cloneProperty(Frame* frame);

    unsigned int _frameIndex = 0;
    bool _tween = true;
    Timeline* _timeline = nullptr;
    lyra::Node* _node = nullptr;
};

class VisibleFrame : public Frame
{
public:
    static VisibleFrame* create();
    VisibleFrame();

    void onEnter(Frame* nextFrame) override;
    Frame* clone() override;

    void setVisible(bool visible) { _visible = visible; }
    bool isVisible() const { return _visible; }

protected:
    bool _visible = true;
};

class TextureFrame : public Frame
{
public:
    static TextureFrame* create();
    TextureFrame();

    // Also remembers the node as a sprite (null when it is none).
    void setNode(lyra::Node* node) override;
    void onEnter(Frame* nextFrame) override;
    Frame* clone() override;

    void setTextureName(std::string textureName) { _textureName = std::move(textureName); }
    std::string getTextureName() const { return _textureName; }

protected:
    lyra::Sprite* _sprite = nullptr;
    std::string _textureName;
};

class RotationFrame : public Frame
{
public:
    static RotationFrame* create();
    RotationFrame();

    void onEnter(Frame* nextFrame) override;
    void apply(float percent) override;
    Frame* clone() override;

    void setRotation(float rotation) { _rotation = rotation; }
    float getRotation() const { return _rotation; }

protected:
    float _rotation = 0.0f;
    float _betweenRotation = 0.0f;
};

class SkewFrame : public Frame
{
public:
    static SkewFrame* create();
    SkewFrame();

    void onEnter(Frame* nextFrame) override;
    void apply(float percent) override;
    Frame* clone() override;

    void setSkewX(float skewx) { _skewX = skewx; }
    float getSkewX() const { return _skewX; }
    void setSkewY(float skewy) { _skewY = skewy; }
    float getSkewY() const { return _skewY; }

protected:
    float _skewX = 0.0f;
    float _skewY = 0.0f;
    float _betweenSkewX = 0.0f;
    float _betweenSkewY = 0.0f;
};

class RotationSkewFrame : public SkewFrame
{
public:
    static RotationSkewFrame* create();
    RotationSkewFrame();

    void onEnter(Frame* nextFrame) override;
    void apply(float percent) override;
    Frame* clone() override;
};

class PositionFrame : public Frame
{
public:
    static PositionFrame* create();
    PositionFrame();

    void onEnter(Frame* nextFrame) override;
    void apply(float percent) override;
    Frame* clone() override;

    void setPosition(const lyra::Vec2& position) { _position = position; }
    lyra::Vec2 getPosition() const { return _position; }
    void setX(float x) { _position.x = x; }
    void setY(float y) { _position.y = y; }
    float getX() const { return _position.x; }
    float getY() const { return _position.y; }

protected:
    lyra::Vec2 _position;
    float _betweenX = 0.0f;
    float _betweenY = 0.0f;
};

class ScaleFrame : public Frame
{
public:
    static ScaleFrame* create();
    ScaleFrame();

    void onEnter(Frame* nextFrame) override;
    void apply(float percent) override;
    Frame* clone() override;

    void setScale(float scale)
    {
        _scaleX = scale;
        _scaleY = scale;
    }
    void setScaleX(float scaleX) { _scaleX = scaleX; }
    float getScaleX() const { return _scaleX; }
    void setScaleY(float scaleY) { _scaleY = scaleY; }
    float getScaleY() const { return _scaleY; }

protected:
    float _scaleX = 1.0f;
    float _scaleY = 1.0f;
    float _betweenScaleX = 0.0f;
    float _betweenScaleY = 0.0f;
};

class AnchorPointFrame : public Frame
{
public:
    static AnchorPointFrame* create();
    AnchorPointFrame();

    void onEnter(Frame* nextFrame) override;
    Frame* clone() override;

    void setAnchorPoint(const lyra::Vec2& point) { _anchorPoint = point; }
    lyra::Vec2 getAnchorPoint() const { return _anchorPoint; }

protected:
    lyra::Vec2 _anchorPoint = lyra::Vec2(0.5f, 0.5f);
};

// Marks where an inner action of the node starts; it changes nothing itself.
class InnerActionFrame : public Frame
{
public:
    static InnerActionFrame* create();
    InnerActionFrame();

    void onEnter(Frame* nextFrame) override;
    Frame* clone() override;

    void setInnerActionType(int type) { _innerActionType = type; }
    int getInnerActionType() const { return _innerActionType; }
    void setStartFrameIndex(int frameIndex) { _startFrameIndex = frameIndex; }
    int getStartFrameIndex() const { return _startFrameIndex; }

protected:
    int _innerActionType = 0;
    int _startFrameIndex = 0;
};

class ColorFrame : public Frame
{
public:
    static ColorFrame* create();
    ColorFrame();

    void onEnter(Frame* nextFrame) override;
    void apply(float percent) override;
    Frame* clone() override;

    void setAlpha(uint8_t alpha) { _alpha = alpha; }
    uint8_t getAlpha() const { return _alpha; }
    void setColor(const lyra::Color3B& color) { _color = color; }
    lyra::Color3B getColor() const { return _color; }

protected:
    uint8_t _alpha = 255;
    lyra::Color3B _color = lyra::Color3B(255, 255, 255);
    int _betweenAlpha = 0;
    int _betweenRed = 0;
    int _betweenGreen = 0;
    int _betweenBlue = 0;
};

class EventFrame : public Frame
{
public:
    static EventFrame* create();
    EventFrame();

    void onEnter(Frame* nextFrame) override;
    Frame* clone() override;

    void setEvent(std::string event) { _event = std::move(event); }
    std::string getEvent() const { return _event; }

protected:
    std::string _event;
};

class ZOrderFrame : public Frame
{
public:
    static ZOrderFrame* create();
    ZOrderFrame();

    void onEnter(Frame* nextFrame) override;
    Frame* clone() override;

    void setZOrder(int zorder) { _zorder = zorder; }
    int getZOrder() const { return _zorder; }

protected:
    int _zorder = 0;
};

} // namespace lystudio::timeline
