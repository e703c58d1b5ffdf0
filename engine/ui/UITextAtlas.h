// A number or text drawn from a character-map picture (fixed-size cells, consecutive
// character codes), fitted to the widget size. Main thread only.
#pragma once

#include <string>

#include "base/ObjectFactory.h"
#include "ui/UIWidget.h"

namespace lyra {
class Label;
}

namespace lyra::ui {

class TextAtlas : public Widget
{
public:
    TextAtlas();
    ~TextAtlas() override;

    static TextAtlas* create();
    static TextAtlas* create(const std::string& stringValue, const std::string& charMapFile, int itemWidth,
                             int itemHeight, const std::string& startCharMap);
    static Ref* createInstance();

    void setProperty(const std::string& stringValue, const std::string& charMapFile, int itemWidth,
                     int itemHeight, const std::string& startCharMap);
    void setString(const std::string& value);
    const std::string& getString() const;
    long getStringLength() const;

    Size getVirtualRendererSize() const override;
    Node* getVirtualRenderer() override;
    std::string getDescription() const override;

    Label* getLabelRenderer() const { return _labelAtlasRenderer; }
    // Public: scripts refit the label at once after changing it.
    void adaptRenderers() override;

protected:
    void initRenderer() override;
    void onSizeChanged() override;
    void labelAtlasScaleChangedWithSize();
    void sizeUpdate();
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;

    Label* _labelAtlasRenderer;
    std::string _stringValue;
    std::string _charMapFileName;
    int _itemWidth;
    int _itemHeight;
    std::string _startCharMap;
    bool _labelAtlasRendererAdaptDirty;

private:
    static ObjectFactory::TInfo __Type;
};

} // namespace lyra::ui
