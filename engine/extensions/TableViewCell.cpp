/*
 * Makes cells and tells the listing table of each parent change, once the new parent is stored,
 * because cellMoved reads it back.
 */
#include "extensions/TableViewCell.h"

#include "extensions/TableView.h"

namespace lyra::extension {

TableViewCell* TableViewCell::create()
{
    auto* cell = new TableViewCell();
    if (cell->init()) {
        cell->autorelease();
        return cell;
    }
    delete cell;
    return nullptr;
}

void TableViewCell::setParent(Node* parent)
{
    Node::setParent(parent);
    if (_listedBy != nullptr) {
        _listedBy->cellMoved(this);
    }
}

} // namespace lyra::extension
