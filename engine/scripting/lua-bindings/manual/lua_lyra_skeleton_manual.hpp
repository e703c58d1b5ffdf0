// Module "sp", hand-written part: LuaSkeletonAnimation (a skeleton animation whose state events
// go to a Lua handler, bound as kind EVENT_SKELETON) and the functions that complete
// sp.SkeletonAnimation: create, the handler, the switches and the track functions. The slot
// register_all_lyra_skeleton_manual installs them right after the generated classes.
#pragma once

#include "skeleton/SkeletonNode.h"

#include <string>

struct lua_State;

namespace lyra {

class LuaSkeletonAnimation : public skel::SkeletonAnimation
{
public:
    // Autoreleased.
    static LuaSkeletonAnimation* createWithFile(const std::string& skeletonDataFile, const std::string& atlasFile,
                                                float scale);

    LuaSkeletonAnimation(const std::string& skeletonDataFile, const std::string& atlasFile, float scale);
    ~LuaSkeletonAnimation() override;

    // Hands one state event to the Lua handler bound to this object, as one table.
    void animationStateEvent(skel::SkeletonAnimation* node, int trackIndex, spEventType type, spEvent* event,
                             int loopCount);
};

} // namespace lyra

int register_all_lyra_skeleton_manual(lua_State* L);
