// What the scene graph asks of the physics module.
//
// Nodes carry physics bodies and scenes own physics worlds, but the scene graph sits below
// the physics module and must not depend on it. The physics module fills in this table when
// it is linked into the program; until then no body can exist, every scene is made without a
// world and Scene::createWithPhysics fails.
#pragma once

namespace lyra {

class Node;
class PhysicsBody;
class PhysicsWorld;
class Ref;
class Scene;
class Vec2;

struct PhysicsHooks
{
    // A new world bound to the scene, or null.
    PhysicsWorld* (*constructWorld)(Scene* scene);
    void (*deleteWorld)(PhysicsWorld* world);
    void (*updateWorld)(PhysicsWorld* world, float delta);
    void (*addBody)(PhysicsWorld* world, PhysicsBody* body);

    Ref* (*bodyAsRef)(PhysicsBody* body);
    Node* (*bodyNode)(PhysicsBody* body);
    void (*setBodyNode)(PhysicsBody* body, Node* node);
    PhysicsWorld* (*bodyWorld)(PhysicsBody* body);
    void (*removeBodyFromWorld)(PhysicsBody* body);
    // Whether the body is writing its simulated position, or rotation, into its node.
    bool (*bodyPositionResetting)(PhysicsBody* body);
    bool (*bodyRotationResetting)(PhysicsBody* body);
    void (*setBodyPosition)(PhysicsBody* body, const Vec2& position);
    void (*setBodyRotation)(PhysicsBody* body, float degrees);
    void (*setBodyScale)(PhysicsBody* body, float scaleX, float scaleY);
    // Whether the body would take the position, or rotation, the setters above give it: a
    // node asks before it changes, so that what the body cannot take is refused as the node's
    // own call and leaves the node as it was.
    bool (*bodyTakesPosition)(PhysicsBody* body, const Vec2& position);
    bool (*bodyTakesRotation)(PhysicsBody* body, float degrees);
};

// The table the physics module installed, or null.
const PhysicsHooks* getPhysicsHooks();
void setPhysicsHooks(const PhysicsHooks* hooks);

// Every body of the subtree into the world of the first physics scene above its node (the
// rule Node::setPhysicsBody follows); a body with none above it stays where it is.
void placeBodiesInWorlds(Node* subtree);
// A subtree leaving its parent: every body in it leaves its world, but those below a physics
// scene of the subtree, which stay in that scene's world. A body is in the world of the first
// physics scene above its node, and a subtree on its own has none above it.
void takeBodiesOutOfWorlds(Node* subtree);

} // namespace lyra
