#include "renderer/GroupCommand.h"

#include "base/Director.h"
#include "renderer/Renderer.h"

namespace lyra {

namespace {

// The manager of the director's renderer; null when there is none. `create` makes the
// director when it does not exist yet, as the first group command of a run may.
GroupCommandManager* directorGroupManager(bool create)
{
    Director* director = create ? Director::getInstance() : Director::peekInstance();
    if (!director || !director->getRenderer()) {
        return nullptr;
    }
    return director->getRenderer()->getGroupCommandManager();
}

} // namespace

GroupCommandManager::GroupCommandManager(Renderer* renderer) : _renderer(renderer) {}

GroupCommandManager::~GroupCommandManager() = default;

bool GroupCommandManager::init()
{
    return true;
}

int GroupCommandManager::getGroupID()
{
    // The lowest free id, so that queue use stays compact and predictable.
    if (!_freeIDs.empty()) {
        const int id = *_freeIDs.begin();
        _freeIDs.erase(_freeIDs.begin());
        _groupMapping[id] = true;
        return id;
    }
    if (!_renderer) {
        return -1;
    }
    const int newID = _renderer->createRenderQueue();
    _groupMapping[newID] = true;
    return newID;
}

void GroupCommandManager::releaseGroupID(int groupID)
{
    auto it = _groupMapping.find(groupID);
    if (it != _groupMapping.end() && it->second) {
        it->second = false;
        _freeIDs.insert(groupID);
    }
}

void GroupCommandManager::clearFreeQueue(int groupID)
{
    auto it = _groupMapping.find(groupID);
    if (it != _groupMapping.end() && !it->second && _renderer) {
        _renderer->clearRenderQueue(groupID);
    }
}

GroupCommand::GroupCommand()
{
    _type = Type::GROUP_COMMAND;
    GroupCommandManager* manager = directorGroupManager(true);
    _renderQueueID = manager ? manager->getGroupID() : -1;
}

GroupCommand::~GroupCommand()
{
    // Never makes a director: one that is gone took its queues with it.
    if (GroupCommandManager* manager = directorGroupManager(false)) {
        manager->releaseGroupID(_renderQueueID);
        manager->clearFreeQueue(_renderQueueID);
    }
}

void GroupCommand::init(float globalOrder)
{
    _globalOrder = globalOrder;
    GroupCommandManager* manager = directorGroupManager(true);
    if (!manager) {
        _renderQueueID = -1;
        return;
    }
    const int previous = _renderQueueID;
    manager->releaseGroupID(previous);
    _renderQueueID = manager->getGroupID();
    // Taken again, the queue keeps what earlier visits of this period put there (several
    // begin/end pairs of a render texture in one frame); left behind, it is emptied.
    manager->clearFreeQueue(previous);
}

} // namespace lyra
