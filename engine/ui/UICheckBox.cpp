/*
 * Draws a two-state box from five sprites held by one widget and flips its state each time
 * releaseUpEvent runs. The press-state handlers choose which background shows, while
 * setSelectedState shows or hides the normal cross. Loading an image or resizing the widget does
 * not fit the sprites at once but marks them, and adaptRenderers later scales and centres the
 * marked ones. The sprite pointers are used without null checks, so initRenderer must have run
 * before a loader, handler or state change.
 */
#include "ui/UICheckBox.h"

#include "2d/sprites/Sprite.h"
#include "base/RefGuard.h"
#include "ui/UIImageLoad.h"

namespace lyra::ui {

ObjectFactory::TInfo CheckBox::__Type("CheckBox", &CheckBox::createInstance);

// _isSelected starts as true on purpose: init calls setSelectedState(false), which returns early
// when the value is unchanged. Starting from false would skip that call's work and leave the empty
// box with its cross still visible. The dirty flags start as true so that the first adaptRenderers
// pass fits all five sprites.
CheckBox::CheckBox()
    : _backGroundBoxRenderer(nullptr), _backGroundSelectedBoxRenderer(nullptr), _frontCrossRenderer(nullptr),
      _backGroundBoxDisabledRenderer(nullptr), _frontCrossDisabledRenderer(nullptr), _isSelected(true),
      _backGroundTexType(TextureResType::LOCAL), _backGroundSelectedTexType(TextureResType::LOCAL),
      _frontCrossTexType(TextureResType::LOCAL), _backGroundDisabledTexType(TextureResType::LOCAL),
      _frontCrossDisabledTexType(TextureResType::LOCAL), _backGroundBoxRendererAdaptDirty(true),
      _backGroundSelectedBoxRendererAdaptDirty(true), _frontCrossRendererAdaptDirty(true),
      _backGroundBoxDisabledRendererAdaptDirty(true), _frontCrossDisabledRendererAdaptDirty(true)
{
    setTouchEnabled(true);
}

CheckBox::~CheckBox() = default;

CheckBox* CheckBox::create()
{
    // A box that fails init is deleted directly, as it has not yet been given to the autorelease
    // pool. One that succeeds is returned autoreleased, so the caller must retain it or add it to
    // a parent to keep it.
    auto* box = new CheckBox();
    if (box->init()) {
        box->autorelease();
        return box;
    }
    delete box;
    return nullptr;
}

CheckBox* CheckBox::create(const std::string& backGround, const std::string& backGroundSelected,
                           const std::string& cross, const std::string& backGroundDisabled,
                           const std::string& frontCrossDisabled, TextureResType texType)
{
    auto* box = new CheckBox();
    if (box->init(backGround, backGroundSelected, cross, backGroundDisabled, frontCrossDisabled, texType)) {
        box->autorelease();
        return box;
    }
    delete box;
    return nullptr;
}

Ref* CheckBox::createInstance()
{
    return CheckBox::create();
}

bool CheckBox::init()
{
    // This has to come first: setSelectedState uses the cross sprite, which is null until
    // initRenderer has run.
    if (!Widget::init()) {
        return false;
    }
    setSelectedState(false);
    return true;
}

bool CheckBox::init(const std::string& backGround, const std::string& backGroundSelected,
                    const std::string& cross, const std::string& backGroundDisabled,
                    const std::string& frontCrossDisabled, TextureResType texType)
{
    if (!Widget::init()) {
        return false;
    }
    setSelectedState(false);
    // The loaders return nothing, so the result of init depends on Widget::init alone, not on the
    // images.
    loadTextures(backGround, backGroundSelected, cross, backGroundDisabled, frontCrossDisabled, texType);
    return true;
}

void CheckBox::initRenderer()
{
    _backGroundBoxRenderer = Sprite::create();
    _backGroundSelectedBoxRenderer = Sprite::create();
    _frontCrossRenderer = Sprite::create();
    _backGroundBoxDisabledRenderer = Sprite::create();
    _frontCrossDisabledRenderer = Sprite::create();
    // All five are added with the same arguments, so only the order of adding tells them apart:
    // each cross comes after the background it belongs to.
    for (Sprite* sprite : {_backGroundBoxRenderer, _backGroundSelectedBoxRenderer, _frontCrossRenderer,
                           _backGroundBoxDisabledRenderer, _frontCrossDisabledRenderer}) {
        addProtectedChild(sprite, -1, -1);
    }
}

std::string CheckBox::getDescription() const
{
    return "CheckBox";
}

void CheckBox::loadTextures(const std::string& backGround, const std::string& backGroundSelected,
                            const std::string& cross, const std::string& backGroundDisabled,
                            const std::string& frontCrossDisabled, TextureResType texType)
{
    // An empty name skips that picture and keeps what it had. With only backGround and cross
    // given, the other three sprites stay as they are.
    loadTextureBackGround(backGround, texType);
    loadTextureBackGroundSelected(backGroundSelected, texType);
    loadTextureFrontCross(cross, texType);
    loadTextureBackGroundDisabled(backGroundDisabled, texType);
    loadTextureFrontCrossDisabled(frontCrossDisabled, texType);
}

void CheckBox::loadTextureBackGround(const std::string& backGround, TextureResType texType)
{
    if (backGround.empty()) {
        return;
    }
    // The size update below can run code that releases this box, and the dirty flag is written
    // after it. Without the guard that write could land in freed memory.
    RefGuard keep(this);
    _backGroundFileName = backGround;
    _backGroundTexType = texType;
    image_detail::loadInto(_backGroundBoxRenderer, false, backGround, texType);
    updateFlippedX();
    updateFlippedY();
    // Only this loader reports a picture size to the widget; the other four leave the widget's
    // size alone.
    updateContentSizeWithTextureSize(_backGroundBoxRenderer->getContentSize());
    // Set even if the widget's size did not change, because the new image may have other
    // dimensions and need another scale.
    _backGroundBoxRendererAdaptDirty = true;
}

void CheckBox::loadTextureBackGroundSelected(const std::string& backGroundSelected, TextureResType texType)
{
    if (backGroundSelected.empty()) {
        return;
    }
    _backGroundSelectedFileName = backGroundSelected;
    _backGroundSelectedTexType = texType;
    image_detail::loadInto(_backGroundSelectedBoxRenderer, false, backGroundSelected, texType);
    // Flipping is applied again after the load, so the new picture matches the widget's current
    // flip settings.
    updateFlippedX();
    updateFlippedY();
    _backGroundSelectedBoxRendererAdaptDirty = true;
}

void CheckBox::loadTextureFrontCross(const std::string& cross, TextureResType texType)
{
    if (cross.empty()) {
        return;
    }
    _frontCrossFileName = cross;
    _frontCrossTexType = texType;
    image_detail::loadInto(_frontCrossRenderer, false, cross, texType);
    updateFlippedX();
    updateFlippedY();
    _frontCrossRendererAdaptDirty = true;
}

void CheckBox::loadTextureBackGroundDisabled(const std::string& backGroundDisabled, TextureResType texType)
{
    if (backGroundDisabled.empty()) {
        return;
    }
    _backGroundDisabledFileName = backGroundDisabled;
    _backGroundDisabledTexType = texType;
    image_detail::loadInto(_backGroundBoxDisabledRenderer, false, backGroundDisabled, texType);
    updateFlippedX();
    updateFlippedY();
    _backGroundBoxDisabledRendererAdaptDirty = true;
}

void CheckBox::loadTextureFrontCrossDisabled(const std::string& frontCrossDisabled, TextureResType texType)
{
    if (frontCrossDisabled.empty()) {
        return;
    }
    _frontCrossDisabledFileName = frontCrossDisabled;
    _frontCrossDisabledTexType = texType;
    image_detail::loadInto(_frontCrossDisabledRenderer, false, frontCrossDisabled, texType);
    updateFlippedX();
    updateFlippedY();
    _frontCrossDisabledRendererAdaptDirty = true;
}

// Leaves exactly one of the three backgrounds visible and hides the disabled cross, which only the
// disabled handler shows.
void CheckBox::onPressStateChangedToNormal()
{
    _backGroundBoxRenderer->setVisible(true);
    _backGroundSelectedBoxRenderer->setVisible(false);
    _backGroundBoxDisabledRenderer->setVisible(false);
    _frontCrossDisabledRenderer->setVisible(false);
}

void CheckBox::onPressStateChangedToPressed()
{
    _backGroundBoxRenderer->setVisible(false);
    _backGroundSelectedBoxRenderer->setVisible(true);
    _backGroundBoxDisabledRenderer->setVisible(false);
    _frontCrossDisabledRenderer->setVisible(false);
}

void CheckBox::onPressStateChangedToDisabled()
{
    _backGroundBoxRenderer->setVisible(false);
    _backGroundSelectedBoxRenderer->setVisible(false);
    _backGroundBoxDisabledRenderer->setVisible(true);
    _frontCrossRenderer->setVisible(false);
    // The disabled cross is shown only for a box that is selected when it enters this state.
    if (_isSelected) {
        _frontCrossDisabledRenderer->setVisible(true);
    }
}

// Changes the state without calling the listener; releaseUpEvent sends the event itself. Code can
// therefore set the box freely, even from inside the callback, without causing another event.
void CheckBox::setSelectedState(bool selected)
{
    if (selected == _isSelected) {
        return;
    }
    _isSelected = selected;
    _frontCrossRenderer->setVisible(_isSelected);
}

bool CheckBox::getSelectedState() const
{
    return _isSelected;
}

void CheckBox::releaseUpEvent()
{
    // The listeners may release this box; it must live until the toggle is done.
    RefGuard keep(this);
    Widget::releaseUpEvent();
    // Read after the base call, so the toggle starts from whatever state the base's listeners
    // left. If one of them turns an unselected box on, this step turns it off again. The state
    // changes before the event goes out, so the callback already sees the new value.
    if (_isSelected) {
        setSelectedState(false);
        unSelectedEvent();
    } else {
        setSelectedState(true);
        selectedEvent();
    }
}

void CheckBox::selectedEvent()
{
    if (_checkBoxEventCallback) {
        // A copy: the callback may replace itself.
        ccCheckBoxCallback callback = _checkBoxEventCallback;
        callback(this, EventType::SELECTED);
    }
}

void CheckBox::unSelectedEvent()
{
    if (_checkBoxEventCallback) {
        // Copied as in selectedEvent: replacing the member during the call would otherwise destroy
        // the function that is running.
        ccCheckBoxCallback callback = _checkBoxEventCallback;
        callback(this, EventType::UNSELECTED);
    }
}

void CheckBox::addEventListener(const ccCheckBoxCallback& callback)
{
    // There is one slot, so a new listener replaces the previous one.
    _checkBoxEventCallback = callback;
}

void CheckBox::updateFlippedX()
{
    for (Sprite* sprite : {_backGroundBoxRenderer, _backGroundSelectedBoxRenderer, _frontCrossRenderer,
                           _backGroundBoxDisabledRenderer, _frontCrossDisabledRenderer}) {
        sprite->setFlippedX(_flippedX);
    }
}

void CheckBox::updateFlippedY()
{
    for (Sprite* sprite : {_backGroundBoxRenderer, _backGroundSelectedBoxRenderer, _frontCrossRenderer,
                           _backGroundBoxDisabledRenderer, _frontCrossDisabledRenderer}) {
        sprite->setFlippedY(_flippedY);
    }
}

void CheckBox::onSizeChanged()
{
    Widget::onSizeChanged();
    // Scale and position both depend on the widget size, so all five sprites are stale now.
    // Several resizes before the next adaptRenderers pass cost only one fit per sprite.
    _backGroundBoxRendererAdaptDirty = true;
    _backGroundSelectedBoxRendererAdaptDirty = true;
    _frontCrossRendererAdaptDirty = true;
    _backGroundBoxDisabledRendererAdaptDirty = true;
    _frontCrossDisabledRendererAdaptDirty = true;
}

// With _ignoreSize the picture keeps its natural scale; otherwise it is fitted to the widget. The
// position is half the widget size, so a 100 by 60 box puts it at (50, 30). If fitScale returns
// false the position is left alone, and adaptRenderers still clears the flag, so the next try
// waits until the sprite is marked again.
void CheckBox::fitImage(Sprite* sprite)
{
    if (_ignoreSize) {
        sprite->setScale(1.0f);
    } else if (!image_detail::fitScale(sprite, sprite->getContentSize(), _contentSize)) {
        return;
    }
    sprite->setPosition(Vec2(_contentSize.width * 0.5f, _contentSize.height * 0.5f));
}

void CheckBox::adaptRenderers()
{
    struct Entry
    {
        // A pointer, so the loop clears the member flag itself; a copied bool would leave the
        // sprite dirty and refit it on every pass.
        bool* dirty;
        Sprite* sprite;
    };
    const Entry entries[] = {
        {&_backGroundBoxRendererAdaptDirty, _backGroundBoxRenderer},
        {&_backGroundSelectedBoxRendererAdaptDirty, _backGroundSelectedBoxRenderer},
        {&_frontCrossRendererAdaptDirty, _frontCrossRenderer},
        {&_backGroundBoxDisabledRendererAdaptDirty, _backGroundBoxDisabledRenderer},
        {&_frontCrossDisabledRendererAdaptDirty, _frontCrossDisabledRenderer},
    };
    for (const Entry& entry : entries) {
        if (*entry.dirty) {
            fitImage(entry.sprite);
            *entry.dirty = false;
        }
    }
}

Size CheckBox::getVirtualRendererSize() const
{
    // The normal background alone stands for the natural size, matching the size that
    // loadTextureBackGround reports.
    return _backGroundBoxRenderer->getContentSize();
}

Node* CheckBox::getVirtualRenderer()
{
    return _backGroundBoxRenderer;
}

Widget* CheckBox::createCloneInstance()
{
    // Returns a blank box; copySpecialProperties brings over the images, state and listener.
    return CheckBox::create();
}

void CheckBox::copySpecialProperties(Widget* widget)
{
    // A null pointer or another kind of widget gives null here, and nothing is copied.
    auto* box = dynamic_cast<CheckBox*>(widget);
    if (!box) {
        return;
    }
    // The model is read until the last line, while loading the background can run size-change code
    // that might release it.
    RefGuard keepModel(box);
    loadTextureBackGround(box->_backGroundFileName, box->_backGroundTexType);
    loadTextureBackGroundSelected(box->_backGroundSelectedFileName, box->_backGroundSelectedTexType);
    loadTextureFrontCross(box->_frontCrossFileName, box->_frontCrossTexType);
    loadTextureBackGroundDisabled(box->_backGroundDisabledFileName, box->_backGroundDisabledTexType);
    loadTextureFrontCrossDisabled(box->_frontCrossDisabledFileName, box->_frontCrossDisabledTexType);
    // Copying the state sends no event. The copied listener is shared in behaviour, but receives
    // this box, not the model, as its first argument.
    setSelectedState(box->_isSelected);
    _checkBoxEventCallback = box->_checkBoxEventCallback;
}

} // namespace lyra::ui
