/*
 * Computes positions for a layout's widget children and writes them with setPosition, with y
 * growing upwards from the layout's bottom edge. The two linear managers walk the children once,
 * carrying a running edge that each placed child moves on, so child order decides the result. The
 * relative manager sweeps its children repeatedly, because a child placed against a sibling has to
 * wait until that sibling has its position. For each child it works out a raw position, shifts it
 * by the margins and then sets it; these steps hand over through members, so their order is fixed.
 */
#include "ui/UILayoutManager.h"

#include "base/RefGuard.h"
#include "ui/UILayout.h"
#include "ui/UILayoutParameter.h"
#include "ui/UIWidget.h"

namespace lyra::ui {

namespace layout_manager_detail {

// The widget children whose current parameter is of the class P, retained for the pass.
template <class P> Vector<Widget*> linearChildren(LayoutProtocol* layout)
{
    Vector<Widget*> result;
    for (Node* node : layout->getLayoutElements()) {
        if (auto* widget = dynamic_cast<Widget*>(node)) {
            // The cast gives null for a widget without a parameter as well as for one of another
            // kind, so both are left out and take up no room in the row or column.
            if (dynamic_cast<P*>(widget->getLayoutParameter())) {
                result.pushBack(widget);
            }
        }
    }
    return result;
}

} // namespace layout_manager_detail

LinearVerticalLayoutManager* LinearVerticalLayoutManager::create()
{
    // The new object's one reference goes to the autorelease pool, so a caller that needs the
    // manager for longer has to retain it.
    auto* manager = new LinearVerticalLayoutManager();
    manager->autorelease();
    return manager;
}

void LinearVerticalLayoutManager::doLayout(LayoutProtocol* layout)
{
    if (!layout) {
        return;
    }
    const Size layoutSize = layout->getLayoutContentSize();
    const Vector<Widget*> children = layout_manager_detail::linearChildren<LinearLayoutParameter>(layout);
    float topBoundary = layoutSize.height;
    for (Widget* child : children) {
        auto* parameter = dynamic_cast<LinearLayoutParameter*>(child->getLayoutParameter());
        if (!parameter) {
            continue;
        }
        const LinearLayoutParameter::LinearGravity gravity = parameter->getGravity();
        const Vec2 ap = child->getAnchorPoint();
        const Size cs = child->getContentSize();
        float finalPosX = ap.x * cs.width;
        const float finalPosY = topBoundary - ((1.0f - ap.y) * cs.height);
        switch (gravity) {
        case LinearLayoutParameter::LinearGravity::RIGHT:
            finalPosX = layoutSize.width - ((1.0f - ap.x) * cs.width);
            break;
        case LinearLayoutParameter::LinearGravity::CENTER_HORIZONTAL:
            // Centres the box, not the anchor point: with a layout 200 wide and a child 50 wide,
            // anchor x 0 gives 100 - 25 = 75, and anchor x 0.5 gives 100.
            finalPosX = layoutSize.width / 2.0f - cs.width * (0.5f - ap.x);
            break;
        // LEFT, NONE and the gravities meant for a horizontal box keep the left-edge position set
        // above.
        default:
            break;
        }
        const Margin margin = parameter->getMargin();
        child->setPosition(Vec2(finalPosX + margin.left, finalPosY - margin.top));
        // Read back after setPosition, so the top margin is already in the position and only the
        // bottom one is still to be taken off.
        topBoundary = child->getPosition().y - ap.y * cs.height - margin.bottom;
    }
}

LinearHorizontalLayoutManager* LinearHorizontalLayoutManager::create()
{
    auto* manager = new LinearHorizontalLayoutManager();
    manager->autorelease();
    return manager;
}

// Fills from the left edge: a child 50 wide with left margin 10 and right margin 5 covers 10 to
// 60, and the next one starts from 65. Gravity matters only vertically here, and anything but
// BOTTOM or CENTER_VERTICAL hangs from the top.
void LinearHorizontalLayoutManager::doLayout(LayoutProtocol* layout)
{
    if (!layout) {
        return;
    }
    const Size layoutSize = layout->getLayoutContentSize();
    const Vector<Widget*> children = layout_manager_detail::linearChildren<LinearLayoutParameter>(layout);
    float leftBoundary = 0.0f;
    for (Widget* child : children) {
        auto* parameter = dynamic_cast<LinearLayoutParameter*>(child->getLayoutParameter());
        if (!parameter) {
            continue;
        }
        const LinearLayoutParameter::LinearGravity gravity = parameter->getGravity();
        const Vec2 ap = child->getAnchorPoint();
        const Size cs = child->getContentSize();
        const float finalPosX = leftBoundary + (ap.x * cs.width);
        float finalPosY = layoutSize.height - (1.0f - ap.y) * cs.height;
        switch (gravity) {
        case LinearLayoutParameter::LinearGravity::BOTTOM:
            finalPosY = ap.y * cs.height;
            break;
        case LinearLayoutParameter::LinearGravity::CENTER_VERTICAL:
            finalPosY = layoutSize.height / 2.0f - cs.height * (0.5f - ap.y);
            break;
        default:
            break;
        }
        const Margin margin = parameter->getMargin();
        child->setPosition(Vec2(finalPosX + margin.left, finalPosY - margin.top));
        leftBoundary = child->getRightBoundary() + margin.right;
    }
}

RelativeLayoutManager::RelativeLayoutManager()
    : _unlayoutChildCount(0), _widget(nullptr), _finalPositionX(0.0f), _finalPositionY(0.0f),
      _relativeWidgetLP(nullptr), _lastPassCount(0)
{
}

RelativeLayoutManager* RelativeLayoutManager::create()
{
    auto* manager = new RelativeLayoutManager();
    manager->autorelease();
    return manager;
}

// Starts a pass afresh: the _put marks live in the parameters and outlast a manager, so without
// this reset children placed last time would be skipped.
Vector<Widget*> RelativeLayoutManager::getAllWidgets(LayoutProtocol* layout)
{
    Vector<Widget*> widgetChildren;
    for (Node* node : layout->getLayoutElements()) {
        if (auto* child = dynamic_cast<Widget*>(node)) {
            if (auto* parameter = dynamic_cast<RelativeLayoutParameter*>(child->getLayoutParameter())) {
                parameter->_put = false;
            }
            // Widgets without a relative parameter count too. They are never moved and only add
            // sweeps.
            _unlayoutChildCount++;
            widgetChildren.pushBack(child);
        }
    }
    return widgetChildren;
}

// Gives two results: the sibling as the return value and its parameter in _relativeWidgetLP. If
// several children share the name, the first in child order wins.
Widget* RelativeLayoutManager::getRelativeWidget(Widget* widget)
{
    // Cleared before the early returns, so that the previous child's sibling cannot be taken for
    // this one's.
    _relativeWidgetLP = nullptr;
    auto* parameter = dynamic_cast<RelativeLayoutParameter*>(widget->getLayoutParameter());
    if (!parameter) {
        return nullptr;
    }
    const std::string& relativeName = parameter->getRelativeToWidgetName();
    if (relativeName.empty()) {
        return nullptr;
    }
    for (Widget* sibling : _widgetChildren) {
        if (auto* siblingParameter = dynamic_cast<RelativeLayoutParameter*>(sibling->getLayoutParameter())) {
            if (siblingParameter->getRelativeName() == relativeName) {
                _relativeWidgetLP = siblingParameter;
                return sibling;
            }
        }
    }
    return nullptr;
}

// Needs _widget set to a child with a relative parameter, which doLayout checks first. False means
// that the sibling has no position yet and the child must be tried again in a later sweep.
bool RelativeLayoutManager::calculateFinalPositionWithRelativeWidget(LayoutProtocol* layout)
{
    const Vec2 ap = _widget->getAnchorPoint();
    const Size cs = _widget->getContentSize();
    _finalPositionX = 0.0f;
    _finalPositionY = 0.0f;

    Widget* relativeWidget = getRelativeWidget(_widget);
    auto* parameter = dynamic_cast<RelativeLayoutParameter*>(_widget->getLayoutParameter());
    // The numbers follow the declaration order of RelativeAlign: 1 to 9 place against the parent,
    // 10 to 21 against a sibling. Reordering that enum would change every case below and in the
    // margin step.
    const int align = static_cast<int>(parameter->getAlign());
    const Size layoutSize = layout->getLayoutContentSize();

    // Only sibling placements wait. A child aligned to the parent goes ahead even if it also names
    // a sibling.
    if (align >= 10 && align <= 21 && relativeWidget) {
        if (_relativeWidgetLP && !_relativeWidgetLP->_put) {
            return false;
        }
    }
    float s_left = 0.0f;
    float s_right = 0.0f;
    float s_top = 0.0f;
    float s_bottom = 0.0f;
    Size s_size;
    if (relativeWidget) {
        s_left = relativeWidget->getLeftBoundary();
        s_right = relativeWidget->getRightBoundary();
        s_top = relativeWidget->getTopBoundary();
        s_bottom = relativeWidget->getBottomBoundary();
        s_size = relativeWidget->getContentSize();
    }
    float& x = _finalPositionX;
    float& y = _finalPositionY;
    // Each formula puts an edge or the centre of the child in place and then allows for the
    // anchor. For case 3, a child 50 wide with anchor x 0.5 in a layout 200 wide gets x = 200 - 25
    // = 175.
    switch (align) {
    case 0:
    case 1:
        x = ap.x * cs.width;
        y = layoutSize.height - ((1.0f - ap.y) * cs.height);
        break;
    case 2:
        x = layoutSize.width * 0.5f - cs.width * (0.5f - ap.x);
        y = layoutSize.height - ((1.0f - ap.y) * cs.height);
        break;
    case 3:
        x = layoutSize.width - ((1.0f - ap.x) * cs.width);
        y = layoutSize.height - ((1.0f - ap.y) * cs.height);
        break;
    case 4:
        x = ap.x * cs.width;
        y = layoutSize.height * 0.5f - cs.height * (0.5f - ap.y);
        break;
    case 5:
        x = layoutSize.width * 0.5f - cs.width * (0.5f - ap.x);
        y = layoutSize.height * 0.5f - cs.height * (0.5f - ap.y);
        break;
    case 6:
        x = layoutSize.width - ((1.0f - ap.x) * cs.width);
        y = layoutSize.height * 0.5f - cs.height * (0.5f - ap.y);
        break;
    case 7:
        x = ap.x * cs.width;
        y = ap.y * cs.height;
        break;
    case 8:
        x = layoutSize.width * 0.5f - cs.width * (0.5f - ap.x);
        y = ap.y * cs.height;
        break;
    case 9:
        x = layoutSize.width - ((1.0f - ap.x) * cs.width);
        y = ap.y * cs.height;
        break;
    default:
        break;
    }
    // With no matching sibling, alignments 10 to 21 keep the zeros set at the start, and the child
    // still counts as placed.
    if (relativeWidget) {
        switch (align) {
        case 10:
            x = s_left + ap.x * cs.width;
            y = s_top + ap.y * cs.height;
            break;
        case 11:
            // Lines up the two centres: a sibling from 40 to 140 and a child 60 wide with anchor x
            // 0.5 give 40 + 50 - 30 + 30 = 90.
            x = s_left + s_size.width * 0.5f - cs.width * 0.5f + ap.x * cs.width;
            y = s_top + ap.y * cs.height;
            break;
        case 12:
            x = s_right - (1.0f - ap.x) * cs.width;
            y = s_top + ap.y * cs.height;
            break;
        case 13:
            // The child's right edge touches the sibling's left one: with that at 100, width 40
            // and anchor x 0.25, x is 100 - 30 = 70 and the child covers 60 to 100.
            x = s_left - (1.0f - ap.x) * cs.width;
            y = s_top - (1.0f - ap.y) * cs.height;
            break;
        case 14:
            x = s_left - (1.0f - ap.x) * cs.width;
            y = s_bottom + s_size.height * 0.5f - cs.height * 0.5f + ap.y * cs.height;
            break;
        case 15:
            x = s_left - (1.0f - ap.x) * cs.width;
            y = s_bottom + ap.y * cs.height;
            break;
        case 16:
            x = s_right + ap.x * cs.width;
            y = s_top - (1.0f - ap.y) * cs.height;
            break;
        case 17:
            x = s_right + ap.x * cs.width;
            y = s_bottom + s_size.height * 0.5f - cs.height * 0.5f + ap.y * cs.height;
            break;
        case 18:
            x = s_right + ap.x * cs.width;
            y = s_bottom + ap.y * cs.height;
            break;
        case 19:
            x = s_left + ap.x * cs.width;
            y = s_bottom - (1.0f - ap.y) * cs.height;
            break;
        case 20:
            x = s_left + s_size.width * 0.5f - cs.width * 0.5f + ap.x * cs.width;
            y = s_bottom - (1.0f - ap.y) * cs.height;
            break;
        case 21:
            x = s_right - (1.0f - ap.x) * cs.width;
            y = s_bottom - (1.0f - ap.y) * cs.height;
            break;
        default:
            break;
        }
    }
    return true;
}

// Adjusts the position just computed, so it must run once, after a successful calculation. Margins
// push inwards from the parent's edge or away from the sibling, and only the sides the alignment
// uses count.
void RelativeLayoutManager::calculateFinalPositionWithRelativeAlign()
{
    auto* parameter = dynamic_cast<RelativeLayoutParameter*>(_widget->getLayoutParameter());
    const Margin margin = parameter->getMargin();
    float& x = _finalPositionX;
    float& y = _finalPositionY;
    switch (static_cast<int>(parameter->getAlign())) {
    case 0:
    case 1:
    case 16:
    case 19:
        x += margin.left;
        y -= margin.top;
        break;
    case 2:
    case 20:
        y -= margin.top;
        break;
    case 3:
    case 13:
    case 21:
        x -= margin.right;
        y -= margin.top;
        break;
    case 4:
    case 17:
        x += margin.left;
        break;
    case 6:
    case 14:
        x -= margin.right;
        break;
    case 7:
    case 10:
    case 18:
        x += margin.left;
        y += margin.bottom;
        break;
    case 8:
    case 11:
        y += margin.bottom;
        break;
    case 9:
    case 12:
    case 15:
        x -= margin.right;
        y += margin.bottom;
        break;
    // A child centred in the parent (5) ends here and ignores its margins.
    default:
        break;
    }
}

void RelativeLayoutManager::doLayout(LayoutProtocol* layout)
{
    // This return comes before the reset, so the pass count of the previous run stays.
    if (!layout) {
        return;
    }
    // The whole pass works through members, so the manager has to outlive everything it calls.
    RefGuard keep(this);
    _unlayoutChildCount = 0;
    _widgetChildren = getAllWidgets(layout);
    _lastPassCount = 0;
    // If A hangs on B, B on C and C on the parent, in that child order, the first sweep places C,
    // the second B and the third A. In the reverse order one sweep does it all, and the rest find
    // nothing to do.
    while (_unlayoutChildCount > 0) {
        ++_lastPassCount;
        for (Widget* child : _widgetChildren) {
            _widget = child;
            auto* parameter = dynamic_cast<RelativeLayoutParameter*>(child->getLayoutParameter());
            if (parameter && !parameter->_put) {
                if (!calculateFinalPositionWithRelativeWidget(layout)) {
                    // Children that name each other, or themselves, end up here in every sweep and
                    // keep their old position.
                    continue;
                }
                calculateFinalPositionWithRelativeAlign();
                child->setPosition(Vec2(_finalPositionX, _finalPositionY));
                // Set only after setPosition, since siblings read this child's boundaries as soon
                // as they see the mark.
                parameter->_put = true;
            }
        }
        // Falls once per sweep whether or not anything was placed, which ends the loop even when
        // children wait on each other.
        _unlayoutChildCount--;
    }
    _widget = nullptr;
    _relativeWidgetLP = nullptr;
    // Taken out first: the releases may run destructors that re-enter the engine.
    const Vector<Widget*> done(_widgetChildren);
    // The copy still holds the children, so this releases none for the last time. Locals go in
    // reverse order, so the copy lets go of them before the guard on the manager ends.
    _widgetChildren.clear();
}

} // namespace lyra::ui
