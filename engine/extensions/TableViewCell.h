// One row of a table view: a node that knows which row it shows (LY_INVALID_INDEX, -1, while
// it shows none: free, or not yet placed).
#pragma once

#include "2d/Node.h"
#include "base/lyCArray.h"

#include <sys/types.h>

namespace lyra {
namespace extension {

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

private:
    ssize_t _idx = LY_INVALID_INDEX;
};

} // namespace extension
} // namespace lyra
