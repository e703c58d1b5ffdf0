/*
 * Draws a button as three stacked picture renderers, for the normal, pressed and disabled looks,
 * with a title label above them. The press-state callbacks choose which picture shows and add the
 * press effect, a zoom or a grey tint. Loading a picture or changing the size marks renderers as
 * needing a fit; adaptRenderers does the fitting and stores the scales that the zoom starts from
 * and returns to. Switching nine-slice mode replaces all three renderers, so file names, texture
 * types and cap insets are kept in fields to set up the new ones.
 */
#include "ui/UIButton.h"

#include "2d/text/Label.h"
#include "actions/ActionProperty.h"
#include "base/NumericCasts.h"
#include "base/RefGuard.h"
#include "platform/FileUtils.h"
#include "ui/UIImageLoad.h"

namespace lyra::ui {

// Ties the name "Button" to createInstance, so that a button can be made from its type name.
ObjectFactory::TInfo Button::__Type("Button", &Button::createInstance);

namespace button_detail {

// Lower than the title's order, so that the pictures are drawn beneath the text.
constexpr int kImageZ = -2;
constexpr int kTitleZ = -1;
constexpr float kZoomSeconds = 0.05f;
constexpr float kPressGrow = 0.1f;

// Each of the three may be null, so this also works while some renderers are absent.
void showOnly(Node* shown, Node* a, Node* b)
{
    if (shown) {
        shown->setVisible(true);
    }
    if (a) {
        a->setVisible(false);
    }
    if (b) {
        b->setVisible(false);
    }
}

} // namespace button_detail

Button::Button()
    : _buttonNormalRenderer(nullptr), _buttonClickedRenderer(nullptr), _buttonDisableRenderer(nullptr),
      _titleRenderer(nullptr), _prevIgnoreSize(true), _scale9Enabled(false), _capInsetsNormal(Rect::ZERO),
      _capInsetsPressed(Rect::ZERO), _capInsetsDisabled(Rect::ZERO), _normalTexType(TextureResType::LOCAL),
      _pressedTexType(TextureResType::LOCAL), _disabledTexType(TextureResType::LOCAL),
      _normalTextureSize(Size::ZERO), _pressedTextureSize(Size::ZERO), _disabledTextureSize(Size::ZERO),
      _pressedActionEnabled(false), _normalTextureScaleXInSize(1.0f), _normalTextureScaleYInSize(1.0f),
      _pressedTextureScaleXInSize(1.0f), _pressedTextureScaleYInSize(1.0f), _normalTextureLoaded(false),
      _pressedTextureLoaded(false), _disabledTextureLoaded(false), _normalTextureAdaptDirty(true),
      _pressedTextureAdaptDirty(true), _disabledTextureAdaptDirty(true), _fontName("Thonburi"), _fontSize(10),
      _type(0)
{
    setTouchEnabled(true);
}

Button::~Button() = default;

Button* Button::create()
{
    // Only a button that initialized is handed to the autorelease pool; a failed one is deleted
    // here and the caller gets null.
    auto* button = new Button();
    if (button->init()) {
        button->autorelease();
        return button;
    }
    delete button;
    return nullptr;
}

Button* Button::create(const std::string& normalImage, const std::string& selectedImage,
                       const std::string& disableImage, TextureResType texType)
{
    auto* button = new Button();
    if (button->init(normalImage, selectedImage, disableImage, texType)) {
        button->autorelease();
        return button;
    }
    delete button;
    return nullptr;
}

Ref* Button::createInstance()
{
    return Button::create();
}

bool Button::init()
{
    return Widget::init();
}

bool Button::init(const std::string& normalImage, const std::string& selectedImage,
                  const std::string& disableImage, TextureResType texType)
{
    if (!Widget::init()) {
        return false;
    }
    loadTextures(normalImage, selectedImage, disableImage, texType);
    return true;
}

void Button::initRenderer()
{
    // Plain sprites match the initial _scale9Enabled of false; setScale9Enabled later swaps them
    // for what makeRenderer gives.
    _buttonNormalRenderer = Sprite::create();
    _buttonClickedRenderer = Sprite::create();
    _buttonDisableRenderer = Sprite::create();
    _titleRenderer = Label::create();
    _titleRenderer->setAnchorPoint(Vec2(0.5f, 0.5f));
    addProtectedChild(_buttonNormalRenderer, button_detail::kImageZ, -1);
    addProtectedChild(_buttonClickedRenderer, button_detail::kImageZ, -1);
    addProtectedChild(_buttonDisableRenderer, button_detail::kImageZ, -1);
    addProtectedChild(_titleRenderer, button_detail::kTitleZ, -1);
}

std::string Button::getDescription() const
{
    return "Button";
}

// Rebuilds the three renderers for the other mode and sets them up again from the stored names,
// types and insets. The title label is left in place.
void Button::setScale9Enabled(bool able)
{
    if (_scale9Enabled == able) {
        return;
    }
    RefGuard keep(this);
    // With the style at NONE, getVirtualRenderer gives null for a bright button until a press
    // style is set again.
    _brightStyle = BrightStyle::NONE;
    _scale9Enabled = able;

    // Forget the old renderers before removing them: their destructors may reach back here.
    Node* oldRenderers[3] = {_buttonNormalRenderer, _buttonClickedRenderer, _buttonDisableRenderer};
    _buttonNormalRenderer = nullptr;
    _buttonClickedRenderer = nullptr;
    _buttonDisableRenderer = nullptr;
    for (Node* old : oldRenderers) {
        if (old) {
            removeProtectedChild(old, true);
        }
    }

    _buttonNormalRenderer = image_detail::makeRenderer(able);
    _buttonClickedRenderer = image_detail::makeRenderer(able);
    _buttonDisableRenderer = image_detail::makeRenderer(able);
    // A state whose file name is empty is skipped by its load method, so its new renderer stays
    // without a picture.
    loadTextureNormal(_normalFileName, _normalTexType);
    loadTexturePressed(_clickedFileName, _pressedTexType);
    loadTextureDisabled(_disabledFileName, _disabledTexType);
    addProtectedChild(_buttonNormalRenderer, button_detail::kImageZ, -1);
    addProtectedChild(_buttonClickedRenderer, button_detail::kImageZ, -1);
    addProtectedChild(_buttonDisableRenderer, button_detail::kImageZ, -1);

    if (_scale9Enabled) {
        // The call below overwrites _prevIgnoreSize with false, so the earlier setting is saved
        // and put back after it. A button that ignored its size thus has _ignoreSize false and
        // _prevIgnoreSize true while sliced, and gets true back when slicing is turned off.
        const bool ignoreBefore = _ignoreSize;
        ignoreContentAdaptWithSize(false);
        _prevIgnoreSize = ignoreBefore;
    } else {
        // _scale9Enabled is already false here; otherwise ignoreContentAdaptWithSize would refuse
        // a true value.
        ignoreContentAdaptWithSize(_prevIgnoreSize);
    }
    // The load methods set insets too, but return before that for an empty file name, so these
    // calls cover the renderers without a picture.
    setCapInsetsNormalRenderer(_capInsetsNormal);
    setCapInsetsPressedRenderer(_capInsetsPressed);
    setCapInsetsDisabledRenderer(_capInsetsDisabled);
    setBright(_bright);
}

bool Button::isScale9Enabled() const
{
    return _scale9Enabled;
}

void Button::ignoreContentAdaptWithSize(bool ignore)
{
    // A nine-slice button is stretched to its content size, so a request to follow the picture's
    // size is refused and _prevIgnoreSize keeps its value.
    if (_scale9Enabled && ignore) {
        return;
    }
    Widget::ignoreContentAdaptWithSize(ignore);
    _prevIgnoreSize = ignore;
}

void Button::loadTextures(const std::string& normal, const std::string& selected, const std::string& disabled,
                          TextureResType texType)
{
    loadTextureNormal(normal, texType);
    loadTexturePressed(selected, texType);
    loadTextureDisabled(disabled, texType);
}

void Button::loadTextureNormal(const std::string& normal, TextureResType texType)
{
    // An empty name leaves the present picture as it is; it does not clear it.
    if (normal.empty()) {
        return;
    }
    RefGuard keep(this);
    // Name and type are remembered because setScale9Enabled and copySpecialProperties load the
    // picture again from them.
    _normalFileName = normal;
    _normalTexType = texType;
    image_detail::loadInto(_buttonNormalRenderer, _scale9Enabled, normal, texType);
    if (_scale9Enabled) {
        // A fresh picture gets the stored insets at once, before its size is read.
        image_detail::setInsets(_buttonNormalRenderer, _capInsetsNormal);
    }
    _normalTextureSize = _buttonNormalRenderer ? _buttonNormalRenderer->getContentSize() : Size::ZERO;
    updateFlippedX();
    updateFlippedY();
    // Only the normal picture is offered as the widget's size; the pressed and disabled ones are
    // fitted to whatever size results.
    updateContentSizeWithTextureSize(_normalTextureSize);
    _normalTextureLoaded = true;
    // Marked after the size update, so that the next adaptRenderers fits the new picture even if
    // the widget's size stayed the same.
    _normalTextureAdaptDirty = true;
}

void Button::loadTexturePressed(const std::string& selected, TextureResType texType)
{
    if (selected.empty()) {
        return;
    }
    _clickedFileName = selected;
    _pressedTexType = texType;
    image_detail::loadInto(_buttonClickedRenderer, _scale9Enabled, selected, texType);
    if (_scale9Enabled) {
        image_detail::setInsets(_buttonClickedRenderer, _capInsetsPressed);
    }
    // Kept for fitScale, which needs the picture's own size; unlike the normal picture's, it does
    // not reach the widget's content size.
    _pressedTextureSize = _buttonClickedRenderer ? _buttonClickedRenderer->getContentSize() : Size::ZERO;
    updateFlippedX();
    updateFlippedY();
    // From now on a press swaps pictures; until then it alters the normal one.
    _pressedTextureLoaded = true;
    _pressedTextureAdaptDirty = true;
}

void Button::loadTextureDisabled(const std::string& disabled, TextureResType texType)
{
    if (disabled.empty()) {
        return;
    }
    _disabledFileName = disabled;
    _disabledTexType = texType;
    image_detail::loadInto(_buttonDisableRenderer, _scale9Enabled, disabled, texType);
    if (_scale9Enabled) {
        image_detail::setInsets(_buttonDisableRenderer, _capInsetsDisabled);
    }
    _disabledTextureSize = _buttonDisableRenderer ? _buttonDisableRenderer->getContentSize() : Size::ZERO;
    updateFlippedX();
    updateFlippedY();
    _disabledTextureLoaded = true;
    _disabledTextureAdaptDirty = true;
}

void Button::setCapInsets(const Rect& capInsets)
{
    setCapInsetsNormalRenderer(capInsets);
    setCapInsetsPressedRenderer(capInsets);
    setCapInsetsDisabledRenderer(capInsets);
}

void Button::setCapInsetsNormalRenderer(const Rect& capInsets)
{
    // Stored in plain mode too, where it has no effect until nine-slice mode is turned on.
    _capInsetsNormal = capInsets;
    if (_scale9Enabled) {
        image_detail::setInsets(_buttonNormalRenderer, capInsets);
    }
}

const Rect& Button::getCapInsetsNormalRenderer() const
{
    return _capInsetsNormal;
}

void Button::setCapInsetsPressedRenderer(const Rect& capInsets)
{
    _capInsetsPressed = capInsets;
    if (_scale9Enabled) {
        image_detail::setInsets(_buttonClickedRenderer, capInsets);
    }
}

const Rect& Button::getCapInsetsPressedRenderer() const
{
    return _capInsetsPressed;
}

void Button::setCapInsetsDisabledRenderer(const Rect& capInsets)
{
    _capInsetsDisabled = capInsets;
    if (_scale9Enabled) {
        image_detail::setInsets(_buttonDisableRenderer, capInsets);
    }
}

const Rect& Button::getCapInsetsDisabledRenderer() const
{
    return _capInsetsDisabled;
}

// Undoes whichever effect onPressStateChangedToPressed applied, so the branches of the two methods
// must be kept in step.
void Button::onPressStateChangedToNormal()
{
    // Comes before the null check, so that visibility is right even when one renderer is absent.
    button_detail::showOnly(_buttonNormalRenderer, _buttonClickedRenderer, _buttonDisableRenderer);
    if (!_buttonNormalRenderer || !_buttonClickedRenderer || !_buttonDisableRenderer) {
        return;
    }
    if (_pressedTextureLoaded) {
        if (_pressedActionEnabled) {
            // A quick release can come while the press zoom is still running; left alone, it would
            // go on changing the scale against the action started below.
            _buttonNormalRenderer->stopAllActions();
            _buttonClickedRenderer->stopAllActions();
            _buttonNormalRenderer->runAction(ScaleTo::create(
                button_detail::kZoomSeconds, _normalTextureScaleXInSize, _normalTextureScaleYInSize));
            // The pressed picture is hidden by now, so it returns to its fitted scale at once,
            // ready for the next press.
            _buttonClickedRenderer->setScale(_pressedTextureScaleXInSize, _pressedTextureScaleYInSize);
        }
    } else if (_scale9Enabled) {
        // Undo the grey tint of the pressed look.
        for (Node* renderer : {_buttonNormalRenderer, _buttonClickedRenderer, _buttonDisableRenderer}) {
            renderer->setColor(getColor());
            renderer->setOpacity(getOpacity());
        }
    } else {
        _buttonNormalRenderer->stopAllActions();
        // Without a pressed picture the normal one was enlarged directly, so it goes straight back
        // to its fitted scale.
        _buttonNormalRenderer->setScale(_normalTextureScaleXInSize, _normalTextureScaleYInSize);
    }
}

void Button::onPressStateChangedToPressed()
{
    if (!_buttonNormalRenderer || !_buttonClickedRenderer || !_buttonDisableRenderer) {
        return;
    }
    if (_pressedTextureLoaded) {
        button_detail::showOnly(_buttonClickedRenderer, _buttonNormalRenderer, _buttonDisableRenderer);
        // With the action disabled, swapping the pictures is the whole effect and no scale
        // changes.
        if (_pressedActionEnabled) {
            _buttonNormalRenderer->stopAllActions();
            _buttonClickedRenderer->stopAllActions();
            // For a pressed picture fitted at 1.0 by 0.8, the zoom ends at 1.1 by 0.9 after 0.05
            // seconds.
            const float sx = _pressedTextureScaleXInSize + button_detail::kPressGrow;
            const float sy = _pressedTextureScaleYInSize + button_detail::kPressGrow;
            _buttonClickedRenderer->runAction(ScaleTo::create(button_detail::kZoomSeconds, sx, sy));
            // The hidden normal picture takes the enlarged scale as well, so that on release it
            // shrinks from there instead of appearing at its resting size.
            _buttonNormalRenderer->setScale(sx, sy);
        }
    } else {
        // With no pressed picture loaded, the normal one must stay visible and carry the effect
        // itself.
        _buttonNormalRenderer->setVisible(true);
        _buttonClickedRenderer->setVisible(true);
        _buttonDisableRenderer->setVisible(false);
        if (_scale9Enabled) {
            // The nine-slice look is tinted, not enlarged; the return to normal restores the
            // widget's own colour and opacity.
            _buttonNormalRenderer->setColor(Color3B::GRAY);
        } else {
            _buttonNormalRenderer->stopAllActions();
            _buttonNormalRenderer->setScale(_normalTextureScaleXInSize + button_detail::kPressGrow,
                                            _normalTextureScaleYInSize + button_detail::kPressGrow);
        }
    }
}

void Button::onPressStateChangedToDisabled()
{
    button_detail::showOnly(_buttonDisableRenderer, _buttonNormalRenderer, _buttonClickedRenderer);
    // A press may have left either picture enlarged, so both go back to their fitted scales while
    // hidden.
    if (_buttonNormalRenderer) {
        _buttonNormalRenderer->setScale(_normalTextureScaleXInSize, _normalTextureScaleYInSize);
    }
    if (_buttonClickedRenderer) {
        _buttonClickedRenderer->setScale(_pressedTextureScaleXInSize, _pressedTextureScaleYInSize);
    }
}

void Button::updateFlippedX()
{
    const float flip = _flippedX ? -1.0f : 1.0f;
    if (_titleRenderer) {
        // The label is mirrored through its scale in both modes, so its horizontal scale is always
        // 1 or -1 after this call.
        _titleRenderer->setScaleX(flip);
    }
    for (Node* renderer : {_buttonNormalRenderer, _buttonClickedRenderer, _buttonDisableRenderer}) {
        if (!renderer) {
            continue;
        }
        if (_scale9Enabled) {
            // A nine-slice renderer is sized through setPreferred, which leaves the sign of its
            // scale free to do the mirroring.
            renderer->setScaleX(flip);
        } else if (auto* sprite = dynamic_cast<Sprite*>(renderer)) {
            // A plain sprite's scale holds the fit to the button's size, so mirroring uses the
            // sprite's flip flag and leaves that scale alone.
            sprite->setFlippedX(_flippedX);
        }
    }
}

void Button::updateFlippedY()
{
    const float flip = _flippedY ? -1.0f : 1.0f;
    if (_titleRenderer) {
        _titleRenderer->setScaleY(flip);
    }
    for (Node* renderer : {_buttonNormalRenderer, _buttonClickedRenderer, _buttonDisableRenderer}) {
        if (!renderer) {
            continue;
        }
        if (_scale9Enabled) {
            renderer->setScaleY(flip);
        } else if (auto* sprite = dynamic_cast<Sprite*>(renderer)) {
            sprite->setFlippedY(_flippedY);
        }
    }
}

void Button::onSizeChanged()
{
    Widget::onSizeChanged();
    updateTitleLocation();
    // The pictures are only marked here and fitted in adaptRenderers, so several size changes in a
    // row cost one fit. The title is cheap to move and is placed at once.
    _normalTextureAdaptDirty = true;
    _pressedTextureAdaptDirty = true;
    _disabledTextureAdaptDirty = true;
}

// Fits just the marked renderers. A mark is cleared even when the fit fails, so that picture is
// not tried again until a load or a size change marks it anew.
void Button::adaptRenderers()
{
    if (_normalTextureAdaptDirty) {
        normalTextureScaleChangedWithSize();
        _normalTextureAdaptDirty = false;
    }
    if (_pressedTextureAdaptDirty) {
        pressedTextureScaleChangedWithSize();
        _pressedTextureAdaptDirty = false;
    }
    if (_disabledTextureAdaptDirty) {
        disabledTextureScaleChangedWithSize();
        _disabledTextureAdaptDirty = false;
    }
}

Size Button::getVirtualRendererSize() const
{
    return _normalTextureSize;
}

Node* Button::getVirtualRenderer()
{
    // Being disabled outranks the press style, so a button that is not bright gives the disabled
    // renderer whatever _brightStyle holds.
    if (!_bright) {
        return _buttonDisableRenderer;
    }
    switch (_brightStyle) {
    case BrightStyle::NORMAL:
        return _buttonNormalRenderer;
    case BrightStyle::HIGHLIGHT:
        return _buttonClickedRenderer;
    default:
        return nullptr;
    }
}

// Fits the normal picture in one of three ways: natural size when the content size is ignored, a
// preferred size in nine-slice mode, or a computed scale otherwise. The resulting scales are
// stored because the press callbacks return to them.
void Button::normalTextureScaleChangedWithSize()
{
    Node* renderer = _buttonNormalRenderer;
    if (!renderer) {
        return;
    }
    if (_ignoreSize) {
        if (!_scale9Enabled) {
            renderer->setScale(1.0f);
            _normalTextureScaleXInSize = _normalTextureScaleYInSize = 1.0f;
        }
    } else if (_scale9Enabled) {
        // The slices stretch to the full size by themselves, so the resting scale recorded for the
        // zoom is 1.
        image_detail::setPreferred(renderer, _contentSize);
        _normalTextureScaleXInSize = _normalTextureScaleYInSize = 1.0f;
    } else if (!image_detail::fitScale(renderer, _normalTextureSize, _contentSize,
                                       &_normalTextureScaleXInSize, &_normalTextureScaleYInSize)) {
        // When no scale can be worked out, the renderer also keeps its present position.
        return;
    }
    // Half the content size centres the picture: a 200 by 80 button places it at (100, 40).
    renderer->setPosition(Vec2(_contentSize.width / 2.0f, _contentSize.height / 2.0f));
}

// Follows the same three ways as the normal picture but works from the pressed picture's own size,
// so pictures of different sizes end up with different scales.
void Button::pressedTextureScaleChangedWithSize()
{
    Node* renderer = _buttonClickedRenderer;
    if (!renderer) {
        return;
    }
    if (_ignoreSize) {
        if (!_scale9Enabled) {
            renderer->setScale(1.0f);
            _pressedTextureScaleXInSize = _pressedTextureScaleYInSize = 1.0f;
        }
    } else if (_scale9Enabled) {
        image_detail::setPreferred(renderer, _contentSize);
        _pressedTextureScaleXInSize = _pressedTextureScaleYInSize = 1.0f;
    } else if (!image_detail::fitScale(renderer, _pressedTextureSize, _contentSize,
                                       &_pressedTextureScaleXInSize, &_pressedTextureScaleYInSize)) {
        return;
    }
    renderer->setPosition(Vec2(_contentSize.width / 2.0f, _contentSize.height / 2.0f));
}

// The disabled look has no press zoom, so its scale is applied without being stored.
void Button::disabledTextureScaleChangedWithSize()
{
    Node* renderer = _buttonDisableRenderer;
    if (!renderer) {
        return;
    }
    if (_ignoreSize) {
        if (!_scale9Enabled) {
            renderer->setScale(1.0f);
        }
    } else if (_scale9Enabled) {
        image_detail::setPreferred(renderer, _contentSize);
    } else if (!image_detail::fitScale(renderer, _disabledTextureSize, _contentSize)) {
        return;
    }
    renderer->setPosition(Vec2(_contentSize.width / 2.0f, _contentSize.height / 2.0f));
}

void Button::updateTitleLocation()
{
    if (_titleRenderer) {
        _titleRenderer->setPosition(Vec2(_contentSize.width * 0.5f, _contentSize.height * 0.5f));
    }
}

void Button::setPressedActionEnabled(bool enabled)
{
    _pressedActionEnabled = enabled;
}

// The title methods use the label directly, so they must not be called before initRenderer has
// made it.
void Button::setTitleText(const std::string& text)
{
    _titleRenderer->setString(text);
}

const std::string& Button::getTitleText() const
{
    return _titleRenderer->getString();
}

void Button::setTitleColor(const Color3B& color)
{
    _titleRenderer->setColor(color);
}

const Color3B& Button::getTitleColor() const
{
    return _titleRenderer->getColor();
}

void Button::setTitleFontSize(float size)
{
    // Truncated as a whole size is; a size past what an int holds (or none) saturates.
    const int whole = truncateSaturating<int>(size);
    // _type is 1 when the title uses a font file and 0 when it uses a system font. A size of 12.7
    // reaches a font file as 12 but a system font as 12.7.
    if (_type == 1) {
        TTFConfig config = _titleRenderer->getTTFConfig();
        config.fontSize = whole;
        _titleRenderer->setTTFConfig(config);
    } else {
        _titleRenderer->setSystemFontSize(size);
    }
    // The whole number is stored in both cases, so getTitleFontSize reports 12 after a request for
    // 12.7.
    _fontSize = whole;
}

float Button::getTitleFontSize() const
{
    return static_cast<float>(_fontSize);
}

void Button::setTitleFontName(const std::string& fontName)
{
    // The name is tried as a file first; one that matches no file is taken as a system font's
    // name.
    if (FileUtils::getInstance()->isFileExist(fontName)) {
        TTFConfig config = _titleRenderer->getTTFConfig();
        config.fontFilePath = fontName;
        // The stored size goes along with the new font file, so changing the font keeps the
        // title's size.
        config.fontSize = _fontSize;
        _titleRenderer->setTTFConfig(config);
        _type = 1;
    } else {
        _titleRenderer->setSystemFontName(fontName);
        _type = 0;
    }
    _fontName = fontName;
}

const std::string& Button::getTitleFontName() const
{
    return _fontName;
}

Widget* Button::createCloneInstance()
{
    return Button::create();
}

// Copies what Button adds to a widget; a model that is not a Button changes nothing. The calls
// depend on each other, so their order matters.
void Button::copySpecialProperties(Widget* widget)
{
    auto* button = dynamic_cast<Button*>(widget);
    if (!button) {
        return;
    }
    RefGuard keepModel(button);
    // Copied before setScale9Enabled, which reads it when turning slicing off and replaces it with
    // this button's own setting when turning it on.
    _prevIgnoreSize = button->_prevIgnoreSize;
    setScale9Enabled(button->_scale9Enabled);
    // The mode is settled by now, so each picture goes straight into the right kind of renderer.
    // An empty name in the model leaves this button's picture unchanged.
    loadTextureNormal(button->_normalFileName, button->_normalTexType);
    loadTexturePressed(button->_clickedFileName, button->_pressedTexType);
    loadTextureDisabled(button->_disabledFileName, button->_disabledTexType);
    // The loads above applied this button's earlier insets; these calls replace them with the
    // model's.
    setCapInsetsNormalRenderer(button->_capInsetsNormal);
    setCapInsetsPressedRenderer(button->_capInsetsPressed);
    setCapInsetsDisabledRenderer(button->_capInsetsDisabled);
    setTitleText(button->getTitleText());
    // The model's size first, so that a font file comes at that size rather than fetching a
    // whole glyph atlas at the default size on the way.
    _fontSize = button->_fontSize;
    setTitleFontName(button->getTitleFontName());
    // Still needed after the font name, because the system font path in setTitleFontName does not
    // pass on the size.
    setTitleFontSize(static_cast<float>(button->_fontSize));
    setTitleColor(button->getTitleColor());
    setPressedActionEnabled(button->_pressedActionEnabled);
}

} // namespace lyra::ui
