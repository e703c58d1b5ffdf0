// The root of a tree that the director runs.
//
// A scene fills the window: its content size is the director's window size when it is made,
// and it is placed at its origin whatever its anchor (the anchor does not offset its
// position). The director's scene stack retains the scenes; a scene owns its children like
// any node. Node::getScene stops at the first scene above a node.
//
// A scene made with physics owns a physics world, which steps with the scene's update and
// takes the bodies of the nodes added under it. The world comes from the physics module
// (2d/PhysicsHooks.h): without it linked in, createWithPhysics fails.
#pragma once

#include <string>

#include "2d/Node.h"

namespace lyra {

class PhysicsWorld;

class Scene : public Node
{
public:
    // A new scene of the window's size, autoreleased; null when init fails.
    static Scene* create();
    // A new scene of the given size, autoreleased; null when init fails.
    static Scene* createWithSize(const Size& size);
    // A new scene of the window's size owning a physics world, autoreleased; null when the
    // world cannot be made.
    static Scene* createWithPhysics();

    ~Scene() override;

    std::string getDescription() const override;
    Scene* getScene() override;

    // Content size = the director's window size; true.
    bool init() override;
    // Content size = size; true.
    bool initWithSize(const Size& size);
    // False without a director or when the world cannot be made; schedules the update
    // that steps the world.
    bool initWithPhysics();

    using Node::addChild;
    // The node's addChild, then the bodies of the child's subtree join the world.
    void addChild(Node* child, int localZOrder, int tag) override;
    void addChild(Node* child, int localZOrder, const std::string& name) override;
    // Adds the body of every node of the subtree (the child first) to the world of the first
    // physics scene above its node (this scene's, or a nearer one's); nothing without a world.
    void addChildToPhysicsWorld(Node* child);
    // The node's update, then one update of the world.
    void update(float delta) override;

    // The scene's physics world, or null.
    PhysicsWorld* getPhysicsWorld() const { return _physicsWorld; }

    // A new stay begins: the scene enters, or comes onto the director's stack (itself, or as
    // the incoming scene of a transition put there).
    void onEnter() override;
    void beginStay() { _cleanedOnLeave = false; }
    // The cleanup of a scene the director (or a transition of its) lets go of. Several of their
    // roads may reach one scene in a frame (a request let go of it, a transition that was to
    // bring it in, one that showed it leaving): it hears one cleanup per stay.
    void cleanupOnLeave();

protected:
    Scene();

    // Owned.
    PhysicsWorld* _physicsWorld;
    // Cleaned up on its leave since its stay began.
    bool _cleanedOnLeave = false;

private:
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;
};

} // namespace lyra
