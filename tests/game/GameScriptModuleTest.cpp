// The game module as the scripts see it: class tables under their global names, the
// message's byte layout built and read from Lua, and the static functions' calling forms.
#include <gtest/gtest.h>

#include "NetTestSupport.h"

#include "auto/lua_qorlin_auto.hpp"
#include "auto/lua_qorlin_manual.h"
#include "network/CMsg.h"

#include "scripting/lua-bindings/manual/tolua_fix.h"

#include <string>
#include <vector>

using namespace game::test;

namespace {

class GameScriptModuleTest : public NetTest
{
protected:
    // The bytes of the message held by a Lua global, length field included.
    std::string bytesOf(const char* global)
    {
        lua_State* L = luaState();
        lua_getglobal(L, global);
        auto* msg = static_cast<CMsg*>(tolua_tousertype(L, -1, nullptr));
        lua_pop(L, 1);
        if (!msg) {
            ADD_FAILURE() << global << " holds no message";
            return {};
        }
        std::string hex;
        char byte[4];
        for (uint32_t i = 0; i < msg->GetSize(); ++i) {
            std::snprintf(byte, sizeof byte, "%02x", msg->GetBuffer()[i]);
            hex += byte;
        }
        return hex;
    }
};

TEST_F(GameScriptModuleTest, ClassTablesCarryTheirFunctionsUnderTheGlobalNames)
{
    // The message class also answers what it inherits from ly.Ref; its own table holds 15.
    const char* cmsg[] = {"CreateMsgByType", "CreateMsg", "Release", "GetSize", "GetMode", "GetAction",
                          "needunzip", "unzip", "ReadInt", "ReadStr", "Jump", "WriteInt", "WriteStr",
                          "WritePackSize", "GetData"};
    const char* net[] = {"connect", "disconnect", "SendMsg", "GetMsgInterface", "DecodeMsg", "EncodeMsg",
                         "GetNetProtocol", "LoadNetConf", "SetNetCode", "GetNetCode", "SetNetLogLev"};
    for (const char* name : cmsg) {
        EXPECT_EQ("function", evalLua(std::string("type(rawget(CMsg, '") + name + "'))")) << name;
    }
    for (const char* name : net) {
        EXPECT_EQ("function", evalLua(std::string("type(rawget(sNetWork, '") + name + "'))")) << name;
    }
    luaopen_lua_qorlin_manual(luaState());
    EXPECT_EQ("table", evalLua("type(CallFunManager)"));
    // Opened at global scope: no "ly." copies of the game classes.
    EXPECT_EQ("nil", evalLua("rawget(ly or {}, 'CMsg')"));
    EXPECT_EQ("CMsg", evalLua("(function() local m = CMsg:CreateMsgByType(1, 2) local t = tolua.type(m) "
                              "m:Release() return t end)()"));
    // A second start-up registration leaves the same tables working.
    register_all_qorlin(luaState());
    EXPECT_EQ("5", evalLua("(function() local m = CMsg:CreateMsgByType(1, 2) local s = m:GetSize() "
                           "m:Release() return s end)()"));
}

TEST_F(GameScriptModuleTest, WritesLayTheFieldsOutBigEndianBehindTheLengthField)
{
    struct Case
    {
        const char* writes;
        const char* bytes;
    };
    const Case cases[] = {
        {"WriteInt(1, 1) m:WriteInt(258, 2) m:WriteInt(1, 4)", "000a030700010102000000" "01"},
        {"WriteInt(-1, 8)", "000b030700ffffffffffffffff"},
        {"WriteInt(2^32 + 2^31, 8)", "000b0307000000000180000000"},
        {"WriteInt(2^39, 8)", "000b0307000000008000000000"},
        {"WriteInt(1, 4)", "0007030700" "00000001"},
        {"WriteInt(0x010203, 3)", "0006030700030201"},
        {"WriteStr('ab', 2) m:WriteStr('c', 3)", "0008030700616263" "0000"},
        {"Jump(3, true)", "0006030700000000"},
        {"WriteInt(5, 2) m:WritePackSize(0x1234)", "1234030700" "0005"},
    };
    for (const Case& c : cases) {
        runLua(std::string("m = CMsg:CreateMsgByType(3, 7) m:") + c.writes);
        EXPECT_EQ(c.bytes, bytesOf("m")) << c.writes;
        runLua("m:Release() m = nil");
    }
    runLua("m = CMsg:CreateMsgByType(300, 2)");
    EXPECT_EQ("44 2 5 false \"\"", evalLua("m:GetMode() .. ' ' .. m:GetAction() .. ' ' .. m:GetSize() .. ' ' .. "
                                         "tostring(m:needunzip()) .. ' ' .. string.format('%q', m:GetData())"));
    runLua("m:Release() m = nil");
}

TEST_F(GameScriptModuleTest, ReadsFollowTheFieldWidthsAndCursorRules)
{
    struct Case
    {
        const char* frame; // a Lua string expression: the whole frame
        const char* reads; // a Lua expression over m
        const char* value;
    };
    const Case cases[] = {
        {"'\\0\\7\\1\\2\\0\\255\\255\\255\\255'", "m:ReadInt(4)", "4294967295"},
        {"'\\0\\11\\1\\2\\0' .. string.rep('\\255', 8)", "m:ReadInt(8)", "-1"},
        {"'\\0\\11\\1\\2\\0\\0\\0\\0\\1\\128\\0\\0\\0'", "string.format('%.0f', m:ReadInt(8))", "6442450944"},
        {"'\\0\\11\\1\\2\\0\\0\\32\\0\\0\\0\\0\\0\\1'", "string.format('%.0f', m:ReadInt(8))", "9007199254740992"},
        {"'\\0\\5\\1\\2\\0\\1\\2'", "m:ReadInt(2)", "258"},
        {"'\\0\\6\\1\\2\\0\\1\\2\\3'", "m:ReadInt(3)", "197121"},
        {"'\\0\\7\\1\\2\\0ab\\0x'", "m:ReadStr(4) .. '/' .. m:ReadInt(1)", "ab/0"},
        {"'\\0\\7\\1\\2\\0abcd'", "m:ReadStr(2) .. '/' .. m:ReadStr(0) .. '/' .. m:ReadStr(2)", "abcd/cd/cd"},
        {"'\\0\\5\\1\\2\\0\\1\\2'", "(function() m:Jump(-10) return m:ReadInt(1) end)()", "1"},
        {"'\\0\\18\\1\\2\\0' .. string.rep('\\1', 15)", "(function() m:Jump(100) return m:ReadInt(1) end)()", "0"},
        {"'\\0\\18\\1\\2\\0' .. string.rep('\\1', 15)", "(function() m:Jump(100) m:Jump(-1) return m:ReadInt(1) end)()",
         "1"},
    };
    for (const Case& c : cases) {
        runLua(std::string("local f = ") + c.frame + " m = CMsg:CreateMsg(f, #f)");
        EXPECT_EQ(c.value, evalLua(c.reads)) << c.frame << " " << c.reads;
        runLua("m:Release() m = nil");
    }
    // A text given shorter than n is padded with zero bytes rather than read past.
    runLua("m = CMsg:CreateMsg('\\0\\9\\1\\2', 11)");
    EXPECT_EQ("0009010200000000000000", bytesOf("m"));
    runLua("m:Release() m = nil");
    // From 258 bytes on the length's high byte is set and GetData runs to the first zero:
    // length 01 2a, mode, action.
    runLua("m = CMsg:CreateMsgByType(1, 2) m:Jump(300, true)");
    EXPECT_EQ("4", evalLua("#m:GetData()"));
    runLua("m:Release() m = nil");
}

TEST_F(GameScriptModuleTest, StaticFunctionsTakeAnyFirstValueAndNotNone)
{
    runLua("sNetWork:SetNetCode(77)");
    EXPECT_EQ("77 77 77", evalLua("sNetWork:GetNetCode() .. ' ' .. sNetWork.GetNetCode(0) .. ' ' .. "
                                  "sNetWork.GetNetCode('anything')"));
    EXPECT_EQ("0", evalLua("select('#', sNetWork.GetNetCode())"));
    runLua("sNetWork.SetNetCode(nil, 78)");
    EXPECT_EQ("78", evalLua("sNetWork:GetNetCode()"));
    // Outside PressNetWorkMsg there is no message to hand out or decode.
    EXPECT_EQ("nil 0", evalLua("tostring(sNetWork:GetMsgInterface()) .. ' ' .. sNetWork:DecodeMsg()"));
    EXPECT_EQ("0", evalLua("select('#', sNetWork:EncodeMsg())"));
    // Without a session the message is not sent, and the answer is false all the same.
    EXPECT_EQ("false false", evalLua("(function() local m = CMsg:CreateMsgByType(1, 2) "
                                     "local a, b = sNetWork:SendMsg(m), sNetWork:SendMsg(m, 5) m:Release() "
                                     "return tostring(a) .. ' ' .. tostring(b) end)()"));
}

} // namespace
