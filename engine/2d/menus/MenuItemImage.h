// A sprite menu item whose images are made from image files or sprite frames. A file that
// does not load leaves that image empty.
#pragma once

#include <string>

#include "2d/menus/MenuItemSprite.h"

namespace lyra {

class SpriteFrame;

class MenuItemImage : public MenuItemSprite
{
public:
    static MenuItemImage* create();
    static MenuItemImage* create(const std::string& normalImage, const std::string& selectedImage);
    static MenuItemImage* create(const std::string& normalImage, const std::string& selectedImage,
                                 const std::string& disabledImage);
    static MenuItemImage* create(const std::string& normalImage, const std::string& selectedImage,
                                 const lyMenuCallback& callback);
    static MenuItemImage* create(const std::string& normalImage, const std::string& selectedImage,
                                 const std::string& disabledImage, const lyMenuCallback& callback);

    void setNormalSpriteFrame(SpriteFrame* frame);
    void setSelectedSpriteFrame(SpriteFrame* frame);
    void setDisabledSpriteFrame(SpriteFrame* frame);

    bool init() override;
    bool initWithNormalImage(const std::string& normalImage, const std::string& selectedImage,
                             const std::string& disabledImage, const lyMenuCallback& callback);

    MenuItemImage() = default;
};

} // namespace lyra
