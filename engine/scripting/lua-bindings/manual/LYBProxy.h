// The layer through which scripts load builder files and bind their callbacks to Lua
// functions: "ly.LYBProxy", registered into module "ly" right after the generated extension
// classes. A proxy that reads a file with the set-owner flag becomes the document's owner.
#pragma once

#include "2d/Layer.h"

struct lua_State;

namespace lyra {

class LYBProxy : public Layer
{
public:
    // Autoreleased; null when the layer cannot be initialised.
    static LYBProxy* create();

protected:
    LYBProxy() = default;
};

} // namespace lyra

// Registers "ly.LYBProxy" (base "ly.Layer") inside module "ly"; 1.
int register_lyra_extension_LYBProxy(lua_State* L);
