// Groups runs of consecutive armature children into render-command groups.
#pragma once

#include <vector>

#include "2d/Node.h"

namespace lyra {
class GroupCommand;
}

namespace lystudio {

class BatchNode : public lyra::Node
{
public:
    static BatchNode* create();

    BatchNode() = default;
    ~BatchNode() override;

    bool init() override;
    using lyra::Node::addChild;
    void addChild(lyra::Node* child, int zOrder, int tag) override;
    void addChild(lyra::Node* child, int zOrder, const std::string& name) override;
    void removeChild(lyra::Node* child, bool cleanup) override;
    void visit(lyra::Renderer* renderer, const lyra::Mat4& parentTransform, uint32_t parentFlags) override;
    void draw(lyra::Renderer* renderer, const lyra::Mat4& transform, uint32_t flags) override;

protected:
    // After an addChild: an armature that became a child names this batch.
    void adoptArmature(lyra::Node* child);

    lyra::GroupCommand* _groupCommand = nullptr;
    // A command queued once per frame per run: one command reinitialised for a second run
    // would take a new queue and leave the first run's children undrawn.
    std::vector<lyra::GroupCommand*> _moreGroupCommands;
};

} // namespace lystudio
