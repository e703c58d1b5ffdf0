// The base of every listener the event dispatcher keeps.
//
// A listener is made by its kind's create factory (unregistered, paused, enabled), gets its
// callback slots filled by its creator and is then registered with the dispatcher, which
// takes a reference for as long as it keeps it. The dispatcher alone decides the registered
// flag, the paused flag, the fixed priority and the node (not retained) of a listener; the
// owner only enables or disables it. The listener id is the key under which the dispatcher
// files it: fixed per kind, or the event name for custom listeners.
#pragma once

#include "base/Ref.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lyra {

class Event;
class Node;

class EventListener : public Ref
{
public:
    enum class Type : int32_t
    {
        UNKNOWN = 0,
        TOUCH_ONE_BY_ONE = 1,
        TOUCH_ALL_AT_ONCE = 2,
        KEYBOARD = 3,
        MOUSE = 4,
        ACCELERATION = 5,
        FOCUS = 6,
        GAME_CONTROLLER = 7,
        CUSTOM = 8,
    };

    using ListenerID = std::string;

    ~EventListener() override;

    // Whether the listener can be registered: by default, whether its event callback is set.
    // Kinds that refuse report why through the engine assertion.
    virtual bool checkAvailable();
    // A new, autoreleased, unregistered listener of the same kind with the same callbacks;
    // null if it cannot be made.
    virtual EventListener* clone() = 0;

    // A disabled listener is skipped by every dispatch until enabled again.
    void setEnabled(bool enabled) { _isEnabled = enabled; }
    bool isEnabled() const { return _isEnabled; }

protected:
    EventListener();

    // Stores the kind, the id and the event callback; the listener starts unregistered,
    // paused and enabled. Always succeeds.
    bool init(Type t, const ListenerID& listenerID, const std::function<void(Event*)>& callback);

    void setPaused(bool paused) { _paused = paused; }
    bool isPaused() const { return _paused; }
    void setRegistered(bool registered) { _isRegistered = registered; }
    bool isRegistered() const { return _isRegistered; }
    Type getType() const { return _type; }
    const ListenerID& getListenerID() const { return _listenerID; }
    void setFixedPriority(int fixedPriority) { _fixedPriority = fixedPriority; }
    int getFixedPriority() const { return _fixedPriority; }
    void setAssociatedNode(Node* node) { _node = node; }
    Node* getAssociatedNode() const { return _node; }

    // The entry point for every event except touches, which the dispatcher delivers itself.
    std::function<void(Event*)> _onEvent;
    Type _type;
    ListenerID _listenerID;
    bool _isRegistered;
    // 0 for a listener ordered by the scene graph, anything else for a fixed priority.
    int32_t _fixedPriority;
    Node* _node;
    bool _paused;
    bool _isEnabled;
    // Where a dispatcher files this listener: the array of its one live entry (null while it
    // has none) and the entry's index. Any other entry naming it is a removal waiting to be
    // purged, and none is left once it is filed again, so the array alone tells the live entry.
    // Exact in a fixed-priority array; in a scene-graph one a guess, checked before use, as
    // putting a listener into its place moves the entries after it without telling them.
    std::vector<EventListener*>* _dispatcherArray = nullptr;
    size_t _dispatcherIndex = 0;
    // Waiting in a dispatcher's list of listeners added during a dispatch.
    bool _dispatcherPending = false;
    // Its key in its scene-graph array (larger for a node drawn later), valid while the pass
    // number is that of its id's last full ranking: its entry is found by it among the ranked
    // ones. 0 while it waits to be placed.
    uint64_t _rankPass = 0;
    uint64_t _place = 0;
    // Marks the listeners one re-ranking of a subtree moves.
    uint64_t _placeMark = 0;

    friend class EventDispatcher;
};

} // namespace lyra
