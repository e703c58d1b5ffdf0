// A display-only bar showing a float percent by cropping its picture from the left edge or,
// mirrored, from the right edge. Plain or nine-slice. Main thread only.
#pragma once

#include <string>

#include "base/ObjectFactory.h"
#include "ui/UIWidget.h"

namespace lyra::ui {

class LoadingBar : public Widget
{
public:
    enum class Direction
    {
        LEFT = 0,
        RIGHT
    };

    LoadingBar();
    ~LoadingBar() override;

    static LoadingBar* create();
    // Without a percentage the bar starts empty at 0, while create() without arguments leaves it
    // at 100.
    static LoadingBar* create(const std::string& textureName, float percentage = 0.0f);
    static Ref* createInstance();

    void setDirection(Direction direction);
    Direction getDirection() const;
    void loadTexture(const std::string& texture, TextureResType texType = TextureResType::LOCAL);
    void setPercent(float percent);
    float getPercent() const;
    void setScale9Enabled(bool enabled);
    bool isScale9Enabled() const;
    void setCapInsets(const Rect& capInsets);
    const Rect& getCapInsets() const;

    void ignoreContentAdaptWithSize(bool ignore) override;
    Size getVirtualRendererSize() const override;
    Node* getVirtualRenderer() override;
    std::string getDescription() const override;

    float getTotalLength() const { return _totalLength; }

protected:
    void initRenderer() override;
    void onSizeChanged() override;
    void adaptRenderers() override;
    void barRendererScaleChangedWithSize();
    void applyPercent();
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;

    Direction _direction;
    float _percent;
    // Length of the bar at 100 percent, zero until first worked out: the widget's width, or the
    // picture's width for a plain bar that ignores its size.
    float _totalLength;
    // A sprite or a nine-slice node. setScale9Enabled replaces it, so a pointer from
    // getVirtualRenderer must not be kept across that call.
    Node* _barRenderer;
    TextureResType _renderBarTexType;
    Size _barRendererTextureSize;
    bool _scale9Enabled;
    // The ignore-size choice restored when nine-slice is turned off.
    bool _prevIgnoreSize;
    Rect _capInsets;
    std::string _textureFile;
    // Starts true, so the first adaptRenderers fits the bar even without a size change.
    bool _barRendererAdaptDirty;

private:
    static ObjectFactory::TInfo __Type;
};

} // namespace lyra::ui
