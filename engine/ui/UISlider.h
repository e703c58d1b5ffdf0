// A horizontal track with a filled part and a draggable thumb setting an integer percent;
// every touch on the thumb and every move reports the percent. The bars may be nine-slice.
// Main thread only.
#pragma once

#include <functional>
#include <string>

#include "base/ObjectFactory.h"
#include "ui/UIWidget.h"

namespace lyra {
// Only pointers to Sprite are held here, so its full type is not needed; code that calls into one
// of the thumb sprites has to include its header.
class Sprite;
}

namespace lyra::ui {

// The two bars and the thumb are separate child nodes, and the thumb has one sprite for each press
// state. The percent is held as a whole number apart from the nodes that show it.
class Slider : public Widget
{
public:
    enum class EventType
    {
        ON_PERCENTAGE_CHANGED = 0
    };
    using ccSliderCallback = std::function<void(Ref*, EventType)>;

    Slider();
    // Virtual through the base class, so deleting a slider through a Widget pointer runs this
    // destructor too.
    ~Slider() override;

    static Slider* create();
    // Returns Ref* rather than Slider* so that it fits the creator signature of the object
    // factory.
    static Ref* createInstance();

    void loadBarTexture(const std::string& fileName, TextureResType texType = TextureResType::LOCAL);
    void loadProgressBarTexture(const std::string& fileName, TextureResType texType = TextureResType::LOCAL);
    // One texType covers the three pictures. Pictures that come from different places need the
    // three single loaders below, each of which takes its own type.
    void loadSlidBallTextures(const std::string& normal, const std::string& pressed,
                              const std::string& disabled, TextureResType texType = TextureResType::LOCAL);
    void loadSlidBallTextureNormal(const std::string& normal, TextureResType texType = TextureResType::LOCAL);
    void loadSlidBallTexturePressed(const std::string& pressed,
                                    TextureResType texType = TextureResType::LOCAL);
    void loadSlidBallTextureDisabled(const std::string& disabled,
                                     TextureResType texType = TextureResType::LOCAL);

    void setScale9Enabled(bool able);
    bool isScale9Enabled() const;
    void setCapInsets(const Rect& capInsets);
    void setCapInsetsBarRenderer(const Rect& capInsets);
    const Rect& getCapInsetsBarRenderer() const;
    void setCapInsetProgressBarRebderer(const Rect& capInsets);
    const Rect& getCapInsetsProgressBarRebderer() const;

    void setPercent(int percent);
    int getPercent() const;
    // The listener is kept in a single member, so there is room for one at a time.
    void addEventListener(const ccSliderCallback& callback);

    bool onTouchBegan(Touch* touch, Event* unusedEvent) override;
    void onTouchMoved(Touch* touch, Event* unusedEvent) override;
    void onTouchEnded(Touch* touch, Event* unusedEvent) override;
    void onTouchCancelled(Touch* touch, Event* unusedEvent) override;
    bool hitTest(const Vec2& pt) override;

    void ignoreContentAdaptWithSize(bool ignore) override;
    Size getVirtualRendererSize() const override;
    Node* getVirtualRenderer() override;
    std::string getDescription() const override;

    // Handed out without a retain: the pointer is good only as long as the slider keeps this node.
    Node* getProgressBarRenderer() const { return _progressBarRenderer; }
    Node* getSlidBallRenderer() const { return _slidBallRenderer; }
    float getBarLength() const { return _barLength; }

protected:
    void initRenderer() override;
    // The result is a float while _percent is an int, so it has to be narrowed before it can be
    // stored.
    float getPercentWithBallPos(float location) const;
    int percentAt(float location) const;
    void percentChangedEvent();
    void onPressStateChangedToNormal() override;
    void onPressStateChangedToPressed() override;
    void onPressStateChangedToDisabled() override;
    void onSizeChanged() override;
    void adaptRenderers() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;

    void barRendererScaleChangedWithSize();
    void progressBarRendererScaleChangedWithSize();

    Node* _barRenderer;
    Node* _progressBarRenderer;
    Size _progressBarTextureSize;
    Sprite* _slidBallNormalRenderer;
    Sprite* _slidBallPressedRenderer;
    Sprite* _slidBallDisabledRenderer;
    Node* _slidBallRenderer;
    float _barLength;
    int _percent;
    bool _scale9Enabled;
    bool _prevIgnoreSize;
    // Each file name belongs with the texture type kept for it further down; a loader needs both
    // to fetch the same picture again.
    std::string _textureFile;
    std::string _progressBarTextureFile;
    std::string _slidBallNormalTextureFile;
    std::string _slidBallPressedTextureFile;
    std::string _slidBallDisabledTextureFile;
    Rect _capInsetsBarRenderer;
    Rect _capInsetsProgressBarRenderer;
    ccSliderCallback _eventCallback;
    TextureResType _barTexType;
    TextureResType _progressBarTexType;
    TextureResType _ballNTexType;
    TextureResType _ballPTexType;
    TextureResType _ballDTexType;
    // Each bar has its own flag, so one can be refitted without touching the other.
    bool _barRendererAdaptDirty;
    bool _progressBarRendererDirty;

private:
    // One record for the whole class; it needs exactly one definition, in a source file.
    static ObjectFactory::TInfo __Type;
};

} // namespace lyra::ui
