// The components of one node, by name.
//
// A node creates its container with its first component (Node::addComponent) and owns it;
// the container owns its map, the map retains the components, and neither the container
// nor a component retains the owner node. The node's per-frame update calls visit, which
// runs every component's update.
//
// This module sits below the scene graph and cannot see Node's definition. The three things
// the container needs from its owner go through OwnerHooks, which the node module installs
// once with setOwnerHooks (Node::addComponent is the natural place): retain and release
// the owner around a visit, and unschedule the owner's per-frame update in removeAll. A hook
// that is not installed is skipped.
#pragma once

#include <string>

#include "base/Component.h"
#include "base/Map.h"

namespace lyra {

class Node;

class ComponentContainer
{
public:
    struct OwnerHooks
    {
        // False when the owner cannot be retained (it is being destroyed): no release follows.
        bool (*retainOwner)(Node* owner) = nullptr;
        void (*releaseOwner)(Node* owner) = nullptr;
        // Node::unscheduleUpdate of the owner.
        void (*unscheduleOwnerUpdate)(Node* owner) = nullptr;
    };
    static void setOwnerHooks(const OwnerHooks& hooks);

    explicit ComponentContainer(Node* node);
    // Releases every component without calling onExit.
    virtual ~ComponentContainer();

    // Null when no component has that name.
    virtual Component* get(const std::string& name) const;
    // False for a null component or when a component of the same name is already held.
    virtual bool add(Component* com);
    // False when no component has that name; otherwise onExit, detach and release.
    virtual bool remove(const std::string& name);
    // Detaches every component (onExit first), drops the map and unschedules the owner's
    // update; does nothing at all when the container never held a component.
    virtual void removeAll();
    // Runs update(delta) on every component, keeping the owner alive meanwhile.
    virtual void visit(float delta);

    bool isEmpty() const;

    Node* getOwner() const { return _owner; }

private:
    ComponentContainer(const ComponentContainer&) = delete;
    ComponentContainer& operator=(const ComponentContainer&) = delete;

    Map<std::string, Component*>* _components;
    Node* _owner;
};

} // namespace lyra
