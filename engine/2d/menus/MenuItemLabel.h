// A menu item that shows a label node (any node that is also a LabelProtocol): it grows to
// 1.2 times its scale while pressed, shrinks back when released or left, and takes the
// disabled colour while disabled.
//
// The label is a child of the item; replacing it removes the previous one with cleanup.
// The item keeps no reference of its own: removing the label makes it forget it.
#pragma once

#include <string>

#include "2d/menus/MenuItem.h"
#include "base/Types.h"

namespace lyra {

class MenuItemLabel : public MenuItem
{
public:
    // An item without a callback showing `label`, autoreleased.
    static MenuItemLabel* create(Node* label);

    bool initWithLabel(Node* label, const lyMenuCallback& callback);

    // Sets the label's text and takes its new size; nothing when the label is not a
    // LabelProtocol.
    void setString(const std::string& label);

    const Color3B& getDisabledColor() const { return _disabledColor; }
    void setDisabledColor(const Color3B& color) { _disabledColor = color; }

    Node* getLabel() const { return _label; }
    // The item takes the node's size; anchored bottom left.
    void setLabel(Node* node);

    // Whoever takes the label away (removeAllChildren, the label's removeFromParent), the
    // item forgets it: it then has no label until the next setLabel.
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;

    void activate() override;
    void selected() override;
    void unselected() override;
    void setEnabled(bool enabled) override;

    MenuItemLabel();

protected:
    Color3B _colorBackup;
    float _originalScale;
    Color3B _disabledColor;
    Node* _label;
};

} // namespace lyra
