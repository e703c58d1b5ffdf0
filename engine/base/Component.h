// A named unit of behaviour attached to a node.
//
// A node keeps its components in a ComponentContainer, which retains them and sets their
// owner; the owner is never retained by the component, and a node that dies is forgotten by
// every component naming it as owner, which then answers null. Components run from the owner's
// per-frame update while that update is scheduled. Derived components (the editor readers'
// attribute, audio, controller and render components) override the virtual operations; the
// base class forwards enter, exit and update to the scripts only for JavaScript components,
// which this engine never makes.
#pragma once

#include <string>

#include "base/Ref.h"
#include "base/ScriptSupport.h"

namespace lyra {

class Node;

class Component : public Ref
{
public:
    // Autoreleased; null when init fails.
    static Component* create();

    Component();
    ~Component() override;

    virtual bool init();
    virtual void onEnter();
    virtual void onExit();
    // Not gated by the enabled flag: derived components check it themselves.
    virtual void update(float delta);
    virtual bool serialize(void* r);
    virtual bool isEnabled() const;
    virtual void setEnabled(bool b);

    const std::string& getName() const { return _name; }
    void setName(const std::string& name) { _name = name; }

    Node* getOwner() const { return _owner; }
    void setOwner(Node* owner);

    // Called at the start of a node's destruction: every component that names the node as its
    // owner forgets it.
    static void forgetNode(const Node* node);

protected:
    Node* _owner;
    std::string _name;
    bool _enabled;
    ScriptType _scriptType;

private:
    // Raises COMPONENT_EVENT for a JavaScript component, unless the call came from a script.
    void sendComponentEventToJS(int action);
};

} // namespace lyra
