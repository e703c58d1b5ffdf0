// The root of a tree that the director runs.
//
// A scene fills the window: its content size is the director's window size when it is made,
// and it is placed at its origin whatever its anchor (the anchor does not offset its
// position). The director's scene stack retains the scenes; a scene owns its children like
// any node. Node::getScene stops at the first scene above a node.
//
// A scene may own a physics world, which steps with the scene's update and takes the bodies
// of the nodes added under it. The physics module brings the world and its bodies; until it
// does, every scene is made without one and its world stays null.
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

    ~Scene() override;

    std::string getDescription() const override;
    Scene* getScene() override;

    // Content size = the director's window size; true.
    bool init() override;
    // Content size = size; true.
    bool initWithSize(const Size& size);

    // The scene's physics world, or null.
    PhysicsWorld* getPhysicsWorld() const { return _physicsWorld; }

protected:
    Scene();

    // Owned.
    PhysicsWorld* _physicsWorld;

private:
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;
};

} // namespace lyra
