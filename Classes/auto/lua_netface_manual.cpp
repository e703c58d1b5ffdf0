/*
 * Exposes CMsg and sNetWork to Lua through tolua. Each binding checks and converts its Lua
 * arguments, calls the C++ method and pushes the result, if there is one; message arguments go
 * through toMsg and required numbers through checkInteger, which raise a Lua error on a bad value.
 * Methods of a message find it at argument 1, while the class-level calls skip argument 1 and read
 * their values from 2 on. luaopen_lua_netface_manual registers it all once per Lua state.
 */
#include "auto/lua_netface_manual.h"

#include "network/CMsg.h"
#include "network/sNetWork.h"

#include "scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "scripting/lua-bindings/manual/tolua_fix.h"

#include <string>

namespace {

// The message at position index, or a Lua error (also for a message already ended).
CMsg* toMsg(lua_State* L, int index, const char* function)
{
    tolua_Error error;
    if (!tolua_isusertype(L, index, "CMsg", 0, &error)) {
        luaL_error(L, "#ferror in function '%s': argument %d is not a CMsg", function, index);
        return nullptr;
    }
    auto* msg = static_cast<CMsg*>(tolua_tousertype(L, index, nullptr));
    // The type check alone does not rule out a null pointer. luaL_error does not return, which is
    // why callers use the result without a null test.
    if (!msg) {
        luaL_error(L, "#ferror in function '%s': the CMsg has been released", function);
    }
    return msg;
}

// Numeric strings are accepted as well, and the cast drops any fraction: "12" gives 12, 2.9 gives
// 2 and -2.9 gives -2.
lua_Integer checkInteger(lua_State* L, int index, const char* function)
{
    if (!lua_isnumber(L, index)) {
        luaL_error(L, "#ferror in function '%s': argument %d is not a number", function, index);
    }
    return static_cast<lua_Integer>(lua_tonumber(L, index));
}

void pushMsg(lua_State* L, CMsg* msg)
{
    object_to_luaval<CMsg>(L, "CMsg", msg);
}

int msg_CreateMsgByType(lua_State* L)
{
    // Narrowing to unsigned char keeps the low eight bits, so 300 arrives as 44.
    const auto mode = static_cast<unsigned char>(checkInteger(L, 2, "CreateMsgByType"));
    const auto action = static_cast<unsigned char>(checkInteger(L, 3, "CreateMsgByType"));
    pushMsg(L, CMsg::CreateMsgByType(mode, action));
    return 1;
}

int msg_Release(lua_State* L)
{
    // Nil is answered before toMsg could raise an error, so a script may release a variable that
    // is already nil.
    if (lua_isnil(L, 1)) {
        return 0;
    }
    CMsg::Release(toMsg(L, 1, "Release"));
    return 0;
}

int msg_GetSize(lua_State* L)
{
    lua_pushnumber(L, toMsg(L, 1, "GetSize")->GetSize());
    return 1;
}

int msg_GetMode(lua_State* L)
{
    lua_pushnumber(L, toMsg(L, 1, "GetMode")->GetMode());
    return 1;
}

int msg_GetAction(lua_State* L)
{
    lua_pushnumber(L, toMsg(L, 1, "GetAction")->GetAction());
    return 1;
}

int msg_needunzip(lua_State* L)
{
    lua_pushboolean(L, toMsg(L, 1, "needunzip")->needunzip());
    return 1;
}

int msg_WritePackSize(lua_State* L)
{
    CMsg* msg = toMsg(L, 1, "WritePackSize");
    msg->WritePackSize(static_cast<int>(checkInteger(L, 2, "WritePackSize")));
    return 0;
}

// Takes the value as a double and splits on its sign, because one conversion cannot cover both
// ranges. Negative values go straight to int64_t; the others pass through uint64_t, so 2^63 up to
// just below 2^64 keep their bit pattern in the signed argument. Values of 2^64 or more, and NaN,
// are written as 0.
int msg_WriteInt(lua_State* L)
{
    CMsg* msg = toMsg(L, 1, "WriteInt");
    if (!lua_isnumber(L, 2)) {
        return luaL_error(L, "#ferror in function 'WriteInt': argument 2 is not a number");
    }
    const lua_Number value = lua_tonumber(L, 2);
    const int width = static_cast<int>(checkInteger(L, 3, "WriteInt"));
    // Integers beyond what a double holds exactly arrive rounded; negative values wrap.
    const int64_t v = value < 0 ? static_cast<int64_t>(value)
                                : static_cast<int64_t>(static_cast<uint64_t>(value < 1.8446744073709552e19 ? value : 0));
    msg->WriteInt(v, width);
    return 0;
}

int msg_WriteStr(lua_State* L)
{
    CMsg* msg = toMsg(L, 1, "WriteStr");
    if (!lua_isstring(L, 2)) {
        return luaL_error(L, "#ferror in function 'WriteStr': argument 2 is not a string");
    }
    size_t length = 0;
    const char* text = lua_tolstring(L, 2, &length);
    // Without a length the whole string is written. All checks that can raise come before the
    // std::string is built, since a Lua error that leaves by longjmp would skip its destructor.
    lua_Integer n = lua_isnoneornil(L, 3) ? static_cast<lua_Integer>(length) : checkInteger(L, 3, "WriteStr");
    if (n < 0) {
        return luaL_error(L, "#ferror in function 'WriteStr': negative length");
    }
    const auto copied = static_cast<size_t>(n) < length ? static_cast<size_t>(n) : length;
    // A length past the text leaves the rest of the field as the buffer holds it (zero).
    std::string field(text, copied);
    // The field is now exactly n bytes, so the write cannot read past the text: "abc" with n = 5
    // becomes abc and two zero bytes, with n = 2 it becomes ab.
    field.resize(static_cast<size_t>(n), '\0');
    msg->WriteStr(field.data(), static_cast<int>(n));
    return 0;
}

int msg_ReadInt(lua_State* L)
{
    CMsg* msg = toMsg(L, 1, "ReadInt");
    lua_pushnumber(L, static_cast<lua_Number>(msg->ReadInt(static_cast<int>(checkInteger(L, 2, "ReadInt")))));
    return 1;
}

int msg_ReadStr(lua_State* L)
{
    CMsg* msg = toMsg(L, 1, "ReadStr");
    const lua_Integer n = checkInteger(L, 2, "ReadStr");
    // The range is tested on the wide integer before it is cast to int. A length below 0 or above
    // kBufferSize gives nil without calling ReadStr on the message.
    const char* bytes = n >= 0 && n <= CMsg::kBufferSize ? msg->ReadStr(static_cast<int>(n)) : nullptr;
    if (!bytes) {
        lua_pushnil(L);
    } else {
        // Pushed by length, so zero bytes inside the field stay in the string; Lua makes its own
        // copy, which does not depend on the message afterwards.
        lua_pushlstring(L, bytes, static_cast<size_t>(n));
    }
    return 1;
}

int msg_Jump(lua_State* L)
{
    CMsg* msg = toMsg(L, 1, "Jump");
    const int n = static_cast<int>(checkInteger(L, 2, "Jump"));
    // A missing third argument counts as false.
    msg->Jump(n, lua_toboolean(L, 3) != 0);
    return 0;
}

int msg_unzip(lua_State* L)
{
    CMsg* msg = toMsg(L, 1, "unzip");
    msg->unzip(static_cast<int>(checkInteger(L, 2, "unzip")));
    return 0;
}

// More lenient than the other bindings: a host that is not a string becomes "" and a port that is
// not a number becomes 0, and the call still goes ahead without a Lua error.
int net_connect(lua_State* L)
{
    const char* host = lua_isstring(L, 2) ? lua_tostring(L, 2) : "";
    const auto port = static_cast<unsigned short>(lua_isnumber(L, 3) ? lua_tonumber(L, 3) : 0);
    lua_pushboolean(L, sNetWork::connect(host, port));
    return 1;
}

int net_disconnect(lua_State* L)
{
    lua_pushboolean(L, sNetWork::disconnect());
    return 1;
}

int net_SendMsg(lua_State* L)
{
    CMsg* msg = toMsg(L, 2, "SendMsg");
    // The code is optional: absent or nil means 0, but any other value that is not a number raises
    // an error.
    const int code = lua_isnoneornil(L, 3) ? 0 : static_cast<int>(checkInteger(L, 3, "SendMsg"));
    lua_pushboolean(L, sNetWork::SendMsg(msg, code));
    return 1;
}

int net_GetMsgInterface(lua_State* L)
{
    pushMsg(L, sNetWork::GetMsgInterface());
    return 1;
}

int net_SetNetCode(lua_State* L)
{
    sNetWork::SetNetCode(static_cast<int>(checkInteger(L, 2, "SetNetCode")));
    return 0;
}

int net_GetNetCode(lua_State* L)
{
    lua_pushnumber(L, sNetWork::GetNetCode());
    return 1;
}

int net_SetNetLogLev(lua_State* L)
{
    sNetWork::SetNetLogLev(static_cast<int>(checkInteger(L, 2, "SetNetLogLev")));
    return 0;
}

int net_GetNetProtocol(lua_State* L)
{
    const auto mode = static_cast<unsigned char>(checkInteger(L, 2, "GetNetProtocol"));
    const auto action = static_cast<unsigned char>(checkInteger(L, 3, "GetNetProtocol"));
    // Defaults to true, so a script has to pass false to ask for the other case. A 0 does not do
    // it, because Lua treats 0 as true.
    const bool received = lua_isnoneornil(L, 4) ? true : lua_toboolean(L, 4) != 0;
    const char* layout = sNetWork::GetNetProtocol(mode, action, received);
    // A null layout becomes nil, which the script can test for.
    if (layout) {
        lua_pushstring(L, layout);
    } else {
        lua_pushnil(L);
    }
    return 1;
}

int net_DecodeMsg(lua_State* L)
{
    lua_pushnumber(L, sNetWork::DecodeMsg());
    return 1;
}

int net_EncodeMsg(lua_State*)
{
    sNetWork::EncodeMsg();
    return 0;
}

int net_LoadNetConf(lua_State*)
{
    sNetWork::LoadNetConf();
    return 0;
}

} // namespace

int luaopen_lua_netface_manual(lua_State* L)
{
    lua_getglobal(L, "sNetWork");
    const bool present = lua_istable(L, -1);
    // Popped before the branch, so both paths leave the stack as they found it.
    lua_pop(L, 1);
    // A global sNetWork table means the bindings are already in this state, so a second call
    // registers nothing and returns no value.
    if (present) {
        return 0;
    }
    tolua_open(L);
    // The type names have to be known before tolua_cclass builds the classes on them.
    tolua_usertype(L, "CMsg");
    tolua_usertype(L, "sNetWork");
    // A null name stands for the global table, so both classes become globals.
    tolua_module(L, nullptr, 0);
    tolua_beginmodule(L, nullptr);
    tolua_cclass(L, "CMsg", "CMsg", "", nullptr);
    tolua_beginmodule(L, "CMsg");
    tolua_function(L, "CreateMsgByType", msg_CreateMsgByType);
    tolua_function(L, "Release", msg_Release);
    tolua_function(L, "GetSize", msg_GetSize);
    tolua_function(L, "GetMode", msg_GetMode);
    tolua_function(L, "GetAction", msg_GetAction);
    tolua_function(L, "needunzip", msg_needunzip);
    tolua_function(L, "WritePackSize", msg_WritePackSize);
    tolua_function(L, "WriteInt", msg_WriteInt);
    tolua_function(L, "WriteStr", msg_WriteStr);
    tolua_function(L, "ReadInt", msg_ReadInt);
    tolua_function(L, "ReadStr", msg_ReadStr);
    tolua_function(L, "Jump", msg_Jump);
    tolua_function(L, "unzip", msg_unzip);
    // Closes CMsg so that sNetWork is registered beside it and not inside it; every beginmodule
    // needs its endmodule to keep the stack balanced.
    tolua_endmodule(L);
    tolua_cclass(L, "sNetWork", "sNetWork", "", nullptr);
    tolua_beginmodule(L, "sNetWork");
    tolua_function(L, "connect", net_connect);
    tolua_function(L, "disconnect", net_disconnect);
    tolua_function(L, "SendMsg", net_SendMsg);
    tolua_function(L, "GetMsgInterface", net_GetMsgInterface);
    tolua_function(L, "SetNetCode", net_SetNetCode);
    tolua_function(L, "GetNetCode", net_GetNetCode);
    tolua_function(L, "SetNetLogLev", net_SetNetLogLev);
    tolua_function(L, "GetNetProtocol", net_GetNetProtocol);
    tolua_function(L, "DecodeMsg", net_DecodeMsg);
    tolua_function(L, "EncodeMsg", net_EncodeMsg);
    tolua_function(L, "LoadNetConf", net_LoadNetConf);
    tolua_endmodule(L);
    tolua_endmodule(L);
    return 1;
}
