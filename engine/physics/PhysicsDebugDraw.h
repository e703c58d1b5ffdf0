// The debug drawing of a physics world: its shapes and joints drawn into a DrawNode that is a
// child of the world's scene while the world's debug draw mask is not 0. Owned by the world.
#pragma once

namespace lyra {

class DrawNode;
class PhysicsJoint;
class PhysicsShape;
class PhysicsWorld;

class PhysicsDebugDraw
{
public:
    // Makes the draw node and adds it to the world's scene.
    explicit PhysicsDebugDraw(PhysicsWorld& world);
    // Takes the draw node out of its parent.
    virtual ~PhysicsDebugDraw();

    // Clears the draw node; true.
    virtual bool begin();
    virtual void end() {}
    // Circles and polygons in red with a translucent fill, segments as red lines.
    virtual void drawShape(PhysicsShape& shape);
    // Pin, slide and spring joints as a blue line with green end dots, pivots as two dots,
    // grooves as the groove line and a dot at the anchor; other kinds draw nothing.
    virtual void drawJoint(PhysicsJoint& joint);
    virtual void drawContact() {}

    DrawNode* getDrawNode() const { return _drawNode; }

private:
    PhysicsDebugDraw(const PhysicsDebugDraw&) = delete;
    PhysicsDebugDraw& operator=(const PhysicsDebugDraw&) = delete;

    DrawNode* _drawNode;
    PhysicsWorld& _world;
};

} // namespace lyra
