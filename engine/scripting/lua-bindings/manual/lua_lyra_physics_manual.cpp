/*
 * Gives Lua scripts the physics functions that need hand-written argument handling: bodies and
 * shapes built from point lists, point getters, world queries with a Lua callback, and contact
 * listeners. A call checks its self or class and its argument count, converts the arguments, calls
 * the engine and pushes the result; a mismatch ends in a refusal that carries the accepted forms.
 * Query callbacks hold their Lua function only while the query runs, whereas contact callbacks are
 * recorded with ScriptHandlerMgr and stay on the listener. Registration fills class tables that
 * must already be in the Lua registry, and installs observers that empty the Lua values of deleted
 * joints and worlds.
 */
#include "scripting/lua-bindings/manual/lua_lyra_physics_manual.hpp"

#include "2d/Scene.h"
#include "base/ScriptSupport.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsContact.h"
#include "physics/PhysicsJoint.h"
#include "physics/PhysicsShape.h"
#include "physics/PhysicsWorld.h"
#include "scripting/lua-bindings/auto/lua_binding_frame.h"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/LuaStack.h"
#include "scripting/lua-bindings/manual/ScriptHandlerMgr.h"
#include "scripting/lua-bindings/manual/tolua_fix.h"

#include <memory>

using lyra::PhysicsBody;
using lyra::PhysicsContact;
using lyra::PhysicsJoint;
using lyra::PhysicsMaterial;
using lyra::PhysicsShape;
using lyra::PhysicsWorld;
using lyra::ScriptHandlerMgr;
using lyra::Vec2;

namespace {

// Reads the point list at lo; false when it is no list of points (not a table, or an element
// that is not one). An empty list reads as zero points, which the engine's factories refuse
// themselves, saying why.
bool readPhysicsPoints(lua_State* L, int lo, std::unique_ptr<Vec2[]>* out, int* count)
{
    // The converter hands back a raw array through this pointer; it starts null so that taking
    // ownership below is valid even if nothing was allocated.
    Vec2* points = nullptr;
    *count = 0;
    const bool ok = luaval_to_array_of_vec2(L, lo, &points, count);
    // Ownership is taken before ok is looked at, so an array left behind by a failed conversion is
    // freed as well.
    out->reset(points);
    // A failed read leaves no points and a count of 0, so a caller never holds a count that its
    // array doesn't back.
    if (!ok) {
        out->reset();
        *count = 0;
    }
    return ok;
}

// The stack used to reach Lua from engine callbacks, or null when no script engine is set, no
// LuaEngine exists or its state is gone. It is looked up anew on each use because joints, worlds
// and contacts can call in at a time when scripting is not running; callers take null as "nobody
// to tell".
lyra::LuaStack* physicsScriptStack()
{
    if (lyra::ScriptEngineManager::getInstance()->getScriptEngine() == nullptr) {
        return nullptr;
    }
    lyra::LuaEngine* engine = lyra::LuaEngine::getInstanceIfExists();
    lyra::LuaStack* stack = engine ? engine->getStack() : nullptr;
    return stack && stack->getState() ? stack : nullptr;
}

// A deleted joint's Lua value answers nothing from then on.
void forgetDeletedJoint(PhysicsJoint* joint)
{
    if (lyra::LuaStack* stack = physicsScriptStack()) {
        // The address is what identifies the value, so it is passed as the same void* that
        // getJoints pushes.
        toluafix_forget_plain_object(stack->getState(), static_cast<void*>(joint), "ly.PhysicsJoint");
    }
}

// A deleted world's Lua value answers nothing from then on, as a joint's does.
void forgetDeletedWorld(PhysicsWorld* world)
{
    if (lyra::LuaStack* stack = physicsScriptStack()) {
        toluafix_forget_plain_object(stack->getState(), static_cast<void*>(world), "ly.PhysicsWorld");
    }
}

// ---- PhysicsBody

int lua_lyra_physics_PhysicsBody_getJoints(lua_State* L)
{
    static const char kLuaForms[] = "() \u2192 table of ly.PhysicsJoint";
    auto* self = lyra_binding_self<PhysicsBody>(L, "ly.PhysicsBody");
    // lua_gettop counts self too: body:getJoints() leaves one value on the stack, and 1 - 1 = 0
    // arguments.
    if (self == nullptr || lua_gettop(L) - 1 != 0) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    lua_newtable(L);
    // The Lua index advances only when a joint is stored, so skipped null entries leave no hole: a
    // list of A, null, B becomes a table with A at 1 and B at 2.
    int k = 1;
    // A copy: pushing runs no engine code, but the list is the body's own.
    const std::vector<PhysicsJoint*> joints = self->getJoints();
    for (PhysicsJoint* joint : joints) {
        if (joint == nullptr) {
            continue;
        }
        // Joints are pushed as plain pointers, so the Lua value does not keep its joint alive.
        // forgetDeletedJoint empties it once the engine deletes the joint.
        tolua_pushusertype(L, static_cast<void*>(joint), getLuaTypeName<PhysicsJoint>(joint, "ly.PhysicsJoint"));
        // The table sits just below the pushed joint, at -2; storing pops the joint and leaves the
        // table on top, ready to be returned.
        lua_rawseti(L, -2, k++);
    }
    return 1;
}

// The arguments of the functions that make a body or shape from a point list:
// (points[, material[, offset]]) or (points[, material[, border]]).
struct PointsArguments
{
    // Owned here, so a refused call frees the points when the struct goes out of scope.
    std::unique_ptr<Vec2[]> points;
    int count = 0;
    // Set by readPointsArguments to the calling factory's default, then to the script's material
    // if one is given.
    PhysicsMaterial material;
    // Filled only for ThirdArgument::Offset; otherwise it stays zero.
    Vec2 offset = Vec2::ZERO;
    // Filled only for ThirdArgument::Border, and 1 when the script leaves it out. It is a double
    // because the number converter writes one; callers narrow it to float for the engine.
    double border = 1;
};

// Tells readPointsArguments how to read stack position 4: as a Vec2 offset or as a number for the
// border.
enum class ThirdArgument { Offset, Border };

// Reads one to three arguments from stack positions 2 to 4 into out. On false, out may be partly
// filled, and the caller must refuse the call instead of using it. The caller also has to check
// the class at position 1 beforehand, as this function does not look at it.
bool readPointsArguments(lua_State* L, const PhysicsMaterial& defaultMaterial, ThirdArgument third,
                         PointsArguments* out)
{
    const int argc = lua_gettop(L) - 1;
    if (argc < 1 || argc > 3) {
        return false;
    }
    bool ok = readPhysicsPoints(L, 2, &out->points, &out->count);
    // Copied before the material argument is read, so a call with points alone gets the default
    // whole.
    out->material = defaultMaterial;
    // The converter stands to the left of && ok, so it runs even when the points were bad, and ok
    // still cannot turn true again.
    if (argc >= 2) {
        // Fields the table leaves out keep the factory's own default material.
        ok = luaval_to_physics_material(L, 3, &out->material, defaultMaterial) && ok;
    }
    if (argc >= 3) {
        // Only one of the two converters runs: a Vec2 at position 4 is read for createPolygon, a
        // number for the edge factories.
        ok = (third == ThirdArgument::Offset ? luaval_to_vec2(L, 4, &out->offset) : luaval_to_number(L, 4, &out->border))
             && ok;
    }
    return ok;
}

using BodyFromPoints = PhysicsBody* (*)(const Vec2*, int, const PhysicsMaterial&, float);

// createEdgePolygon and createEdgeChain: (points[, material[, border]]).
int bodyFromPointsWithBorder(lua_State* L, BodyFromPoints make, const char* forms)
{
    // Shared tail of the two edge factories. They check that they were called on the class first
    // and pass their own forms text, so a refusal names the right function's shapes.
    PointsArguments args;
    if (!readPointsArguments(L, lyra::PHYSICSBODY_MATERIAL_DEFAULT, ThirdArgument::Border, &args)) {
        return luaval_refuse_manual(L, forms);
    }
    PhysicsBody* body = make(args.points.get(), args.count, args.material, static_cast<float>(args.border));
    // The engine is done with the array here, so it may not keep the pointer. Freeing it before
    // the push matters because a Lua error raised while pushing can leave by longjmp and skip the
    // destructor.
    args.points.reset();
    object_to_luaval<PhysicsBody>(L, "ly.PhysicsBody", body);
    return 1;
}

// Does not share bodyFromPointsWithBorder, since its third argument is an offset and the engine's
// function takes a Vec2 where the edge factories take a float.
int lua_lyra_physics_PhysicsBody_createPolygon(lua_State* L)
{
    static const char kLuaForms[] = "(points: table of Vec2) \u2192 ly.PhysicsBody | "
                                    "(points: table of Vec2, material: BodyMaterial) \u2192 ly.PhysicsBody | "
                                    "(points: table of Vec2, material: BodyMaterial, offset: Vec2) \u2192 ly.PhysicsBody";
    // With a colon call the class table takes position 1 and the points start at position 2. A dot
    // call would shift every argument down by one, so it is refused before anything is read.
    if (!luaval_called_on_class(L, "ly.PhysicsBody")) {
        return luaval_refuse_dot_call(L, "ly.PhysicsBody:createPolygon", kLuaForms);
    }
    PointsArguments args;
    // Bodies start from the body default material here; the shape factories further down start
    // from the shape default.
    if (!readPointsArguments(L, lyra::PHYSICSBODY_MATERIAL_DEFAULT, ThirdArgument::Offset, &args)) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    PhysicsBody* body = PhysicsBody::createPolygon(args.points.get(), args.count, args.material, args.offset);
    args.points.reset();
    object_to_luaval<PhysicsBody>(L, "ly.PhysicsBody", body);
    return 1;
}

int lua_lyra_physics_PhysicsBody_createEdgePolygon(lua_State* L)
{
    static const char kLuaForms[] = "(points: table of Vec2) \u2192 ly.PhysicsBody | "
                                    "(points: table of Vec2, material: BodyMaterial) \u2192 ly.PhysicsBody | "
                                    "(points: table of Vec2, material: BodyMaterial, border: number) \u2192 ly.PhysicsBody";
    if (!luaval_called_on_class(L, "ly.PhysicsBody")) {
        return luaval_refuse_dot_call(L, "ly.PhysicsBody:createEdgePolygon", kLuaForms);
    }
    // The engine function is passed as a pointer and must match BodyFromPoints exactly: points,
    // count, material, border.
    return bodyFromPointsWithBorder(L, &PhysicsBody::createEdgePolygon, kLuaForms);
}

int lua_lyra_physics_PhysicsBody_createEdgeChain(lua_State* L)
{
    static const char kLuaForms[] = "(points: table of Vec2) \u2192 ly.PhysicsBody | "
                                    "(points: table of Vec2, material: BodyMaterial) \u2192 ly.PhysicsBody | "
                                    "(points: table of Vec2, material: BodyMaterial, border: number) \u2192 ly.PhysicsBody";
    if (!luaval_called_on_class(L, "ly.PhysicsBody")) {
        return luaval_refuse_dot_call(L, "ly.PhysicsBody:createEdgeChain", kLuaForms);
    }
    // Differs from createEdgePolygon only in the engine function passed on; argument reading and
    // defaults are the same.
    return bodyFromPointsWithBorder(L, &PhysicsBody::createEdgeChain, kLuaForms);
}

// ---- shapes

int lua_lyra_physics_PhysicsShape_recenterPoints(lua_State* L)
{
    static const char kLuaForms[] = "(points: table of Vec2) \u2192 table of Vec2 | "
                                    "(points: table of Vec2, center: Vec2) \u2192 table of Vec2";
    if (!luaval_called_on_class(L, "ly.PhysicsShape")) {
        return luaval_refuse_dot_call(L, "ly.PhysicsShape:recenterPoints", kLuaForms);
    }
    const int argc = lua_gettop(L) - 1;
    if (argc != 1 && argc != 2) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    // A C++ copy of the script's points; the engine changes this array, and the result goes back
    // as the return value.
    std::unique_ptr<Vec2[]> points;
    int count = 0;
    bool ok = readPhysicsPoints(L, 2, &points, &count);
    // Stays zero when the script passes no center.
    Vec2 center = Vec2::ZERO;
    if (argc == 2) {
        // Runs even after a failed point list, with the verdict of both reads kept in ok.
        ok = luaval_to_vec2(L, 3, &center) && ok;
    }
    if (!ok) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    // Works in place: the array read from Lua is overwritten with the shifted points, and the same
    // count is pushed back.
    PhysicsShape::recenterPoints(points.get(), count, center);
    vec2_array_to_luaval(L, points.get(), count);
    return 1;
}

int lua_lyra_physics_PhysicsShape_getPolyonCenter(lua_State* L)
{
    static const char kLuaForms[] = "(points: table of Vec2) \u2192 Vec2";
    if (!luaval_called_on_class(L, "ly.PhysicsShape")) {
        return luaval_refuse_dot_call(L, "ly.PhysicsShape:getPolyonCenter", kLuaForms);
    }
    if (lua_gettop(L) - 1 != 1) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    std::unique_ptr<Vec2[]> points;
    int count = 0;
    if (!readPhysicsPoints(L, 2, &points, &count)) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    // The center is returned by value, so it stays valid after the array is released on the next
    // line.
    const Vec2 center = PhysicsShape::getPolyonCenter(points.get(), count);
    points.reset();
    vec2_to_luaval(L, center);
    return 1;
}

// getPoints of each point-holding class. Self is checked against the class whose points are
// read, so a shape of another class (a circle handed to a polygon's getPoints) answers nothing
// instead of being read as what it is not.
template <class Shape> int pushShapePoints(lua_State* L, const char* luaType)
{
    // One forms text serves each instantiation, since the point getters share a signature: no
    // arguments, a table of Vec2 back.
    static const char kLuaForms[] = "() \u2192 table of Vec2";
    auto* self = lyra_binding_self<Shape>(L, luaType);
    if (self == nullptr || lua_gettop(L) - 1 != 0) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    const int count = self->getPointsCount();
    // getPoints is told no size, so the array has to be as large as getPointsCount says. A count
    // of 0 still allocates one element to give a valid pointer, and the push below then uses the
    // count of 0, not the array's size.
    std::unique_ptr<Vec2[]> points(new Vec2[count > 0 ? count : 1]);
    self->getPoints(points.get());
    vec2_array_to_luaval(L, points.get(), count);
    return 1;
}

int lua_lyra_physics_PhysicsShapePolygon_getPoints(lua_State* L)
{
    // The template argument and the Lua type name must denote the same class, because self is
    // checked by the name and then used as the C++ type.
    return pushShapePoints<lyra::PhysicsShapePolygon>(L, "ly.PhysicsShapePolygon");
}

// Uses a fixed array on the stack instead of pushShapePoints, which is why the point count is part
// of the check.
int lua_lyra_physics_PhysicsShapeBox_getPoints(lua_State* L)
{
    static const char kLuaForms[] = "() \u2192 table of Vec2";
    auto* self = lyra_binding_self<lyra::PhysicsShapeBox>(L, "ly.PhysicsShapeBox");
    // getPoints receives no size, so a count other than 4 is refused before it could write past
    // the four-element array below.
    if (self == nullptr || lua_gettop(L) - 1 != 0 || self->getPointsCount() != 4) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    Vec2 points[4];
    self->getPoints(points);
    vec2_array_to_luaval(L, points, 4);
    return 1;
}

int lua_lyra_physics_PhysicsShapeEdgePolygon_getPoints(lua_State* L)
{
    return pushShapePoints<lyra::PhysicsShapeEdgePolygon>(L, "ly.PhysicsShapeEdgePolygon");
}

int lua_lyra_physics_PhysicsShapeEdgeBox_getPoints(lua_State* L)
{
    return pushShapePoints<lyra::PhysicsShapeEdgeBox>(L, "ly.PhysicsShapeEdgeBox");
}

int lua_lyra_physics_PhysicsShapeEdgeChain_getPoints(lua_State* L)
{
    return pushShapePoints<lyra::PhysicsShapeEdgeChain>(L, "ly.PhysicsShapeEdgeChain");
}

int lua_lyra_physics_PhysicsShapePolygon_create(lua_State* L)
{
    static const char kLuaForms[] = "(points: table of Vec2) \u2192 ly.PhysicsShapePolygon | "
                                    "(points: table of Vec2, material: PhysicsMaterial) \u2192 ly.PhysicsShapePolygon | "
                                    "(points: table of Vec2, material: PhysicsMaterial, offset: Vec2) \u2192 ly.PhysicsShapePolygon";
    if (!luaval_called_on_class(L, "ly.PhysicsShapePolygon")) {
        return luaval_refuse_dot_call(L, "ly.PhysicsShapePolygon:create", kLuaForms);
    }
    PointsArguments args;
    // The shape default material applies here, not the body default that createPolygon on a body
    // uses. A material table that leaves out fields gets those fields from it too.
    if (!readPointsArguments(L, lyra::PHYSICSSHAPE_MATERIAL_DEFAULT, ThirdArgument::Offset, &args)) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    auto* shape = lyra::PhysicsShapePolygon::create(args.points.get(), args.count, args.material, args.offset);
    // Released before the push for the same reason as in bodyFromPointsWithBorder; the shape may
    // not refer to the script's array any more.
    args.points.reset();
    object_to_luaval<lyra::PhysicsShapePolygon>(L, "ly.PhysicsShapePolygon", shape);
    return 1;
}

int lua_lyra_physics_PhysicsShapePolygon_calculateArea(lua_State* L)
{
    static const char kLuaForms[] = "(points: table of Vec2) \u2192 number";
    if (!luaval_called_on_class(L, "ly.PhysicsShapePolygon")) {
        return luaval_refuse_dot_call(L, "ly.PhysicsShapePolygon:calculateArea", kLuaForms);
    }
    if (lua_gettop(L) - 1 != 1) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    std::unique_ptr<Vec2[]> points;
    int count = 0;
    if (!readPhysicsPoints(L, 2, &points, &count)) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    // The engine computes in float; the result is widened to lua_Number only for the push.
    const float area = lyra::PhysicsShapePolygon::calculateArea(points.get(), count);
    points.reset();
    tolua_pushnumber(L, static_cast<lua_Number>(area));
    return 1;
}

// Mass comes first in Lua, so the point list sits at position 3 here and not at 2 as in the
// neighbouring functions.
int lua_lyra_physics_PhysicsShapePolygon_calculateMoment(lua_State* L)
{
    static const char kLuaForms[] = "(mass: number, points: table of Vec2) \u2192 number";
    if (!luaval_called_on_class(L, "ly.PhysicsShapePolygon")) {
        return luaval_refuse_dot_call(L, "ly.PhysicsShapePolygon:calculateMoment", kLuaForms);
    }
    if (lua_gettop(L) - 1 != 2) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    std::unique_ptr<Vec2[]> points;
    int count = 0;
    bool ok = readPhysicsPoints(L, 3, &points, &count);
    double mass = 0;
    // Both arguments are converted before the refusal, so the point array is already owned and is
    // freed on the way out whichever one is bad.
    ok = luaval_to_number(L, 2, &mass) && ok;
    if (!ok) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    // The engine's offset parameter is not offered to scripts: the moment is computed for the
    // points as given, with a zero offset.
    const float moment =
        lyra::PhysicsShapePolygon::calculateMoment(static_cast<float>(mass), points.get(), count, Vec2::ZERO);
    points.reset();
    tolua_pushnumber(L, static_cast<lua_Number>(moment));
    return 1;
}

// The shape counterpart of bodyFromPointsWithBorder. Shape needs a static create taking points,
// count, material and a float border, and luaType must be its registered name. The class check is
// left to the callers.
template <class Shape> int edgeShapeFromPoints(lua_State* L, const char* luaType, const char* forms)
{
    PointsArguments args;
    if (!readPointsArguments(L, lyra::PHYSICSSHAPE_MATERIAL_DEFAULT, ThirdArgument::Border, &args)) {
        return luaval_refuse_manual(L, forms);
    }
    Shape* shape = Shape::create(args.points.get(), args.count, args.material, static_cast<float>(args.border));
    args.points.reset();
    object_to_luaval<Shape>(L, luaType, shape);
    return 1;
}

int lua_lyra_physics_PhysicsShapeEdgePolygon_create(lua_State* L)
{
    static const char kLuaForms[] = "(points: table of Vec2) \u2192 ly.PhysicsShapeEdgePolygon | "
                                    "(points: table of Vec2, material: PhysicsMaterial) \u2192 ly.PhysicsShapeEdgePolygon | "
                                    "(points: table of Vec2, material: PhysicsMaterial, border: number) \u2192 ly.PhysicsShapeEdgePolygon";
    if (!luaval_called_on_class(L, "ly.PhysicsShapeEdgePolygon")) {
        return luaval_refuse_dot_call(L, "ly.PhysicsShapeEdgePolygon:create", kLuaForms);
    }
    // Reached only after the class check above, which the template does not repeat.
    return edgeShapeFromPoints<lyra::PhysicsShapeEdgePolygon>(L, "ly.PhysicsShapeEdgePolygon", kLuaForms);
}

int lua_lyra_physics_PhysicsShapeEdgeChain_create(lua_State* L)
{
    static const char kLuaForms[] = "(points: table of Vec2) \u2192 ly.PhysicsShapeEdgeChain | "
                                    "(points: table of Vec2, material: PhysicsMaterial) \u2192 ly.PhysicsShapeEdgeChain | "
                                    "(points: table of Vec2, material: PhysicsMaterial, border: number) \u2192 ly.PhysicsShapeEdgeChain";
    if (!luaval_called_on_class(L, "ly.PhysicsShapeEdgeChain")) {
        return luaval_refuse_dot_call(L, "ly.PhysicsShapeEdgeChain:create", kLuaForms);
    }
    // Same argument handling as the edge polygon; the template argument and type name alone choose
    // which shape is created.
    return edgeShapeFromPoints<lyra::PhysicsShapeEdgeChain>(L, "ly.PhysicsShapeEdgeChain", kLuaForms);
}

// ---- PhysicsWorld

int lua_lyra_physics_PhysicsWorld_getScene(lua_State* L)
{
    static const char kLuaForms[] = "() \u2192 ly.Scene";
    auto* self = lyra_binding_self<PhysicsWorld>(L, "ly.PhysicsWorld");
    if (self == nullptr || lua_gettop(L) - 1 != 0) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    // The world returns a reference, so there is no null scene to handle before the push.
    lyra::Scene& scene = self->getScene();
    object_to_luaval<lyra::Scene>(L, getLuaTypeName<lyra::Scene>(&scene, "ly.Scene"), &scene);
    return 1;
}

// The Lua function of one query, called with the world and one result each time; its answer
// goes on. The handler id lives for the query only.
struct QueryHandler
{
    // The state of the script call that started the query; the world and the result are pushed
    // here.
    lua_State* L;
    // Reference id of the Lua function. The query functions return early on 0 and release any
    // other id once the query is over.
    int handler;

    // Calls the Lua function for one hit and turns its integer answer into the bool the engine's
    // query callback returns: 0 gives false, anything else true. Without a script stack or a valid
    // id it answers false and pushes nothing.
    bool call(PhysicsWorld& world, const std::function<void(lua_State*)>& pushResult) const
    {
        lyra::LuaStack* stack = physicsScriptStack();
        if (stack == nullptr || handler <= 0) {
            return false;
        }
        tolua_pushusertype(L, static_cast<void*>(&world), getLuaTypeName<PhysicsWorld>(&world, "ly.PhysicsWorld"));
        // pushResult has to leave exactly one value, because the call below takes two arguments:
        // the world and this result.
        pushResult(L);
        return stack->executeFunctionByHandler(handler, 2) != 0;
    }
};

int lua_lyra_physics_PhysicsWorld_rayCast(lua_State* L)
{
    static const char kLuaForms[] = "(func: function, point1: Vec2, point2: Vec2) \u2192 nothing";
    auto* self = lyra_binding_self<PhysicsWorld>(L, "ly.PhysicsWorld");
    if (self == nullptr || lua_gettop(L) - 1 != 3) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    // From here on the function reference is held, so each later path has to reach the release at
    // the end. That is why a bad point below skips the query instead of returning.
    const QueryHandler query{L, luaval_to_handler(L, 2, kLuaForms)};
    // No reference was taken, so there is nothing to release.
    if (query.handler == 0) {
        return 0;
    }
    Vec2 point1;
    Vec2 point2;
    bool ok = luaval_to_vec2(L, 3, &point1);
    ok = luaval_to_vec2(L, 4, &point2) && ok;
    if (ok) {
        self->rayCast(
            [query](PhysicsWorld& world, const lyra::PhysicsRayCastInfo& info, void*) {
                // info is captured by reference, which holds because call runs the inner function
                // before it returns. The engine's extra data pointer is unused; null is passed for
                // it.
                return query.call(world, [&info](lua_State* state) { physics_raycastinfo_to_luaval(state, info); });
            },
            point1, point2, nullptr);
    }
    // Runs whether the points were readable or not. The query has finished by now, so its callback
    // no longer needs the id.
    toluafix_remove_function_by_refid(L, query.handler);
    return 0;
}

int lua_lyra_physics_PhysicsWorld_queryRect(lua_State* L)
{
    static const char kLuaForms[] = "(func: function, rect: Rect) \u2192 nothing";
    auto* self = lyra_binding_self<PhysicsWorld>(L, "ly.PhysicsWorld");
    if (self == nullptr || lua_gettop(L) - 1 != 2) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    // Taken before the rectangle is read; a bad rectangle therefore skips the query and still
    // reaches the release below.
    const QueryHandler query{L, luaval_to_handler(L, 2, kLuaForms)};
    if (query.handler == 0) {
        return 0;
    }
    lyra::Rect rect;
    if (luaval_to_rect(L, 3, &rect)) {
        self->queryRect(
            [query](PhysicsWorld& world, PhysicsShape& shape, void*) {
                // The engine passes the shape by reference; it is captured the same way and pushed
                // before this callback returns.
                return query.call(world, [&shape](lua_State* state) {
                    object_to_luaval<PhysicsShape>(state, "ly.PhysicsShape", &shape);
                });
            },
            rect, nullptr);
    }
    // Releases the function after a finished query and after an unreadable rectangle alike;
    // without it each call would leave one reference behind.
    toluafix_remove_function_by_refid(L, query.handler);
    return 0;
}

int lua_lyra_physics_PhysicsWorld_queryPoint(lua_State* L)
{
    static const char kLuaForms[] = "(func: function, point: Vec2) \u2192 nothing";
    auto* self = lyra_binding_self<PhysicsWorld>(L, "ly.PhysicsWorld");
    if (self == nullptr || lua_gettop(L) - 1 != 2) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    // Same lifetime as in rayCast and queryRect: held from here to the end of the function, and
    // released even when the point cannot be read.
    const QueryHandler query{L, luaval_to_handler(L, 2, kLuaForms)};
    if (query.handler == 0) {
        return 0;
    }
    Vec2 point;
    if (luaval_to_vec2(L, 3, &point)) {
        self->queryPoint(
            [query](PhysicsWorld& world, PhysicsShape& shape, void*) {
                return query.call(world, [&shape](lua_State* state) {
                    object_to_luaval<PhysicsShape>(state, "ly.PhysicsShape", &shape);
                });
            },
            point, nullptr);
    }
    // Must stay outside the if, so that an unreadable point releases the function too.
    toluafix_remove_function_by_refid(L, query.handler);
    return 0;
}

// ---- contact listeners

// Calls the handler with the contact (and a view); the answer counts for begin and
// pre-solve. The view lives for this call only: its value is emptied afterwards.
template <class View>
int callContactHandler(int handler, PhysicsContact& contact, const View* view, const char* viewType)
{
    lyra::LuaStack* stack = physicsScriptStack();
    // Returns before retain, so there is no release to match. The begin and pre-solve listeners
    // turn this 0 into false.
    if (stack == nullptr) {
        return 0;
    }
    lua_State* L = stack->getState();
    // The handler may remove the pair's bodies; the contact stays until we are done.
    contact.retain();
    stack->pushObject(&contact, "ly.PhysicsContact");
    int argc = 1;
    // Begin and separate pass no view, so the handler gets the contact alone; pre-solve and
    // post-solve pass theirs as a second argument.
    if (view != nullptr) {
        // Lua values hold a plain void*, so the const of the post-solve view has to be cast away
        // for the push.
        tolua_pushusertype(L, const_cast<void*>(static_cast<const void*>(view)), viewType);
        argc = 2;
    }
    const int answer = stack->executeFunctionByHandler(handler, argc);
    // The answer is already held in a C++ int, so clearing the Lua stack does not lose it.
    stack->clean();
    if (view != nullptr) {
        // A script may have stored the view in a variable; emptying the value keeps it from
        // leading to an engine object whose time is over. Address and type name are the same ones
        // used for the push.
        toluafix_forget_plain_object(L, const_cast<void*>(static_cast<const void*>(view)), viewType);
    }
    // Balances the retain above. This may be the last reference, so the contact is not touched
    // after it.
    contact.release();
    return answer;
}

int lua_lyra_physics_EventListenerPhysicsContact_registerScriptHandler(lua_State* L)
{
    static const char kLuaForms[] = "(handler: function, handlerType: int) \u2192 nothing";
    auto* self = lyra_binding_self<lyra::EventListenerPhysicsContact>(L, "ly.EventListenerPhysicsContact");
    if (self == nullptr || lua_gettop(L) - 1 != 2) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    double number = 0;
    if (!luaval_to_number(L, 3, &number)) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    // Both the original number and the truncated kind go to the check below, so 53.5, which
    // truncates to 53, can still be told apart from a true 53.
    const int kind = lyra::truncateSaturating<int>(number);
    using Type = ScriptHandlerMgr::HandlerType;
    // The contact kinds, as the script reference lists them under this function.
    static constexpr long long kKindValues[] = {static_cast<long long>(Type::EVENT_PHYSICS_CONTACT_BEGIN),
                                                static_cast<long long>(Type::EVENT_PHYSICS_CONTACT_PRESOLVE),
                                                static_cast<long long>(Type::EVENT_PHYSICS_CONTACT_POSTSOLVE),
                                                static_cast<long long>(Type::EVENT_PHYSICS_CONTACT_SEPARATE)};
    // The names and numbers in the text and the count of 4 describe kKindValues by hand; adding a
    // kind means changing all of them together.
    static const LyraBindingEnum kKinds = {"ly.EventListenerPhysicsContact handler kind",
                                           "53 EVENT_PHYSICS_CONTACT_BEGIN, 54 EVENT_PHYSICS_CONTACT_PRESOLVE, "
                                           "55 EVENT_PHYSICS_CONTACT_POSTSOLVE, 56 EVENT_PHYSICS_CONTACT_SEPARATE",
                                           kKindValues, 4, 0};
    LyraBindingRefusedEnum badKind;
    // The kind is checked before the function is turned into a handler, so a refused kind leaves
    // no reference behind.
    if (!lyra_binding_enum_fits(number, kind, kKinds, &badKind)) {
        return luaval_refuse_enum(L, "ly.EventListenerPhysicsContact:registerScriptHandler", badKind);
    }
    const int handler = luaval_to_handler(L, 2, kLuaForms);
    if (handler == 0) {
        return 0;
    }
    // Records the handler under the listener's address and kind, while the callbacks below capture
    // only the id. Unlike a query's handler, it is not released at the end of this function.
    ScriptHandlerMgr::getInstance()->addObjectHandler(static_cast<void*>(self), handler, static_cast<Type>(kind));
    // Each kind has one callback slot on the listener, so registering the same kind again replaces
    // the function that is called.
    switch (static_cast<Type>(kind)) {
    case Type::EVENT_PHYSICS_CONTACT_BEGIN:
        self->contactBeginHandler = [handler](PhysicsContact& contact) {
            // The template argument is spelled out because a null view gives the compiler nothing
            // to deduce it from; the type itself has no effect here.
            return callContactHandler<lyra::PhysicsContactPreSolve>(handler, contact, nullptr, nullptr) != 0;
        };
        break;
    case Type::EVENT_PHYSICS_CONTACT_PRESOLVE:
        self->contactPreSolveHandler = [handler](PhysicsContact& contact, lyra::PhysicsContactPreSolve& solve) {
            // The view type is deduced from solve. The script's answer goes back to the engine as
            // a bool, as for begin.
            return callContactHandler(handler, contact, &solve, "ly.PhysicsContactPreSolve") != 0;
        };
        break;
    case Type::EVENT_PHYSICS_CONTACT_POSTSOLVE:
        self->contactPostSolveHandler = [handler](PhysicsContact& contact,
                                                  const lyra::PhysicsContactPostSolve& solve) {
            // The engine expects no result after solving, so the handler's answer is dropped.
            callContactHandler(handler, contact, &solve, "ly.PhysicsContactPostSolve");
        };
        break;
    // Stands for separate, the one kind of the four in kKinds without a case of its own. A kind
    // added there without a case would also end up here.
    default:
        self->contactSeparateHandler = [handler](PhysicsContact& contact) {
            callContactHandler<lyra::PhysicsContactPostSolve>(handler, contact, nullptr, nullptr);
        };
        break;
    }
    return 0;
}

// One entry of a class's function list: the name scripts call and the C function behind it.
struct PhysicsManualFunction
{
    const char* name;
    lua_CFunction function;
};

// Adds functions to the class table stored in the registry under luaType. If the class has not
// been registered yet, the lookup gives no table and the functions are skipped without a message,
// so the class registration has to run first.
void addPhysicsFunctions(lua_State* L, const char* luaType, std::initializer_list<PhysicsManualFunction> functions)
{
    lua_pushstring(L, luaType);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) {
        for (const auto& f : functions) {
            lua_pushstring(L, f.name);
            lua_pushcfunction(L, f.function);
            // The key and function lie above the table, which is therefore at -3. The raw set
            // replaces a field of the same name, bypasses metamethods and pops both values, so the
            // table is on top again for the next entry.
            lua_rawset(L, -3);
        }
    }
    // Removes the looked-up value, be it the table or nil, so the stack is as deep as before.
    lua_pop(L, 1);
}

} // namespace

// Expects the class tables in the registry and the table that receives the PHYSICS_INFINITY
// constant on top of the stack. It leaves the stack as it found it; with a null state it does
// nothing, and the delete observers are not installed either.
int register_all_lyra_physics_manual(lua_State* L)
{
    if (L == nullptr) {
        return 0;
    }
    addPhysicsFunctions(L, "ly.PhysicsBody",
                 {{"getJoints", lua_lyra_physics_PhysicsBody_getJoints},
                  {"createPolygon", lua_lyra_physics_PhysicsBody_createPolygon},
                  {"createEdgeChain", lua_lyra_physics_PhysicsBody_createEdgeChain},
                  {"createEdgePolygon", lua_lyra_physics_PhysicsBody_createEdgePolygon}});
    addPhysicsFunctions(L, "ly.PhysicsShape",
                 {{"recenterPoints", lua_lyra_physics_PhysicsShape_recenterPoints},
                  {"getPolyonCenter", lua_lyra_physics_PhysicsShape_getPolyonCenter}});
    addPhysicsFunctions(L, "ly.PhysicsShapeBox", {{"getPoints", lua_lyra_physics_PhysicsShapeBox_getPoints}});
    addPhysicsFunctions(L, "ly.PhysicsShapeEdgeBox", {{"getPoints", lua_lyra_physics_PhysicsShapeEdgeBox_getPoints}});
    addPhysicsFunctions(L, "ly.PhysicsShapePolygon",
                 {{"getPoints", lua_lyra_physics_PhysicsShapePolygon_getPoints},
                  {"create", lua_lyra_physics_PhysicsShapePolygon_create},
                  {"calculateArea", lua_lyra_physics_PhysicsShapePolygon_calculateArea},
                  {"calculateMoment", lua_lyra_physics_PhysicsShapePolygon_calculateMoment}});
    addPhysicsFunctions(L, "ly.PhysicsShapeEdgePolygon",
                 {{"getPoints", lua_lyra_physics_PhysicsShapeEdgePolygon_getPoints},
                  {"create", lua_lyra_physics_PhysicsShapeEdgePolygon_create}});
    addPhysicsFunctions(L, "ly.PhysicsShapeEdgeChain",
                 {{"getPoints", lua_lyra_physics_PhysicsShapeEdgeChain_getPoints},
                  {"create", lua_lyra_physics_PhysicsShapeEdgeChain_create}});
    addPhysicsFunctions(L, "ly.PhysicsWorld",
                 {{"getScene", lua_lyra_physics_PhysicsWorld_getScene},
                  {"queryPoint", lua_lyra_physics_PhysicsWorld_queryPoint},
                  {"queryRect", lua_lyra_physics_PhysicsWorld_queryRect},
                  {"rayCast", lua_lyra_physics_PhysicsWorld_rayCast}});
    // The debug-draw masks are numbers and not functions, so they are written to the world's class
    // table here instead of through addPhysicsFunctions.
    lua_pushstring(L, "ly.PhysicsWorld");
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) {
        const std::pair<const char*, int> masks[] = {{"DEBUGDRAW_NONE", PhysicsWorld::DEBUGDRAW_NONE},
                                                     {"DEBUGDRAW_SHAPE", PhysicsWorld::DEBUGDRAW_SHAPE},
                                                     {"DEBUGDRAW_JOINT", PhysicsWorld::DEBUGDRAW_JOINT},
                                                     {"DEBUGDRAW_CONTACT", PhysicsWorld::DEBUGDRAW_CONTACT},
                                                     {"DEBUGDRAW_ALL", PhysicsWorld::DEBUGDRAW_ALL}};
        for (const auto& mask : masks) {
            lua_pushstring(L, mask.first);
            lua_pushnumber(L, mask.second);
            lua_rawset(L, -3);
        }
    }
    // Pops on both outcomes of the lookup; a value left here would end up as the target of the
    // constant set at the end.
    lua_pop(L, 1);
    lua_pushstring(L, "ly.EventListenerPhysicsContact");
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) {
        tolua_function(L, "registerScriptHandler", lua_lyra_physics_EventListenerPhysicsContact_registerScriptHandler);
    }
    lua_pop(L, 1);
    // The observers take no Lua state; they find the script stack at the moment of deletion, and
    // so do nothing if scripting has ended by then.
    PhysicsJoint::setDeleteObserver(forgetDeletedJoint);
    PhysicsWorld::setDeleteObserver(forgetDeletedWorld);
    // tolua_constant writes into the table on top of the stack, which is the caller's again only
    // because each lookup above was popped.
    tolua_constant(L, "PHYSICS_INFINITY", static_cast<lua_Number>(lyra::PHYSICS_INFINITY));
    return 0;
}
