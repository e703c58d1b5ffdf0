// What a switch draws: the on and off halves, two optional labels and the thumb, sliding
// together inside a clipping node whose stencil is the mask. The slider x position runs from
// the off position (thumb over the right end) to the on position (0). The sprites and labels
// are retained and children of the clipping node. Main thread only.
#pragma once

#include "2d/sprites/Sprite.h"
#include "actions/ActionTween.h"

namespace lyra {

class ClippingNode;
class Label;
class Texture2D;

namespace extension {

class ControlSwitchSprite : public Sprite, public ActionTweenDelegate
{
public:
    static ControlSwitchSprite* create(Sprite* maskSprite, Sprite* onSprite, Sprite* offSprite,
                                       Sprite* thumbSprite, Label* onLabel, Label* offLabel);

    ControlSwitchSprite();
    ~ControlSwitchSprite() override;

    bool initWithMaskSprite(Sprite* maskSprite, Sprite* onSprite, Sprite* offSprite, Sprite* thumbSprite,
                            Label* onLabel, Label* offLabel);
    void needsLayout();
    // Kept between the off and the on position, then laid out.
    void setSliderXPosition(float sliderXPosition);
    float getSliderXPosition() const { return _sliderXPosition; }
    float getOnSideWidth() const;
    float getOffSideWidth() const;

    // The slide tween drives the slider position; the key is not looked at.
    void updateTweenAction(float value, const std::string& key) override;

    virtual float getOnPosition() const { return _onPosition; }
    virtual void setOnPosition(float onPosition) { _onPosition = onPosition; }
    virtual float getOffPosition() const { return _offPosition; }
    virtual void setOffPosition(float offPosition) { _offPosition = offPosition; }
    virtual Texture2D* getMaskTexture() const { return _maskTexture; }
    virtual void setMaskTexture(Texture2D* maskTexture);
    virtual unsigned int getTextureLocation() const { return _textureLocation; }
    virtual void setTextureLocation(unsigned int location) { _textureLocation = location; }
    virtual unsigned int getMaskLocation() const { return _maskLocation; }
    virtual void setMaskLocation(unsigned int location) { _maskLocation = location; }
    virtual Sprite* getOnSprite() const { return _onSprite; }
    virtual void setOnSprite(Sprite* sprite);
    virtual Sprite* getOffSprite() const { return _offSprite; }
    virtual void setOffSprite(Sprite* sprite);
    virtual Sprite* getThumbSprite() const { return _thumbSprite; }
    virtual void setThumbSprite(Sprite* sprite);
    virtual Label* getOnLabel() const { return _onLabel; }
    virtual void setOnLabel(Label* label);
    virtual Label* getOffLabel() const { return _offLabel; }
    virtual void setOffLabel(Label* label);

    Sprite* getClipperStencil() const { return _clipperStencil; }

protected:
    float _sliderXPosition;
    float _onPosition;
    float _offPosition;
    Texture2D* _maskTexture;
    unsigned int _textureLocation;
    unsigned int _maskLocation;
    Sprite* _onSprite;
    Sprite* _offSprite;
    Sprite* _thumbSprite;
    Label* _onLabel;
    Label* _offLabel;
    Sprite* _clipperStencil;
};

} // namespace extension
} // namespace lyra
