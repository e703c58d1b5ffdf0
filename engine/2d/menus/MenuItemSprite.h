// A menu item showing one of three image nodes: normal, selected (while pressed) and
// disabled. The images are children of the item with tags 1, 2 and 3.
#pragma once

#include "2d/menus/MenuItem.h"

namespace lyra {

class MenuItemSprite : public MenuItem
{
public:
    static MenuItemSprite* create(Node* normalSprite, Node* selectedSprite, Node* disabledSprite = nullptr);
    static MenuItemSprite* create(Node* normalSprite, Node* selectedSprite, Node* disabledSprite,
                                  const lyMenuCallback& callback);

    Node* getNormalImage() const { return _normalImage; }
    Node* getSelectedImage() const { return _selectedImage; }
    Node* getDisabledImage() const { return _disabledImage; }
    void setNormalImage(Node* image);
    void setSelectedImage(Node* image);
    void setDisabledImage(Node* image);

    void selected() override;
    void unselected() override;
    void setEnabled(bool enabled) override;

    // Shows the image that fits the enabled flag, hides the others.
    virtual void updateImagesVisibility();

    bool initWithNormalSprite(Node* normalSprite, Node* selectedSprite, Node* disabledSprite,
                              const lyMenuCallback& callback);

    MenuItemSprite();

protected:
    Node* _normalImage;
    Node* _selectedImage;
    Node* _disabledImage;

private:
    // Puts image in slot under tag: the previous one leaves the item with cleanup.
    void replaceImage(Node*& slot, Node* image, int tag);
};

} // namespace lyra
