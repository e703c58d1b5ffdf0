// The library shapes of one engine shape (see PhysicsWorldInfo.h for the adapters' purpose).
//
// Library shapes not on a body hang on one process-wide static library body; a process-wide
// map leads from every live library shape back to its adapter, for the world's callbacks and
// queries. Main thread only.
#pragma once

#include <chipmunk/chipmunk.h>

#include <unordered_map>
#include <vector>

namespace lyra {

class PhysicsShape;

class PhysicsShapeInfo
{
public:
    explicit PhysicsShapeInfo(PhysicsShape* shape);
    ~PhysicsShapeInfo();

    // Null is ignored; the shape takes the adapter's group and enters the map.
    void add(cpShape* shape);
    // Moves every library shape to `body`, or to the shared static body for null. The shapes
    // must be out of every space.
    void setBody(cpBody* body);
    // Puts every library shape into library group `group` (0: none).
    void setGroup(cpGroup group);
    // A shape scaled to no size meets nothing: the library neither collides nor queries it.
    void setCollides(bool collides);

    PhysicsShape* getShape() const { return _shape; }
    const std::vector<cpShape*>& getShapes() const { return _shapes; }
    cpBody* getBody() const { return _body; }
    cpGroup getGroup() const { return _group; }

    static std::unordered_map<cpShape*, PhysicsShapeInfo*>& getMap();
    static cpBody* getSharedBody();

private:
    PhysicsShapeInfo(const PhysicsShapeInfo&) = delete;
    PhysicsShapeInfo& operator=(const PhysicsShapeInfo&) = delete;

    std::vector<cpShape*> _shapes;
    PhysicsShape* _shape;
    cpBody* _body;
    cpGroup _group = CP_NO_GROUP;
    bool _collides = true;
};

} // namespace lyra
