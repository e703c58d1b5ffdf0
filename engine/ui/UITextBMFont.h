// A text drawn from a bitmap font file, fitted to the widget size. A text set before the
// font is kept and shown once the font comes. Main thread only.
#pragma once

#include <string>

#include "base/ObjectFactory.h"
#include "ui/UIWidget.h"

namespace lyra {
class Label;
}

namespace lyra::ui {

class TextBMFont : public Widget
{
public:
    TextBMFont();
    ~TextBMFont() override;

    static TextBMFont* create();
    static TextBMFont* create(const std::string& text, const std::string& filename);
    static Ref* createInstance();

    void setFntFile(const std::string& fileName);
    void setString(const std::string& value);
    const std::string& getString() const;
    long getStringLength() const;

    Size getVirtualRendererSize() const override;
    Node* getVirtualRenderer() override;
    std::string getDescription() const override;

    Label* getLabelRenderer() const { return _labelBMFontRenderer; }

protected:
    void initRenderer() override;
    void onSizeChanged() override;
    void adaptRenderers() override;
    void labelBMFontScaleChangedWithSize();
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;

    Label* _labelBMFontRenderer;
    bool _fntFileHasInit;
    std::string _fntFileName;
    std::string _stringValue;
    bool _labelBMFontRendererAdaptDirty;

private:
    static ObjectFactory::TInfo __Type;
};

} // namespace lyra::ui
