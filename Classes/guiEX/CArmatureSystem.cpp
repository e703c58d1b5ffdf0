#include "guiEX/CArmatureSystem.h"

// Armature events reach the scripts through the handlers that module "lys" binds to each
// animation; this class answers the game's older calls without acting on them.

void CArmatureSystem::onHandleMovementEvent(lystudio::Armature*, lystudio::MovementEventType, const std::string&) {}

void CArmatureSystem::onHandleFrameEvent(lystudio::Bone*, const std::string&, int, int) {}

void CArmatureSystem::registMovementEventHandler(lystudio::ArmatureAnimation*, int) {}

void CArmatureSystem::unregistMovementEventHandler(lystudio::ArmatureAnimation*) {}

void CArmatureSystem::registFrameEventHandler(lystudio::ArmatureAnimation*, int) {}

void CArmatureSystem::unregistFrameEventHandler(lystudio::ArmatureAnimation*) {}
