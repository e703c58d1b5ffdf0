/*
 * Places a scroll indicator in a table layer and maps the table's content offset to the position
 * of its thumb. setSliderNode puts the node in under kSliderTag and ends with
 * updateSliderPosition, which finds slider and thumb again by tag, so no pointer is kept between
 * calls. updateSliderPosition has to run again whenever the offset changes.
 */
#include "GUI/TableViewSlider.h"

#include <algorithm>

#include "2d/Node.h"
#include "base/Macros.h"
#include "base/RefGuard.h"
#include "base/RefHolding.h"
#include "extensions/ScrollView.h"

namespace tableviewslider {

void setSliderNode(lyra::Node* layer, lyra::extension::ScrollView* table, lyra::Node* node, float margin)
{
    if (node == nullptr) {
        LYASSERT(false, "TableViewLayer:slider is null");
        return;
    }
    // Checked before the node leaves its parent: a node above the layer would be taken out of
    // the tree and then refused.
    if (layer == nullptr ||
        lyra::refusesRing(layer, node, "A table layer's slider cannot be a node that holds the layer")) {
        return;
    }
    // Leaving the old parent can drop the last reference to node, so it is held until the layer
    // has taken it.
    lyra::RefGuard keepNode(node);
    lyra::RefGuard keepLayer(layer);
    if (lyra::Node* old = layer->getChildByTag(kSliderTag)) {
        if (old != node) {
            layer->removeChild(old, true);
        }
    }
    node->setAnchorPoint(lyra::Vec2(0.0f, 0.5f));
    const lyra::Size view = table ? table->getViewSize() : lyra::Size::ZERO;
    if (table != nullptr && table->getDirection() == lyra::extension::ScrollView::Direction::VERTICAL) {
        // The anchor is the left edge, so the scaled width comes off too: view 300, width 20 at
        // scale 0.5 and margin 5 give x = 285.
        node->setPosition(lyra::Vec2(view.width - node->getContentSize().width * node->getScaleX() - margin,
                                     view.height * 0.5f));
    } else {
        node->setPosition(lyra::Vec2(0.0f, view.height * 0.5f));
    }
    if (table != nullptr && !table->isTouchMoveable()) {
        node->setVisible(false);
    }
    if (node->getParent() != layer) {
        if (node->getParent() != nullptr) {
            // Without cleanup the node's actions and schedules survive the move.
            node->removeFromParentAndCleanup(false);
        }
        layer->addChild(node, 2, kSliderTag);
    }
    updateSliderPosition(layer, table);
}

void updateSliderPosition(lyra::Node* layer, lyra::extension::ScrollView* table)
{
    if (layer == nullptr || table == nullptr || !table->isTouchMoveable()) {
        return;
    }
    lyra::Node* slider = layer->getChildByTag(kSliderTag);
    lyra::Node* thumb = slider ? slider->getChildByTag(kThumbTag) : nullptr;
    if (thumb == nullptr) {
        return;
    }
    // Undoes the hiding done in setSliderNode once the table can scroll.
    slider->setVisible(true);
    const lyra::Vec2 offset = table->getContentOffset();
    const lyra::Vec2 low = table->minContainerOffset();
    const lyra::Vec2 high = table->maxContainerOffset();
    const lyra::Size size = slider->getContentSize();
    if (table->getDirection() == lyra::extension::ScrollView::Direction::HORIZONTAL) {
        const float range = high.x - low.x;
        // Content no larger than the view leaves the thumb nowhere to go (and nothing to divide by).
        if (range <= 0.0f) {
            return;
        }
        thumb->setPositionX((offset.x - low.x) * size.width / range);
        return;
    }
    const float range = high.y - low.y;
    if (range <= 0.0f) {
        return;
    }
    const float half = thumb->getContentSize().height * 0.5f;
    // Y is inverted, then kept half a thumb from both ends. With low -300, high 0, height 200 and
    // a thumb 40 high, offset -300 gives 200, cut to 180, and offset 0 gives 0, raised to 20.
    float y = size.height - (offset.y - low.y) * size.height / range;
    y = std::max(std::min(y, size.height - half), half);
    thumb->setPositionY(y);
}

} // namespace tableviewslider
