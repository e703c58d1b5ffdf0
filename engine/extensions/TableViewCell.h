// One row of a table view: a node that knows which row it shows (LY_INVALID_INDEX, -1, while
// it shows none: free, or not yet placed).
#pragma once

#include "2d/Node.h"
#include "base/lyCArray.h"

#include <sys/types.h>

namespace lyra {
namespace extension {

class TableView;

class TableViewCell : public Node
{
public:
    // Null when the node init fails.
    static TableViewCell* create();

    TableViewCell() = default;

    ssize_t getIdx() const { return _idx; }
    void setIdx(ssize_t idx) { _idx = idx; }
    // Shows no row any more.
    void reset() { _idx = LY_INVALID_INDEX; }

    // Tells the table listing this cell when it goes where the table did not put it.
    void setParent(Node* parent) override;

private:
    friend class TableView;

    ssize_t _idx = LY_INVALID_INDEX;
    // The table whose lists hold this cell, and which: shown (a child of the table's container)
    // or free (no parent). Set and cleared by that table, which clears it before it dies.
    TableView* _listedBy = nullptr;
    bool _shown = false;
};

} // namespace extension
} // namespace lyra
