// ly.Label.createWithTTF in its two argument shapes: positional (text, font file, size and
// an optional box and alignments) and a TrueType configuration table with the text. The
// class table holds the positional shape, which hands the call to the configuration shape
// when its tests fail.
#include "scripting/lua-bindings/manual/lua_lyra_manual.hpp"

#include "2d/text/Label.h"
#include "2d/text/LabelTypes.h"
#include "scripting/lua-bindings/auto/lua_binding_frame.h"

#include <string>

namespace {

// The alignments as the generated label functions check them (and the script reference lists
// them): a number outside them never reaches the label, which would lay its text out by none.
const long long kHorizontalValues[] = {0, 1, 2};
const LyraBindingEnum kHorizontal = {"TextHAlignment", "0 LEFT, 1 CENTER, 2 RIGHT", kHorizontalValues, 3, 0};
const long long kVerticalValues[] = {0, 1, 2};
const LyraBindingEnum kVertical = {"TextVAlignment", "0 TOP, 1 CENTER, 2 BOTTOM", kVerticalValues, 3, 0};

// (config, text[, alignment[, max line width]]): alignment 1 (centre) and width 0 when absent.
int createWithTTFConfig(lua_State* L, const char* forms)
{
    const int argc = lua_gettop(L) - 1;
    if (argc < 2 || argc > 4) {
        return luaval_refuse_manual(L, forms);
    }
    lyra::TTFConfig config;
    std::string text;
    if (!luaval_to_ttfconfig(L, 2, &config) || !luaval_to_std_string(L, 3, &text)) {
        return luaval_refuse_manual(L, forms);
    }
    const int alignment = argc >= 3 ? lua_manual_plain_int(L, 4) : 1;
    const int maxLineWidth = argc >= 4 ? lua_manual_plain_int(L, 5) : 0;
    LyraBindingRefusedEnum badEnum;
    if (!lyra_binding_enum_fits(argc >= 3 ? lua_manual_plain_number(L, 4) : 1.0, alignment, kHorizontal, &badEnum)) {
        return luaval_refuse_enum(L, "ly.Label:createWithTTF", badEnum);
    }
    lyra::Label* label =
        lyra::Label::createWithTTF(config, text, static_cast<lyra::TextHAlignment>(alignment), maxLineWidth);
    object_to_luaval<lyra::Label>(L, "ly.Label", label);
    return 1;
}

int lua_lyra_Label_createWithTTF(lua_State* L)
{
    static const char kLuaForms[] = "(string, string, number) \u2192 ly.Label | "
                                    "(string, string, number, Size) \u2192 ly.Label | "
                                    "(string, string, number, Size, int (TextHAlignment)) \u2192 ly.Label | "
                                    "(string, string, number, Size, int (TextHAlignment), int (TextVAlignment)) "
                                    "\u2192 ly.Label | "
                                    "(TTFConfig, string) \u2192 ly.Label | "
                                    "(TTFConfig, string, int (TextHAlignment)) \u2192 ly.Label | "
                                    "(TTFConfig, string, int (TextHAlignment), int) \u2192 ly.Label";
    if (!luaval_called_on_class(L, "ly.Label")) {
        return luaval_refuse_dot_call(L, "ly.Label:createWithTTF", kLuaForms);
    }
    const int argc = lua_gettop(L) - 1;
    tolua_Error error;
    const bool positional = argc >= 3 && argc <= 6 && tolua_isusertable(L, 1, "ly.Label", 0, &error) &&
                            tolua_isstring(L, 2, 0, &error) && tolua_isstring(L, 3, 0, &error) &&
                            tolua_isnumber(L, 4, 0, &error) && (argc < 4 || lua_istable(L, 5)) &&
                            (argc < 5 || lua_isnumber(L, 6)) && (argc < 6 || lua_isnumber(L, 7));
    if (!positional) {
        return createWithTTFConfig(L, kLuaForms);
    }
    const std::string text = lua_manual_plain_text(L, 2);
    const std::string fontFile = lua_manual_plain_text(L, 3);
    const auto fontSize = static_cast<float>(lua_manual_plain_number(L, 4));
    lyra::Size dimensions = lyra::Size::ZERO;
    if (argc >= 4 && !luaval_to_size(L, 5, &dimensions)) {
        dimensions = lyra::Size::ZERO;
    }
    const int horizontal = argc >= 5 ? lua_manual_plain_int(L, 6) : 0;
    const int vertical = argc >= 6 ? lua_manual_plain_int(L, 7) : 0;
    LyraBindingRefusedEnum badEnum;
    if (!lyra_binding_enum_fits(argc >= 5 ? lua_manual_plain_number(L, 6) : 0.0, horizontal, kHorizontal, &badEnum) ||
        !lyra_binding_enum_fits(argc >= 6 ? lua_manual_plain_number(L, 7) : 0.0, vertical, kVertical, &badEnum)) {
        return luaval_refuse_enum(L, "ly.Label:createWithTTF", badEnum);
    }
    lyra::Label* label = lyra::Label::createWithTTF(text, fontFile, fontSize, dimensions,
                                                    static_cast<lyra::TextHAlignment>(horizontal),
                                                    static_cast<lyra::TextVAlignment>(vertical));
    object_to_luaval<lyra::Label>(L, "ly.Label", label);
    return 1;
}

} // namespace

const std::vector<LuaManualClass>& lua_lyra_label_manual_classes()
{
    static const std::vector<LuaManualClass> classes = {
        {"ly.Label", {{"createWithTTF", lua_lyra_Label_createWithTTF}}},
    };
    return classes;
}

