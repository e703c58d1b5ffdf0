/*
 * Turns the library's current shapes and constraints into polygons, lines and dots on one draw
 * node in the world's scene. begin has to come before a round of drawShape and drawJoint calls,
 * because those only add to the node. An engine shape or joint can stand for several library
 * objects, so both methods loop over the list held by its adapter and place each piece by the
 * position and rotation of its body.
 */
#include "physics/PhysicsDebugDraw.h"

#include <chipmunk/chipmunk.h>

#include <cmath>
#include <vector>

#include "2d/drawing/DrawNode.h"
#include "2d/Scene.h"
#include "physics/PhysicsHelper.h"
#include "physics/PhysicsJoint.h"
#include "physics/PhysicsJointInfo.h"
#include "physics/PhysicsShape.h"
#include "physics/PhysicsShapeInfo.h"
#include "physics/PhysicsWorld.h"

namespace lyra {

namespace {

const Color4F kShapeFill(1.0f, 0.0f, 0.0f, 0.3f);
const Color4F kShapeLine(1.0f, 0.0f, 0.0f, 1.0f);
const Color4F kJointLine(0.0f, 0.0f, 1.0f, 1.0f);
const Color4F kJointPoint(0.0f, 1.0f, 0.0f, 1.0f);
constexpr int kCircleSegments = 12;

// Turns an anchor in body coordinates into a world point by rotating it and then adding the body's
// position. For a body at (10, 5) turned by 90 degrees, the anchor (2, 0) becomes (0, 2) and the
// result is (10, 7).
Vec2 bodyPoint(cpBody* body, const cpVect& anchor)
{
    return PhysicsHelper::cpv2point(
        cpvadd(cpBodyGetPosition(body), cpvrotate(anchor, cpBodyGetRotation(body))));
}

} // namespace

PhysicsDebugDraw::PhysicsDebugDraw(PhysicsWorld& world) : _drawNode(DrawNode::create()), _world(world)
{
    // This reference is separate from the scene's, so the pointer stays usable here even after the
    // scene has dropped its child.
    _drawNode->retain();
    _world.getScene().addChild(_drawNode);
}

PhysicsDebugDraw::~PhysicsDebugDraw()
{
    // Inside the scene's own destructor the scene releases its children itself; taking a
    // child out of a scene that is being destroyed would retain and release it again.
    if (!_world.isBeingDestroyed()) {
        _drawNode->removeFromParent();
    }
    // Gives back the constructor's reference, whichever way the node left the scene.
    _drawNode->release();
}

bool PhysicsDebugDraw::begin()
{
    // Without this, the drawing of earlier rounds would stay on screen under the new one.
    _drawNode->clear();
    return true;
}

void PhysicsDebugDraw::drawShape(PhysicsShape& shape)
{
    // The engine kind names the library kind: circles, polygons (box and polygon), segments
    // (every edge outline).
    for (cpShape* s : shape.getInfo()->getShapes()) {
        cpBody* body = cpShapeGetBody(s);
        switch (shape.getType()) {
        case PhysicsShape::Type::CIRCLE: {
            const Vec2 centre = PhysicsHelper::cpv2point(cpvadd(cpBodyGetPosition(body), cpCircleShapeGetOffset(s)));
            const float radius = PhysicsHelper::cpfloat2float(cpCircleShapeGetRadius(s));
            Vec2 points[kCircleSegments];
            for (int i = 0; i < kCircleSegments; ++i) {
                // Twelve segments put the corners 30 degrees apart; i = 3 gives 90 degrees, the
                // corner at (0, radius) from the centre.
                const float angle = static_cast<float>(i * 2.0 * M_PI / kCircleSegments);
                points[i] = centre + Vec2(std::cos(angle), std::sin(angle)) * radius;
            }
            _drawNode->drawPolygon(points, kCircleSegments, kShapeFill, 1, kShapeLine);
            break;
        }
        case PhysicsShape::Type::EDGESEGMENT:
        case PhysicsShape::Type::EDGEBOX:
        case PhysicsShape::Type::EDGEPOLYGON:
        case PhysicsShape::Type::EDGECHAIN: {
            // A segment of radius 0 would have no width to draw, so it gets 1; a radius of 2.5 is
            // passed on as it is.
            const cpFloat radius = cpSegmentShapeGetRadius(s);
            _drawNode->drawSegment(PhysicsHelper::cpv2point(cpBodyLocalToWorld(body, cpSegmentShapeGetA(s))),
                                   PhysicsHelper::cpv2point(cpBodyLocalToWorld(body, cpSegmentShapeGetB(s))),
                                   radius == 0 ? 1.0f : PhysicsHelper::cpfloat2float(radius), kShapeLine);
            break;
        }
        case PhysicsShape::Type::BOX:
        case PhysicsShape::Type::POLYGON: {
            const int count = cpPolyShapeGetCount(s);
            std::vector<Vec2> points(static_cast<size_t>(count));
            // The library keeps vertices in body coordinates, so each goes through the body's
            // transform first.
            for (int i = 0; i < count; ++i) {
                points[static_cast<size_t>(i)] =
                    PhysicsHelper::cpv2point(cpBodyLocalToWorld(body, cpPolyShapeGetVert(s, i)));
            }
            _drawNode->drawPolygon(points.data(), count, kShapeFill, 1, kShapeLine);
            break;
        }
        default:
            break;
        }
    }
}

void PhysicsDebugDraw::drawJoint(PhysicsJoint& joint)
{
    for (cpConstraint* c : joint.getInfo()->getJoints()) {
        cpBody* a = cpConstraintGetBodyA(c);
        cpBody* b = cpConstraintGetBodyB(c);
        if (cpConstraintIsPinJoint(c) || cpConstraintIsSlideJoint(c) || cpConstraintIsDampedSpring(c)) {
            cpVect anchorA;
            cpVect anchorB;
            // The library's getters check the constraint's kind, so each is called only after its
            // own test. The last branch takes whatever is left as a spring: a kind added to the
            // outer condition needs its own branch here.
            if (cpConstraintIsPinJoint(c)) {
                anchorA = cpPinJointGetAnchorA(c);
                anchorB = cpPinJointGetAnchorB(c);
            } else if (cpConstraintIsSlideJoint(c)) {
                anchorA = cpSlideJointGetAnchorA(c);
                anchorB = cpSlideJointGetAnchorB(c);
            } else {
                anchorA = cpDampedSpringGetAnchorA(c);
                anchorB = cpDampedSpringGetAnchorB(c);
            }
            const Vec2 pa = bodyPoint(a, anchorA);
            const Vec2 pb = bodyPoint(b, anchorB);
            _drawNode->drawSegment(pa, pb, 1, kJointLine);
            _drawNode->drawDot(pa, 2, kJointPoint);
            _drawNode->drawDot(pb, 2, kJointPoint);
        } else if (cpConstraintIsPivotJoint(c)) {
            // The anchors meet while the pivot holds, so two dots apart show how far the joint has
            // been pulled open.
            _drawNode->drawDot(bodyPoint(a, cpPivotJointGetAnchorA(c)), 2, kJointPoint);
            _drawNode->drawDot(bodyPoint(b, cpPivotJointGetAnchorB(c)), 2, kJointPoint);
        } else if (cpConstraintIsGrooveJoint(c)) {
            // Both groove ends belong to body a and the sliding anchor to body b, so each is
            // placed by its own body.
            _drawNode->drawSegment(bodyPoint(a, cpGrooveJointGetGrooveA(c)), bodyPoint(a, cpGrooveJointGetGrooveB(c)), 1,
                                   kJointLine);
            _drawNode->drawDot(bodyPoint(b, cpGrooveJointGetAnchorB(c)), 2, kJointPoint);
        }
    }
}

} // namespace lyra
