/*
 * Turns image file names or sprite frames into sprites and passes them to the sprite item, which
 * does the showing and swapping. The create overloads fill in missing arguments and meet in the
 * one with four parameters. No image state is kept here; the three slots belong to the base class.
 */
#include "2d/menus/MenuItemImage.h"

#include "2d/sprites/Sprite.h"

namespace lyra {

namespace {

// Finishes a create call: the item is either autoreleased or deleted, so the caller must use only
// the returned pointer afterwards.
MenuItemImage* made(MenuItemImage* item, bool ok)
{
    if (ok) {
        item->autorelease();
        return item;
    }
    delete item;
    return nullptr;
}

} // namespace

MenuItemImage* MenuItemImage::create()
{
    auto* item = new MenuItemImage();
    return made(item, item->init());
}

MenuItemImage* MenuItemImage::create(const std::string& normalImage, const std::string& selectedImage)
{
    return create(normalImage, selectedImage, "", lyMenuCallback());
}

MenuItemImage* MenuItemImage::create(const std::string& normalImage, const std::string& selectedImage,
                                     const std::string& disabledImage)
{
    return create(normalImage, selectedImage, disabledImage, lyMenuCallback());
}

MenuItemImage* MenuItemImage::create(const std::string& normalImage, const std::string& selectedImage,
                                     const lyMenuCallback& callback)
{
    return create(normalImage, selectedImage, "", callback);
}

MenuItemImage* MenuItemImage::create(const std::string& normalImage, const std::string& selectedImage,
                                     const std::string& disabledImage, const lyMenuCallback& callback)
{
    auto* item = new MenuItemImage();
    return made(item, item->initWithNormalImage(normalImage, selectedImage, disabledImage, callback));
}

bool MenuItemImage::init()
{
    return initWithNormalImage("", "", "", lyMenuCallback());
}

bool MenuItemImage::initWithNormalImage(const std::string& normalImage, const std::string& selectedImage,
                                        const std::string& disabledImage, const lyMenuCallback& callback)
{
    // An empty name means no sprite is attempted and the slot stays null. Without a disabled
    // image, a disabled item goes on showing its normal one.
    Node* normalSprite = normalImage.empty() ? nullptr : Sprite::create(normalImage);
    Node* selectedSprite = selectedImage.empty() ? nullptr : Sprite::create(selectedImage);
    Node* disabledSprite = disabledImage.empty() ? nullptr : Sprite::create(disabledImage);
    return initWithNormalSprite(normalSprite, selectedSprite, disabledSprite, callback);
}

// Each call makes a new sprite, so the previous normal image is replaced and removed with cleanup.
// This setter also resizes the item to the new sprite; the selected and disabled ones leave the
// size alone.
void MenuItemImage::setNormalSpriteFrame(SpriteFrame* frame)
{
    setNormalImage(Sprite::createWithSpriteFrame(frame));
}

void MenuItemImage::setSelectedSpriteFrame(SpriteFrame* frame)
{
    setSelectedImage(Sprite::createWithSpriteFrame(frame));
}

void MenuItemImage::setDisabledSpriteFrame(SpriteFrame* frame)
{
    setDisabledImage(Sprite::createWithSpriteFrame(frame));
}

} // namespace lyra
