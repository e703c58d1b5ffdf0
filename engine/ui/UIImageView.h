// One picture, plain or nine-slice, fitted to the widget size. Main thread only.
#pragma once

#include <string>

#include "base/ObjectFactory.h"
#include "ui/UIWidget.h"

namespace lyra::ui {

// The setters may be called in any order: insets given to a plain picture are stored and take
// effect once nine-slice is switched on.
class ImageView : public Widget
{
public:
    ImageView();
    ~ImageView() override;

    static ImageView* create();
    static ImageView* create(const std::string& imageFileName,
                             TextureResType texType = TextureResType::LOCAL);
    static Ref* createInstance();

    void loadTexture(const std::string& fileName, TextureResType texType = TextureResType::LOCAL);
    void setTextureRect(const Rect& rect);
    void setScale9Enabled(bool able);
    bool isScale9Enabled() const;
    void setCapInsets(const Rect& capInsets);
    const Rect& getCapInsets() const;

    void ignoreContentAdaptWithSize(bool ignore) override;
    Size getVirtualRendererSize() const override;
    Node* getVirtualRenderer() override;
    std::string getDescription() const override;

    bool init() override;
    virtual bool init(const std::string& imageFileName, TextureResType texType = TextureResType::LOCAL);

    const std::string& getTextureFile() const { return _textureFile; }

protected:
    void initRenderer() override;
    void onSizeChanged() override;
    void adaptRenderers() override;
    void updateFlippedX() override;
    void updateFlippedY() override;
    void imageTextureScaleChangedWithSize();
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;

    bool _scale9Enabled;
    // The ignore-size setting to return to when nine-slice is switched off.
    bool _prevIgnoreSize;
    Rect _capInsets;
    // Typed as Node because it is a Sprite or a Scale9Sprite, to match _scale9Enabled. It is null
    // for a moment while setScale9Enabled swaps it.
    Node* _imageRenderer;
    std::string _textureFile;
    TextureResType _imageTexType;
    // The renderer's size just after the last load, reported as the virtual renderer size; fitting
    // to the widget does not change it.
    Size _imageTextureSize;
    // Set by a load or a size change, cleared once adaptRenderers has fitted the picture.
    bool _imageRendererAdaptDirty;

private:
    static ObjectFactory::TInfo __Type;
};

} // namespace lyra::ui
