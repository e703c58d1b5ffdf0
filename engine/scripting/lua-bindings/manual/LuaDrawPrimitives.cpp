// ly.DrawPrimitives: the immediate drawing functions for scripts, meant for a GLNode's draw
// handler. Points are tables {x=, y=}, colours {r=, g=, b=, a=}; the counted point lists copy
// entries 1 to n into a temporary array freed before the call returns.
#include "scripting/lua-bindings/manual/LuaOpengl.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "2d/drawing/DrawPrimitives.h"
#include "actions/ActionCatmullRom.h"
#include "base/NumericCasts.h"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"

extern "C" {
#include <lua.h>
#include <tolua++.h>
}

namespace lyra_drawprimitives_detail {

// Kinds per argument: 't' table, 'n' number, 'b' boolean, 'o' optional number. Raises the
// function's argument error at the first mismatch or when something follows.
void check(lua_State* L, const char* kinds, const char* literal)
{
    // Fails by raising, not by a result: tolua_error ends in a Lua error that unwinds out of the
    // calling binding. That is why callers go straight on to read their arguments after this call
    // with nothing to test.
    tolua_Error err;
    int index = 1;
    for (const char* kind = kinds; *kind; ++kind, ++index) {
        bool ok = false;
        switch (*kind) {
        case 't': ok = tolua_istable(L, index, 0, &err); break;
        case 'n': ok = tolua_isnumber(L, index, 0, &err); break;
        case 'b': ok = tolua_isboolean(L, index, 0, &err); break;
        // The 1 allows the argument to be absent. Only absence counts: an explicit nil still
        // occupies its stack slot and is refused as a non-number.
        case 'o': ok = tolua_isnumber(L, index, 1, &err); break;
        default: break;
        }
        if (!ok) {
            // In tolua++ the leading "#f" of the literal selects the function-argument wording and
            // is cut off, so the script sees "error in function 'drawPoint'." followed by the
            // argument's position, its type and the expected type.
            tolua_error(L, literal, &err);
            return;
        }
    }
    // The loop leaves index one past the last kind, so for "tn" this asks whether a third argument
    // exists.
    if (!tolua_isnoobj(L, index, &err)) {
        tolua_error(L, literal, &err);
    }
}

// Lua's double is narrowed to float, so large or very fine values lose precision. lua_tonumber
// gives 0 for a non-number, which is why the bindings run check first.
float toFloat(lua_State* L, int index)
{
    return static_cast<float>(lua_tonumber(L, index));
}

// A plain cast of a double outside the 32-bit range is undefined behaviour in C++, so script
// numbers go through the conversion helper. Used for point counts and segment counts.
unsigned int toUint(lua_State* L, int index)
{
    return lyra::truncateSaturating<uint32_t>(lua_tonumber(L, index));
}

// The signed counterpart of toUint, with the same reason for not casting directly.
int toInt(lua_State* L, int index)
{
    return lyra::truncateSaturating<int32_t>(lua_tonumber(L, index));
}

// Entries 1..n of the list at index as points; raises the literal for an entry that is not
// a table. False when a point does not convert.
bool readPoints(lua_State* L, int index, unsigned int n, const char* literal, std::vector<lyra::Vec2>* points)
{
    // The count is the script's: one past the list is refused at once, as the list's first
    // missing entry would be, before room for up to 2^32 points is taken.
    const bool pastList = n > lua_objlen(L, index);
    // Sized once here, so the loop writes by position and the array holds exactly n points on
    // success. With a list of 3 and n of 5, pastList is true and nothing is allocated.
    points->assign(pastList ? 0 : n, lyra::Vec2(0, 0));
    // When pastList is true, n is at least 1, so the first pass always runs and raises there, even
    // if entry 1 is a proper table.
    for (unsigned int i = 0; i < n; ++i) {
        // Lua lists start at 1 and the C++ array at 0, so entry i + 1 fills points[i]. The raw
        // read ignores metamethods, in keeping with lua_objlen above, which ignores them too.
        lua_rawgeti(L, index, static_cast<int>(i + 1));
        if (pastList || !lua_istable(L, -1)) {
            lua_pop(L, 1);
            points->clear();
            // The entry was tested with lua_istable rather than a tolua check, so nothing has
            // filled in the error record and it is built by hand. Its index is that of the whole
            // list among the arguments, not of the bad entry, and array = 1 selects the "array of"
            // wording.
            tolua_Error err;
            std::memset(&err, 0, sizeof(err));
            err.index = index;
            err.array = 1;
            err.type = "table";
            tolua_error(L, literal, &err);
            return false;
        }
        // The entry sits on top of the stack, and lua_gettop turns that into an absolute index
        // that stays right if the converter pushes values of its own. The pop comes before the
        // result is tested, so both outcomes leave the stack balanced.
        const bool ok = luaval_to_vec2(L, lua_gettop(L), &(*points)[i]);
        lua_pop(L, 1);
        if (!ok) {
            // No error is raised here, unlike for an entry that is not a table. The points read so
            // far stay in the array, so a caller must not use it after false.
            return false;
        }
    }
    return true;
}

// The point array of a spline from the whole list at index; null when an entry is not a table.
lyra::PointArray* readSpline(lua_State* L, int index)
{
    // Filled in by luaval_to_array_of_vec2 on success; from then on this function owns the array
    // and must free it with delete[].
    lyra::Vec2* points = nullptr;
    int count = 0;
    if (!luaval_to_array_of_vec2(L, index, &points, &count)) {
        return nullptr;
    }
    lyra::PointArray* array = lyra::PointArray::create(count);
    if (array) {
        for (int i = 0; i < count; ++i) {
            array->addControlPoint(points[i]);
        }
    }
    // Reached whether or not create gave an array, so the temporary points are freed in both
    // cases.
    delete[] points;
    return array;
}

namespace DP = lyra::DrawPrimitives;

int lua_DrawPrimitives_drawPoint(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(Vec2) \u2192 nothing";
    check(L, "t", "#ferror in function 'drawPoint'.");
    lyra::Vec2 point;
    // A table that does not convert draws nothing, and the binding still returns normally with no
    // results.
    if (luaval_to_vec2(L, 1, &point)) {
        DP::drawPoint(point);
    }
    return 0;
}

// Shared body of the bindings that take a list and a count. It needs the list as argument 1 and
// the count as argument 2, while kinds may add further arguments that the draw callback handles.
// The pointer given to draw is valid only during that call, since the vector dies on return.
template <class Draw> int drawCountedList(lua_State* L, const char* kinds, const char* literal, Draw draw)
{
    check(L, kinds, literal);
    const unsigned int n = toUint(L, 2);
    // A count of zero ends here, after the argument check but before the list is looked at, so
    // draw is never called with an empty array.
    if (n == 0) {
        return 0;
    }
    std::vector<lyra::Vec2> points;
    if (readPoints(L, 1, n, literal, &points)) {
        draw(points.data(), n);
    }
    return 0;
}

int lua_DrawPrimitives_drawPoints(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(table of Vec2, int) \u2192 nothing";
    return drawCountedList(L, "tn", "#ferror in function 'drawPoints'.",
                           [](const lyra::Vec2* p, unsigned int n) { DP::drawPoints(p, n); });
}

int lua_DrawPrimitives_drawPoly(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(table of Vec2, int, bool) \u2192 nothing";
    // Read before drawCountedList has checked the arguments, which does no harm: lua_toboolean
    // gives false for a missing argument, and the check then raises before closed is used.
    const bool closed = lua_toboolean(L, 3) != 0;
    return drawCountedList(L, "tnb", "#ferror in function 'lyDrawPoly'.",
                           [closed](const lyra::Vec2* p, unsigned int n) { DP::drawPoly(p, n, closed); });
}

int lua_DrawPrimitives_drawSolidPoly(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(table of Vec2, int, Color4F) \u2192 nothing";
    // The colour is read only once the points have converted.
    return drawCountedList(L, "tnt", "#ferror in function 'drawSolidPoly'.", [L](const lyra::Vec2* p, unsigned int n) {
        lyra::Color4F color;
        // Index 3 is still the colour at this point because readPoints pops every entry it pushes.
        if (luaval_to_color4f(L, 3, &color)) {
            DP::drawSolidPoly(p, n, color);
        }
    });
}

// The forms given by two points and nothing else.
template <class Draw> int drawBetween(lua_State* L, const char* literal, Draw draw)
{
    check(L, "tt", literal);
    lyra::Vec2 origin;
    lyra::Vec2 destination;
    // The conversions stop at the first failure, and draw runs only when both points are good.
    if (luaval_to_vec2(L, 1, &origin) && luaval_to_vec2(L, 2, &destination)) {
        draw(origin, destination);
    }
    return 0;
}

int lua_DrawPrimitives_drawLine(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(Vec2, Vec2) \u2192 nothing";
    return drawBetween(L, "#ferror in function 'drawLine'.",
                       [](const lyra::Vec2& a, const lyra::Vec2& b) { DP::drawLine(a, b); });
}

int lua_DrawPrimitives_drawRect(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(Vec2, Vec2) \u2192 nothing";
    return drawBetween(L, "#ferror in function 'drawRect'.",
                       [](const lyra::Vec2& a, const lyra::Vec2& b) { DP::drawRect(a, b); });
}

int lua_DrawPrimitives_drawSolidRect(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(Vec2, Vec2, Color4F) \u2192 nothing";
    check(L, "ttt", "#ferror in function 'drawSolidRect'.");
    lyra::Vec2 origin;
    lyra::Vec2 destination;
    lyra::Color4F color;
    if (luaval_to_vec2(L, 1, &origin) && luaval_to_vec2(L, 2, &destination) && luaval_to_color4f(L, 3, &color)) {
        DP::drawSolidRect(origin, destination, color);
    }
    return 0;
}

// A trailing scale argument; 1 when the script leaves it out.
float optionalScale(lua_State* L, int index)
{
    // Goes by the number of values on the stack, so it must be called while only the script's
    // arguments are there. A value left pushed would be taken for a scale.
    return lua_gettop(L) >= index ? toFloat(L, index) : 1.0f;
}

int lua_DrawPrimitives_drawCircle(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(Vec2, number, number, int, bool) \u2192 nothing | "
                                    "(center: Vec2, radius: number, angle: number, segments: int, drawLineToCenter: bool, "
                                    "scaleX: number) \u2192 nothing | "
                                    "(Vec2, number, number, int, bool, number, number) \u2192 nothing";
    check(L, "tnnnboo", "#ferror in function 'drawCircle'.");
    lyra::Vec2 center;
    if (!luaval_to_vec2(L, 1, &center)) {
        return 0;
    }
    // The two scales are independent. With six arguments ending in true, 2 the first scale is 2
    // and the second falls back to 1; with five both are 1.
    DP::drawCircle(center, toFloat(L, 2), toFloat(L, 3), toUint(L, 4), lua_toboolean(L, 5) != 0, optionalScale(L, 6),
                   optionalScale(L, 7));
    return 0;
}

int lua_DrawPrimitives_drawSolidCircle(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(Vec2, number, number, int) \u2192 nothing | "
                                    "(center: Vec2, radius: number, angle: number, segments: int, scaleX: number) \u2192 nothing | "
                                    "(Vec2, number, number, int, number, number) \u2192 nothing";
    check(L, "tnnnoo", "#ferror in function 'drawSolidCircle'.");
    lyra::Vec2 center;
    if (!luaval_to_vec2(L, 1, &center)) {
        return 0;
    }
    // There is no boolean in this form, so the scales sit at 5 and 6, one place earlier than in
    // drawCircle.
    DP::drawSolidCircle(center, toFloat(L, 2), toFloat(L, 3), toUint(L, 4), optionalScale(L, 5), optionalScale(L, 6));
    return 0;
}

int lua_DrawPrimitives_drawQuadBezier(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(Vec2, Vec2, Vec2, int) \u2192 nothing";
    check(L, "tttn", "#ferror in function 'drawQuadBezier'.");
    lyra::Vec2 origin;
    lyra::Vec2 control;
    lyra::Vec2 destination;
    if (luaval_to_vec2(L, 1, &origin) && luaval_to_vec2(L, 2, &control) && luaval_to_vec2(L, 3, &destination)) {
        DP::drawQuadBezier(origin, control, destination, toUint(L, 4));
    }
    return 0;
}

int lua_DrawPrimitives_drawCubicBezier(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(Vec2, Vec2, Vec2, Vec2, int) \u2192 nothing";
    check(L, "ttttn", "#ferror in function 'drawCubicBezier'.");
    lyra::Vec2 origin;
    lyra::Vec2 control1;
    lyra::Vec2 control2;
    lyra::Vec2 destination;
    if (luaval_to_vec2(L, 1, &origin) && luaval_to_vec2(L, 2, &control1) && luaval_to_vec2(L, 3, &control2) &&
        luaval_to_vec2(L, 4, &destination)) {
        DP::drawCubicBezier(origin, control1, control2, destination, toUint(L, 5));
    }
    return 0;
}

int lua_DrawPrimitives_drawCatmullRom(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(table of Vec2, int) \u2192 nothing";
    check(L, "tn", "#ferror in function 'drawCatmullRom'.");
    // Here the number is the segment count, not a count of points as in drawPoints: readSpline
    // takes its length from the list itself.
    const unsigned int segments = toUint(L, 2);
    if (lyra::PointArray* points = readSpline(L, 1)) {
        DP::drawCatmullRom(points, segments);
    }
    return 0;
}

int lua_DrawPrimitives_drawCardinalSpline(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(points: table of Vec2, tension: number, segments: int) \u2192 nothing";
    check(L, "tnn", "#ferror in function 'drawCardinalSpline'.");
    // The tension stands between the list and the segment count, which moves the segments to
    // argument 3, against 2 in drawCatmullRom.
    const float tension = toFloat(L, 2);
    const unsigned int segments = toUint(L, 3);
    if (lyra::PointArray* points = readSpline(L, 1)) {
        DP::drawCardinalSpline(points, tension, segments);
    }
    return 0;
}

int lua_DrawPrimitives_drawColor4B(lua_State* L)
{
    static const char kLuaForms[] = "(r: byte, g: byte, b: byte, a: byte) \u2192 nothing";
    check(L, "nnnn", "#ferror in function 'drawColor4B'.");
    // A component outside 0 to 255 is refused as every colour's is, never wrapped.
    uint8_t rgba[4] = {};
    // Arguments 1 to 4 fill rgba[0] to rgba[3]. The colour is set only after the loop, so a bad
    // third component leaves the current draw colour as it was, even though the first two were
    // accepted.
    for (int index = 1; index <= 4; ++index) {
        if (!luaval_to_colour_byte(L, index, &rgba[index - 1])) {
            return luaval_refuse_manual(L, kLuaForms);
        }
    }
    DP::setDrawColor4B(rgba[0], rgba[1], rgba[2], rgba[3]);
    return 0;
}

int lua_DrawPrimitives_drawColor4F(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(r: number, g: number, b: number, a: number) \u2192 nothing";
    check(L, "nnnn", "#ferror in function 'drawColor4F'.");
    // Sets the draw colour and draws nothing itself. The components are passed on as given,
    // without the range test that drawColor4B applies.
    DP::setDrawColor4F(toFloat(L, 1), toFloat(L, 2), toFloat(L, 3), toFloat(L, 4));
    return 0;
}

int lua_DrawPrimitives_setPointSize(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(number) \u2192 nothing";
    check(L, "n", "#ferror in function 'setPointSize'.");
    DP::setPointSize(toFloat(L, 1));
    return 0;
}

} // namespace lyra_drawprimitives_detail

// tolua_function stores each entry in the table on top of the Lua stack, so the caller must have
// the target module table there before calling. Each call leaves the stack as it found it, so the
// order of the entries does not matter. The names are what scripts call.
void tolua_draw_primitives_functions(lua_State* L)
{
    using namespace lyra_drawprimitives_detail;
    tolua_function(L, "drawPoint", lua_DrawPrimitives_drawPoint);
    tolua_function(L, "drawPoints", lua_DrawPrimitives_drawPoints);
    tolua_function(L, "drawLine", lua_DrawPrimitives_drawLine);
    tolua_function(L, "drawRect", lua_DrawPrimitives_drawRect);
    tolua_function(L, "drawSolidRect", lua_DrawPrimitives_drawSolidRect);
    tolua_function(L, "drawPoly", lua_DrawPrimitives_drawPoly);
    tolua_function(L, "drawSolidPoly", lua_DrawPrimitives_drawSolidPoly);
    tolua_function(L, "drawCircle", lua_DrawPrimitives_drawCircle);
    tolua_function(L, "drawSolidCircle", lua_DrawPrimitives_drawSolidCircle);
    tolua_function(L, "drawQuadBezier", lua_DrawPrimitives_drawQuadBezier);
    tolua_function(L, "drawCubicBezier", lua_DrawPrimitives_drawCubicBezier);
    tolua_function(L, "drawCatmullRom", lua_DrawPrimitives_drawCatmullRom);
    tolua_function(L, "drawCardinalSpline", lua_DrawPrimitives_drawCardinalSpline);
    tolua_function(L, "drawColor4B", lua_DrawPrimitives_drawColor4B);
    tolua_function(L, "drawColor4F", lua_DrawPrimitives_drawColor4F);
    tolua_function(L, "setPointSize", lua_DrawPrimitives_setPointSize);
}
