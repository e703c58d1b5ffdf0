// A scroll view that arranges its widget children as one column or row of items. It keeps the
// items in order, gives each a linear layout parameter (gravity across the list, the items
// margin before it), sizes the inner container to the sum of the items and reports which
// item a touch selected. Items are copies of a model widget or widgets supplied by the
// caller; the inner container's linear layout manager places them.
//
// Ownership: the list retains its item model and its items (also children of the inner
// container). Changes only mark the list for a refresh, done once at the next layout pass
// before drawing. Main thread only.
#pragma once

#include <functional>

#include "ui/UIScrollView.h"

namespace lyra::ui {

class ListView : public ScrollView
{
public:
    enum class Gravity
    {
        LEFT = 0,
        RIGHT,
        CENTER_HORIZONTAL,
        TOP,
        BOTTOM,
        CENTER_VERTICAL
    };

    enum class EventType
    {
        ON_SELECTED_ITEM_START = 0,
        ON_SELECTED_ITEM_END
    };

    using ccListViewCallback = std::function<void(Ref*, EventType)>;

    ListView();
    ~ListView() override;

    // Autoreleased; null when init fails.
    static ListView* create();
    // The object factory's maker ("ListView").
    static Ref* createInstance();

    void setItemModel(Widget* model);
    void pushBackDefaultItem();
    // An index outside 0 .. count is refused (nothing is made or added).
    void insertDefaultItem(ssize_t index);
    // A null item or one that already has a parent is refused.
    void pushBackCustomItem(Widget* item);
    // Inserting before the selected item moves the selected index with it.
    // A null item, an item that already has a parent or an index outside 0 .. count is
    // refused.
    void insertCustomItem(Widget* item, ssize_t index);
    void removeLastItem();
    void removeItem(ssize_t index);
    void removeAllItems();

    // Null when the index is outside 0 .. count - 1.
    Widget* getItem(ssize_t index) const;
    Vector<Widget*>& getItems();
    // -1 when the item is null or not in the list. An item leaves the list however it leaves
    // the inner container (removeItem, removeAllItems, its own removeFromParent).
    ssize_t getIndex(Widget* item) const;

    void setGravity(Gravity gravity);
    void setItemsMargin(float margin);
    float getItemsMargin() const;

    void doLayout() override;

    void addChild(Node* child) override;
    void addChild(Node* child, int localZOrder) override;
    void addChild(Node* child, int localZOrder, int tag) override;
    void addChild(Node* child, int localZOrder, const std::string& name) override;
    void removeAllChildren() override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    void removeChild(Node* child, bool cleanup = true) override;

    void requestRefreshView();
    void refreshView();

    // The index of the item last touched (0 before any touch); it follows that item as items
    // before it come and go, and is -1 once the item itself has left the list.
    ssize_t getCurSelectedIndex() const;

    // Replaces the selection callback. It hides the scroll view's, whose scroll events are
    // still reached through a ScrollView pointer to the list: both stay installed.
    void addEventListener(const ccListViewCallback& callback);

    // Vertical and horizontal only; none and both leave the list as it was.
    void setDirection(Direction dir) override;

    std::string getDescription() const override;

    void interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch) override;

    bool init() override;

protected:
    // Lists a child of the inner container as an item at index (at the end past it); false
    // when the container did not take it or it is listed already.
    bool keepItem(ssize_t index, Widget* item);
    void forgetAllItems();
    // Drops the items that are no longer children of the inner container, however they left;
    // the selected index follows its item (-1 when that item left).
    void innerChildrenLeft() override;

    // The item model, kept whether or not it is shown.
    void appendHeldReferences(std::vector<const Ref*>& held) const override;
    void onSizeChanged() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;
    void copyClonedWidgetChildren(Widget* model) override;

    void remedyLayoutParameter(Widget* item);
    void selectedItemEvent(TouchEventType event);

    Widget* _model;
    Vector<Widget*> _items;
    Gravity _gravity;
    float _itemsMargin;
    int _curSelectedIndex;
    bool _refreshViewDirty;
    ccListViewCallback _listEventCallback;

    static ObjectFactory::TInfo __Type;
};

} // namespace lyra::ui
