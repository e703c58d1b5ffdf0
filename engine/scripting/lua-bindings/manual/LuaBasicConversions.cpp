#include "scripting/lua-bindings/manual/LuaBasicConversions.h"

#include "3d/Bundle3DData.h"
#include "base/Log.h"
#include "base/NumericCasts.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsContact.h"
#include "physics/PhysicsShape.h"
#include "renderer/GLProgram.h"
#include "scripting/lua-bindings/auto/lua_binding_frame.h"
#include "scripting/lua-bindings/manual/LuaStack.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

using namespace lyra;

std::unordered_map<std::string, std::string> g_luaType;
std::unordered_map<std::string, std::string> g_typeCast;

namespace {

bool isNumber(lua_State* L, int lo)
{
    tolua_Error error;
    return tolua_isnumber(L, lo, 0, &error) != 0;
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

void readField(lua_State* L, int table, const char* key, float* out)
{
    *out = static_cast<float>(fieldNumber(L, table, key));
}

// Colour components and opacities are read here and nowhere else: a number from 0 to 255 (its
// whole part), never another one wrapped into that range.
std::string describeValue(lua_State* L, int index);

constexpr const char* kColourByte = "colour component or opacity (a number from 0 to 255)";

bool colourByteFits(double value)
{
    return value >= 0.0 && value <= 255.0;
}

// A missing field is 0; a field that is no number, or a number outside 0 to 255, is refused
// (remembered for the refusal, see refusedFieldText).
bool readColourField(lua_State* L, int table, const char* key, uint8_t* out);

// Blend factors: the number truncated into their unsigned range (0 for NaN or missing).
void readField(lua_State* L, int table, const char* key, uint32_t* out)
{
    const double value = fieldNumber(L, table, key);
    *out = value > 0 && value < 4294967296.0 ? static_cast<uint32_t>(value) : 0u;
}

void setField(lua_State* L, const char* key, double value)
{
    lua_pushstring(L, key);
    lua_pushnumber(L, value);
    lua_rawset(L, -3);
}

// A named number member of a table-shaped engine value. Each type lists its fields once, in
// the order the reader reads them (observable through metatables) and the writer sets them.
template <typename T, typename M> struct NumberField
{
    const char* key;
    M T::*member;
};

constexpr NumberField<Vec2, float> kVec2Fields[] = {{"x", &Vec2::x}, {"y", &Vec2::y}};
constexpr NumberField<Vec3, float> kVec3Fields[] = {{"x", &Vec3::x}, {"y", &Vec3::y}, {"z", &Vec3::z}};
constexpr NumberField<Vec4, float> kVec4Fields[] = {
    {"x", &Vec4::x}, {"y", &Vec4::y}, {"z", &Vec4::z}, {"w", &Vec4::w}};
constexpr NumberField<Size, float> kSizeFields[] = {{"width", &Size::width}, {"height", &Size::height}};
constexpr NumberField<Color3B, uint8_t> kColor3BFields[] = {
    {"r", &Color3B::r}, {"g", &Color3B::g}, {"b", &Color3B::b}};
constexpr NumberField<Color4B, uint8_t> kColor4BFields[] = {
    {"r", &Color4B::r}, {"g", &Color4B::g}, {"b", &Color4B::b}, {"a", &Color4B::a}};
constexpr NumberField<Color4F, float> kColor4FFields[] = {
    {"r", &Color4F::r}, {"g", &Color4F::g}, {"b", &Color4F::b}, {"a", &Color4F::a}};
constexpr NumberField<AffineTransform, float> kAffineTransformFields[] = {
    {"a", &AffineTransform::a}, {"b", &AffineTransform::b},   {"c", &AffineTransform::c},
    {"d", &AffineTransform::d}, {"tx", &AffineTransform::tx}, {"ty", &AffineTransform::ty}};
constexpr NumberField<BlendFunc, uint32_t> kBlendFuncFields[] = {{"src", &BlendFunc::src},
                                                                 {"dst", &BlendFunc::dst}};
constexpr NumberField<PhysicsMaterial, float> kPhysicsMaterialFields[] = {
    {"density", &PhysicsMaterial::density},
    {"restitution", &PhysicsMaterial::restitution},
    {"friction", &PhysicsMaterial::friction}};

template <typename T, typename M, size_t N>
bool readFields(lua_State* L, int table, T* out, const NumberField<T, M> (&fields)[N])
{
    for (const auto& field : fields) {
        if constexpr (std::is_same<M, uint8_t>::value) {
            // The first field refused is the one the refusal names.
            if (!readColourField(L, table, field.key, &(out->*field.member))) {
                return false;
            }
        } else {
            readField(L, table, field.key, &(out->*field.member));
        }
    }
    return true;
}

// Sets the fields on the table at the top of the stack.
template <typename T, typename M, size_t N>
void setFields(lua_State* L, const T& value, const NumberField<T, M> (&fields)[N])
{
    for (const auto& field : fields) {
        setField(L, field.key, value.*field.member);
    }
}

template <typename T, typename M, size_t N>
void pushFieldTable(lua_State* L, const T& value, const NumberField<T, M> (&fields)[N])
{
    lua_newtable(L);
    setFields(L, value, fields);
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
// when it is missing or nil.
int presentFieldInt(lua_State* L, int table, const char* key, int fallback)
{
    if (!pushPresentField(L, table, key)) {
        return fallback;
    }
    int value = truncateSaturating<int32_t>(numberOrZero(L, -1));
    lua_pop(L, 1);
    return value;
}

// The bytes of the string at lo, embedded zeros included.
std::string stringAt(lua_State* L, int lo)
{
    size_t length = 0;
    const char* text = lua_tolstring(L, lo, &length);
    return std::string(text, length);
}

// A number as Lua writes it (0.5, 3, -inf), for a refusal naming what the script gave.
std::string givenNumberText(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.14g", value);
    return text;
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

// The common start of a table reader: true, with *lo made absolute, when out is given and the
// value at *lo is a table.
template <typename T> bool openTable(lua_State* L, int* lo, const T* out)
{
    if (out == nullptr || !tableArgument(L, *lo)) {
        return false;
    }
    *lo = luaval_absolute_index(L, *lo);
    return true;
}

template <typename T, typename M, size_t N>
bool readFieldTable(lua_State* L, int lo, T* out, const NumberField<T, M> (&fields)[N])
{
    if (!openTable(L, &lo, out)) {
        return false;
    }
    return readFields(L, lo, out, fields);
}

// The field as a number truncated to an int, or otherwise for any field that is not a number
// (missing ones included).
int numericFieldInt(lua_State* L, int table, const char* key, int otherwise)
{
    lua_getfield(L, table, key);
    const int value = isNumber(L, -1) ? truncateSaturating<int32_t>(lua_tonumber(L, -1)) : otherwise;
    lua_pop(L, 1);
    return value;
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

// The enumerations of the table fields below, as the script reference lists them: a number
// outside them would reach the label as a glyph set or an alignment of no meaning.
constexpr long long kFieldGlyphValues[] = {
    static_cast<long long>(GlyphCollection::DYNAMIC), static_cast<long long>(GlyphCollection::NEHE),
    static_cast<long long>(GlyphCollection::ASCII), static_cast<long long>(GlyphCollection::CUSTOM)};
const LyraBindingEnum kGlyphCollection = {"GlyphCollection", "0 DYNAMIC, 1 NEHE, 2 ASCII, 3 CUSTOM", kFieldGlyphValues, 4, 0};
constexpr long long kFieldHorizontalValues[] = {static_cast<long long>(TextHAlignment::LEFT),
                                           static_cast<long long>(TextHAlignment::CENTER),
                                           static_cast<long long>(TextHAlignment::RIGHT)};
const LyraBindingEnum kTextHAlignment = {"TextHAlignment", "0 LEFT, 1 CENTER, 2 RIGHT", kFieldHorizontalValues, 3, 0};
constexpr long long kFieldVerticalValues[] = {static_cast<long long>(TextVAlignment::TOP),
                                         static_cast<long long>(TextVAlignment::CENTER),
                                         static_cast<long long>(TextVAlignment::BOTTOM)};
const LyraBindingEnum kTextVAlignment = {"TextVAlignment", "0 TOP, 1 CENTER, 2 BOTTOM", kFieldVerticalValues, 3, 0};

// The last table field a reader refused for its enumeration. A reader only answers false, and
// the wrapper then refuses the call; the refusal looks here to say which field and why. Only
// the table's address is kept (never read through): the refusal names the field only when an
// argument of its call is that table and still holds that number there.
struct RefusedField
{
    const void* table = nullptr;
    const char* key = nullptr;
    LyraBindingRefusedEnum refused;
    // A colour byte instead of an enumeration: the value as the refusal names it (its number,
    // or its kind), in a table's field (table, key) or as the argument at index.
    std::string colourByte;
    int index = 0;
};

RefusedField& refusedField()
{
    static RefusedField field;
    return field;
}

// The value at lo as a colour byte's refusal names it.
std::string colourByteText(lua_State* L, int lo)
{
    return isNumber(L, lo) ? givenNumberText(lua_tonumber(L, lo)) : describeValue(L, lo);
}

bool readColourField(lua_State* L, int table, const char* key, uint8_t* out)
{
    lua_getfield(L, table, key);
    const bool missing = lua_isnil(L, -1);
    const bool fits = missing || (isNumber(L, -1) && colourByteFits(lua_tonumber(L, -1)));
    *out = fits && !missing ? static_cast<uint8_t>(lua_tonumber(L, -1)) : 0;
    if (!fits) {
        RefusedField& field = refusedField();
        field = RefusedField();
        field.table = lua_topointer(L, table);
        field.key = key;
        field.colourByte = colourByteText(L, -1);
    }
    lua_pop(L, 1);
    return fits;
}

// Whether the enumeration number read from the field fits; if not, the field is remembered.
bool fieldFits(lua_State* L, int table, const char* key, int value, const LyraBindingEnum& enumeration)
{
    // The field as the script gave it: the value read from it is its whole part.
    double given = value;
    lua_getfield(L, table, key);
    if (isNumber(L, -1)) {
        given = lua_tonumber(L, -1);
    }
    lua_pop(L, 1);
    LyraBindingRefusedEnum refused;
    if (lyra_binding_enum_fits(given, value, enumeration, &refused)) {
        return true;
    }
    RefusedField& field = refusedField();
    field.table = lua_topointer(L, table);
    field.key = key;
    field.refused = refused;
    return false;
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
        case LUA_TSTRING:
            *out = Value(stringAt(_L, lo));
            return true;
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
        lo = luaval_absolute_index(_L, lo);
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
        lo = luaval_absolute_index(_L, lo);
        if (!enter(lo)) {
            return false;
        }
        lua_pushnil(_L);
        while (lua_next(_L, lo) != 0) {
            std::string key;
            bool keyUsable = true;
            if (lua_type(_L, -2) == LUA_TSTRING) {
                key = stringAt(_L, -2);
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

std::string luaval_whole_text(lua_State* L, int lo, const std::string& fallback)
{
    const int type = L != nullptr ? lua_type(L, lo) : LUA_TNONE;
    if (type != LUA_TSTRING && type != LUA_TNUMBER) {
        return fallback;
    }
    size_t length = 0;
    const char* text = lua_tolstring(L, lo, &length);
    return text != nullptr ? std::string(text, length) : fallback;
}

void luaval_report_invalid_native_object(lua_State* L)
{
    lyra::log("lua: ERROR: File %s: Line: %d, Function: %s", LUA_CONVERSIONS_SOURCE_NAME,
              kLuaObjectReaderLine, "luaval_to_object");
    lyra::log("Invalid Native Object");
    lyra::LuaStack::reportEngineMessage(L, "Invalid Native Object");
}

namespace {

std::string describeValue(lua_State* L, int index)
{
    switch (lua_type(L, index)) {
    case LUA_TNIL:
        return "nil";
    case LUA_TBOOLEAN:
        return "bool";
    case LUA_TNUMBER:
        return "number";
    case LUA_TSTRING:
        return "string";
    case LUA_TTABLE: {
        // A class table is the class's metatable, which tolua++ names in the registry.
        std::string name = "table";
        lua_pushvalue(L, index);
        lua_rawget(L, LUA_REGISTRYINDEX);
        if (lua_type(L, -1) == LUA_TSTRING) {
            name = std::string("the class ") + lua_tostring(L, -1);
        }
        lua_pop(L, 1);
        return name;
    }
    case LUA_TFUNCTION:
        return "function";
    case LUA_TUSERDATA: {
        std::string name = "userdata";
        if (lua_getmetatable(L, index)) {
            // tolua++ keeps each class's name in the registry under its metatable.
            lua_rawget(L, LUA_REGISTRYINDEX);
            if (lua_type(L, -1) == LUA_TSTRING) {
                name = lua_tostring(L, -1);
            }
            lua_pop(L, 1);
        }
        void* const* address = static_cast<void* const*>(lua_touserdata(L, index));
        if (address != nullptr && *address == nullptr) {
            name += " whose object is gone";
        }
        return name;
    }
    default:
        return lua_typename(L, lua_type(L, index));
    }
}

// A form's arguments without the names the reference gives them: "(x: number, y: number)" as
// "(number, number)", so that a refusal names kinds as the generated bindings' refusals do.
std::string withoutParameterNames(const std::string& form)
{
    std::string text;
    int depth = 0;
    size_t i = 0;
    while (i < form.size()) {
        const char c = form[i];
        // A parameter starts after the form's own "(" and after each comma at its top level.
        const bool starts = (c == '(' && depth == 0) || (c == ',' && depth == 1);
        text += c;
        ++i;
        if (c == '(' || c == '{' || c == '[') {
            ++depth;
        } else if (c == ')' || c == '}' || c == ']') {
            --depth;
        }
        if (!starts) {
            continue;
        }
        while (i < form.size() && form[i] == ' ') {
            text += ' ';
            ++i;
        }
        size_t end = i;
        while (end < form.size() && (std::isalnum(static_cast<unsigned char>(form[end])) != 0 || form[end] == '_')) {
            ++end;
        }
        if (end > i && std::isdigit(static_cast<unsigned char>(form[i])) == 0 && form.compare(end, 2, ": ") == 0) {
            i = end + 2;
        }
    }
    return text;
}

// "(a) → r | (b, c) → s" as "(a) or (b, c)".
std::string argumentForms(const char* forms)
{
    static const std::string separator = " | ";
    static const std::string arrow = " \u2192 ";
    std::string text;
    const std::string all = forms != nullptr ? forms : "";
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find(separator, start);
        if (end == std::string::npos) {
            end = all.size();
        }
        std::string form = all.substr(start, end - start);
        const size_t result = form.find(arrow);
        if (result != std::string::npos) {
            form.erase(result);
        }
        text += (text.empty() ? "" : " or ") + withoutParameterNames(form);
        start = end + separator.size();
    }
    return text;
}

// A userdata whose engine object is gone (its pointer cleared when the object went).
bool isGoneObject(lua_State* L, int index)
{
    if (lua_type(L, index) != LUA_TUSERDATA) {
        return false;
    }
    void* const* address = static_cast<void* const*>(lua_touserdata(L, index));
    return address != nullptr && *address == nullptr;
}

// The first index from first on holding a gone object; 0 when none does.
int goneArgument(lua_State* L, int first)
{
    for (int index = first; index <= lua_gettop(L); ++index) {
        if (isGoneObject(L, index)) {
            return index;
        }
    }
    return 0;
}

// The one wording of a call that meets an object that is gone, as the receiver or as an
// argument (position counted from 1).
std::string receiverRefusal(const std::string& function, const std::string& luaType, const std::string& receiver)
{
    const size_t colon = function.rfind(':');
    const std::string method = colon == std::string::npos ? function : function.substr(colon + 1);
    return function + " is called on a live " + luaType + " (object:" + method + "(...)), not on " + receiver +
           "; the call is refused and answers nothing";
}

std::string goneArgumentRefusal(lua_State* L, const std::string& function, int index, int position)
{
    return function + " is called with a live object as argument " + std::to_string(position) + ", not with " +
           describeValue(L, index) + "; the call is refused and answers nothing";
}

int reportRefusal(lua_State* L, const std::string& message)
{
    const std::string where = lyra::LuaStack::scriptPlace(L);
    lyra::log("lua: %s%s%s", where.c_str(), where.empty() ? "" : ": ", message.c_str());
    lyra::LuaStack::reportEngineMessage(L, message);
    return 0;
}

// The refusal of a call one of whose arguments (from first on) is the table whose field a
// reader refused, while that field still holds the refused number; empty otherwise. The
// remembered field is forgotten either way.
std::string refusedFieldText(lua_State* L, int first, const std::string& function)
{
    RefusedField field = refusedField();
    refusedField() = RefusedField();
    const std::string refused = "; the call is refused and answers nothing";
    if (!field.colourByte.empty()) {
        // Named only while the call still holds that value where it was read.
        if (field.table == nullptr) {
            const bool still = field.index >= first && field.index <= lua_gettop(L) &&
                               colourByteText(L, field.index) == field.colourByte;
            return still ? function + ": " + field.colourByte + " is no " + kColourByte + refused : std::string();
        }
        for (int index = first; index <= lua_gettop(L); ++index) {
            if (!lua_istable(L, index) || lua_topointer(L, index) != field.table) {
                continue;
            }
            lua_getfield(L, index, field.key);
            const bool still = colourByteText(L, -1) == field.colourByte;
            lua_pop(L, 1);
            if (still) {
                return function + ": " + field.colourByte + " is no " + kColourByte + " in the field " + field.key + refused;
            }
        }
        return std::string();
    }
    if (field.table == nullptr) {
        return std::string();
    }
    for (int index = first; index <= lua_gettop(L); ++index) {
        if (!lua_istable(L, index) || lua_topointer(L, index) != field.table) {
            continue;
        }
        lua_getfield(L, index, field.key);
        const double now = isNumber(L, -1) ? lua_tonumber(L, -1) : 0;
        const bool still = isNumber(L, -1) && (now == field.refused.value || (now != now && field.refused.value != field.refused.value));
        lua_pop(L, 1);
        if (still) {
            const LyraBindingEnum& enumeration = *field.refused.enumeration;
            return function + ": " + givenNumberText(field.refused.value) + " is no " + enumeration.name + " (" +
                   enumeration.valuesText + ") in the field " + field.key + "; the call is refused and answers nothing";
        }
    }
    return std::string();
}

// Whether the running binding was reached as a field of a table, `a.f(...)`, and not as a
// method, `a:f(...)`: LuaJIT tells the two apart from the byte code of the call. A call through
// a local or a tail call tells neither, and counts as no dot.
bool calledWithDot(lua_State* L)
{
    lua_Debug frame;
    return lua_getstack(L, 0, &frame) != 0 && lua_getinfo(L, "n", &frame) != 0 && frame.namewhat != nullptr &&
           std::strcmp(frame.namewhat, "field") == 0;
}

// The one wording of a class's function called with a dot where its colon goes: the values
// from index 1 on are what the call passed (the receiver or class is missing, and everything
// shifted one place). Where those values are themselves one of its forms, the forms would be
// printed on both sides, and the message names the colon alone; so it does without forms
// (null: a receiver that is no object, whatever the arguments).
// A class table (tolua++ names each in the registry), the receiver of a class function.
bool isClassTable(lua_State* L, int index)
{
    if (!lua_istable(L, index)) {
        return false;
    }
    lua_pushvalue(L, index);
    lua_rawget(L, LUA_REGISTRYINDEX);
    const bool named = lua_type(L, -1) == LUA_TSTRING;
    lua_pop(L, 1);
    return named;
}

// method: the function is called on an object (object:f(...)), not on its class.
std::string dotRefusal(lua_State* L, const std::string& function, const char* forms, bool method)
{
    const std::string given = luaval_describe_values(L, 1);
    const std::string taken = forms != nullptr ? argumentForms(forms) : std::string();
    bool same = forms == nullptr;
    for (size_t start = 0; start <= taken.size() && !same;) {
        size_t end = taken.find(" or ", start);
        if (end == std::string::npos) {
            end = taken.size();
        }
        same = taken.compare(start, end - start, given) == 0;
        start = end + 4;
    }
    const size_t colon = function.rfind(':');
    const std::string call =
        method && colon != std::string::npos ? "object" + function.substr(colon) + "(...)" : function + "(...)";
    if (same) {
        return function + " is called with a colon (" + call + "), not with a dot; the call is refused and answers nothing";
    }
    return function + " is called with a colon and takes " + taken + ", not with a dot and " + given +
           "; the call is refused and answers nothing";
}

} // namespace

std::string luaval_describe_values(lua_State* L, int first)
{
    std::string text = "(";
    for (int index = first; index <= lua_gettop(L); ++index) {
        text += (index > first ? ", " : "") + describeValue(L, index);
    }
    return text + ")";
}

int luaval_refuse_call(lua_State* L, const char* function, const char* forms)
{
    if (L == nullptr) {
        return 0;
    }
    if (lua_gettop(L) < 1 || !(lua_istable(L, 1) || lua_isuserdata(L, 1))) {
        // No class or object before the arguments: a call made with a dot.
        return luaval_refuse_dot_call(L, function, forms);
    }
    if (calledWithDot(L) && !isClassTable(L, 1)) {
        // object.f(x): the binding took x for the object, and the arguments are one short.
        return reportRefusal(L, dotRefusal(L, function, forms, true));
    }
    if (const int gone = goneArgument(L, 2)) {
        return reportRefusal(L, goneArgumentRefusal(L, function, gone, gone - 1));
    }
    const std::string field = refusedFieldText(L, 2, function);
    if (!field.empty()) {
        return reportRefusal(L, field);
    }
    return reportRefusal(L, std::string(function) + " takes " + argumentForms(forms) + ", not " + luaval_describe_values(L, 2) +
                                "; the call is refused and answers nothing");
}

int luaval_refuse_dot_call(lua_State* L, const char* function, const char* forms)
{
    if (L == nullptr) {
        return 0;
    }
    return reportRefusal(L, dotRefusal(L, function, forms, false));
}

bool luaval_called_on_class(lua_State* L, const char* luaType)
{
    if (L == nullptr || lua_gettop(L) < 1) {
        return false;
    }
    if (lua_type(L, 1) == LUA_TUSERDATA) {
        // A class function reached through one of the class's objects.
        tolua_Error error;
        return tolua_isusertype(L, 1, luaType, 0, &error) != 0;
    }
    if (!lua_istable(L, 1) || !lua_checkstack(L, 4)) {
        return false;
    }
    // tolua++ names each class table in the registry; a script's table deriving from a class
    // reaches one through its metatables.
    const int top = lua_gettop(L);
    bool found = false;
    lua_pushvalue(L, 1);
    for (int depth = 0; depth < 32 && !found && lua_istable(L, -1); ++depth) {
        lua_pushvalue(L, -1);
        lua_rawget(L, LUA_REGISTRYINDEX);
        found = lua_type(L, -1) == LUA_TSTRING;
        lua_pop(L, 1);
        if (!found && !lua_getmetatable(L, -1)) {
            break;
        }
    }
    lua_settop(L, top);
    return found;
}

int luaval_refuse_text(lua_State* L, const char* function)
{
    if (L == nullptr) {
        return 0;
    }
    return reportRefusal(L, std::string(function) +
                                " takes text up to its first zero byte, not a text holding one; the call is "
                                "refused and answers nothing");
}

int luaval_refuse_unscripted(lua_State* L, const char* function, const char* luaType)
{
    if (L == nullptr) {
        return 0;
    }
    return reportRefusal(L, std::string(function) + " takes a " + luaType + ", which no script can hold (no script class " +
                                luaType + "); the call is refused and answers nothing");
}

int luaval_refuse_enum(lua_State* L, const char* function, const char* name, const char* values, double value,
                       bool flags)
{
    if (L == nullptr) {
        return 0;
    }
    return reportRefusal(L, std::string(function) + ": " + givenNumberText(value) + " is no " + (flags ? "set of " : "") +
                                name + " (" + values + "); the call is refused and answers nothing");
}

namespace {

// The key under which the class of the value at index 1 (its class table, or the table itself
// when the call was made on the class), or one of its bases, holds the function running at
// level; empty when none does.
std::string registeredName(lua_State* L, int level, std::string* holder = nullptr)
{
    lua_Debug frame;
    if (lua_gettop(L) < 1 || !lua_getstack(L, level, &frame) || !lua_getinfo(L, "f", &frame)) {
        return std::string();
    }
    const int function = lua_gettop(L);
    std::string name;
    if (lua_istable(L, 1)) {
        lua_pushvalue(L, 1);
    } else if (!lua_getmetatable(L, 1)) {
        lua_pushnil(L);
    }
    // The class tables of tolua++ chain to their bases through their metatables.
    for (int depth = 0; depth < 32 && name.empty() && lua_istable(L, -1); ++depth) {
        lua_pushnil(L);
        while (lua_next(L, -2) != 0) {
            if (lua_type(L, -2) == LUA_TSTRING && lua_rawequal(L, -1, function)) {
                name = lua_tostring(L, -2);
                lua_pop(L, 2);
                break;
            }
            lua_pop(L, 1);
        }
        if (!name.empty() && holder != nullptr) {
            lua_pushvalue(L, -1);
            lua_rawget(L, LUA_REGISTRYINDEX);
            *holder = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "";
            lua_pop(L, 1);
        }
        if (!name.empty() || !lua_getmetatable(L, -1)) {
            break;
        }
        lua_remove(L, -2);
    }
    lua_settop(L, function - 1);
    return name;
}

// "table.name" when a global table (gl) holds the running function as name, a function of a
// plain table called with a dot, whose arguments start at index 1; empty otherwise.
std::string tableFunctionName(lua_State* L)
{
    lua_Debug frame;
    if (!lua_getstack(L, 0, &frame) || !lua_getinfo(L, "f", &frame)) {
        return std::string();
    }
    const int function = lua_gettop(L);
    if (!lua_checkstack(L, 8)) {
        return std::string();
    }
    // The key of the table at the top holding the function; empty when none does.
    auto keyOf = [L, function]() {
        std::string key;
        lua_pushnil(L);
        while (lua_next(L, -2) != 0) {
            if (lua_type(L, -2) == LUA_TSTRING && lua_rawequal(L, -1, function)) {
                key = lua_tostring(L, -2);
                lua_pop(L, 2);
                break;
            }
            lua_pop(L, 1);
        }
        return key;
    };
    // A table of a module (ly.DrawPrimitives) is named as the reference names it, before the
    // older global names that stand for the same table (LYDrawPrimitives).
    std::string name;
    std::string direct;
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    lua_pushnil(L);
    while (name.empty() && lua_next(L, -2) != 0) {
        if (lua_type(L, -2) == LUA_TSTRING && lua_istable(L, -1)) {
            const std::string outer = lua_tostring(L, -2);
            if (direct.empty()) {
                const std::string key = keyOf();
                if (!key.empty()) {
                    direct = outer + "." + key;
                }
            }
            // (The globals themselves and the loaded modules hold every table again.)
            const bool modules = outer != "_G" && outer != "package";
            if (modules) {
                lua_pushnil(L);
            }
            while (modules && name.empty() && lua_next(L, -2) != 0) {
                if (lua_type(L, -2) == LUA_TSTRING && lua_istable(L, -1) && !isClassTable(L, -1)) {
                    const std::string key = keyOf();
                    if (!key.empty()) {
                        name = outer + "." + lua_tostring(L, -2) + "." + key;
                    }
                }
                lua_pop(L, 1);
            }
        }
        lua_pop(L, 1);
    }
    lua_settop(L, function - 1);
    return name.empty() ? direct : name;
}

// The class (as tolua++ names it, the reference's name) and the key of a class table that
// holds the running function, looked for among the global tables and the classes of the
// module tables (ly.Node, lyui.Button); false when none does. For a call whose first value
// says nothing of its class (a dot where the colon goes).
bool classHoldingFunction(lua_State* L, std::string* luaType, std::string* name)
{
    lua_Debug frame;
    if (!lua_getstack(L, 0, &frame) || !lua_getinfo(L, "f", &frame) || !lua_checkstack(L, 8)) {
        return false;
    }
    const int function = lua_gettop(L);
    // Looks in the class table at the top; pops nothing.
    auto holds = [L, function, luaType, name]() {
        lua_pushvalue(L, -1);
        lua_rawget(L, LUA_REGISTRYINDEX);
        const bool isClass = lua_type(L, -1) == LUA_TSTRING;
        const std::string type = isClass ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        if (!isClass) {
            return false;
        }
        lua_pushnil(L);
        while (lua_next(L, -2) != 0) {
            if (lua_type(L, -2) == LUA_TSTRING && lua_rawequal(L, -1, function)) {
                *name = lua_tostring(L, -2);
                *luaType = type;
                lua_pop(L, 2);
                return true;
            }
            lua_pop(L, 1);
        }
        return false;
    };
    bool found = false;
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    lua_pushnil(L);
    while (!found && lua_next(L, -2) != 0) {
        if (lua_istable(L, -1)) {
            found = holds();
            if (!found && !isClassTable(L, -1)) {
                // A module table: its classes.
                lua_pushnil(L);
                while (!found && lua_next(L, -2) != 0) {
                    if (lua_istable(L, -1)) {
                        found = holds();
                    }
                    lua_pop(L, 1);
                }
            }
        }
        lua_pop(L, 1);
    }
    lua_settop(L, function - 1);
    return found;
}

} // namespace

int luaval_call_base(lua_State* L, const char* luaType, const char* name)
{
    if (L == nullptr) {
        return -1;
    }
    lua_pushstring(L, luaType);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return -1;
    }
    lua_pushstring(L, name);
    lua_rawget(L, -2);
    const lua_CFunction function = lua_tocfunction(L, -1);
    lua_pop(L, 2);
    // Called in place, on the caller's own arguments: a refusal it makes names the function
    // as the script called it.
    return function != nullptr ? function(L) : -1;
}

int luaval_refuse_manual(lua_State* L, const char* forms)
{
    if (L == nullptr) {
        return 0;
    }
    std::string holder;
    std::string name;
    if (calledWithDot(L) && !isClassTable(L, 1) && classHoldingFunction(L, &holder, &name)) {
        // object.f(x): the value before the arguments is not the object. (The hand-written class
        // functions refuse a dot themselves, luaval_refuse_dot_call, before they read anything.)
        return reportRefusal(L, dotRefusal(L, holder + ":" + name, forms, true));
    }
    // The name the class holds the function under (or the function that handed the call on
    // to it: a compatibility entry that wraps the binding); else the one Lua called it by.
    name = registeredName(L, 0, &holder);
    if (name.empty()) {
        name = registeredName(L, 1, &holder);
    }
    if (name.empty() && classHoldingFunction(L, &holder, &name)) {
        // Nothing before the arguments tells the class: named as the reference names it.
        if (const int gone = goneArgument(L, 1)) {
            return reportRefusal(L, goneArgumentRefusal(L, holder + ":" + name, gone, gone));
        }
        return reportRefusal(L, holder + ":" + name + " takes " + argumentForms(forms) + ", not " +
                                    luaval_describe_values(L, 1) + "; the call is refused and answers nothing");
    }
    if (name.empty()) {
        const std::string dotted = tableFunctionName(L);
        if (!dotted.empty()) {
            if (const int gone = goneArgument(L, 1)) {
                return reportRefusal(L, goneArgumentRefusal(L, dotted, gone, gone));
            }
            const std::string field = refusedFieldText(L, 1, dotted);
            if (!field.empty()) {
                return reportRefusal(L, field);
            }
            return reportRefusal(L, dotted + " takes " + argumentForms(forms) + ", not " + luaval_describe_values(L, 1) +
                                        "; the call is refused and answers nothing");
        }
    }
    lua_Debug frame;
    if (name.empty() && lua_getstack(L, 0, &frame) && lua_getinfo(L, "n", &frame) && frame.name != nullptr) {
        name = frame.name;
    }
    if (name.empty()) {
        name = "?";
    }
    std::string owner = lua_gettop(L) >= 1 ? describeValue(L, 1) : std::string("nothing");
    if (lua_gettop(L) >= 1 && isGoneObject(L, 1)) {
        // Said as the generated bindings say it, under the class that holds the function.
        std::string luaType = holder;
        if (luaType.empty()) {
            luaType = owner.substr(0, owner.find(' '));
        }
        return reportRefusal(L, receiverRefusal(luaType + ":" + name, luaType, owner));
    }
    const std::string classPrefix = "the class ";
    if (owner.compare(0, classPrefix.size(), classPrefix) == 0) {
        owner.erase(0, classPrefix.size());
    }
    if (const int gone = goneArgument(L, 2)) {
        return reportRefusal(L, goneArgumentRefusal(L, owner + ":" + name, gone, gone - 1));
    }
    const std::string field = refusedFieldText(L, 2, owner + ":" + name);
    if (!field.empty()) {
        return reportRefusal(L, field);
    }
    return reportRefusal(L, owner + ":" + name + " takes " + argumentForms(forms) + ", not " +
                                luaval_describe_values(L, 2) + "; the call is refused and answers nothing");
}

bool luaval_is_handler(lua_State* L, int lo, const char* forms, bool nilClears)
{
    if (L == nullptr) {
        return false;
    }
    lo = luaval_absolute_index(L, lo);
    if (lua_isfunction(L, lo) || (nilClears && lua_isnil(L, lo))) {
        return true;
    }
    luaval_refuse_manual(L, forms);
    return false;
}

int luaval_to_handler(lua_State* L, int lo, const char* forms)
{
    return luaval_is_handler(L, lo, forms) ? toluafix_ref_function(L, lo, 0) : 0;
}

int luaval_refuse_receiver(lua_State* L, const char* function, const char* luaType)
{
    if (L == nullptr) {
        return 0;
    }
    if (calledWithDot(L) && !isClassTable(L, 1)) {
        return reportRefusal(L, dotRefusal(L, function, nullptr, true));
    }
    const std::string receiver = lua_gettop(L) >= 1 ? describeValue(L, 1) : std::string("nothing");
    return reportRefusal(L, receiverRefusal(function, luaType, receiver));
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
    lo = luaval_absolute_index(L, lo);
    tolua_Error error;
    return lua_isuserdata(L, lo) && tolua_isusertype(L, lo, type, 0, &error) != 0;
}

bool luaval_push_registered_object(lua_State* L, Ref* object)
{
    const char* luaType = getLuaTypeName(object, nullptr);
    if (luaType == nullptr) {
        return false;
    }
    object_to_luaval(L, luaType, object);
    return true;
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

namespace {

// Reads a number and stores convert(number); false, with *out untouched, as the number reader.
template <typename Out, typename Convert> bool readNumberAs(lua_State* L, int lo, Out* out, Convert convert)
{
    double number = 0;
    if (out == nullptr || !luaval_to_number(L, lo, &number)) {
        return false;
    }
    *out = static_cast<Out>(convert(number));
    return true;
}

// 16-bit values wrap (the low 16 bits of the 32-bit truncation) rather than saturate.
uint16_t wrapToUint16(double number)
{
    return static_cast<uint16_t>(static_cast<uint32_t>(truncateSaturating<int32_t>(number)) & 0xFFFFu);
}

} // namespace

bool luaval_to_int32(lua_State* L, int lo, int* outValue)
{
    return readNumberAs(L, lo, outValue, truncateSaturating<int32_t>);
}

bool luaval_to_uint32(lua_State* L, int lo, unsigned int* outValue)
{
    return readNumberAs(L, lo, outValue, truncateSaturating<uint32_t>);
}

bool luaval_to_uint16(lua_State* L, int lo, uint16_t* outValue)
{
    return readNumberAs(L, lo, outValue, wrapToUint16);
}

bool luaval_to_colour_byte(lua_State* L, int lo, uint8_t* outValue)
{
    if (L == nullptr || outValue == nullptr || !isNumber(L, lo)) {
        return false;
    }
    const double value = lua_tonumber(L, lo);
    if (!colourByteFits(value)) {
        RefusedField& field = refusedField();
        field = RefusedField();
        field.index = luaval_absolute_index(L, lo);
        field.colourByte = givenNumberText(value);
        return false;
    }
    *outValue = static_cast<uint8_t>(value);
    return true;
}

bool luaval_to_ushort(lua_State* L, int lo, unsigned short* outValue)
{
    return readNumberAs(L, lo, outValue, wrapToUint16);
}

// long and ssize_t saturate at the 32-bit limits, as int does.
bool luaval_to_long(lua_State* L, int lo, long* outValue)
{
    return readNumberAs(L, lo, outValue, truncateSaturating<int32_t>);
}

bool luaval_to_ssize(lua_State* L, int lo, ssize_t* outValue)
{
    return readNumberAs(L, lo, outValue, truncateSaturating<int32_t>);
}

bool luaval_to_long_long(lua_State* L, int lo, long long* outValue)
{
    return readNumberAs(L, lo, outValue, truncateSaturating<int64_t>);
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
    case LUA_TSTRING:
        *outValue = stringAt(L, lo);
        return true;
    case LUA_TNUMBER:
        *outValue = numberText(L, lo);
        return true;
    default:
        return false;
    }
}

bool luaval_to_vec2(lua_State* L, int lo, Vec2* outValue)
{
    return readFieldTable(L, lo, outValue, kVec2Fields);
}

bool luaval_to_vec3(lua_State* L, int lo, Vec3* outValue)
{
    return readFieldTable(L, lo, outValue, kVec3Fields);
}

bool luaval_to_vec4(lua_State* L, int lo, Vec4* outValue)
{
    return readFieldTable(L, lo, outValue, kVec4Fields);
}

bool luaval_to_size(lua_State* L, int lo, Size* outValue)
{
    return readFieldTable(L, lo, outValue, kSizeFields);
}

// One flat table: x, y, width, height.
bool luaval_to_rect(lua_State* L, int lo, Rect* outValue)
{
    if (!openTable(L, &lo, outValue)) {
        return false;
    }
    readFields(L, lo, &outValue->origin, kVec2Fields);
    readFields(L, lo, &outValue->size, kSizeFields);
    return true;
}

bool luaval_to_color3b(lua_State* L, int lo, Color3B* outValue)
{
    return readFieldTable(L, lo, outValue, kColor3BFields);
}

bool luaval_to_color4b(lua_State* L, int lo, Color4B* outValue)
{
    return readFieldTable(L, lo, outValue, kColor4BFields);
}

bool luaval_to_color4f(lua_State* L, int lo, Color4F* outValue)
{
    return readFieldTable(L, lo, outValue, kColor4FFields);
}

bool luaval_to_blendfunc(lua_State* L, int lo, BlendFunc* outValue)
{
    return readFieldTable(L, lo, outValue, kBlendFuncFields);
}

bool luaval_to_affinetransform(lua_State* L, int lo, AffineTransform* outValue)
{
    return readFieldTable(L, lo, outValue, kAffineTransformFields);
}

bool luaval_to_mat4(lua_State* L, int lo, Mat4* outValue)
{
    constexpr size_t kElements = 16;
    if (!openTable(L, &lo, outValue)) {
        return false;
    }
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

bool luaval_to_physics_material(lua_State* L, int lo, PhysicsMaterial* outValue, const PhysicsMaterial& defaults)
{
    if (!openTable(L, &lo, outValue)) {
        return false;
    }
    for (const auto& field : kPhysicsMaterialFields) {
        lua_getfield(L, lo, field.key);
        outValue->*field.member = isNumber(L, -1) ? static_cast<float>(lua_tonumber(L, -1)) : defaults.*field.member;
        lua_pop(L, 1);
    }
    return true;
}

bool luaval_to_physics_material(lua_State* L, int lo, PhysicsMaterial* outValue)
{
    return luaval_to_physics_material(L, lo, outValue, lyra::PHYSICSSHAPE_MATERIAL_DEFAULT);
}

bool luaval_to_physics_body_material(lua_State* L, int lo, PhysicsMaterial* outValue)
{
    return luaval_to_physics_material(L, lo, outValue, lyra::PHYSICSBODY_MATERIAL_DEFAULT);
}

bool luaval_to_ttfconfig(lua_State* L, int lo, TTFConfig* outValue)
{
    if (!openTable(L, &lo, outValue)) {
        return false;
    }

    std::string path;
    outValue->fontFilePath = fieldText(L, lo, "fontFilePath", &path) ? path : std::string();

    outValue->fontSize = numericFieldInt(L, lo, "fontSize", 0);
    const int glyphCollection = numericFieldInt(L, lo, "glyphs", kDefaultTTFGlyphs);
    if (!fieldFits(L, lo, "glyphs", glyphCollection, kGlyphCollection)) {
        return false;
    }
    outValue->glyphs = static_cast<GlyphCollection>(glyphCollection);

    std::string glyphs;
    outValue->customGlyphs = fieldText(L, lo, "customGlyphs", &glyphs) ? keptGlyphText(glyphs) : "";

    lua_getfield(L, lo, "distanceFieldEnabled");
    outValue->distanceFieldEnabled = lua_type(L, -1) == LUA_TBOOLEAN && lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);

    outValue->outlineSize = numericFieldInt(L, lo, "outlineSize", 0);
    return true;
}

bool luaval_to_fontdefinition(lua_State* L, int lo, FontDefinition* outValue)
{
    if (!openTable(L, &lo, outValue)) {
        return false;
    }
    FontShadow& shadow = outValue->_shadow;
    FontStroke& stroke = outValue->_stroke;
    shadow._shadowEnabled = false;
    stroke._strokeEnabled = false;
    outValue->_fontFillColor = kDefaultFillColor;
    outValue->_fontFillColor2 = kDefaultFillColor;

    std::string name;
    outValue->_fontName = fieldText(L, lo, "fontName", &name) ? name : kDefaultFontName;
    outValue->_fontSize = presentFieldInt(L, lo, "fontSize", kDefaultFontSize);
    const int horizontal = presentFieldInt(L, lo, "fontAlignmentH", 0);
    const int vertical = presentFieldInt(L, lo, "fontAlignmentV", 0);
    if (!fieldFits(L, lo, "fontAlignmentH", horizontal, kTextHAlignment) ||
        !fieldFits(L, lo, "fontAlignmentV", vertical, kTextVAlignment)) {
        return false;
    }
    outValue->_alignment = static_cast<TextHAlignment>(horizontal);
    outValue->_vertAlignment = static_cast<TextVAlignment>(vertical);

    // Each reads its field when present; a field of the wrong kind leaves the value as it is.
    auto readPresent = [L, lo](const char* key, auto read) {
        if (pushPresentField(L, lo, key)) {
            read();
            lua_pop(L, 1);
        }
    };
    auto readFloat = [L](float* out) { *out = static_cast<float>(numberOrZero(L, -1)); };
    // A colour table with a component outside 0 to 255 refuses the whole definition, as it
    // refuses any call it is given to.
    bool coloursFit = true;
    auto readColour = [L, &coloursFit](Color3B* out) {
        Color3B colour = *out;
        if (luaval_to_color3b(L, -1, &colour)) {
            *out = colour;
        } else if (lua_istable(L, -1)) {
            coloursFit = false;
        }
    };

    readPresent("fontFillColor", [&] { readColour(&outValue->_fontFillColor); });
    readPresent("fontFillColor2", [&] { readColour(&outValue->_fontFillColor2); });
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
            readPresent("strokeColor", [&] { readColour(&stroke._strokeColor); });
            readPresent("strokeSize", [&] { readFloat(&stroke._strokeSize); });
        }
    }
    return coloursFit;
}

void vec2_to_luaval(lua_State* L, const Vec2& vec2)
{
    pushFieldTable(L, vec2, kVec2Fields);
}

void vec3_to_luaval(lua_State* L, const Vec3& vec3)
{
    pushFieldTable(L, vec3, kVec3Fields);
}

void size_to_luaval(lua_State* L, const Size& size)
{
    pushFieldTable(L, size, kSizeFields);
}

void rect_to_luaval(lua_State* L, const Rect& rect)
{
    lua_newtable(L);
    setFields(L, rect.origin, kVec2Fields);
    setFields(L, rect.size, kSizeFields);
}

void color3b_to_luaval(lua_State* L, const Color3B& color)
{
    pushFieldTable(L, color, kColor3BFields);
}

void color4b_to_luaval(lua_State* L, const Color4B& color)
{
    pushFieldTable(L, color, kColor4BFields);
}

void color4f_to_luaval(lua_State* L, const Color4F& color)
{
    pushFieldTable(L, color, kColor4FFields);
}

void affinetransform_to_luaval(lua_State* L, const AffineTransform& transform)
{
    pushFieldTable(L, transform, kAffineTransformFields);
}

void blendfunc_to_luaval(lua_State* L, const BlendFunc& func)
{
    pushFieldTable(L, func, kBlendFuncFields);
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
    pushFieldTable(L, pm, kPhysicsMaterialFields);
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
    if (points == nullptr || !openTable(L, &lo, numPoints)) {
        return false;
    }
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

// Appends the elements of the array at lo that read() takes; read(index, element) returns
// false for an element it refuses, which is then reported with message and left out.
template <typename Element, typename Read>
bool readArray(lua_State* L, int lo, const char* message, std::vector<Element>* out, Read read)
{
    if (out == nullptr || L == nullptr || lua_gettop(L) < std::abs(lo) || !lua_istable(L, lo)) {
        return false;
    }
    lo = luaval_absolute_index(L, lo);
    const size_t length = lua_objlen(L, lo);
    out->reserve(out->size() + length);
    for (size_t i = 1; i <= length; ++i) {
        lua_rawgeti(L, lo, static_cast<int>(i));
        bool taken = false;
        {
            Element element{};
            taken = read(-1, &element);
            if (taken) {
                out->push_back(std::move(element));
            }
        }
        lua_pop(L, 1);
        // Only once the element and its slot are gone: the assertion may raise a Lua error.
        if (!taken) {
            LYASSERT(false, message);
        }
    }
    return true;
}

} // namespace

bool luaval_to_std_vector_string(lua_State* L, int lo, std::vector<std::string>* outValue)
{
    return readArray(L, lo, "string type is needed", outValue, [L](int index, std::string* text) {
        const int type = lua_type(L, index);
        return (type == LUA_TSTRING || type == LUA_TNUMBER) && luaval_to_std_string(L, index, text);
    });
}

bool luaval_to_std_vector_int(lua_State* L, int lo, std::vector<int>* outValue)
{
    return readArray(L, lo, "int type is needed", outValue,
                     [L](int index, int* value) { return luaval_to_int32(L, index, value); });
}

bool luaval_to_std_vector_float(lua_State* L, int lo, std::vector<float>* outValue)
{
    return readArray(L, lo, "float type is needed", outValue, [L](int index, float* value) {
        return readNumberAs(L, index, value, [](double n) { return n; });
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

namespace {

// Reads the table at lo into a fresh container that then replaces *ret whole: nothing *ret
// held before survives the read.
template <typename Container, typename Read>
bool readValueTable(lua_State* L, int lo, Container* ret, Read read)
{
    if (ret == nullptr || !tableArgument(L, lo)) {
        return false;
    }
    Container container;
    ValueReader reader(L);
    read(reader, &container);
    *ret = std::move(container);
    return true;
}

} // namespace

bool luaval_to_lyvaluemap(lua_State* L, int lo, ValueMap* ret)
{
    return readValueTable(L, lo, ret, [lo](ValueReader& reader, ValueMap* map) { reader.readMap(lo, map); });
}

bool luaval_to_lyvaluemapintkey(lua_State* L, int lo, ValueMapIntKey* ret)
{
    return readValueTable(L, lo, ret, [lo](ValueReader& reader, ValueMapIntKey* map) {
        reader.readEntries(lo, [map](const std::string& key, Value&& value) {
            (*map)[keyTextToInt(key)] = std::move(value);
        });
    });
}

bool luaval_to_lyvaluevector(lua_State* L, int lo, ValueVector* ret)
{
    return readValueTable(L, lo, ret,
                          [lo](ValueReader& reader, ValueVector* vector) { reader.readVector(lo, vector); });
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

// A table of the entries that have a Lua form, keyed by keyText(map key).
template <typename Map, typename KeyText> void pushValueMap(lua_State* L, const Map& map, KeyText keyText)
{
    luaL_checkstack(L, 3, "value tree too deep");
    lua_newtable(L);
    for (const auto& entry : map) {
        if (!hasLuaForm(entry.second)) {
            continue;
        }
        const std::string& key = keyText(entry.first);
        lua_pushlstring(L, key.data(), key.size());
        lyvalue_to_luaval(L, entry.second);
        lua_rawset(L, -3);
    }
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
    pushValueMap(L, inValue, [](const std::string& key) -> const std::string& { return key; });
}

void lyvaluemapintkey_to_luaval(lua_State* L, const ValueMapIntKey& inValue)
{
    pushValueMap(L, inValue, [](int key) { return std::to_string(key); });
}
