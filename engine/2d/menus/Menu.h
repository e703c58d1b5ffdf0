// A screen-sized layer whose children are menu items. It tracks one touch at a time: the item
// under the finger is highlighted, and lifting the finger over it activates it. The touch
// listener swallows the touches it claims. It also lays its items out in a column, a row or
// a grid.
//
// The selected item is not retained: removing it, by whatever call, clears it. Main thread
// only.
#pragma once

#include <string>

#include "2d/Layer.h"
#include "base/Touch.h"
#include "base/Value.h"
#include "base/Vector.h"

namespace lyra {

class MenuItem;

class Menu : public Layer
{
public:
    enum class State
    {
        WAITING,
        TRACKING_TOUCH,
    };

    static Menu* create();
    // The items up to the first null.
    static Menu* create(MenuItem* item, ...);
    static Menu* createWithArray(const Vector<MenuItem*>& arrayOfItems);
    static Menu* createWithItem(MenuItem* item);

    bool init() override;
    bool initWithArray(const Vector<MenuItem*>& arrayOfItems);

    virtual bool isEnabled() const { return _enabled; }
    virtual void setEnabled(bool value) { _enabled = value; }

    void alignItemsVertically();
    void alignItemsVerticallyWithPadding(float padding);
    void alignItemsHorizontally();
    void alignItemsHorizontallyWithPadding(float padding);
    // rows: the number of columns of each row, from the top.
    void alignItemsInColumnsWithArray(const ValueVector& rows);
    // columns: the number of rows of each column, from the left.
    void alignItemsInRowsWithArray(const ValueVector& columns);

    std::string getDescription() const override;

    void addChild(Node* child) override;
    void addChild(Node* child, int zOrder) override;
    void addChild(Node* child, int zOrder, int tag) override;
    void addChild(Node* child, int zOrder, const std::string& name) override;
    void removeChild(Node* child, bool cleanup) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;

    void onEnter() override;
    void onExit() override;
    void setOpacityModifyRGB(bool value) override;
    bool isOpacityModifyRGB() const override;

    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;

    State getState() const { return _state; }
    MenuItem* getSelectedItem() const { return _selectedItem; }
    // Whether the menu tracks the touch with that identity (took it, and has not heard it end).
    bool tracksTouch(const Touch::Identity& touch) const
    {
        return _state == State::TRACKING_TOUCH && _trackedTouch == touch;
    }
    // Forgets the touch it tracks, as at its exit: the selected item is unselected and nothing
    // is activated. Whoever forwards touches to the menu calls it for a touch whose end it will
    // not pass on; a menu that tracks none is left as it is.
    void letGoOfTouch();

    Menu();

protected:
    // The front-most visible, enabled item under the touch; null when none.
    MenuItem* getItemForTouch(Touch* touch);

    bool _enabled;
    State _state;
    MenuItem* _selectedItem;
    // The touch tracked, by identity: it may come through the menu's own listener or from a
    // node that forwards its touches (a modal dialog layer).
    Touch::Identity _trackedTouch;

private:
    Menu(const Menu&) = delete;
    Menu& operator=(const Menu&) = delete;
};

} // namespace lyra
