/*
 * Shows a percent as a partly visible picture, drawn by one protected child that is either a plain
 * sprite or a nine-slice node. loadTexture records the picture's full size,
 * barRendererScaleChangedWithSize derives the total length from that or from the widget's size,
 * and applyPercent cuts the renderer down to the percent's share. A percent set before there is a
 * length is only stored. Size changes mark the bar dirty, and adaptRenderers fits the renderer
 * later.
 */
#include "ui/UILoadingBar.h"

#include "2d/sprites/Sprite.h"
#include "base/RefGuard.h"
#include "ui/UIImageLoad.h"

namespace lyra::ui {

ObjectFactory::TInfo LoadingBar::__Type("LoadingBar", &LoadingBar::createInstance);

LoadingBar::LoadingBar()
    : _direction(Direction::LEFT), _percent(100.0f), _totalLength(0.0f), _barRenderer(nullptr),
      _renderBarTexType(TextureResType::LOCAL), _barRendererTextureSize(Size::ZERO), _scale9Enabled(false),
      _prevIgnoreSize(true), _capInsets(Rect::ZERO), _barRendererAdaptDirty(true)
{
}

LoadingBar::~LoadingBar() = default;

LoadingBar* LoadingBar::create()
{
    auto* bar = new LoadingBar();
    if (bar->init()) {
        bar->autorelease();
        return bar;
    }
    delete bar;
    return nullptr;
}

LoadingBar* LoadingBar::create(const std::string& textureName, float percentage)
{
    auto* bar = new LoadingBar();
    if (!bar->init()) {
        delete bar;
        return nullptr;
    }
    bar->autorelease();
    bar->loadTexture(textureName, TextureResType::LOCAL);
    // A percentage outside 0 to 100 is refused here, which leaves the bar at the constructor's
    // 100.
    bar->setPercent(percentage);
    return bar;
}

Ref* LoadingBar::createInstance()
{
    return LoadingBar::create();
}

void LoadingBar::initRenderer()
{
    _barRenderer = Sprite::create();
    addProtectedChild(_barRenderer, -1, -1);
    // Held at the middle of its left edge to match the initial LEFT direction, so a narrower
    // renderer shrinks towards the left.
    _barRenderer->setAnchorPoint(Vec2(0.0f, 0.5f));
}

std::string LoadingBar::getDescription() const
{
    return "LoadingBar";
}

void LoadingBar::setDirection(Direction direction)
{
    if (_direction == direction) {
        return;
    }
    _direction = direction;
    const bool right = _direction == Direction::RIGHT;
    _barRenderer->setAnchorPoint(right ? Vec2(1.0f, 0.5f) : Vec2(0.0f, 0.5f));
    _barRenderer->setPosition(Vec2(right ? _totalLength : 0.0f, _contentSize.height * 0.5f));
    // Only a plain sprite is mirrored; a nine-slice bar grows from the right by its anchor and
    // position alone.
    if (!_scale9Enabled) {
        if (auto* sprite = dynamic_cast<Sprite*>(_barRenderer)) {
            sprite->setFlippedX(right);
        }
    }
}

LoadingBar::Direction LoadingBar::getDirection() const
{
    return _direction;
}

void LoadingBar::loadTexture(const std::string& texture, TextureResType texType)
{
    if (texture.empty()) {
        return;
    }
    RefGuard keep(this);
    _renderBarTexType = texType;
    _textureFile = texture;
    image_detail::loadInto(_barRenderer, _scale9Enabled, texture, texType);
    if (_scale9Enabled) {
        image_detail::setInsets(_barRenderer, _capInsets);
    }
    // The full size, read before applyPercent crops the renderer; later crops and fits are worked
    // out from it.
    _barRendererTextureSize = _barRenderer->getContentSize();
    const bool right = _direction == Direction::RIGHT;
    _barRenderer->setAnchorPoint(right ? Vec2(1.0f, 0.5f) : Vec2(0.0f, 0.5f));
    if (!_scale9Enabled) {
        if (auto* sprite = dynamic_cast<Sprite*>(_barRenderer)) {
            sprite->setFlippedX(right);
        }
    }
    barRendererScaleChangedWithSize();
    updateContentSizeWithTextureSize(_barRendererTextureSize);
    _barRendererAdaptDirty = true;
    // A percent given before the picture had a length is shown now.
    applyPercent();
}

void LoadingBar::setScale9Enabled(bool enabled)
{
    if (_scale9Enabled == enabled) {
        return;
    }
    RefGuard keep(this);
    _scale9Enabled = enabled;
    Node* old = _barRenderer;
    // Null while the old node is taken out: the fitting and percent methods return early without a
    // renderer.
    _barRenderer = nullptr;
    removeProtectedChild(old, true);
    _barRenderer = image_detail::makeRenderer(enabled);
    loadTexture(_textureFile, _renderBarTexType);
    addProtectedChild(_barRenderer, -1, -1);
    if (_scale9Enabled) {
        // ignoreContentAdaptWithSize stores its argument in _prevIgnoreSize, so the value to go
        // back to is saved first and written again after the call. A bar that ignored its size
        // gets false here and true again once nine-slice is turned off.
        const bool ignoreBefore = _ignoreSize;
        ignoreContentAdaptWithSize(false);
        _prevIgnoreSize = ignoreBefore;
    } else {
        ignoreContentAdaptWithSize(_prevIgnoreSize);
    }
    setCapInsets(_capInsets);
    setPercent(_percent);
}

bool LoadingBar::isScale9Enabled() const
{
    return _scale9Enabled;
}

void LoadingBar::setCapInsets(const Rect& capInsets)
{
    // Kept in plain mode too, where it has no effect until nine-slice is turned on.
    _capInsets = capInsets;
    if (_scale9Enabled) {
        image_detail::setInsets(_barRenderer, capInsets);
    }
}

const Rect& LoadingBar::getCapInsets() const
{
    return _capInsets;
}

void LoadingBar::setPercent(float percent)
{
    // The last test is true only for NaN. A bad value is dropped, not clamped: 120 given after 40
    // leaves 40.
    if (percent < 0.0f || percent > 100.0f || percent != percent) {
        return;
    }
    _percent = percent;
    applyPercent();
}

void LoadingBar::applyPercent()
{
    // Without a length yet the percent is only kept; loading the picture shows it.
    if (_totalLength <= 0.0f || !_barRenderer) {
        return;
    }
    const float res = _percent / 100.0f;
    if (_scale9Enabled) {
        image_detail::setPreferred(_barRenderer, Size(_totalLength * res, _contentSize.height));
    } else if (auto* sprite = dynamic_cast<Sprite*>(_barRenderer)) {
        Rect rect = sprite->getTextureRect();
        // Taken from the full picture width, not from the current rect, so crops do not add up: a
        // 200 wide picture at 50 percent gives 100, and then at 25 percent gives 50.
        rect.size.width = _barRendererTextureSize.width * res;
        sprite->setTextureRect(rect, sprite->isTextureRectRotated(), rect.size);
    }
}

float LoadingBar::getPercent() const
{
    return _percent;
}

void LoadingBar::onSizeChanged()
{
    Widget::onSizeChanged();
    _barRendererAdaptDirty = true;
}

void LoadingBar::adaptRenderers()
{
    if (_barRendererAdaptDirty) {
        barRendererScaleChangedWithSize();
        _barRendererAdaptDirty = false;
    }
}

void LoadingBar::ignoreContentAdaptWithSize(bool ignore)
{
    // A nine-slice bar is stretched to the widget's size, so it cannot ignore that size.
    if (_scale9Enabled && ignore) {
        return;
    }
    Widget::ignoreContentAdaptWithSize(ignore);
    _prevIgnoreSize = ignore;
}

Size LoadingBar::getVirtualRendererSize() const
{
    // The whole picture's size whatever the percent, so cropping does not change the size reported
    // for the bar.
    return _barRendererTextureSize;
}

Node* LoadingBar::getVirtualRenderer()
{
    return _barRenderer;
}

void LoadingBar::barRendererScaleChangedWithSize()
{
    if (!_barRenderer) {
        return;
    }
    if (_ignoreSize) {
        // A nine-slice bar that still ignores its size keeps the length it had; setScale9Enabled
        // turns the ignoring off right after loading.
        if (!_scale9Enabled) {
            _totalLength = _barRendererTextureSize.width;
            _barRenderer->setScale(1.0f);
        }
    } else {
        _totalLength = _contentSize.width;
        if (_scale9Enabled) {
            image_detail::setPreferred(_barRenderer,
                                       Size(_totalLength * _percent / 100.0f, _contentSize.height));
        } else if (!image_detail::fitScale(_barRenderer, _barRendererTextureSize, _contentSize)) {
            return;
        }
    }
    _barRenderer->setPosition(
        Vec2(_direction == Direction::RIGHT ? _totalLength : 0.0f, _contentSize.height * 0.5f));
}

Widget* LoadingBar::createCloneInstance()
{
    return LoadingBar::create();
}

void LoadingBar::copySpecialProperties(Widget* widget)
{
    auto* bar = dynamic_cast<LoadingBar*>(widget);
    if (!bar) {
        return;
    }
    RefGuard keepModel(bar);
    _prevIgnoreSize = bar->_prevIgnoreSize;
    // The kind of renderer is settled first, because changing it replaces the node that the
    // picture, insets, percent and direction are applied to.
    setScale9Enabled(bar->_scale9Enabled);
    loadTexture(bar->_textureFile, bar->_renderBarTexType);
    setCapInsets(bar->_capInsets);
    setPercent(bar->_percent);
    setDirection(bar->_direction);
}

} // namespace lyra::ui
