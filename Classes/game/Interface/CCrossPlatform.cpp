#include "game/Interface/CCrossPlatform.h"

#include "auto/lua_qorlin_auto.hpp"
#include "auto/lua_qorlin_manual.h"
#include "game/Global.h"
#include "network/CHttpLoginAndRegist.h"

#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/LuaStack.h"

std::string CCrossPlatform::G_deviceName;
std::string CCrossPlatform::G_mac;
std::string CCrossPlatform::G_idfa;
std::string CCrossPlatform::G_idfv;
std::string CCrossPlatform::G_notitoken;

void CCrossPlatform::LoadGameConfig()
{
    lyra::LuaEngine* engine = lyra::LuaEngine::getInstance();
    lua_State* L = engine->getStack()->getState();
    register_all_qorlin(L);
    luaopen_lua_qorlin_manual(L);
    // Registration leaves its module tables behind; the scripts start from an empty stack.
    engine->getStack()->clean();
    sGlobal()->RunLua("publicscript/gameconfig");
    CHttpLoginAndRegist::GetLARObj()->initAddress();
}

void CCrossPlatform::SetGDeviceName(const char* text)
{
    G_deviceName = text ? text : "";
}

void CCrossPlatform::SetGMac(const char* text)
{
    G_mac = text ? text : "";
}

void CCrossPlatform::SetGIDFA(const char* text)
{
    G_idfa = text ? text : "";
}

void CCrossPlatform::SetGIDFV(const char* text)
{
    G_idfv = text ? text : "";
}

void CCrossPlatform::SetGNotitoken(const char* text)
{
    G_notitoken = text ? text : "";
}
