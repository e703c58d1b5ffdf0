// The game's entry point for skeletal-armature events offered to the scripts. Every operation
// does nothing: scripts may call them, and no armature event reaches Lua through this class
// (scripts bind their armature handlers through module "lys" instead). It keeps no state.
//
// Made by the script binding's constructor or through Singleton<CArmatureSystem>; the
// destructor only ends the Ref.
#pragma once

#include <string>

#include "base/Ref.h"
#include "util/Singleton.h"

#include "editor-support/armature/ArmatureAnimation.h"

namespace lystudio {
class Armature;
class Bone;
class ArmatureAnimation;
} // namespace lystudio

class CArmatureSystem : public lyra::Ref, public Singleton<CArmatureSystem>
{
public:
    CArmatureSystem() = default;
    ~CArmatureSystem() override = default;

    void onHandleMovementEvent(lystudio::Armature* armature, lystudio::MovementEventType movementType,
                               const std::string& movementID);
    void onHandleFrameEvent(lystudio::Bone* bone, const std::string& frameEventName, int originFrameIndex,
                            int currentFrameIndex);

    static void registMovementEventHandler(lystudio::ArmatureAnimation* animation, int handler);
    static void unregistMovementEventHandler(lystudio::ArmatureAnimation* animation);
    static void registFrameEventHandler(lystudio::ArmatureAnimation* animation, int handler);
    static void unregistFrameEventHandler(lystudio::ArmatureAnimation* animation);
};
