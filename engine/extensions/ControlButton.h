// The extension push button: a title label over a nine-slice background, each chosen per
// control state, sized to the title plus margins or to a preferred size, zoomed a little while
// pressed. It forgives a release up to 50 points outside its bounds, filters finger jitter
// below 7/160 inch out of the drag-inside event, and can count a tap as outside when its
// parent was scrolled away under the finger.
//
// Ownership: the per-state labels and backgrounds are retained by their tables and are
// children of the button; the current label and background are retained too. Main thread.
#pragma once

#include "base/Map.h"
#include "extensions/Control.h"
#include "extensions/Scale9Sprite.h"

#include <map>
#include <string>

namespace lyra {

class SpriteFrame;

namespace extension {

class ControlButton : public Control
{
public:
    // Tag of the zoom action.
    static constexpr int kZoomActionTag = static_cast<int>(0xCCCB0001);
    // A release this far outside the bounds still counts as inside (ignore-outside on).
    static constexpr float kOutsideTolerance = 50.0f;
    // A parent that moved further than this between press and release makes the tap outside
    // (ignore-by-moved on).
    static constexpr float kParentMoveLimit = 20.0f;
    static constexpr float kZoomDuration = 0.05f;
    static constexpr float kZoomStep = 0.1f;

    static ControlButton* create();
    static ControlButton* create(Node* label, Scale9Sprite* backgroundSprite);
    static ControlButton* create(const std::string& title, const std::string& fontName, float fontSize);
    static ControlButton* create(Scale9Sprite* sprite);

    ControlButton();
    ~ControlButton() override;

    bool init() override;
    virtual bool initWithLabelAndBackgroundSprite(Node* label, Scale9Sprite* backgroundSprite);
    virtual bool initWithBackgroundSprite(Scale9Sprite* sprite);
    virtual bool initWithTitleAndFontNameAndFontSize(const std::string& title, const std::string& fontName,
                                                     float fontSize);

    void needsLayout() override;
    void setEnabled(bool enabled) override;
    void setSelected(bool enabled) override;
    void setHighlighted(bool enabled) override;

    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;
    // Leaving the scene lets go of the touch under way without an event: the touch's end no
    // longer reaches the button, which would stay pushed and highlighted.
    void onExit() override;

    void setOpacity(uint8_t var) override;
    void updateDisplayedOpacity(uint8_t parentOpacity) override;
    void setColor(const Color3B& color) override;
    void updateDisplayedColor(const Color3B& parentColor) override;

    // Per-state tables; a state without its own entry shows the normal state's.
    virtual std::string getTitleForState(State state);
    virtual void setTitleForState(const std::string& title, State state);
    virtual Color3B getTitleColorForState(State state) const;
    virtual void setTitleColorForState(const Color3B& color, State state);
    virtual Node* getTitleLabelForState(State state);
    virtual void setTitleLabelForState(Node* label, State state);
    virtual void setTitleTTFForState(const std::string& fntFile, State state);
    virtual const std::string& getTitleTTFForState(State state);
    virtual void setTitleTTFSizeForState(float size, State state);
    virtual float getTitleTTFSizeForState(State state);
    virtual void setTitleBMFontForState(const std::string& fntFile, State state);
    virtual const std::string& getTitleBMFontForState(State state);
    virtual Scale9Sprite* getBackgroundSpriteForState(State state);
    virtual void setBackgroundSpriteForState(Scale9Sprite* sprite, State state);
    virtual void setBackgroundSpriteFrameForState(SpriteFrame* spriteFrame, State state);

    virtual void setMargins(int marginH, int marginV);
    virtual const Color3B& getCurrentTitleColor() const { return _currentTitleColor; }
    virtual Node* getTitleLabel() const { return _titleLabel; }
    virtual void setTitleLabel(Node* label);
    virtual Scale9Sprite* getBackgroundSprite() const { return _backgroundSprite; }
    virtual void setBackgroundSprite(Scale9Sprite* sprite);
    virtual const Size& getPreferredSize() const { return _preferredSize; }
    virtual void setPreferredSize(const Size& size);
    virtual bool getZoomOnTouchDown() const { return _zoomOnTouchDown; }
    virtual void setZoomOnTouchDown(bool zoom) { _zoomOnTouchDown = zoom; }
    virtual float getScaleRatio() const { return _scaleRatio; }
    virtual void setScaleRatio(float ratio) { _scaleRatio = ratio; }
    virtual const Vec2& getLabelAnchorPoint() const { return _labelAnchorPoint; }
    virtual void setLabelAnchorPoint(const Vec2& labelAnchorPoint);
    virtual int getVerticalMargin() const { return _marginV; }
    virtual int getHorizontalOrigin() const { return _marginH; }

    void setAdjustBackgroundImage(bool adjustBackgroundImage);
    bool doesAdjustBackgroundImage() const { return _doesAdjustBackgroundImage; }
    bool isPushed() const { return _isPushed; }
    const std::string& getCurrentTitle() const { return _currentTitle; }
    // When set, a release after the parent moved more than 20 points counts as outside.
    void setIgnorebyMoved(bool ignore) { _ignoreByMoved = ignore; }
    bool isIgnorebyMoved() const { return _ignoreByMoved; }

protected:
    void appendHeldReferences(std::vector<const Ref*>& held) const override;
    bool tracksTouch() const override { return _isPushed; }
    void letGoOfTouch() override;
    bool _isPushed;
    bool _parentInited;
    bool _doesAdjustBackgroundImage;
    float _restingScaleX;
    float _restingScaleY;
    Vec2 _parentStartPosition;
    bool _ignoreByMoved;
    Vec2 _lastTouchPoint;
    std::string _currentTitle;
    Color3B _currentTitleColor;
    Node* _titleLabel;
    Scale9Sprite* _backgroundSprite;
    Size _preferredSize;
    bool _zoomOnTouchDown;
    float _scaleRatio;
    Vec2 _labelAnchorPoint;
    std::map<int, std::string> _titleDispatchTable;
    std::map<int, Color3B> _titleColorDispatchTable;
    Map<int, Node*> _titleLabelDispatchTable;
    Map<int, Scale9Sprite*> _backgroundSpriteDispatchTable;
    int _marginV;
    int _marginH;
};

} // namespace extension
} // namespace lyra
