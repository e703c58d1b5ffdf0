// The placeholder that stands in the tree, during a read, for an embedded builder document;
// it holds (retains) the embedded document's root until the reader puts that root in its
// place.
#pragma once

#include "2d/Node.h"

namespace lyra::lybuilder {

class LYBFile : public Node
{
public:
    static LYBFile* create();

    Node* getLYBFileNode() const { return _lybFileNode; }
    void setLYBFileNode(Node* node);

protected:
    LYBFile() = default;
    ~LYBFile() override;

private:
    Node* _lybFileNode = nullptr;
};

} // namespace lyra::lybuilder
