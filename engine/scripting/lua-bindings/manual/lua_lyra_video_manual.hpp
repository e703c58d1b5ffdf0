// The hand-written function of the video widget: lyexp.VideoPlayer:addEventListener, through
// which a Lua function hears the player's events (playing 0, paused 1, stopped 2, completed 3).
// Installed by the module slot register_all_lyra_experimental_video_manual, right after the
// generated video class.
#pragma once

struct lua_State;

// 0 (and nothing done) for a null state or when lyexp.VideoPlayer is not registered.
int register_all_lyra_experimental_video_manual(lua_State* L);
