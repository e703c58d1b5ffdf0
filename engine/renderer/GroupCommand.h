// A render command standing for a whole render queue of its own, drawn at the command's
// place. Nodes queue one and then bracket their children with Renderer::pushGroup/popGroup.
//
// The renderer's GroupCommandManager hands out queue ids: an id is in use by at most one
// live group command, taken at construction, retaken at each init and freed at
// destruction. Ids are never forgotten and queues never deleted, so the number of queues
// only grows. A group command reaches the manager through the director's renderer, which
// must therefore exist before the first group command is made.
#pragma once

#include "base/Ref.h"
#include "renderer/RenderCommand.h"

#include <map>
#include <set>

namespace lyra {

class Renderer;

class GroupCommandManager : public Ref
{
public:
    // Made by the renderer whose queues it hands out.
    explicit GroupCommandManager(Renderer* renderer);
    ~GroupCommandManager() override;

    bool init();
    // The lowest free id, marked in use; when none is free, a new render queue of the
    // renderer. -1 when there is no renderer to ask.
    int getGroupID();
    // Marks the id free for reuse; unknown ids are ignored.
    void releaseGroupID(int groupID);
    // Empties the queue of a free id (outside a render): no group reaches what was queued
    // there any more, and it must not draw under the next group handed the id.
    void clearFreeQueue(int groupID);

protected:
    Renderer* _renderer;
    // Queue id -> in use. Ids are never removed.
    std::map<int, bool> _groupMapping;
    // The ids not in use, lowest first: taking one never walks those in use (a screen of
    // thousands of clipping nodes holds as many).
    std::set<int> _freeIDs;
};

class GroupCommand : public RenderCommand
{
public:
    GroupCommand();
    ~GroupCommand() override;

    // Sets the global order, frees the current id and takes one again.
    void init(float globalOrder);
    int getRenderQueueID() const { return _renderQueueID; }

protected:
    int _renderQueueID;
};

} // namespace lyra
