/*
 * Shows one picture through a single protected child, which is a Sprite or a Scale9Sprite
 * depending on the nine-slice flag. Loading a picture records its name and kind, fills the
 * renderer, takes over its size and marks it dirty. The actual fitting waits until adaptRenderers
 * runs, so several changes cost one fit. Switching the flag replaces the renderer and reloads from
 * the recorded name and kind, so these must stay in step with what is shown.
 */
#include "ui/UIImageView.h"

#include "2d/sprites/Sprite.h"
#include "base/RefGuard.h"
#include "ui/UIImageLoad.h"

namespace lyra::ui {

ObjectFactory::TInfo ImageView::__Type("ImageView", &ImageView::createInstance);

// _contentSize belongs to the base class, which is constructed first, so it can be read in this
// list.
ImageView::ImageView()
    : _scale9Enabled(false), _prevIgnoreSize(true), _capInsets(Rect::ZERO), _imageRenderer(nullptr),
      _imageTexType(TextureResType::LOCAL), _imageTextureSize(_contentSize), _imageRendererAdaptDirty(true)
{
}

ImageView::~ImageView() = default;

ImageView* ImageView::create()
{
    auto* view = new ImageView();
    if (view->init()) {
        view->autorelease();
        return view;
    }
    delete view;
    return nullptr;
}

ImageView* ImageView::create(const std::string& imageFileName, TextureResType texType)
{
    auto* view = new ImageView();
    if (view->init(imageFileName, texType)) {
        view->autorelease();
        return view;
    }
    delete view;
    return nullptr;
}

Ref* ImageView::createInstance()
{
    return ImageView::create();
}

bool ImageView::init()
{
    if (!Widget::init()) {
        return false;
    }
    _imageTexType = TextureResType::LOCAL;
    return true;
}

bool ImageView::init(const std::string& imageFileName, TextureResType texType)
{
    if (!Widget::init()) {
        return false;
    }
    // An empty name makes loadTexture return at once, so init still succeeds and the view is
    // simply blank. loadTexture uses _imageRenderer without a null test, so the renderer must
    // exist by now.
    loadTexture(imageFileName, texType);
    return true;
}

void ImageView::initRenderer()
{
    _imageRenderer = Sprite::create();
    addProtectedChild(_imageRenderer, -1, -1);
}

std::string ImageView::getDescription() const
{
    return "ImageView";
}

void ImageView::loadTexture(const std::string& fileName, TextureResType texType)
{
    // An empty name keeps the current picture and its recorded name; it does not clear the view.
    if (fileName.empty()) {
        return;
    }
    RefGuard keep(this);
    _textureFile = fileName;
    _imageTexType = texType;
    image_detail::loadInto(_imageRenderer, _scale9Enabled, fileName, texType);
    if (_scale9Enabled && (texType == TextureResType::LOCAL || texType == TextureResType::PLIST)) {
        // The insets are put back after each nine-slice load, because the renderer has just been
        // initialised afresh.
        image_detail::setInsets(_imageRenderer, _capInsets);
    }
    // The size is read after the load and passed on below, so the widget can follow the new
    // picture.
    _imageTextureSize = _imageRenderer->getContentSize();
    updateFlippedX();
    updateFlippedY();
    updateContentSizeWithTextureSize(_imageTextureSize);
    _imageRendererAdaptDirty = true;
}

void ImageView::setTextureRect(const Rect& rect)
{
    if (_scale9Enabled) {
        return;
    }
    if (auto* sprite = dynamic_cast<Sprite*>(_imageRenderer)) {
        sprite->setTextureRect(rect);
    }
}

// A plain sprite is mirrored by its own flip flag, which leaves its scale free for fitting. A
// nine-slice is fitted by preferred size instead, so its scale is free to carry the mirror as -1
// or 1.
void ImageView::updateFlippedX()
{
    if (_scale9Enabled) {
        _imageRenderer->setScaleX(_flippedX ? -1.0f : 1.0f);
    } else if (auto* sprite = dynamic_cast<Sprite*>(_imageRenderer)) {
        sprite->setFlippedX(_flippedX);
    }
}

void ImageView::updateFlippedY()
{
    if (_scale9Enabled) {
        _imageRenderer->setScaleY(_flippedY ? -1.0f : 1.0f);
    } else if (auto* sprite = dynamic_cast<Sprite*>(_imageRenderer)) {
        sprite->setFlippedY(_flippedY);
    }
}

void ImageView::setScale9Enabled(bool able)
{
    if (_scale9Enabled == able) {
        return;
    }
    RefGuard keep(this);
    _scale9Enabled = able;
    Node* old = _imageRenderer;
    // The member is cleared before the removal, so nothing reached from it can see the outgoing
    // renderer.
    _imageRenderer = nullptr;
    removeProtectedChild(old, true);
    _imageRenderer = image_detail::makeRenderer(able);
    // The new flag and renderer must both be in place here, since loadTexture uses the flag to
    // pick the class it loads into.
    loadTexture(_textureFile, _imageTexType);
    addProtectedChild(_imageRenderer, -1, -1);
    if (_scale9Enabled) {
        // ignoreContentAdaptWithSize overwrites _prevIgnoreSize, so the earlier setting is held in
        // a local and written back. With _ignoreSize true, the call leaves false in the field, the
        // next line restores true, and switching nine-slice off later brings true back.
        const bool ignoreBefore = _ignoreSize;
        ignoreContentAdaptWithSize(false);
        _prevIgnoreSize = ignoreBefore;
    } else {
        ignoreContentAdaptWithSize(_prevIgnoreSize);
    }
    setCapInsets(_capInsets);
}

bool ImageView::isScale9Enabled() const
{
    return _scale9Enabled;
}

void ImageView::ignoreContentAdaptWithSize(bool ignore)
{
    // A nine-slice takes its size from the widget, so a request to ignore that size is dropped and
    // the remembered setting stays as it was.
    if (_scale9Enabled && ignore) {
        return;
    }
    Widget::ignoreContentAdaptWithSize(ignore);
    _prevIgnoreSize = ignore;
}

void ImageView::setCapInsets(const Rect& capInsets)
{
    _capInsets = capInsets;
    if (_scale9Enabled) {
        image_detail::setInsets(_imageRenderer, capInsets);
    }
}

const Rect& ImageView::getCapInsets() const
{
    return _capInsets;
}

void ImageView::onSizeChanged()
{
    Widget::onSizeChanged();
    _imageRendererAdaptDirty = true;
}

void ImageView::adaptRenderers()
{
    if (_imageRendererAdaptDirty) {
        imageTextureScaleChangedWithSize();
        _imageRendererAdaptDirty = false;
    }
}

Size ImageView::getVirtualRendererSize() const
{
    return _imageTextureSize;
}

Node* ImageView::getVirtualRenderer()
{
    return _imageRenderer;
}

// A 50 by 20 picture in a 100 by 60 widget gets scales 2 and 3. A nine-slice gets the widget size
// as its preferred size instead. When the size is ignored, only the plain sprite is reset to scale
// 1, as a reset on a nine-slice would undo its mirroring. A picture without a size is left where
// it is.
void ImageView::imageTextureScaleChangedWithSize()
{
    if (_ignoreSize) {
        if (!_scale9Enabled) {
            _imageRenderer->setScale(1.0f);
        }
    } else if (_scale9Enabled) {
        image_detail::setPreferred(_imageRenderer, _contentSize);
    } else if (!image_detail::fitScale(_imageRenderer, _imageRenderer->getContentSize(), _contentSize)) {
        return;
    }
    _imageRenderer->setPosition(Vec2(_contentSize.width * 0.5f, _contentSize.height * 0.5f));
}

Widget* ImageView::createCloneInstance()
{
    return ImageView::create();
}

void ImageView::copySpecialProperties(Widget* widget)
{
    auto* view = dynamic_cast<ImageView*>(widget);
    if (!view) {
        return;
    }
    RefGuard keepModel(view);
    _prevIgnoreSize = view->_prevIgnoreSize;
    // The flag goes first so that the picture loads into the right class of renderer, and the
    // insets follow the load.
    setScale9Enabled(view->_scale9Enabled);
    loadTexture(view->_textureFile, view->_imageTexType);
    setCapInsets(view->_capInsets);
}

} // namespace lyra::ui
