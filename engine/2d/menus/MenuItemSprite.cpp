/*
 * Swaps between up to three child nodes by toggling their visibility. The setters go through
 * replaceImage, which keeps slots, tags and children in step, and then updateImagesVisibility
 * picks the image for the enabled flag. Pressing and releasing change visibility directly, on top
 * of that choice. The normal image decides the content size.
 */
#include "2d/menus/MenuItemSprite.h"

namespace lyra {

namespace {

constexpr int kNormalTag = 1;
constexpr int kSelectedTag = 2;
constexpr int kDisabledTag = 3;

} // namespace

MenuItemSprite::MenuItemSprite() : _normalImage(nullptr), _selectedImage(nullptr), _disabledImage(nullptr) {}

MenuItemSprite* MenuItemSprite::create(Node* normalSprite, Node* selectedSprite, Node* disabledSprite)
{
    return create(normalSprite, selectedSprite, disabledSprite, lyMenuCallback());
}

MenuItemSprite* MenuItemSprite::create(Node* normalSprite, Node* selectedSprite, Node* disabledSprite,
                                       const lyMenuCallback& callback)
{
    auto* item = new MenuItemSprite();
    if (item->initWithNormalSprite(normalSprite, selectedSprite, disabledSprite, callback)) {
        item->autorelease();
        return item;
    }
    delete item;
    return nullptr;
}

bool MenuItemSprite::initWithNormalSprite(Node* normalSprite, Node* selectedSprite, Node* disabledSprite,
                                          const lyMenuCallback& callback)
{
    // Must come first: it sets _enabled, which the setters read through updateImagesVisibility. On
    // a new item the flag is still false, and the disabled image would be left showing.
    initWithCallback(callback);
    setNormalImage(normalSprite);
    setSelectedImage(selectedSprite);
    setDisabledImage(disabledSprite);
    // setNormalImage returns early for a node it already holds, so a repeated init takes the size
    // again here.
    if (_normalImage) {
        setContentSize(_normalImage->getContentSize());
    }
    setCascadeColorEnabled(true);
    setCascadeOpacityEnabled(true);
    return true;
}

// Each image is compared with the one it replaces, so that setting the current image again
// leaves it in place instead of adding it twice and then removing it with cleanup.
void MenuItemSprite::replaceImage(Node*& slot, Node* image, int tag)
{
    if (image == slot) {
        return;
    }
    // slot refers to one of the three members, so its old value is read before any of them is
    // cleared. Example: setSelectedImage with the current normal image empties _normalImage,
    // retags that node from 1 to 2 without adding it again, and removes the old selected image.
    Node* previous = slot;
    if (image) {
        // An image already shown in another slot moves here.
        if (image == _normalImage) {
            _normalImage = nullptr;
        }
        if (image == _selectedImage) {
            _selectedImage = nullptr;
        }
        if (image == _disabledImage) {
            _disabledImage = nullptr;
        }
        if (image->getParent() == this) {
            image->setTag(tag);
        } else {
            addChild(image, 0, tag);
        }
        // Bottom-left anchoring lines the image up with the item's own origin, where its content
        // area starts.
        image->setAnchorPoint(Vec2(0.0f, 0.0f));
    }
    slot = image;
    // All slots are up to date by now, so a node is removed only when none of them refers to it
    // any more.
    if (previous && previous != image && previous != _normalImage && previous != _selectedImage &&
        previous != _disabledImage) {
        removeChild(previous, true);
    }
}

void MenuItemSprite::setNormalImage(Node* image)
{
    if (image == _normalImage) {
        return;
    }
    replaceImage(_normalImage, image, kNormalTag);
    setContentSize(_normalImage ? _normalImage->getContentSize() : Size::ZERO);
    updateImagesVisibility();
}

void MenuItemSprite::setSelectedImage(Node* image)
{
    if (image == _selectedImage) {
        return;
    }
    replaceImage(_selectedImage, image, kSelectedTag);
    updateImagesVisibility();
}

void MenuItemSprite::setDisabledImage(Node* image)
{
    if (image == _disabledImage) {
        return;
    }
    replaceImage(_disabledImage, image, kDisabledTag);
    updateImagesVisibility();
}

void MenuItemSprite::updateImagesVisibility()
{
    // The disabled image replaces the others only if there is one; otherwise a disabled item falls
    // through to the normal image. The pressed flag is not consulted, so a call during a press
    // puts the normal image back.
    if (!_enabled && _disabledImage) {
        if (_normalImage) {
            _normalImage->setVisible(false);
        }
        if (_selectedImage) {
            _selectedImage->setVisible(false);
        }
        _disabledImage->setVisible(true);
        return;
    }
    if (_normalImage) {
        _normalImage->setVisible(true);
    }
    if (_selectedImage) {
        _selectedImage->setVisible(false);
    }
    if (_disabledImage) {
        _disabledImage->setVisible(false);
    }
}

void MenuItemSprite::selected()
{
    MenuItem::selected();
    // Without a normal image, visibility is left untouched. Without a selected image, the normal
    // one stays visible during the press.
    if (_normalImage) {
        if (_disabledImage) {
            _disabledImage->setVisible(false);
        }
        if (_selectedImage) {
            _normalImage->setVisible(false);
            _selectedImage->setVisible(true);
        } else {
            _normalImage->setVisible(true);
        }
    }
}

void MenuItemSprite::unselected()
{
    MenuItem::unselected();
    if (_normalImage) {
        _normalImage->setVisible(true);
        if (_selectedImage) {
            _selectedImage->setVisible(false);
        }
        if (_disabledImage) {
            _disabledImage->setVisible(false);
        }
    }
}

void MenuItemSprite::setEnabled(bool enabled)
{
    // The flag is stored before the refresh, which reads it. An unchanged value skips the refresh,
    // so a pressed image stays on show.
    if (_enabled != enabled) {
        MenuItem::setEnabled(enabled);
        updateImagesVisibility();
    }
}

} // namespace lyra
