// The game's toggle control: a radio button inside a group with single selection, a check box
// otherwise. It is made of a radio image shown only while selected, an optional background and
// an optional title label, each kept per control state, and reports taps through the stock
// control events (touch down, up inside, up outside, cancel, value changed). A touch down
// highlights it until the touch ends. A touch it did not hear end (the radio or its listeners
// were paused meanwhile) it lets go of when it can next act, and any touch at its exit: the
// highlight goes, nothing is sent.
//
// Ownership: the control retains its current images and label and every per-state object (the
// per-state ones are also its children). It points to its group without retaining it; the group
// clears that pointer before it goes. A handler may release the control or empty its group in
// the middle of an event: the control keeps itself and the members it walks alive for the call.
// Main thread only.
#pragma once

#include "guiEX/ExtensionNamespace.h"

#include <string>
#include <unordered_map>

#include "base/Map.h"
#include "extensions/Control.h"
#include "extensions/Scale9Sprite.h"
#include "math/Vec2.h"

namespace lyra {
namespace extension {

class CRadioGrounp;

class LYControlRadio : public lyra::extension::Control
{
public:
    // Every initialised radio carries this tag; group operations act only on such members.
    static constexpr int kRadioTag = 0x12345;
    // A release after the parent moved more than this (points, on x or y) is no tap.
    static constexpr float kMoveTolerance = 20.0f;

    static LYControlRadio* create(lyra::extension::Scale9Sprite* radio,
                                  lyra::extension::Scale9Sprite* background, lyra::Node* titleLabel,
                                  unsigned int labelPosition);
    static LYControlRadio* create(lyra::extension::Scale9Sprite* radio);
    static LYControlRadio* create(lyra::extension::Scale9Sprite* radio, lyra::extension::Scale9Sprite* background);
    static LYControlRadio* create(lyra::extension::Scale9Sprite* radio, lyra::Node* titleLabel,
                                  unsigned int labelPosition);

    LYControlRadio() = default;
    ~LYControlRadio() override;

    // A null radio image is reported; the control then has no selected image and stays usable.
    bool initWithRadioAndBackGroundSprite(lyra::extension::Scale9Sprite* radio,
                                          lyra::extension::Scale9Sprite* background, lyra::Node* titleLabel,
                                          unsigned int labelPosition);

    void setOpacity(uint8_t opacity) override;
    // Leaving the stage lets go of a touch it follows, as every control does.
    void onExit() override;
    bool onTouchBegan(lyra::Touch* touch, lyra::Event* event) override;
    void onTouchMoved(lyra::Touch* touch, lyra::Event* event) override;
    void onTouchEnded(lyra::Touch* touch, lyra::Event* event) override;
    void onTouchCancelled(lyra::Touch* touch, lyra::Event* event) override;
    void setSelected(bool selected) override;
    void needsLayout() override;

    uint8_t getOpacity() const override;
    virtual lyra::extension::Scale9Sprite* getRadioSprite() const { return _radioSprite; }
    virtual void setRadioSprite(lyra::extension::Scale9Sprite* sprite);
    virtual lyra::extension::Scale9Sprite* getBackgroundSprite() const { return _backgroundSprite; }
    virtual void setBackgroundSprite(lyra::extension::Scale9Sprite* sprite);
    virtual const lyra::Size& getPreferredSize() const { return _preferredSize; }
    virtual void setPreferredSize(const lyra::Size& size);
    virtual lyra::Node* getTitleLabel() const { return _titleLabel; }
    virtual void setTitleLabel(lyra::Node* label);
    virtual lyra::Color3B getCurrentTitleColor() const { return _currentTitleColor; }
    virtual bool getSingleSelect() const { return _singleSelect; }
    virtual void setSingleSelect(bool value) { _singleSelect = value; }
    virtual bool getCanGiveup() const { return _canGiveup; }
    virtual void setCanGiveup(bool value) { _canGiveup = value; }
    virtual unsigned int getLabelPosition() const { return _labelPosition; }
    virtual void setLabelPosition(unsigned int position) { _labelPosition = position; }
    virtual bool getIgnorebyMoved() const { return _ignorebyMoved; }
    virtual void setIgnorebyMoved(bool value) { _ignorebyMoved = value; }
    virtual bool getRadioScale9Enabled() const { return _radioScale9Enabled; }
    virtual void setRadioScale9Enabled(bool value) { _radioScale9Enabled = value; }
    virtual int getVerticalMargin() const { return _verticalMargin; }
    virtual int getHorizontalOrigin() const { return _horizontalOrigin; }
    virtual void setMargins(int horizontalOrigin, int verticalMargin);
    virtual std::string getTitleForState(State state) const;
    virtual void setTitleForState(const std::string& title, State state);
    virtual lyra::Color3B getTitleColorForState(State state) const;
    virtual void setTitleColorForState(lyra::Color3B color, State state);
    virtual lyra::Node* getTitleLabelForState(State state) const;
    virtual void setTitleLabelForState(lyra::Node* label, State state);
    virtual lyra::extension::Scale9Sprite* getBackgroundSpriteForState(State state) const;
    virtual void setBackgroundSpriteForState(lyra::extension::Scale9Sprite* sprite, State state);
    virtual lyra::extension::Scale9Sprite* getRadioSpriteForState(State state) const;
    virtual void setRadioSpriteForState(lyra::extension::Scale9Sprite* sprite, State state);
    virtual const lyra::Vec2& getLabelAnchorPoint() const { return _labelAnchorPoint; }
    virtual void setLabelAnchorPoint(const lyra::Vec2& anchor);

    bool doesAdjustBackgroundImage() const { return _adjustBackgroundImage; }
    void setAdjustBackgroundImage(bool value);
    std::string getGrounpId() const { return _groupId; }
    std::string getCurrentTitle() const { return _currentTitle; }
    CRadioGrounp* getGroup() const { return _group; }

    // Deselects the other selected radios of the group (each sends value changed).
    void deselectOthersInGroup();
    void setGroupId(const char* groupId);
    // Joins the group: takes its id, becomes a member and points to it. Null is ignored.
    void setGroup(CRadioGrounp* group);
    // Called by a group that goes away or lets the radio go.
    void forgetGroup(CRadioGrounp* group);

protected:
    // The shown parts and each state's, kept whether or not they are children.
    void appendHeldReferences(std::vector<const lyra::Ref*>& held) const override;
    bool tracksTouch() const override { return _followsTouch; }
    // Back to the state its flags give, nothing sent.
    void letGoOfTouch() override;

private:
    template <class T> void replaceStateObject(lyra::Map<int, T*>& map, T* object, State state, int zOrder,
                                              bool useZOrder);

    lyra::extension::Scale9Sprite* _radioSprite = nullptr;
    lyra::extension::Scale9Sprite* _backgroundSprite = nullptr;
    lyra::Size _preferredSize;
    lyra::Node* _titleLabel = nullptr;
    lyra::Color3B _currentTitleColor = lyra::Color3B::BLACK;
    bool _singleSelect = false;
    bool _canGiveup = false;
    unsigned int _labelPosition = 0;
    bool _ignorebyMoved = false;
    bool _radioScale9Enabled = false;
    int _verticalMargin = 2;
    int _horizontalOrigin = 8;
    lyra::Vec2 _labelAnchorPoint = lyra::Vec2(0, 0);
    bool _layoutEnabled = false;
    bool _adjustBackgroundImage = false;
    std::string _groupId;
    CRadioGrounp* _group = nullptr;
    std::string _currentTitle;
    std::unordered_map<int, std::string> _titles;
    std::unordered_map<int, lyra::Color3B> _titleColors;
    lyra::Map<int, lyra::Node*> _titleLabels;
    lyra::Map<int, lyra::extension::Scale9Sprite*> _backgroundSprites;
    lyra::Map<int, lyra::extension::Scale9Sprite*> _radioSprites;
    lyra::Vec2 _touchDownParentPosition = lyra::Vec2::ZERO;
    // A finger went down on it and its end has not been heard.
    bool _followsTouch = false;
};

} // namespace extension
} // namespace lyra

