#include "extensions/TableViewCell.h"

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

} // namespace lyra::extension
