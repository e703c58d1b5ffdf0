#include "scripting/lua-bindings/manual/lua_lyra_studio_manual.hpp"
#include "scripting/lua-bindings/manual/lua_lys_timeline_manual.hpp"

#include "editor-support/armature/Armature.h"
#include "editor-support/armature/ArmatureAnimation.h"
#include "editor-support/armature/ArmatureDataManager.h"
#include "editor-support/armature/Bone.h"
#include "scripting/lua-bindings/auto/lua_binding_frame.h"
#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/ScriptHandlerMgr.h"
#include "scripting/lua-bindings/manual/tolua_fix.h"

namespace lyra {

LuaArmatureWrapper::~LuaArmatureWrapper()
{
    ScriptHandlerMgr::getInstance()->removeObjectAllHandlers(this);
}

namespace {

// Hands one armature event to the Lua engine. The wrapper is held across the call: the handler
// may drop whatever else keeps it (the loader's queue, an animation's callback).
void raiseArmatureEvent(LuaArmatureWrapper* wrapper, ArmatureWrapperEventData::ArmatureWrapperEvent type,
                        void* eventData)
{
    if (ScriptHandlerMgr::getInstance()->getObjectHandler(wrapper, ScriptHandlerMgr::HandlerType::ARMATURE_EVENT) ==
        0) {
        return;
    }
    ArmatureWrapperEventData wrapperData(type, eventData);
    HandlerEventData record(wrapper, &wrapperData);
    wrapper->retain();
    LuaEngine::getInstance()->handleEvent(ScriptHandlerMgr::HandlerType::ARMATURE_EVENT, &record);
    wrapper->release();
}

} // namespace

void LuaArmatureWrapper::addArmatureFileInfoAsyncCallback(float percent)
{
    raiseArmatureEvent(this, ArmatureWrapperEventData::ArmatureWrapperEvent::FILE_ASYNC, &percent);
}

void LuaArmatureWrapper::raiseMovementEvent(lystudio::Armature* armature, int movementType,
                                            const std::string& movementID)
{
    ArmatureMovementEventData movement;
    movement.objTarget = armature;
    movement.movementType = movementType;
    movement.movementID = movementID;
    raiseArmatureEvent(this, ArmatureWrapperEventData::ArmatureWrapperEvent::MOVEMENT_EVENT, &movement);
}

void LuaArmatureWrapper::raiseFrameEvent(lystudio::Bone* bone, const std::string& frameEventName,
                                         int originFrameIndex, int currentFrameIndex)
{
    ArmatureFrameEventData frame;
    frame.bone = bone;
    frame.frameEventName = frameEventName;
    frame.originFrameIndex = originFrameIndex;
    frame.currentFrameIndex = currentFrameIndex;
    raiseArmatureEvent(this, ArmatureWrapperEventData::ArmatureWrapperEvent::FRAME_EVENT, &frame);
}

} // namespace lyra

namespace {

using lyra::LuaArmatureWrapper;
using lyra::ScriptHandlerMgr;

// The text of a file argument: a string, or a number in its text form. Anything else is no
// file name, and the call that was given it does nothing.
bool fileArgument(lua_State* L, int index, std::string* out)
{
    const int type = lua_type(L, index);
    if (type != LUA_TSTRING && type != LUA_TNUMBER) {
        return false;
    }
    size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    out->assign(text, length);
    return true;
}

// A new wrapper, autoreleased, with the Lua function at index bound to it (nothing bound for
// nil: the load runs and its completion calls nothing); null (the call refused, nothing
// loaded) for another value that is no function.
LuaArmatureWrapper* wrapperFor(lua_State* L, int index, const char* forms)
{
    if (!luaval_is_handler(L, index, forms, true)) {
        return nullptr;
    }
    auto* wrapper = new LuaArmatureWrapper();
    wrapper->autorelease();
    if (!lua_isnil(L, index)) {
        ScriptHandlerMgr::getInstance()->addObjectHandler(wrapper, toluafix_ref_function(L, index, 0),
                                                          ScriptHandlerMgr::HandlerType::ARMATURE_EVENT);
    }
    return wrapper;
}

// manager:addArmatureFileInfoAsync(configFile, f) or (imageFile, plistFile, configFile, f):
// loads on the loader thread; f(percent) runs on the main thread once the file is in.
int lua_lyra_studio_ArmatureDataManager_addArmatureFileInfoAsync(lua_State* L)
{
    static const char kLuaForms[] = "(configFilePath: string, handler: function (or nil, to call none)) \u2192 nothing | "
                                    "(imagePath: string, plistPath: string, configFilePath: string, handler: function (or nil, to call none)) \u2192 nothing";
    auto* self = lyra_binding_self<lystudio::ArmatureDataManager>(L, "lys.ArmatureDataManager");
    if (self == nullptr) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    const int argc = lua_gettop(L) - 1;
    const auto selector = LY_SCHEDULE_SELECTOR(LuaArmatureWrapper::addArmatureFileInfoAsyncCallback);
    if (argc == 4) {
        std::string imagePath;
        std::string plistPath;
        std::string configFilePath;
        if (!fileArgument(L, 2, &imagePath) || !fileArgument(L, 3, &plistPath) ||
            !fileArgument(L, 4, &configFilePath)) {
            return luaval_refuse_manual(L, kLuaForms);
        }
        LuaArmatureWrapper* wrapper = wrapperFor(L, 5, kLuaForms);
        if (wrapper == nullptr) {
            return 0;
        }
        self->addArmatureFileInfoAsync(imagePath, plistPath, configFilePath, wrapper, selector);
        return 0;
    }
    if (argc == 2) {
        std::string configFilePath;
        if (!fileArgument(L, 2, &configFilePath)) {
            return luaval_refuse_manual(L, kLuaForms);
        }
        LuaArmatureWrapper* wrapper = wrapperFor(L, 3, kLuaForms);
        if (wrapper == nullptr) {
            return 0;
        }
        self->addArmatureFileInfoAsync(configFilePath, wrapper, selector);
        return 0;
    }
    return luaval_refuse_manual(L, kLuaForms);
}

// The function at index as an animation callback's wrapper, bound under ARMATURE_EVENT and
// handed back in the Vector the callback captures; empty for nil (the callback silenced).
// Another value that is no function refuses the call: *refused is set and nothing is bound.
lyra::Vector<LuaArmatureWrapper*> wrapArmatureHandler(lua_State* L, int index, const char* forms, bool* refused)
{
    lyra::Vector<LuaArmatureWrapper*> holder;
    *refused = !luaval_is_handler(L, index, forms, true);
    if (*refused) {
        return holder;
    }
    const int handler = toluafix_ref_function(L, index, 0);
    if (handler != 0) {
        auto* wrapper = new LuaArmatureWrapper();
        wrapper->autorelease();
        ScriptHandlerMgr::getInstance()->addObjectHandler(wrapper, handler,
                                                          ScriptHandlerMgr::HandlerType::ARMATURE_EVENT);
        holder.pushBack(wrapper);
    }
    return holder;
}

// animation:setMovementEventCallFunc([f]) and setFrameEventCallFunc([f]): f receives (armature,
// movement type, movement id) or (bone, frame event name, origin frame, current frame). The
// wrapper rides in a Vector captured by the callback, so it lives exactly as long as some copy
// of the callback: replacing or clearing the callback, or losing the animation, lets it go.
int lua_lyra_studio_ArmatureAnimation_setMovementEventCallFunc(lua_State* L)
{
    static const char kLuaForms[] = "() \u2192 nothing | (function (nil clears it)) \u2192 nothing";
    auto* self = lyra_binding_self<lystudio::ArmatureAnimation>(L, "lys.ArmatureAnimation");
    if (self == nullptr) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    const int argc = lua_gettop(L) - 1;
    if (argc == 0) {
        self->setMovementEventCallFunc(nullptr);
        return 0;
    }
    if (argc == 1) {
        bool refused = false;
        const lyra::Vector<LuaArmatureWrapper*> holder = wrapArmatureHandler(L, 2, kLuaForms, &refused);
        if (refused) {
            return 0;
        }
        self->setMovementEventCallFunc(
            [holder](lystudio::Armature* armature, lystudio::MovementEventType type, const std::string& id) {
                if (holder.empty()) {
                    return;
                }
                holder.at(0)->raiseMovementEvent(armature, static_cast<int>(type), id);
            });
        return 0;
    }
    return luaval_refuse_manual(L, kLuaForms);
}

int lua_lyra_studio_ArmatureAnimation_setFrameEventCallFunc(lua_State* L)
{
    static const char kLuaForms[] = "() \u2192 nothing | (function (nil clears it)) \u2192 nothing";
    auto* self = lyra_binding_self<lystudio::ArmatureAnimation>(L, "lys.ArmatureAnimation");
    if (self == nullptr) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    const int argc = lua_gettop(L) - 1;
    if (argc == 0) {
        self->setFrameEventCallFunc(nullptr);
        return 0;
    }
    if (argc == 1) {
        bool refused = false;
        const lyra::Vector<LuaArmatureWrapper*> holder = wrapArmatureHandler(L, 2, kLuaForms, &refused);
        if (refused) {
            return 0;
        }
        self->setFrameEventCallFunc([holder](lystudio::Bone* bone, const std::string& name, int origin,
                                             int current) {
            if (holder.empty()) {
                return;
            }
            holder.at(0)->raiseFrameEvent(bone, name, origin, current);
        });
        return 0;
    }
    return luaval_refuse_manual(L, kLuaForms);
}

// bone:setIgnoreMovementBoneData(flag): any true value of Lua (0 included) sets it.
int lua_lyra_studio_Bone_setIgnoreMovementBoneData(lua_State* L)
{
    static const char kLuaForms[] = "(bool) \u2192 nothing";
    auto* self = lyra_binding_self<lystudio::Bone>(L, "lys.Bone");
    if (self == nullptr) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    if (lua_gettop(L) - 1 == 1) {
        self->setIgnoreMovementBoneData(lua_toboolean(L, 2) != 0);
        return 0;
    }
    return luaval_refuse_manual(L, kLuaForms);
}

int lua_lyra_studio_Bone_getIgnoreMovementBoneData(lua_State* L)
{
    static const char kLuaForms[] = "() \u2192 bool";
    auto* self = lyra_binding_self<lystudio::Bone>(L, "lys.Bone");
    if (self == nullptr || lua_gettop(L) - 1 != 0) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    lua_pushboolean(L, self->getIgnoreMovementBoneData() ? 1 : 0);
    return 1;
}

// A bone's parent is the bone that holds it among its children (addChildBone, changeBoneParent
// set it) and an armature's the bone that shows it: a dying holder forgets the pointers to it.
// Any other bone a script named would be left dangling when it went first, so only the holder
// (or none: nil, which keeps nothing) is taken.
int lua_lyra_studio_Bone_setParentBoneManual(lua_State* L)
{
    static const char kLuaForms[] = "(lys.Bone (the bone holding it)) \u2192 nothing";
    auto* self = lyra_binding_self<lystudio::Bone>(L, "lys.Bone");
    if (self == nullptr || lua_gettop(L) - 1 != 1) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    lystudio::Bone* parent = nullptr;
    if (!luaval_to_object<lystudio::Bone>(L, 2, "lys.Bone", &parent) ||
        (parent != nullptr && !parent->getChildrenBone().contains(self))) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    self->setParentBone(parent);
    return 0;
}

int lua_lyra_studio_Armature_setParentBoneManual(lua_State* L)
{
    static const char kLuaForms[] = "(lys.Bone (its parent bone)) \u2192 nothing";
    auto* self = lyra_binding_self<lystudio::Armature>(L, "lys.Armature");
    if (self == nullptr || lua_gettop(L) - 1 != 1) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    lystudio::Bone* parent = nullptr;
    if (!luaval_to_object<lystudio::Bone>(L, 2, "lys.Bone", &parent) ||
        (parent != nullptr && parent != self->getParentBone())) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    self->setParentBone(parent);
    return 0;
}

struct ManualFunction
{
    const char* luaType;
    const char* name;
    lua_CFunction function;
};

// In registration order; the timeline classes' entries follow (register_lys_timeline_manual).
const ManualFunction kFunctions[] = {
    {"lys.ArmatureAnimation", "setMovementEventCallFunc", lua_lyra_studio_ArmatureAnimation_setMovementEventCallFunc},
    {"lys.ArmatureAnimation", "setFrameEventCallFunc", lua_lyra_studio_ArmatureAnimation_setFrameEventCallFunc},
    {"lys.ArmatureDataManager", "addArmatureFileInfoAsync", lua_lyra_studio_ArmatureDataManager_addArmatureFileInfoAsync},
    {"lys.Bone", "setIgnoreMovementBoneData", lua_lyra_studio_Bone_setIgnoreMovementBoneData},
    {"lys.Bone", "getIgnoreMovementBoneData", lua_lyra_studio_Bone_getIgnoreMovementBoneData},
    {"lys.Bone", "setParentBone", lua_lyra_studio_Bone_setParentBoneManual},
    {"lys.Armature", "setParentBone", lua_lyra_studio_Armature_setParentBoneManual},
};

} // namespace

int register_all_lyra_ly_studio_manual(lua_State* L)
{
    if (L == nullptr) {
        return 0;
    }
    for (const auto& row : kFunctions) {
        lua_pushstring(L, row.luaType);
        lua_rawget(L, LUA_REGISTRYINDEX);
        if (lua_istable(L, -1)) {
            tolua_function(L, row.name, row.function);
        }
        lua_pop(L, 1);
    }
    register_lys_timeline_manual(L);
    return 0;
}
