// The hand-written functions of module "lys": what takes a Lua function as its argument. The
// armature callbacks reach Lua through a small native object, LuaArmatureWrapper: the function
// is bound to the wrapper in ScriptHandlerMgr under ARMATURE_EVENT, and each event is handed to
// LuaEngine::handleEvent as a record that names the wrapper. Installed after the generated
// module and the core and extension registrations, before any script runs. Main thread only.
#pragma once

#include "base/Ref.h"

#include <string>

struct lua_State;

namespace lystudio {
class Armature;
class Bone;
} // namespace lystudio

namespace lyra {

class LuaArmatureWrapper : public Ref
{
public:
    LuaArmatureWrapper() = default;
    // Drops the wrapper's handler bindings: the registry is keyed by address, and a later
    // object at the same address must not inherit them.
    ~LuaArmatureWrapper() override;

    // The selector of an asynchronous armature load: hands the loader's progress (0 to 1) to
    // the wrapper's handler, if it has one.
    virtual void addArmatureFileInfoAsyncCallback(float percent);

    // What the animation callbacks do with an event: hand (armature, movement type, movement
    // id) or (bone, frame event name, origin frame, current frame) to the wrapper's handler.
    void raiseMovementEvent(lystudio::Armature* armature, int movementType, const std::string& movementID);
    void raiseFrameEvent(lystudio::Bone* bone, const std::string& frameEventName, int originFrameIndex,
                         int currentFrameIndex);
};

} // namespace lyra

// Adds the functions to the class tables that exist; a missing table is skipped. 0, and
// nothing done, for a null state.
int register_all_lyra_ly_studio_manual(lua_State* L);
