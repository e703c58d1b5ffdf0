#include "scripting/lua-bindings/manual/LuaBasicConversions.h"

#include "3d/Bundle3DData.h"
#include "base/Log.h"
#include "physics/PhysicsContact.h"
#include "physics/PhysicsShape.h"
#include "renderer/GLProgram.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <unordered_set>

using namespace lyra;

std::unordered_map<std::string, std::string> g_luaType;
std::unordered_map<std::string, std::string> g_typeCast;

namespace {

int absoluteIndex(lua_State* L, int index)
{
    return (index < 0 && index > LUA_REGISTRYINDEX) ? lua_gettop(L) + index + 1 : index;
}

bool isNumber(lua_State* L, int lo)
{
    tolua_Error error;
    return tolua_isnumber(L, lo, 0, &error) != 0;
}

template <typename I> I truncateSaturating(double value)
{
    if (std::isnan(value)) {
        return 0;
    }
    constexpr I lowest = std::numeric_limits<I>::lowest();
    constexpr I highest = std::numeric_limits<I>::max();
    if (value <= static_cast<double>(lowest)) {
        return lowest;
    }
    if (value >= static_cast<double>(highest)) {
        return highest;
    }
    return static_cast<I>(value);
}

// A field or element that is a number gives its value, anything else 0.
double numberOrZero(lua_State* L, int lo)
{
    return isNumber(L, lo) ? lua_tonumber(L, lo) : 0.0;
}

double fieldNumber(lua_State* L, int table, const char* key)
{
    lua_getfield(L, table, key);
    double value = numberOrZero(L, -1);
    lua_pop(L, 1);
    return value;
}

float fieldFloat(lua_State* L, int table, const char* key)
{
    return static_cast<float>(fieldNumber(L, table, key));
}

uint8_t fieldByte(lua_State* L, int table, const char* key)
{
    return static_cast<uint8_t>(truncateSaturating<int32_t>(fieldNumber(L, table, key)) & 0xFF);
}

void setField(lua_State* L, const char* key, double value)
{
    lua_pushstring(L, key);
    lua_pushnumber(L, value);
    lua_rawset(L, -3);
}

void setBooleanField(lua_State* L, const char* key, bool value)
{
    lua_pushstring(L, key);
    lua_pushboolean(L, value);
    lua_rawset(L, -3);
}

void setStringField(lua_State* L, const char* key, const std::string& value)
{
    lua_pushstring(L, key);
    lua_pushlstring(L, value.data(), value.size());
    lua_rawset(L, -3);
}

// Sets key to the table that push leaves on the stack.
template <typename Push> void setTableField(lua_State* L, const char* key, Push push)
{
    lua_pushstring(L, key);
    push();
    lua_rawset(L, -3);
}

// Pushes the field and returns true, or pushes nothing and returns false when the field is
// missing or nil.
bool pushPresentField(lua_State* L, int table, const char* key)
{
    lua_getfield(L, table, key);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    return true;
}

// A present field as a number truncated to an int (0 when it is not a number), or fallback
// when it is missing.
int fieldIntOr(lua_State* L, int table, const char* key, int fallback)
{
    if (!pushPresentField(L, table, key)) {
        return fallback;
    }
    int value = truncateSaturating<int32_t>(numberOrZero(L, -1));
    lua_pop(L, 1);
    return value;
}

// The text Lua gives the number at lo, without converting the value on the stack.
std::string numberText(lua_State* L, int lo)
{
    lua_pushvalue(L, lo);
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    std::string result(text ? text : "", text ? length : 0);
    lua_pop(L, 1);
    return result;
}

bool tableArgument(lua_State* L, int lo)
{
    return L != nullptr && lua_istable(L, lo);
}

// The text of a field that is a string or a number; false, with out untouched, for any
// other kind.
bool fieldText(lua_State* L, int table, const char* key, std::string* out)
{
    lua_getfield(L, table, key);
    const int type = lua_type(L, -1);
    const bool isText = type == LUA_TSTRING || type == LUA_TNUMBER;
    if (isText) {
        luaval_to_std_string(L, -1, out);
    }
    lua_pop(L, 1);
    return isText;
}

// A configuration only points at its custom glyph text, and a label keeps its configuration
// long after the Lua string it came from may have been collected. So every such text is kept
// here, once per distinct text, for the rest of the run; the set is never freed because
// labels may still read their texts while the program shuts down.
const char* keptGlyphText(const std::string& text)
{
    static auto* texts = new std::unordered_set<std::string>();
    return texts->insert(text).first->c_str();
}

constexpr int kDefaultTTFGlyphs = static_cast<int>(GlyphCollection::NEHE);
constexpr const char* kDefaultFontName = "Arial";
constexpr int kDefaultFontSize = 32;
constexpr Color3B kDefaultFillColor(255, 255, 255);
constexpr float kEnabledShadowOffset = 5.0f;
constexpr float kEnabledShadowBlur = 1.0f;
constexpr float kEnabledShadowOpacity = 1.0f;
constexpr Color3B kEnabledStrokeColor(0, 0, 255);
constexpr float kEnabledStrokeSize = 1.0f;

// Tables on the path from the outermost table being read to the current one, so that a
// table containing itself is refused instead of read forever.
class ValueReader
{
public:
    explicit ValueReader(lua_State* L) : _L(L) {}

    // Converts the value at lo by its kind into out; false (after the assertion) for a kind
    // that has no Value form.
    bool readElement(int lo, Value* out)
    {
        switch (lua_type(_L, lo)) {
        case LUA_TTABLE: {
            lua_rawgeti(_L, lo, 1);
            bool isVector = !lua_isnil(_L, -1);
            lua_pop(_L, 1);
            if (isVector) {
                ValueVector vector;
                if (!readVector(lo, &vector)) {
                    return false;
                }
                *out = Value(std::move(vector));
            } else {
                ValueMap map;
                if (!readMap(lo, &map)) {
                    return false;
                }
                *out = Value(std::move(map));
            }
            return true;
        }
        case LUA_TSTRING: {
            size_t length = 0;
            const char* text = lua_tolstring(_L, lo, &length);
            *out = Value(std::string(text, length));
            return true;
        }
        case LUA_TNUMBER:
            *out = Value(static_cast<double>(lua_tonumber(_L, lo)));
            return true;
        case LUA_TBOOLEAN:
            *out = Value(lua_toboolean(_L, lo) != 0);
            return true;
        default:
            LYASSERT(false, "not supported type");
            return false;
        }
    }

    bool readVector(int lo, ValueVector* out)
    {
        lo = absoluteIndex(_L, lo);
        if (!enter(lo)) {
            return false;
        }
        const size_t length = lua_objlen(_L, lo);
        out->reserve(length);
        for (size_t i = 1; i <= length; ++i) {
            lua_rawgeti(_L, lo, static_cast<int>(i));
            if (!lua_isnil(_L, -1)) {
                Value element;
                if (readElement(-1, &element)) {
                    out->push_back(std::move(element));
                }
            }
            lua_pop(_L, 1);
        }
        leave(lo);
        return true;
    }

    // Visits every entry; keys are strings, or numbers taken as their text.
    template <typename Store> bool readEntries(int lo, Store store)
    {
        lo = absoluteIndex(_L, lo);
        if (!enter(lo)) {
            return false;
        }
        lua_pushnil(_L);
        while (lua_next(_L, lo) != 0) {
            std::string key;
            bool keyUsable = true;
            if (lua_type(_L, -2) == LUA_TSTRING) {
                size_t length = 0;
                const char* text = lua_tolstring(_L, -2, &length);
                key.assign(text, length);
            } else if (lua_type(_L, -2) == LUA_TNUMBER) {
                // A copy is converted: converting the key itself would break the traversal.
                key = numberText(_L, -2);
            } else {
                keyUsable = false;
            }
            if (keyUsable) {
                Value element;
                if (readElement(-1, &element)) {
                    store(key, std::move(element));
                }
            }
            lua_pop(_L, 1);
        }
        leave(lo);
        return true;
    }

    bool readMap(int lo, ValueMap* out)
    {
        return readEntries(lo,
                           [out](const std::string& key, Value&& value) { (*out)[key] = std::move(value); });
    }

private:
    bool enter(int lo)
    {
        const void* table = lua_topointer(_L, lo);
        if (_path.size() >= static_cast<size_t>(kMaxLuaValueDepth) || _path.count(table) != 0 ||
            !lua_checkstack(_L, 4)) {
            LYASSERT(false, "not supported type");
            return false;
        }
        _path.insert(table);
        return true;
    }

    void leave(int lo) { _path.erase(lua_topointer(_L, lo)); }

    lua_State* _L;
    std::unordered_set<const void*> _path;
};

int keyTextToInt(const std::string& text)
{
    return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

} // namespace

void luaval_report_invalid_native_object()
{
    lyra::log("lua: ERROR: File %s: Line: %d, Function: %s", LUA_CONVERSIONS_SOURCE_NAME,
              kLuaObjectReaderLine, "luaval_to_object");
    lyra::log("Invalid Native Object");
}

bool luaval_is_usertype(lua_State* L, int lo, const char* type, int def)
{
    if (L == nullptr) {
        return false;
    }
    if (def && lua_gettop(L) < std::abs(lo)) {
        return true;
    }
    if (lua_isnil(L, lo)) {
        return true;
    }
    // tolua++'s tests push while they look, so they need an index that does not move.
    lo = absoluteIndex(L, lo);
    tolua_Error error;
    return lua_isuserdata(L, lo) && tolua_isusertype(L, lo, type, 0, &error) != 0;
}

bool luaval_to_boolean(lua_State* L, int lo, bool* outValue)
{
    if (L == nullptr || outValue == nullptr) {
        return false;
    }
    int type = lua_type(L, lo);
    if (type == LUA_TNIL) {
        *outValue = false;
        return true;
    }
    if (type != LUA_TBOOLEAN) {
        return false;
    }
    *outValue = lua_toboolean(L, lo) != 0;
    return true;
}

bool luaval_to_number(lua_State* L, int lo, double* outValue)
{
    if (L == nullptr || outValue == nullptr || !isNumber(L, lo)) {
        return false;
    }
    *outValue = lua_tonumber(L, lo);
    return true;
}

bool luaval_to_int32(lua_State* L, int lo, int* outValue)
{
    double number = 0;
    if (outValue == nullptr || !luaval_to_number(L, lo, &number)) {
        return false;
    }
    *outValue = truncateSaturating<int32_t>(number);
    return true;
}

bool luaval_to_uint32(lua_State* L, int lo, unsigned int* outValue)
{
    double number = 0;
    if (outValue == nullptr || !luaval_to_number(L, lo, &number)) {
        return false;
    }
    *outValue = truncateSaturating<uint32_t>(number);
    return true;
}

bool luaval_to_uint16(lua_State* L, int lo, uint16_t* outValue)
{
    double number = 0;
    if (outValue == nullptr || !luaval_to_number(L, lo, &number)) {
        return false;
    }
    *outValue = static_cast<uint16_t>(static_cast<uint32_t>(truncateSaturating<int32_t>(number)) & 0xFFFFu);
    return true;
}

bool luaval_to_ushort(lua_State* L, int lo, unsigned short* outValue)
{
    uint16_t value = 0;
    if (outValue == nullptr || !luaval_to_uint16(L, lo, &value)) {
        return false;
    }
    *outValue = value;
    return true;
}

bool luaval_to_long(lua_State* L, int lo, long* outValue)
{
    double number = 0;
    if (outValue == nullptr || !luaval_to_number(L, lo, &number)) {
        return false;
    }
    *outValue = truncateSaturating<int32_t>(number);
    return true;
}

bool luaval_to_ssize(lua_State* L, int lo, ssize_t* outValue)
{
    long value = 0;
    if (outValue == nullptr || !luaval_to_long(L, lo, &value)) {
        return false;
    }
    *outValue = static_cast<ssize_t>(value);
    return true;
}

bool luaval_to_long_long(lua_State* L, int lo, long long* outValue)
{
    double number = 0;
    if (outValue == nullptr || !luaval_to_number(L, lo, &number)) {
        return false;
    }
    *outValue = truncateSaturating<int64_t>(number);
    return true;
}

bool luaval_to_std_string(lua_State* L, int lo, std::string* outValue)
{
    if (L == nullptr || outValue == nullptr) {
        return false;
    }
    switch (lua_type(L, lo)) {
    case LUA_TNIL:
        outValue->clear();
        return true;
    case LUA_TSTRING: {
        size_t length = 0;
        const char* text = lua_tolstring(L, lo, &length);
        outValue->assign(text, length);
        return true;
    }
    case LUA_TNUMBER:
        *outValue = numberText(L, lo);
        return true;
    default:
        return false;
    }
}

bool luaval_to_vec2(lua_State* L, int lo, Vec2* outValue)
{
    if (outValue == nullptr || !tableArgument(L, lo)) {
        return false;
    }
    lo = absoluteIndex(L, lo);
    outValue->x = fieldFloat(L, lo, "x");
    outValue->y = fieldFloat(L, lo, "y");
    return true;
}

bool luaval_to_vec3(lua_State* L, int lo, Vec3* outValue)
{
    if (outValue == nullptr || !tableArgument(L, lo)) {
        return false;
    }
    lo = absoluteIndex(L, lo);
    outValue->x = fieldFloat(L, lo, "x");
    outValue->y = fieldFloat(L, lo, "y");
    outValue->z = fieldFloat(L, lo, "z");
    return true;
}

bool luaval_to_vec4(lua_State* L, int lo, Vec4* outValue)
{
    if (outValue == nullptr || !tableArgument(L, lo)) {
        return false;
    }
    lo = absoluteIndex(L, lo);
    outValue->x = fieldFloat(L, lo, "x");
    outValue->y = fieldFloat(L, lo, "y");
    outValue->z = fieldFloat(L, lo, "z");
    outValue->w = fieldFloat(L, lo, "w");
    return true;
}

bool luaval_to_size(lua_State* L, int lo, Size* outValue)
{
    if (outValue == nullptr || !tableArgument(L, lo)) {
        return false;
    }
    lo = absoluteIndex(L, lo);
    outValue->width = fieldFloat(L, lo, "width");
    outValue->height = fieldFloat(L, lo, "height");
    return true;
}

bool luaval_to_rect(lua_State* L, int lo, Rect* outValue)
{
    if (outValue == nullptr || !tableArgument(L, lo)) {
        return false;
    }
    lo = absoluteIndex(L, lo);
    outValue->origin.x = fieldFloat(L, lo, "x");
    outValue->origin.y = fieldFloat(L, lo, "y");
    outValue->size.width = fieldFloat(L, lo, "width");
    outValue->size.height = fieldFloat(L, lo, "height");
    return true;
}

bool luaval_to_color3b(lua_State* L, int lo, Color3B* outValue)
{
    if (outValue == nullptr || !tableArgument(L, lo)) {
        return false;
    }
    lo = absoluteIndex(L, lo);
    outValue->r = fieldByte(L, lo, "r");
    outValue->g = fieldByte(L, lo, "g");
    outValue->b = fieldByte(L, lo, "b");
    return true;
}

bool luaval_to_color4b(lua_State* L, int lo, Color4B* outValue)
{
    if (outValue == nullptr || !tableArgument(L, lo)) {
        return false;
    }
    lo = absoluteIndex(L, lo);
    outValue->r = fieldByte(L, lo, "r");
    outValue->g = fieldByte(L, lo, "g");
    outValue->b = fieldByte(L, lo, "b");
    outValue->a = fieldByte(L, lo, "a");
    return true;
}

bool luaval_to_color4f(lua_State* L, int lo, Color4F* outValue)
{
    if (outValue == nullptr || !tableArgument(L, lo)) {
        return false;
    }
    lo = absoluteIndex(L, lo);
    outValue->r = fieldFloat(L, lo, "r");
    outValue->g = fieldFloat(L, lo, "g");
    outValue->b = fieldFloat(L, lo, "b");
    outValue->a = fieldFloat(L, lo, "a");
    return true;
}

bool luaval_to_affinetransform(lua_State* L, int lo, AffineTransform* outValue)
{
    if (outValue == nullptr || !tableArgument(L, lo)) {
        return false;
    }
    lo = absoluteIndex(L, lo);
    outValue->a = fieldFloat(L, lo, "a");
    outValue->b = fieldFloat(L, lo, "b");
    outValue->c = fieldFloat(L, lo, "c");
    outValue->d = fieldFloat(L, lo, "d");
    outValue->tx = fieldFloat(L, lo, "tx");
    outValue->ty = fieldFloat(L, lo, "ty");
    return true;
}

bool luaval_to_mat4(lua_State* L, int lo, Mat4* outValue)
{
    constexpr size_t kElements = 16;
    if (outValue == nullptr || !tableArgument(L, lo)) {
        return false;
    }
    lo = absoluteIndex(L, lo);
    size_t length = lua_objlen(L, lo);
    if (length > kElements) {
        length = kElements;
    }
    for (size_t i = 0; i < length; ++i) {
        lua_rawgeti(L, lo, static_cast<int>(i + 1));
        outValue->m[i] = static_cast<float>(numberOrZero(L, -1));
        lua_pop(L, 1);
    }
    return true;
}

bool luaval_to_physics_material(lua_State* L, int lo, PhysicsMaterial* outValue)
{
    if (outValue == nullptr || !tableArgument(L, lo)) {
        return false;
    }
    lo = absoluteIndex(L, lo);
    outValue->density = fieldFloat(L, lo, "density");
    outValue->restitution = fieldFloat(L, lo, "restitution");
    outValue->friction = fieldFloat(L, lo, "friction");
    return true;
}

bool luaval_to_ttfconfig(lua_State* L, int lo, TTFConfig* outValue)
{
    if (outValue == nullptr || !tableArgument(L, lo)) {
        return false;
    }
    lo = absoluteIndex(L, lo);

    std::string path;
    outValue->fontFilePath = fieldText(L, lo, "fontFilePath", &path) ? path : std::string();

    lua_getfield(L, lo, "fontSize");
    outValue->fontSize = isNumber(L, -1) ? truncateSaturating<int32_t>(lua_tonumber(L, -1)) : 0;
    lua_pop(L, 1);

    lua_getfield(L, lo, "glyphs");
    outValue->glyphs = static_cast<GlyphCollection>(
        isNumber(L, -1) ? truncateSaturating<int32_t>(lua_tonumber(L, -1)) : kDefaultTTFGlyphs);
    lua_pop(L, 1);

    std::string glyphs;
    outValue->customGlyphs = fieldText(L, lo, "customGlyphs", &glyphs) ? keptGlyphText(glyphs) : "";

    lua_getfield(L, lo, "distanceFieldEnabled");
    outValue->distanceFieldEnabled = lua_type(L, -1) == LUA_TBOOLEAN && lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);

    lua_getfield(L, lo, "outlineSize");
    outValue->outlineSize = isNumber(L, -1) ? truncateSaturating<int32_t>(lua_tonumber(L, -1)) : 0;
    lua_pop(L, 1);
    return true;
}

bool luaval_to_fontdefinition(lua_State* L, int lo, FontDefinition* outValue)
{
    if (outValue == nullptr || !tableArgument(L, lo)) {
        return false;
    }
    lo = absoluteIndex(L, lo);
    FontShadow& shadow = outValue->_shadow;
    FontStroke& stroke = outValue->_stroke;
    shadow._shadowEnabled = false;
    stroke._strokeEnabled = false;
    outValue->_fontFillColor = kDefaultFillColor;
    outValue->_fontFillColor2 = kDefaultFillColor;

    std::string name;
    outValue->_fontName = fieldText(L, lo, "fontName", &name) ? name : kDefaultFontName;
    outValue->_fontSize = fieldIntOr(L, lo, "fontSize", kDefaultFontSize);
    outValue->_alignment = static_cast<TextHAlignment>(fieldIntOr(L, lo, "fontAlignmentH", 0));
    outValue->_vertAlignment = static_cast<TextVAlignment>(fieldIntOr(L, lo, "fontAlignmentV", 0));

    // Each reads its field when present; a field of the wrong kind leaves the value as it is.
    auto readPresent = [L, lo](const char* key, auto read) {
        if (pushPresentField(L, lo, key)) {
            read();
            lua_pop(L, 1);
        }
    };
    auto readFloat = [L](float* out) { *out = static_cast<float>(numberOrZero(L, -1)); };

    readPresent("fontFillColor", [&] { luaval_to_color3b(L, -1, &outValue->_fontFillColor); });
    readPresent("fontFillColor2", [&] { luaval_to_color3b(L, -1, &outValue->_fontFillColor2); });
    readPresent("fontDimensions", [&] { luaval_to_size(L, -1, &outValue->_dimensions); });

    if (pushPresentField(L, lo, "shadowEnabled")) {
        luaval_to_boolean(L, -1, &shadow._shadowEnabled);
        lua_pop(L, 1);
        if (shadow._shadowEnabled) {
            shadow._shadowOffset = Size(kEnabledShadowOffset, kEnabledShadowOffset);
            shadow._shadowBlur = kEnabledShadowBlur;
            shadow._shadowOpacity = kEnabledShadowOpacity;
        }
        readPresent("shadowOffset", [&] { luaval_to_size(L, -1, &shadow._shadowOffset); });
        readPresent("shadowBlur", [&] { readFloat(&shadow._shadowBlur); });
        readPresent("shadowOpacity", [&] { readFloat(&shadow._shadowOpacity); });
    }

    if (pushPresentField(L, lo, "strokeEnabled")) {
        luaval_to_boolean(L, -1, &stroke._strokeEnabled);
        lua_pop(L, 1);
        if (stroke._strokeEnabled) {
            stroke._strokeSize = kEnabledStrokeSize;
            stroke._strokeColor = kEnabledStrokeColor;
            readPresent("strokeColor", [&] { luaval_to_color3b(L, -1, &stroke._strokeColor); });
            readPresent("strokeSize", [&] { readFloat(&stroke._strokeSize); });
        }
    }
    return true;
}

void vec2_to_luaval(lua_State* L, const Vec2& vec2)
{
    lua_newtable(L);
    setField(L, "x", vec2.x);
    setField(L, "y", vec2.y);
}

void vec3_to_luaval(lua_State* L, const Vec3& vec3)
{
    lua_newtable(L);
    setField(L, "x", vec3.x);
    setField(L, "y", vec3.y);
    setField(L, "z", vec3.z);
}

void size_to_luaval(lua_State* L, const Size& size)
{
    lua_newtable(L);
    setField(L, "width", size.width);
    setField(L, "height", size.height);
}

void rect_to_luaval(lua_State* L, const Rect& rect)
{
    lua_newtable(L);
    setField(L, "x", rect.origin.x);
    setField(L, "y", rect.origin.y);
    setField(L, "width", rect.size.width);
    setField(L, "height", rect.size.height);
}

void color3b_to_luaval(lua_State* L, const Color3B& color)
{
    lua_newtable(L);
    setField(L, "r", color.r);
    setField(L, "g", color.g);
    setField(L, "b", color.b);
}

void color4b_to_luaval(lua_State* L, const Color4B& color)
{
    lua_newtable(L);
    setField(L, "r", color.r);
    setField(L, "g", color.g);
    setField(L, "b", color.b);
    setField(L, "a", color.a);
}

void color4f_to_luaval(lua_State* L, const Color4F& color)
{
    lua_newtable(L);
    setField(L, "r", color.r);
    setField(L, "g", color.g);
    setField(L, "b", color.b);
    setField(L, "a", color.a);
}

void affinetransform_to_luaval(lua_State* L, const AffineTransform& transform)
{
    lua_newtable(L);
    setField(L, "a", transform.a);
    setField(L, "b", transform.b);
    setField(L, "c", transform.c);
    setField(L, "d", transform.d);
    setField(L, "tx", transform.tx);
    setField(L, "ty", transform.ty);
}

void blendfunc_to_luaval(lua_State* L, const BlendFunc& func)
{
    lua_newtable(L);
    setField(L, "src", func.src);
    setField(L, "dst", func.dst);
}

void mat4_to_luaval(lua_State* L, const Mat4& mat)
{
    constexpr int kElements = 16;
    lua_createtable(L, kElements, 0);
    for (int i = 0; i < kElements; ++i) {
        lua_pushnumber(L, mat.m[i]);
        lua_rawseti(L, -2, i + 1);
    }
}

void physics_material_to_luaval(lua_State* L, const PhysicsMaterial& pm)
{
    lua_newtable(L);
    setField(L, "density", pm.density);
    setField(L, "restitution", pm.restitution);
    setField(L, "friction", pm.friction);
}

void ttfconfig_to_luaval(lua_State* L, const TTFConfig& config)
{
    lua_newtable(L);
    setStringField(L, "fontFilePath", config.fontFilePath);
    setField(L, "fontSize", config.fontSize);
    setField(L, "glyphs", static_cast<int>(config.glyphs));
    setStringField(L, "customGlyphs", config.customGlyphs != nullptr ? config.customGlyphs : "");
    setBooleanField(L, "distanceFieldEnabled", config.distanceFieldEnabled);
    setField(L, "outlineSize", config.outlineSize);
}

void fontdefinition_to_luaval(lua_State* L, const FontDefinition& inValue)
{
    const FontShadow& shadow = inValue._shadow;
    const FontStroke& stroke = inValue._stroke;
    lua_newtable(L);
    setStringField(L, "fontName", inValue._fontName);
    setField(L, "fontSize", inValue._fontSize);
    setField(L, "fontAlignmentH", static_cast<int>(inValue._alignment));
    setField(L, "fontAlignmentV", static_cast<int>(inValue._vertAlignment));
    setTableField(L, "fontFillColor", [&] { color3b_to_luaval(L, inValue._fontFillColor); });
    setTableField(L, "fontFillColor2", [&] { color3b_to_luaval(L, inValue._fontFillColor2); });
    setTableField(L, "fontDimensions", [&] { size_to_luaval(L, inValue._dimensions); });
    setBooleanField(L, "shadowEnabled", shadow._shadowEnabled);
    setTableField(L, "shadowOffset", [&] { size_to_luaval(L, shadow._shadowOffset); });
    setField(L, "shadowBlur", shadow._shadowBlur);
    setField(L, "shadowOpacity", shadow._shadowOpacity);
    setBooleanField(L, "strokeEnabled", stroke._strokeEnabled);
    setTableField(L, "strokeColor", [&] { color3b_to_luaval(L, stroke._strokeColor); });
    setField(L, "strokeSize", stroke._strokeSize);
}

void uniform_to_luaval(lua_State* L, const Uniform& uniform)
{
    lua_newtable(L);
    setField(L, "location", uniform.location);
    setField(L, "size", uniform.size);
    setField(L, "type", uniform.type);
    setStringField(L, "name", uniform.name);
}

void vertexattrib_to_luaval(lua_State* L, const VertexAttrib& verAttrib)
{
    lua_newtable(L);
    setField(L, "index", verAttrib.index);
    setField(L, "size", verAttrib.size);
    setField(L, "type", verAttrib.type);
    setStringField(L, "name", verAttrib.name);
}

void mesh_vertex_attrib_to_luaval(lua_State* L, const MeshVertexAttrib& inValue)
{
    lua_newtable(L);
    setField(L, "size", inValue.size);
    setField(L, "type", inValue.type);
    setField(L, "vertexAttrib", inValue.vertexAttrib);
    setField(L, "attribSizeBytes", inValue.attribSizeBytes);
}

void physics_contactdata_to_luaval(lua_State* L, const PhysicsContactData* data)
{
    if (data == nullptr) {
        lua_pushnil(L);
        return;
    }
    // The count is trusted only as far as the points array reaches.
    const int count = std::clamp(data->count, 0, PhysicsContactData::POINT_MAX);
    lua_newtable(L);
    setTableField(L, "points", [&] { vec2_array_to_luaval(L, data->points, count); });
    setTableField(L, "normal", [&] { vec2_to_luaval(L, data->normal); });
    setField(L, "POINT_MAX", PhysicsContactData::POINT_MAX);
}

bool luaval_to_array_of_vec2(lua_State* L, int lo, Vec2** points, int* numPoints)
{
    if (points == nullptr || numPoints == nullptr || !tableArgument(L, lo)) {
        return false;
    }
    lo = absoluteIndex(L, lo);
    const size_t length = lua_objlen(L, lo);
    if (length == 0) {
        return true;
    }
    Vec2* array = new Vec2[length];
    for (size_t i = 0; i < length; ++i) {
        lua_rawgeti(L, lo, static_cast<int>(i + 1));
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            delete[] array;
            return false;
        }
        luaval_to_vec2(L, -1, &array[i]);
        lua_pop(L, 1);
    }
    *points = array;
    *numPoints = static_cast<int>(length);
    return true;
}

void vec2_array_to_luaval(lua_State* L, const Vec2* points, int count)
{
    lua_newtable(L);
    if (points == nullptr) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        vec2_to_luaval(L, points[i]);
        lua_rawseti(L, -2, i + 1);
    }
}

namespace {

// Reads the array at lo element by element; take() returns false for an element it refuses,
// which is then reported with message and left out.
template <typename Element, typename Take>
bool readArray(lua_State* L, int lo, const char* message, std::vector<Element>* out, Take take)
{
    if (L == nullptr || lua_gettop(L) < std::abs(lo) || !lua_istable(L, lo)) {
        return false;
    }
    lo = absoluteIndex(L, lo);
    const size_t length = lua_objlen(L, lo);
    out->reserve(out->size() + length);
    for (size_t i = 1; i <= length; ++i) {
        lua_rawgeti(L, lo, static_cast<int>(i));
        bool taken = take(-1);
        lua_pop(L, 1);
        if (!taken) {
            LYASSERT(false, message);
        }
    }
    return true;
}

} // namespace

bool luaval_to_std_vector_string(lua_State* L, int lo, std::vector<std::string>* outValue)
{
    if (outValue == nullptr) {
        return false;
    }
    return readArray(L, lo, "string type is needed", outValue, [L, outValue](int index) {
        int type = lua_type(L, index);
        if (type != LUA_TSTRING && type != LUA_TNUMBER) {
            return false;
        }
        std::string text;
        luaval_to_std_string(L, index, &text);
        outValue->push_back(std::move(text));
        return true;
    });
}

bool luaval_to_std_vector_int(lua_State* L, int lo, std::vector<int>* outValue)
{
    if (outValue == nullptr) {
        return false;
    }
    return readArray(L, lo, "int type is needed", outValue, [L, outValue](int index) {
        int value = 0;
        if (!luaval_to_int32(L, index, &value)) {
            return false;
        }
        outValue->push_back(value);
        return true;
    });
}

bool luaval_to_std_vector_float(lua_State* L, int lo, std::vector<float>* outValue)
{
    if (outValue == nullptr) {
        return false;
    }
    return readArray(L, lo, "float type is needed", outValue, [L, outValue](int index) {
        double value = 0;
        if (!luaval_to_number(L, index, &value)) {
            return false;
        }
        outValue->push_back(static_cast<float>(value));
        return true;
    });
}

void lyvector_std_string_to_luaval(lua_State* L, const std::vector<std::string>& inValue)
{
    lua_createtable(L, static_cast<int>(inValue.size()), 0);
    int index = 1;
    for (const auto& text : inValue) {
        lua_pushlstring(L, text.data(), text.size());
        lua_rawseti(L, -2, index++);
    }
}

bool luaval_to_lyvalue(lua_State* L, int lo, Value* ret)
{
    if (L == nullptr || ret == nullptr) {
        return false;
    }
    switch (lua_type(L, lo)) {
    case LUA_TTABLE:
    case LUA_TSTRING:
    case LUA_TNUMBER:
    case LUA_TBOOLEAN: {
        Value value;
        if (ValueReader(L).readElement(lo, &value)) {
            *ret = std::move(value);
        }
        return true;
    }
    case LUA_TNIL:
        *ret = Value("");
        return true;
    default:
        return true;
    }
}

bool luaval_to_lyvaluemap(lua_State* L, int lo, ValueMap* ret)
{
    if (ret == nullptr || !tableArgument(L, lo)) {
        return false;
    }
    ValueMap map;
    ValueReader(L).readMap(lo, &map);
    *ret = std::move(map);
    return true;
}

bool luaval_to_lyvaluemapintkey(lua_State* L, int lo, ValueMapIntKey* ret)
{
    if (ret == nullptr || !tableArgument(L, lo)) {
        return false;
    }
    ValueMapIntKey map;
    ValueReader(L).readEntries(
        lo, [&map](const std::string& key, Value&& value) { map[keyTextToInt(key)] = std::move(value); });
    *ret = std::move(map);
    return true;
}

bool luaval_to_lyvaluevector(lua_State* L, int lo, ValueVector* ret)
{
    if (ret == nullptr || !tableArgument(L, lo)) {
        return false;
    }
    ValueVector vector;
    ValueReader(L).readVector(lo, &vector);
    *ret = std::move(vector);
    return true;
}

bool luavals_variadic_to_lyvaluevector(lua_State* L, int argc, ValueVector* ret)
{
    if (L == nullptr || argc == 0 || ret == nullptr) {
        return false;
    }
    for (int i = 0; i < argc; ++i) {
        Value value;
        if (ValueReader(L).readElement(i + 2, &value)) {
            ret->push_back(std::move(value));
        }
    }
    return true;
}

void lyvalue_to_luaval(lua_State* L, const Value& inValue)
{
    switch (inValue.getType()) {
    case Value::Type::INTEGER:
        lua_pushinteger(L, inValue.asInt());
        break;
    case Value::Type::FLOAT:
    case Value::Type::DOUBLE:
        lua_pushnumber(L, inValue.asDouble());
        break;
    case Value::Type::BOOLEAN:
        lua_pushboolean(L, inValue.asBool());
        break;
    case Value::Type::STRING: {
        const std::string text = inValue.asString();
        lua_pushlstring(L, text.data(), text.size());
        break;
    }
    case Value::Type::VECTOR:
        lyvaluevector_to_luaval(L, inValue.asValueVector());
        break;
    case Value::Type::MAP:
        lyvaluemap_to_luaval(L, inValue.asValueMap());
        break;
    case Value::Type::INT_KEY_MAP:
        lyvaluemapintkey_to_luaval(L, inValue.asIntKeyMap());
        break;
    case Value::Type::NONE:
    case Value::Type::BYTE:
    default:
        lua_pushnil(L);
        break;
    }
}

namespace {

bool hasLuaForm(const Value& value)
{
    return value.getType() != Value::Type::NONE && value.getType() != Value::Type::BYTE;
}

} // namespace

void lyvaluevector_to_luaval(lua_State* L, const ValueVector& inValue)
{
    luaL_checkstack(L, 3, "value tree too deep");
    lua_createtable(L, static_cast<int>(inValue.size()), 0);
    int index = 1;
    for (const auto& element : inValue) {
        if (!hasLuaForm(element)) {
            continue;
        }
        lyvalue_to_luaval(L, element);
        lua_rawseti(L, -2, index++);
    }
}

void lyvaluemap_to_luaval(lua_State* L, const ValueMap& inValue)
{
    luaL_checkstack(L, 3, "value tree too deep");
    lua_newtable(L);
    for (const auto& entry : inValue) {
        if (!hasLuaForm(entry.second)) {
            continue;
        }
        lua_pushlstring(L, entry.first.data(), entry.first.size());
        lyvalue_to_luaval(L, entry.second);
        lua_rawset(L, -3);
    }
}

void lyvaluemapintkey_to_luaval(lua_State* L, const ValueMapIntKey& inValue)
{
    luaL_checkstack(L, 3, "value tree too deep");
    lua_newtable(L);
    for (const auto& entry : inValue) {
        if (!hasLuaForm(entry.second)) {
            continue;
        }
        const std::string key = std::to_string(entry.first);
        lua_pushlstring(L, key.data(), key.size());
        lyvalue_to_luaval(L, entry.second);
        lua_rawset(L, -3);
    }
}
