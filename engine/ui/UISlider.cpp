/*
 * Shows a bar, a progress picture and a thumb as protected children, and ties all three to one
 * whole percent from 0 to 100. A touch is turned into the slider's own coordinates, then into a
 * percent through `_barLength`; `setPercent` places the thumb and narrows the progress picture,
 * and the listener is told afterwards. Loading a bar picture or changing the size only marks the
 * renderers dirty. `adaptRenderers` does the fitting later, and that is also where `_barLength`
 * gets its value.
 */
#include "ui/UISlider.h"

#include "2d/sprites/Sprite.h"
#include "base/NumericCasts.h"
#include "base/RefGuard.h"
#include "base/Touch.h"
#include "ui/UIImageLoad.h"

namespace lyra::ui {

ObjectFactory::TInfo Slider::__Type("Slider", &Slider::createInstance);

// Both dirty flags start true, so the first `adaptRenderers` fits the renderers and replaces the
// zero `_barLength`.
Slider::Slider()
    : _barRenderer(nullptr), _progressBarRenderer(nullptr), _progressBarTextureSize(Size::ZERO),
      _slidBallNormalRenderer(nullptr), _slidBallPressedRenderer(nullptr), _slidBallDisabledRenderer(nullptr),
      _slidBallRenderer(nullptr), _barLength(0.0f), _percent(0), _scale9Enabled(false), _prevIgnoreSize(true),
      _capInsetsBarRenderer(Rect::ZERO), _capInsetsProgressBarRenderer(Rect::ZERO),
      _barTexType(TextureResType::LOCAL), _progressBarTexType(TextureResType::LOCAL),
      _ballNTexType(TextureResType::LOCAL), _ballPTexType(TextureResType::LOCAL),
      _ballDTexType(TextureResType::LOCAL), _barRendererAdaptDirty(true), _progressBarRendererDirty(true)
{
    setTouchEnabled(true);
}

Slider::~Slider() = default;

Slider* Slider::create()
{
    auto* slider = new Slider();
    if (slider->init()) {
        slider->autorelease();
        return slider;
    }
    delete slider;
    return nullptr;
}

Ref* Slider::createInstance()
{
    return Slider::create();
}

void Slider::initRenderer()
{
    _barRenderer = Sprite::create();
    _progressBarRenderer = Sprite::create();
    // Anchored at the middle of its left edge, so a change of width moves only the right end and
    // the progress keeps starting where the bar starts.
    _progressBarRenderer->setAnchorPoint(Vec2(0.0f, 0.5f));
    addProtectedChild(_barRenderer, -2, -1);
    addProtectedChild(_progressBarRenderer, -2, -1);
    _slidBallNormalRenderer = Sprite::create();
    _slidBallPressedRenderer = Sprite::create();
    _slidBallPressedRenderer->setVisible(false);
    _slidBallDisabledRenderer = Sprite::create();
    _slidBallDisabledRenderer->setVisible(false);
    // The three thumb pictures hang from one plain node: `setPercent` moves that node alone, and a
    // change of press state only switches which picture is visible.
    _slidBallRenderer = Node::create();
    _slidBallRenderer->addChild(_slidBallNormalRenderer);
    _slidBallRenderer->addChild(_slidBallPressedRenderer);
    _slidBallRenderer->addChild(_slidBallDisabledRenderer);
    addProtectedChild(_slidBallRenderer, -1, -1);
}

std::string Slider::getDescription() const
{
    return "Slider";
}

void Slider::loadBarTexture(const std::string& fileName, TextureResType texType)
{
    // An empty name keeps the present picture and the stored name. `setScale9Enabled` and
    // `copySpecialProperties` rely on this when they pass on a name that was never set.
    if (fileName.empty()) {
        return;
    }
    RefGuard keep(this);
    _textureFile = fileName;
    _barTexType = texType;
    image_detail::loadInto(_barRenderer, _scale9Enabled, fileName, texType);
    _barRendererAdaptDirty = true;
    _progressBarRendererDirty = true;
    updateContentSizeWithTextureSize(_barRenderer->getContentSize());
}

void Slider::loadProgressBarTexture(const std::string& fileName, TextureResType texType)
{
    if (fileName.empty()) {
        return;
    }
    _progressBarTextureFile = fileName;
    _progressBarTexType = texType;
    image_detail::loadInto(_progressBarRenderer, _scale9Enabled, fileName, texType);
    // Needed again here because a renderer newly made by `setScale9Enabled` has not been through
    // `initRenderer`.
    _progressBarRenderer->setAnchorPoint(Vec2(0.0f, 0.5f));
    // The full size is kept apart from the renderer, because `setPercent` narrows the renderer and
    // needs an uncut width to work from.
    _progressBarTextureSize = _progressBarRenderer->getContentSize();
    _progressBarRendererDirty = true;
}

void Slider::loadSlidBallTextures(const std::string& normal, const std::string& pressed,
                                  const std::string& disabled, TextureResType texType)
{
    loadSlidBallTextureNormal(normal, texType);
    loadSlidBallTexturePressed(pressed, texType);
    loadSlidBallTextureDisabled(disabled, texType);
}

void Slider::loadSlidBallTextureNormal(const std::string& normal, TextureResType texType)
{
    if (normal.empty()) {
        return;
    }
    _slidBallNormalTextureFile = normal;
    _ballNTexType = texType;
    // The thumb pictures are loaded with false whatever `_scale9Enabled` says; only the bar and
    // the progress picture change renderer kind.
    image_detail::loadInto(_slidBallNormalRenderer, false, normal, texType);
}

void Slider::loadSlidBallTexturePressed(const std::string& pressed, TextureResType texType)
{
    if (pressed.empty()) {
        return;
    }
    _slidBallPressedTextureFile = pressed;
    _ballPTexType = texType;
    image_detail::loadInto(_slidBallPressedRenderer, false, pressed, texType);
}

void Slider::loadSlidBallTextureDisabled(const std::string& disabled, TextureResType texType)
{
    if (disabled.empty()) {
        return;
    }
    _slidBallDisabledTextureFile = disabled;
    _ballDTexType = texType;
    image_detail::loadInto(_slidBallDisabledRenderer, false, disabled, texType);
}

void Slider::setScale9Enabled(bool able)
{
    if (_scale9Enabled == able) {
        return;
    }
    RefGuard keep(this);
    _scale9Enabled = able;
    Node* oldBar = _barRenderer;
    Node* oldProgress = _progressBarRenderer;
    // The members are cleared before the removal, so they do not point at the old renderers while
    // those are being taken out.
    _barRenderer = nullptr;
    _progressBarRenderer = nullptr;
    removeProtectedChild(oldBar, true);
    removeProtectedChild(oldProgress, true);

    _barRenderer = image_detail::makeRenderer(able);
    _progressBarRenderer = image_detail::makeRenderer(able);
    // The new renderers start blank, so the stored names and types are loaded into them again.
    loadBarTexture(_textureFile, _barTexType);
    loadProgressBarTexture(_progressBarTextureFile, _progressBarTexType);
    addProtectedChild(_barRenderer, -2, -1);
    addProtectedChild(_progressBarRenderer, -2, -1);
    if (_scale9Enabled) {
        // `ignoreContentAdaptWithSize(false)` also writes false to `_prevIgnoreSize`, so the
        // earlier setting is saved first and put back after. If it was true, turning the
        // nine-slice mode off later passes true again.
        const bool ignoreBefore = _ignoreSize;
        ignoreContentAdaptWithSize(false);
        _prevIgnoreSize = ignoreBefore;
    } else {
        // This works only because `_scale9Enabled` is already false here; with it still set, a
        // request for true would be refused.
        ignoreContentAdaptWithSize(_prevIgnoreSize);
    }
    setCapInsetsBarRenderer(_capInsetsBarRenderer);
    setCapInsetProgressBarRebderer(_capInsetsProgressBarRenderer);
}

bool Slider::isScale9Enabled() const
{
    return _scale9Enabled;
}

void Slider::ignoreContentAdaptWithSize(bool ignore)
{
    // A nine-slice slider cannot ignore its set size. The early return also leaves
    // `_prevIgnoreSize` as it was.
    if (_scale9Enabled && ignore) {
        return;
    }
    Widget::ignoreContentAdaptWithSize(ignore);
    _prevIgnoreSize = ignore;
}

void Slider::setCapInsets(const Rect& capInsets)
{
    setCapInsetsBarRenderer(capInsets);
    setCapInsetProgressBarRebderer(capInsets);
}

void Slider::setCapInsetsBarRenderer(const Rect& capInsets)
{
    // Stored even while the nine-slice mode is off; `setScale9Enabled` applies the stored insets
    // when it makes new renderers.
    _capInsetsBarRenderer = capInsets;
    if (_scale9Enabled) {
        image_detail::setInsets(_barRenderer, capInsets);
    }
}

const Rect& Slider::getCapInsetsBarRenderer() const
{
    return _capInsetsBarRenderer;
}

void Slider::setCapInsetProgressBarRebderer(const Rect& capInsets)
{
    _capInsetsProgressBarRenderer = capInsets;
    if (_scale9Enabled) {
        image_detail::setInsets(_progressBarRenderer, capInsets);
    }
}

const Rect& Slider::getCapInsetsProgressBarRebderer() const
{
    return _capInsetsProgressBarRenderer;
}

// Raises no event, so code can set the percent silently; only the touch handlers notify the
// listener.
void Slider::setPercent(int percent)
{
    if (percent > 100) {
        percent = 100;
    }
    if (percent < 0) {
        percent = 0;
    }
    _percent = percent;
    const float res = static_cast<float>(percent) / 100.0f;
    // With a bar length of 200 and 25 percent, `dis` is 50 and the thumb stands at x 50.
    const float dis = _barLength * res;
    _slidBallRenderer->setPosition(Vec2(dis, _contentSize.height / 2.0f));
    if (_scale9Enabled) {
        image_detail::setPreferred(_progressBarRenderer, Size(dis, _progressBarTextureSize.height));
    } else if (auto* sprite = dynamic_cast<Sprite*>(_progressBarRenderer)) {
        Rect rect = sprite->getTextureRect();
        // Cut from the stored full width, not from the present rectangle, so repeated calls do not
        // shrink it further. A picture 80 wide at 25 percent shows its first 20; the renderer's
        // scale then stretches that to the bar.
        rect.size.width = _progressBarTextureSize.width * res;
        sprite->setTextureRect(rect, sprite->isTextureRectRotated(), rect.size);
    }
}

int Slider::getPercent() const
{
    return _percent;
}

// A bar a script sized to almost nothing turns a drag of a point into a percent far past an
// int: it saturates, and setPercent clamps it like any drag past the end.
int Slider::percentAt(float px) const
{
    // The fraction is dropped: x 59.9 on a bar of 200 is 29.95 and gives 29, so 100 needs the full
    // length.
    return truncateSaturating<int>(getPercentWithBallPos(px));
}

float Slider::getPercentWithBallPos(float px) const
{
    // Before the first refit the bar has no length: the thumb sits at the start.
    if (_barLength <= 0.0f) {
        return 0.0f;
    }
    return (px / _barLength) * 100.0f;
}

bool Slider::hitTest(const Vec2& pt)
{
    // Only the normal thumb picture counts, even while another one is showing. Converting into its
    // own space accounts for where `setPercent` has put the thumb, so a point on the bar beside
    // the thumb fails.
    const Vec2 local = _slidBallNormalRenderer->convertToNodeSpace(pt);
    const Size size = _slidBallNormalRenderer->getContentSize();
    return Rect(0.0f, 0.0f, size.width, size.height).containsPoint(local);
}

bool Slider::onTouchBegan(Touch* touch, Event* unusedEvent)
{
    RefGuard keep(this);
    const bool pass = Widget::onTouchBegan(touch, unusedEvent);
    // The base call comes first because `_hitted` and `_touchBeganPosition` are read after it. A
    // touch that missed leaves the percent alone.
    if (_hitted) {
        const Vec2 nsp = convertToNodeSpace(_touchBeganPosition);
        setPercent(percentAt(nsp.x));
        percentChangedEvent();
    }
    return pass;
}

// There is no hit test and no call to the base handler, so a drag goes on setting the percent
// after the finger leaves the thumb. The event is raised on each move, even when the whole percent
// stays the same.
void Slider::onTouchMoved(Touch* touch, Event*)
{
    // The listener may drop the last reference to the slider; the guard keeps it alive until the
    // handler returns.
    RefGuard keep(this);
    _touchMovePosition = touch->getLocation();
    const Vec2 nsp = convertToNodeSpace(_touchMovePosition);
    setPercent(percentAt(nsp.x));
    percentChangedEvent();
}

void Slider::onTouchEnded(Touch* touch, Event* unusedEvent)
{
    Widget::onTouchEnded(touch, unusedEvent);
}

void Slider::onTouchCancelled(Touch* touch, Event* unusedEvent)
{
    Widget::onTouchCancelled(touch, unusedEvent);
}

void Slider::addEventListener(const ccSliderCallback& callback)
{
    _eventCallback = callback;
}

void Slider::percentChangedEvent()
{
    if (_eventCallback) {
        // A copy is called, so a listener that replaces `_eventCallback` does not destroy the
        // function while it runs.
        ccSliderCallback callback = _eventCallback;
        callback(this, EventType::ON_PERCENTAGE_CHANGED);
    }
}

void Slider::onSizeChanged()
{
    Widget::onSizeChanged();
    _barRendererAdaptDirty = true;
    _progressBarRendererDirty = true;
}

void Slider::adaptRenderers()
{
    // The bar goes first because it sets `_barLength`, which `setPercent` reads at the end of the
    // progress step.
    if (_barRendererAdaptDirty) {
        barRendererScaleChangedWithSize();
        _barRendererAdaptDirty = false;
    }
    if (_progressBarRendererDirty) {
        progressBarRendererScaleChangedWithSize();
        _progressBarRendererDirty = false;
    }
}

Size Slider::getVirtualRendererSize() const
{
    return _barRenderer->getContentSize();
}

Node* Slider::getVirtualRenderer()
{
    return _barRenderer;
}

void Slider::barRendererScaleChangedWithSize()
{
    if (_ignoreSize) {
        _barRenderer->setScale(1.0f);
        _barLength = _contentSize.width;
    } else {
        _barLength = _contentSize.width;
        if (_scale9Enabled) {
            image_detail::setPreferred(_barRenderer, _contentSize);
        } else if (!image_detail::fitScale(_barRenderer, _barRenderer->getContentSize(), _contentSize)) {
            // With nothing to fit, the position and the percent are left as they are, though
            // `_barLength` already has the new width.
            return;
        }
    }
    _barRenderer->setPosition(Vec2(_contentSize.width / 2.0f, _contentSize.height / 2.0f));
    setPercent(_percent);
}

void Slider::progressBarRendererScaleChangedWithSize()
{
    if (_ignoreSize) {
        if (!_scale9Enabled) {
            // An empty progress picture has nothing to fit; it stays at scale 1.
            image_detail::fitScale(_progressBarRenderer, _progressBarTextureSize, _contentSize);
        }
    } else if (_scale9Enabled) {
        // Set to the whole content size first so the full size can be read back; the closing
        // `setPercent` then narrows it. A content size of 200 by 20 at 25 percent ends as 50 by
        // 20.
        image_detail::setPreferred(_progressBarRenderer, _contentSize);
        _progressBarTextureSize = _progressBarRenderer->getContentSize();
    } else if (!image_detail::fitScale(_progressBarRenderer, _progressBarTextureSize, _contentSize)) {
        return;
    }
    _progressBarRenderer->setPosition(Vec2(0.0f, _contentSize.height / 2.0f));
    setPercent(_percent);
}

void Slider::onPressStateChangedToNormal()
{
    // Each of the three state handlers sets all three flags, so exactly one picture shows whatever
    // the state was before.
    _slidBallNormalRenderer->setVisible(true);
    _slidBallPressedRenderer->setVisible(false);
    _slidBallDisabledRenderer->setVisible(false);
}

void Slider::onPressStateChangedToPressed()
{
    _slidBallNormalRenderer->setVisible(false);
    _slidBallPressedRenderer->setVisible(true);
    _slidBallDisabledRenderer->setVisible(false);
}

void Slider::onPressStateChangedToDisabled()
{
    _slidBallNormalRenderer->setVisible(false);
    _slidBallPressedRenderer->setVisible(false);
    _slidBallDisabledRenderer->setVisible(true);
}

Widget* Slider::createCloneInstance()
{
    return Slider::create();
}

void Slider::copySpecialProperties(Widget* widget)
{
    auto* slider = dynamic_cast<Slider*>(widget);
    if (!slider) {
        return;
    }
    RefGuard keepModel(slider);
    _prevIgnoreSize = slider->_prevIgnoreSize;
    // The mode comes before the pictures, so they load into the renderers that will stay.
    setScale9Enabled(slider->_scale9Enabled);
    loadBarTexture(slider->_textureFile, slider->_barTexType);
    loadProgressBarTexture(slider->_progressBarTextureFile, slider->_progressBarTexType);
    loadSlidBallTextureNormal(slider->_slidBallNormalTextureFile, slider->_ballNTexType);
    loadSlidBallTexturePressed(slider->_slidBallPressedTextureFile, slider->_ballPTexType);
    loadSlidBallTextureDisabled(slider->_slidBallDisabledTextureFile, slider->_ballDTexType);
    // Comes after the progress picture is loaded, since the cut depends on
    // `_progressBarTextureSize`.
    setPercent(slider->getPercent());
    _eventCallback = slider->_eventCallback;
}

} // namespace lyra::ui
