// The three ways a layout places its widget children: top to bottom, left to right, or each
// against the parent or a named sibling. A manager reads the layout only through
// LayoutProtocol, changes positions only (never sizes) and lays out only the children whose
// current layout parameter is of its kind. A layout makes a fresh manager for each pass.
#pragma once

#include "base/Ref.h"
#include "base/Vector.h"
#include "math/Vec2.h"

namespace lyra {
class Node;
}

namespace lyra::ui {

class LayoutProtocol;
class Widget;
class RelativeLayoutParameter;

class LayoutManager : public Ref
{
public:
    ~LayoutManager() override = default;
    virtual void doLayout(LayoutProtocol* layout) = 0;

    friend class Layout;
};

class LinearVerticalLayoutManager : public LayoutManager
{
public:
    static LinearVerticalLayoutManager* create();
    void doLayout(LayoutProtocol* layout) override;
};

class LinearHorizontalLayoutManager : public LayoutManager
{
public:
    static LinearHorizontalLayoutManager* create();
    void doLayout(LayoutProtocol* layout) override;
};

class RelativeLayoutManager : public LayoutManager
{
public:
    static RelativeLayoutManager* create();
    void doLayout(LayoutProtocol* layout) override;

    // The passes the last doLayout made (one per widget child collected).
    int getLastPassCount() const { return _lastPassCount; }

protected:
    RelativeLayoutManager();

    Vector<Widget*> getAllWidgets(LayoutProtocol* layout);
    Widget* getRelativeWidget(Widget* widget);
    bool calculateFinalPositionWithRelativeWidget(LayoutProtocol* layout);
    void calculateFinalPositionWithRelativeAlign();

    ssize_t _unlayoutChildCount;
    Vector<Widget*> _widgetChildren;
    Widget* _widget;
    float _finalPositionX;
    float _finalPositionY;
    RelativeLayoutParameter* _relativeWidgetLP;
    int _lastPassCount;
};

} // namespace lyra::ui
