/*
 * Lets Lua scripts create skeleton animation nodes, drive their tracks and flags, and receive
 * their state events. A node built by create listens to itself: when its animation state reports
 * something, it looks up the Lua function bound to it in ScriptHandlerMgr and calls that function
 * with one table. The binding functions check their arguments on the Lua stack, turn the first one
 * into a node through selfAt1, and then act on it. The registration function at the end puts them
 * into the class table of sp.SkeletonAnimation, which must already exist by then.
 */
#include "scripting/lua-bindings/manual/lua_lyra_skeleton_manual.hpp"

#include "base/Scheduler.h"
#include "base/ScriptSupport.h"
#include "scripting/lua-bindings/auto/lua_binding_frame.h"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/LuaStack.h"
#include "scripting/lua-bindings/manual/LuaValue.h"
#include "scripting/lua-bindings/manual/ScriptHandlerMgr.h"
#include "scripting/lua-bindings/manual/tolua_fix.h"

namespace lyra {

// The new node's first reference goes to the autorelease pool, so a caller that wants the node
// beyond the current frame must retain it or hand it to something that does.
LuaSkeletonAnimation* LuaSkeletonAnimation::createWithFile(const std::string& skeletonDataFile,
                                                           const std::string& atlasFile, float scale)
{
    auto* node = new LuaSkeletonAnimation(skeletonDataFile, atlasFile, scale);
    node->autorelease();
    return node;
}

LuaSkeletonAnimation::LuaSkeletonAnimation(const std::string& skeletonDataFile, const std::string& atlasFile,
                                           float scale)
    : skel::SkeletonAnimation(skeletonDataFile, atlasFile, scale)
{
    // The node is its own listener, so the callback target cannot die before the node that calls
    // it. The cast turns the member pointer into the general listener type that the setter takes.
    setAnimationListener(this, static_cast<AnimationStateEvent>(&LuaSkeletonAnimation::animationStateEvent));
}

LuaSkeletonAnimation::~LuaSkeletonAnimation()
{
    // Handlers are registered under the object's address. Left in place, they would be found by a
    // later object allocated at the same address.
    ScriptHandlerMgr::getInstance()->removeObjectAllHandlers(static_cast<Ref*>(this));
}

// Builds the table from the callback's arguments plus the animation name read off the track. A
// keyed event on track 0 of "walk" arrives as type "event", trackIndex 0, animation "walk", its
// loopCount, and a nested eventData table.
void LuaSkeletonAnimation::animationStateEvent(skel::SkeletonAnimation* node, int trackIndex, spEventType type,
                                               spEvent* event, int loopCount)
{
    // The handler is looked up anew for each event, so registering or unregistering takes effect
    // from the next event on. An id of zero or below means that none is bound.
    const int handler = ScriptHandlerMgr::getInstance()->getObjectHandler(
        static_cast<Ref*>(this), ScriptHandlerMgr::HandlerType::EVENT_SKELETON);
    if (handler <= 0 || ScriptEngineManager::getInstance()->getScriptEngine() == nullptr) {
        return;
    }
    LuaEngine* engine = LuaEngine::getInstanceIfExists();
    LuaStack* stack = engine ? engine->getStack() : nullptr;
    // All early returns come before the retain() further down, so leaving here cannot unbalance
    // the reference count.
    if (stack == nullptr || stack->getState() == nullptr) {
        return;
    }
    // The callback carries just a track index, so the name comes from the entry current on that
    // track at this moment. A track with no entry, or an entry with no animation, gives an empty
    // name.
    const spTrackEntry* entry = node && node->getState() ? spAnimationState_getCurrent(node->getState(), trackIndex)
                                                          : nullptr;
    const char* animationName = entry && entry->animation ? entry->animation->name : "";
    const char* typeNames[] = {"start", "end", "complete", "event"};
    // The enum value is the index into typeNames, so the array must keep the enum's order. The
    // range test comes first: 2 gives "complete", while 4 or -1 gives an empty text instead of a
    // read outside the array.
    const char* typeName = static_cast<int>(type) >= 0 && static_cast<int>(type) <= 3 ? typeNames[type] : "";

    LuaValueDict dict;
    dict.emplace("type", LuaValue::stringValue(typeName));
    dict.emplace("trackIndex", LuaValue::intValue(trackIndex));
    dict.emplace("animation", LuaValue::stringValue(animationName));
    dict.emplace("loopCount", LuaValue::intValue(loopCount));
    // For a callback without event data the key is left out altogether, so a script reads
    // eventData as nil and can test for that.
    if (event) {
        LuaValueDict eventData;
        eventData.emplace("name", LuaValue::stringValue(event->data ? event->data->name : nullptr));
        eventData.emplace("intValue", LuaValue::intValue(event->intValue));
        eventData.emplace("floatValue", LuaValue::floatValue(event->floatValue));
        eventData.emplace("stringValue", LuaValue::stringValue(event->stringValue));
        dict.emplace("eventData", LuaValue::dictValue(eventData));
    }
    // The handler may release this node; it lives to the end of the frame.
    retain();
    stack->pushLuaValueDict(dict);
    // The 1 is the number of arguments: the table pushed just before.
    stack->executeFunctionByHandler(handler, 1);
    stack->clean();
    // Balances the retain() above, but later. A plain release could destroy the node here, while
    // the code of the node that raised the event is still on the call stack.
    autorelease();
}

} // namespace lyra

namespace lyra_skeleton_manual {

using lyra::LuaSkeletonAnimation;
using lyra::ScriptHandlerMgr;

// Returns null for a value of another type. Null is also possible after a passed check, since
// tolua accepts nil for a user type, so callers test the result before using it.
lyra::skel::SkeletonAnimation* selfAt1(lua_State* L)
{
    // Objects travel as their Ref part; only sp.SkeletonAnimation userdata reach here as self
    // when the type was checked, and the unchecked functions test it themselves.
    tolua_Error err;
    if (!tolua_isusertype(L, 1, "sp.SkeletonAnimation", 0, &err)) {
        return nullptr;
    }
    // The userdata holds a Ref pointer stored as void*, so it has to become a Ref* first. The
    // second cast can then apply whatever offset lies between Ref and the animation class.
    auto* ref = static_cast<lyra::Ref*>(tolua_tousertype(L, 1, nullptr));
    return static_cast<lyra::skel::SkeletonAnimation*>(ref);
}

int create(lua_State* L)
{
    static const char kLuaForms[] = "(skeletonDataFile: string, atlasFile: string) \u2192 sp.SkeletonAnimation | "
                                    "(skeletonDataFile: string, atlasFile: string, scale: number) \u2192 sp.SkeletonAnimation";
    // The class table or node before the colon fills slot 1 and is not counted: create("a.json",
    // "a.atlas") leaves three values on the stack, so argc is 2.
    const int argc = lua_gettop(L) - 1;
    if (argc != 2 && argc != 3) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    // Two texts (numbers convert) or nothing: a nil or a table has no text to build a name of.
    const char* jsonText = lua_isstring(L, 2) ? lua_tostring(L, 2) : nullptr;
    const char* atlasText = lua_isstring(L, 3) ? lua_tostring(L, 3) : nullptr;
    if (jsonText == nullptr || atlasText == nullptr) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    const std::string json = jsonText;
    const std::string atlas = atlasText;
    const float scale = argc == 3 ? static_cast<float>(tolua_tonumber(L, 4, 1.0)) : 1.0f;
    LuaSkeletonAnimation* node = LuaSkeletonAnimation::createWithFile(json, atlas, scale);
    // Converted to Ref* before the push because selfAt1 reads the pointer back as a Ref*; the two
    // must stay in step.
    lyra::Ref* ref = node;
    toluafix_pushusertype_lyobject(L, ref ? static_cast<int>(ref->_ID) : -1, ref ? &ref->_luaID : nullptr, ref,
                                   "sp.SkeletonAnimation");
    return 1;
}

// Binds the function in two steps: toluafix_ref_function stores it and yields an integer id, and
// ScriptHandlerMgr files that id under the node and EVENT_SKELETON, the same pair
// animationStateEvent looks up.
int registerSkeletonEventHandler(lua_State* L)
{
    static const char kLuaForms[] = "(handler: function) \u2192 nothing";
    tolua_Error err;
    // The function is read where every binding reads one (luaval_to_handler, below).
    if (!tolua_isusertype(L, 1, "sp.SkeletonAnimation", 0, &err) || !tolua_isnoobj(L, 3, &err)) {
        // The "#f" prefix makes tolua add the position and type of the offending argument, taken
        // from err. The call raises a Lua error and does not come back.
        tolua_error(L, "#ferror in function 'registerSkeletonEventHandler'.", &err);
        return 0;
    }
    lyra::skel::SkeletonAnimation* self = selfAt1(L);
    if (!luaval_is_handler(L, 2, kLuaForms)) {
        return 0;
    }
    if (self) {
        // The reference is made only once there is a node to own it; otherwise nothing would ever
        // drop it.
        const int handler = toluafix_ref_function(L, 2, 0);
        ScriptHandlerMgr::getInstance()->addObjectHandler(static_cast<lyra::Ref*>(self), handler,
                                                          ScriptHandlerMgr::HandlerType::EVENT_SKELETON);
    }
    return 0;
}

// Removes the binding but not the listener: the node still receives its state events, and
// animationStateEvent returns early when it finds no handler.
int unregisterSkeletonEventHandler(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "() \u2192 nothing";
    tolua_Error err;
    if (!tolua_isusertype(L, 1, "sp.SkeletonAnimation", 0, &err) || !tolua_isnoobj(L, 2, &err)) {
        tolua_error(L, "#ferror in function 'unregisterSkeletonEventHandler'.", &err);
        return 0;
    }
    lyra::skel::SkeletonAnimation* self = selfAt1(L);
    if (self) {
        ScriptHandlerMgr::getInstance()->removeObjectHandler(static_cast<lyra::Ref*>(self),
                                                             ScriptHandlerMgr::HandlerType::EVENT_SKELETON);
    }
    return 0;
}

// Takes two integers itself and passes a single table on to the sp.Skeleton function. That
// forwarding is needed because the entry installed on sp.SkeletonAnimation hides the inherited one
// of the same name.
int setBlendFunc(lua_State* L)
{
    static const char kLuaForms[] = "(src: int, dst: int) \u2192 nothing | (blendFunc: BlendFunc) \u2192 nothing";
    lyra::skel::SkeletonAnimation* self = selfAt1(L);
    if (self != nullptr && lua_gettop(L) - 1 == 1 && lua_istable(L, 2)) {
        // The form of sp.Skeleton every animation takes.
        const int answered = luaval_call_base(L, "sp.Skeleton", "setBlendFunc");
        // A negative answer means the base call did not take place and becomes a refusal; zero or
        // more is the result count that Lua expects back.
        return answered >= 0 ? answered : luaval_refuse_manual(L, kLuaForms);
    }
    if (self == nullptr || lua_gettop(L) - 1 != 2) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    int src = 0;
    int dst = 0;
    if (!luaval_to_int32(L, 2, &src) || !luaval_to_int32(L, 3, &dst)) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    lyra::BlendFunc blend;
    blend.src = static_cast<uint32_t>(src);
    blend.dst = static_cast<uint32_t>(dst);
    self->setBlendFunc(blend);
    return 0;
}

int setTimeScale(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(scale: number) \u2192 nothing";
    tolua_Error err;
    if (!tolua_isusertype(L, 1, "sp.SkeletonAnimation", 0, &err) || !tolua_isnumber(L, 2, 0, &err) ||
        !tolua_isnoobj(L, 3, &err)) {
        tolua_error(L, "#ferror in function 'setTimeScale'.", &err);
        return 0;
    }
    if (lyra::skel::SkeletonAnimation* self = selfAt1(L)) {
        const auto scale = static_cast<float>(tolua_tonumber(L, 2, 1.0));
        // The requested scale is judged against the current one before it is stored. A scale that
        // is turned down leaves the node running at its old speed.
        if (lyra::Scheduler::acceptTimeScale("SkeletonAnimation:setTimeScale", scale, self->timeScale)) {
            self->timeScale = scale;
        }
    }
    return 0;
}

// The three boolean switches share their checks; `which` picks the flag.
int setSwitch(lua_State* L, const char* message, bool lyra::skel::Skeleton::*flag)
{
    [[maybe_unused]] static const char kLuaForms[] = "(value: bool) \u2192 nothing";
    tolua_Error err;
    if (!tolua_isusertype(L, 1, "sp.SkeletonAnimation", 0, &err) || !tolua_isboolean(L, 2, 0, &err) ||
        !tolua_isnoobj(L, 3, &err)) {
        // The message comes from the caller, so the error names the function the script called and
        // not this shared helper.
        tolua_error(L, message, &err);
        return 0;
    }
    if (lyra::skel::SkeletonAnimation* self = selfAt1(L)) {
        // The member pointer selects the field, so one body serves all three flags. A nil argument
        // passes tolua's boolean check and clears the flag.
        self->*flag = tolua_toboolean(L, 2, 1) != 0;
    }
    return 0;
}

int setDebugSlots(lua_State* L)
{
    return setSwitch(L, "#ferror in function 'setDebugSlots'.", &lyra::skel::Skeleton::debugSlots);
}

int setDebugBones(lua_State* L)
{
    return setSwitch(L, "#ferror in function 'setDebugBones'.", &lyra::skel::Skeleton::debugBones);
}

int setPremultipliedAlpha(lua_State* L)
{
    return setSwitch(L, "#ferror in function 'setPremultipliedAlpha'.", &lyra::skel::Skeleton::premultipliedAlpha);
}

int addAnimation(lua_State* L)
{
    static const char kLuaForms[] = "(int, string, bool) \u2192 nothing | (int, string, bool, number) \u2192 nothing";
    lyra::skel::SkeletonAnimation* self = selfAt1(L);
    const int argc = lua_gettop(L) - 1;
    if (self == nullptr || (argc != 3 && argc != 4)) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    int track = 0;
    std::string name;
    bool loop = false;
    double delay = 0;
    bool ok = luaval_to_int32(L, 2, &track);
    // The conversion stands to the left of && so that it runs even when an earlier argument
    // failed; with ok first, the remaining arguments would go unchecked.
    ok = luaval_to_std_string(L, 3, &name) && ok;
    ok = luaval_to_boolean(L, 4, &loop) && ok;
    // The delay sits in slot 5, after the node, track, name and loop flag. With three arguments
    // the slot is empty and the delay stays 0.
    if (argc == 4) {
        ok = luaval_to_number(L, 5, &delay) && ok;
    }
    if (ok) {
        self->addAnimation(track, name, loop, static_cast<float>(delay));
        return 0;
    }
    return luaval_refuse_manual(L, kLuaForms);
}

int setAnimation(lua_State* L)
{
    static const char kLuaForms[] = "(int, string, bool) \u2192 nothing";
    lyra::skel::SkeletonAnimation* self = selfAt1(L);
    if (self == nullptr || lua_gettop(L) - 1 != 3) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    int track = 0;
    std::string name;
    bool loop = false;
    bool ok = luaval_to_int32(L, 2, &track);
    ok = luaval_to_std_string(L, 3, &name) && ok;
    ok = luaval_to_boolean(L, 4, &loop) && ok;
    // The node is touched only when all three conversions succeeded, so a refused call leaves its
    // current animation running.
    if (ok) {
        self->setAnimation(track, name, loop);
        return 0;
    }
    return luaval_refuse_manual(L, kLuaForms);
}

} // namespace lyra_skeleton_manual

int register_all_lyra_skeleton_manual(lua_State* L)
{
    if (L == nullptr) {
        return 0;
    }
    lua_pushstring(L, "sp.SkeletonAnimation");
    lua_rawget(L, LUA_REGISTRYINDEX);
    // Without the class table there is nothing to extend, and the functions are skipped silently.
    // That is why the class has to be registered before this runs.
    if (lua_istable(L, -1)) {
        using namespace lyra_skeleton_manual;
        // tolua_function writes into the table on top of the stack, so the class table must stay
        // there through these calls. An entry already present under the same name is replaced.
        tolua_function(L, "create", create);
        tolua_function(L, "registerSkeletonEventHandler", registerSkeletonEventHandler);
        tolua_function(L, "unregisterSkeletonEventHandler", unregisterSkeletonEventHandler);
        tolua_function(L, "setBlendFunc", setBlendFunc);
        tolua_function(L, "setTimeScale", setTimeScale);
        tolua_function(L, "setDebugSlots", setDebugSlots);
        tolua_function(L, "setDebugBones", setDebugBones);
        tolua_function(L, "setPremultipliedAlpha", setPremultipliedAlpha);
        tolua_function(L, "addAnimation", addAnimation);
        tolua_function(L, "setAnimation", setAnimation);
    }
    // Removes the class table, or the nil found in its place, so the stack ends at the height it
    // started with on both paths.
    lua_pop(L, 1);
    return 0;
}
