// A two-state box: a completed tap toggles the check mark and tells the listener. Five plain
// sprites (box, box while pressed, mark, disabled box, disabled mark) fitted to the widget size.
// Main thread only.
#pragma once

#include <functional>
#include <string>

#include "base/ObjectFactory.h"
#include "ui/UIWidget.h"

namespace lyra {
// A forward declaration is enough here because the header only holds and returns Sprite pointers.
// Code that calls into the sprites must include the sprite header itself.
class Sprite;
}

namespace lyra::ui {

// Each of the five sprites has the same set of members: a pointer, a file or frame name, a
// TextureResType and an adapt-dirty flag. A sixth picture would need all four, plus a loader and a
// place in both long parameter lists.
class CheckBox : public Widget
{
public:
    // SELECTED is 0 and UNSELECTED is 1, the reverse of the bool in _isSelected. Casting that bool
    // to EventType would swap the two: true becomes 1, which is UNSELECTED.
    enum class EventType
    {
        SELECTED = 0,
        UNSELECTED
    };
    using ccCheckBoxCallback = std::function<void(Ref*, EventType)>;

    CheckBox();
    ~CheckBox() override;

    static CheckBox* create();
    static CheckBox* create(const std::string& backGround, const std::string& backGroundSelected,
                            const std::string& cross, const std::string& backGroundDisabled,
                            const std::string& frontCrossDisabled,
                            TextureResType texType = TextureResType::LOCAL);
    static Ref* createInstance();

    // One texType covers all five names, so a mix of files and sprite frames needs the single
    // loaders below. The names are all strings, so two swapped arguments still compile: box,
    // pressed box, mark, disabled box, disabled mark is the order.
    void loadTextures(const std::string& backGround, const std::string& backGroundSelected,
                      const std::string& cross, const std::string& backGroundDisabled,
                      const std::string& frontCrossDisabled, TextureResType texType = TextureResType::LOCAL);
    void loadTextureBackGround(const std::string& backGround, TextureResType type = TextureResType::LOCAL);
    void loadTextureBackGroundSelected(const std::string& backGroundSelected,
                                       TextureResType texType = TextureResType::LOCAL);
    void loadTextureFrontCross(const std::string& cross, TextureResType texType = TextureResType::LOCAL);
    void loadTextureBackGroundDisabled(const std::string& backGroundDisabled,
                                       TextureResType texType = TextureResType::LOCAL);
    void loadTextureFrontCrossDisabled(const std::string& frontCrossDisabled,
                                       TextureResType texType = TextureResType::LOCAL);

    void setSelectedState(bool selected);
    bool getSelectedState() const;
    // There is one callback field and no list, so the box has room for a single listener.
    void addEventListener(const ccCheckBoxCallback& callback);

    Size getVirtualRendererSize() const override;
    Node* getVirtualRenderer() override;
    std::string getDescription() const override;

    bool init() override;
    // The five names have no defaults, so init() without arguments still picks the override above.
    virtual bool init(const std::string& backGround, const std::string& backGroundSelected,
                      const std::string& cross, const std::string& backGroundDisabled,
                      const std::string& frontCrossDisabled, TextureResType texType = TextureResType::LOCAL);

    // Both getters lend a raw pointer. The caller gets no reference of its own and must not
    // release it.
    Sprite* getFrontCrossRenderer() const { return _frontCrossRenderer; }
    Sprite* getBackGroundBoxRenderer() const { return _backGroundBoxRenderer; }

protected:
    void initRenderer() override;
    void onPressStateChangedToNormal() override;
    void onPressStateChangedToPressed() override;
    void onPressStateChangedToDisabled() override;
    void releaseUpEvent() override;
    void updateFlippedX() override;
    void updateFlippedY() override;
    void onSizeChanged() override;
    void adaptRenderers() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;

    void selectedEvent();
    void unSelectedEvent();
    void fitImage(Sprite* sprite);

    // The pointers and bools have no initialisers here, so they are indeterminate until the
    // constructor sets them.
    Sprite* _backGroundBoxRenderer;
    Sprite* _backGroundSelectedBoxRenderer;
    Sprite* _frontCrossRenderer;
    Sprite* _backGroundBoxDisabledRenderer;
    Sprite* _frontCrossDisabledRenderer;
    bool _isSelected;
    ccCheckBoxCallback _checkBoxEventCallback;
    // A kind belongs to the name of the same picture and must change with it, since the same
    // string can be a file path or a sprite-frame name.
    TextureResType _backGroundTexType;
    TextureResType _backGroundSelectedTexType;
    TextureResType _frontCrossTexType;
    TextureResType _backGroundDisabledTexType;
    TextureResType _frontCrossDisabledTexType;
    std::string _backGroundFileName;
    std::string _backGroundSelectedFileName;
    std::string _frontCrossFileName;
    std::string _backGroundDisabledFileName;
    std::string _frontCrossDisabledFileName;
    bool _backGroundBoxRendererAdaptDirty;
    bool _backGroundSelectedBoxRendererAdaptDirty;
    bool _frontCrossRendererAdaptDirty;
    bool _backGroundBoxDisabledRendererAdaptDirty;
    bool _frontCrossDisabledRendererAdaptDirty;

private:
    static ObjectFactory::TInfo __Type;
};

} // namespace lyra::ui
