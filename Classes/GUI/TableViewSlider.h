// The scroll indicator the script-driven table layers share: a node beside the view (the
// layer's child with tag 2) whose child with tag 3, the thumb, follows the content offset.
#pragma once

namespace lyra {
class Node;
namespace extension {
class ScrollView;
} // namespace extension
} // namespace lyra

namespace tableviewslider {

constexpr int kSliderTag = 2;
constexpr int kThumbTag = 3;

// Replaces the layer's indicator by node (a null node is refused with "TableViewLayer:slider is
// null" and changes nothing, as is a node that holds the layer) and places it at the view's right edge less margin (vertical) or at
// its left edge.
void setSliderNode(lyra::Node* layer, lyra::extension::ScrollView* table, lyra::Node* node, float margin);
// Moves the thumb to the content offset; nothing while the table does not scroll, without an
// indicator or thumb, or while the content is no larger than the view.
void updateSliderPosition(lyra::Node* layer, lyra::extension::ScrollView* table);

} // namespace tableviewslider
