// Conversions between Lua values and engine values, both ways, with good and wrong-typed
// input.
#include "ScriptingTestSupport.h"

#include "3d/Bundle3DData.h"
#include "physics/PhysicsContact.h"
#include "physics/PhysicsShape.h"
#include "physics/PhysicsWorld.h"
#include "platform/FileFixtures.h"
#include "renderer/GLProgram.h"
#include "scripting/lua-bindings/auto/lua_binding_frame.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <type_traits>

namespace lyra::test {
namespace {

// Feeds Lua values to the `luaval_to_*` readers and engine values to the `*_to_luaval` writers,
// and compares what comes out on the other side. A reader test builds its operand with `value`,
// which leaves it on the stack of the inherited state `L` and returns its index. A writer test
// lets the writer push its result and hands that to `check`, which moves it into the global `v`
// and tests a condition on it in Lua. Operands pile up until a test clears the stack, so indexes
// given as plain numbers depend on what was pushed before. `TearDown` clears whatever is left.
class ConversionTest : public ScriptHostTest
{
protected:
    // Leaves the value of the Lua expression on the stack and returns its index.
    int value(const std::string& expression)
    {
        // Prefixing `return` turns the text into a chunk, so anything that is an expression works
        // here: a literal, a table constructor or a call. Statements need `run` instead.
        std::string code = "return " + expression;
        EXPECT_EQ(luaL_loadstring(L, code.c_str()), 0) << expression;
        // Exactly one result is asked for, so the new top is the value itself. The index returned
        // counts from the bottom and stays right when more is pushed above it.
        lua_call(L, 0, 1);
        return lua_gettop(L);
    }

    // Sets the global `v` to the value on top of the stack (popped) and runs a check on it.
    bool check(const std::string& condition)
    {
        // Setting the global pops the value, so a writer followed by `check` leaves the stack as
        // high as before. A test that needs the same table twice has to read it first or write it
        // again.
        lua_setglobal(L, "v");
        // `run` gives a true condition back as 1, so a condition that is false or nil fails the
        // check.
        return run("return " + condition) == 1;
    }

    // One scalar case: an expression, whether it reads, and the value it should give.
    template <typename T> struct ScalarCase
    {
        const char* expression;
        bool reads;
        // Used only when `reads` is true. In a row that is refused, the value here is filler,
        // because the output is compared with the 99 it started with.
        T expected;
    };

    template <typename T>
    void expectScalars(bool (*reader)(lua_State*, int, T*), const std::vector<ScalarCase<T>>& cases)
    {
        for (const auto& c : cases) {
            int index = value(c.expression);
            // The 99 is a marker: a reader that refuses its input must leave it in place. For bool
            // the cast makes it true, so it is the rows expecting false that show a write took
            // place.
            T out = static_cast<T>(99);
            EXPECT_EQ(reader(L, index, &out), c.reads) << c.expression;
            EXPECT_EQ(out, c.reads ? c.expected : static_cast<T>(99)) << c.expression;
            // Clearing the stack after every row keeps the next operand at index 1 and stops the
            // table from growing the stack.
            lua_settop(L, 0);
        }
    }

    std::string captured(const std::function<void()>& body)
    {
        // Only one capture of stdout can be active at a time, so `body` must not capture on its
        // own. A failed expectation inside `body` prints to stdout as well and so turns up in the
        // returned text.
        testing::internal::CaptureStdout();
        body();
        return testing::internal::GetCapturedStdout();
    }

    void TearDown() override
    {
        // Tests may leave operands behind, also when an ASSERT ends them early, since TearDown
        // still runs then. They are dropped while the state is still there, before the base class
        // takes its turn.
        lua_settop(L, 0);
        ScriptHostTest::TearDown();
    }
};

TEST_F(ConversionTest, IntegerReadersTruncateAndSaturate)
{
    // The fraction is cut toward zero, so 3.9 gives 3 and -3.9 gives -3. A number past the range
    // stops at the nearest limit (3e10 gives INT_MAX), and NaN reads as 0. Text counts when Lua
    // can turn it into a number, blanks around it included; booleans, nil and tables do not.
    expectScalars<int>(luaval_to_int32, {{"3.9", true, 3},
                                         {"-3.9", true, -3},
                                         {"'12'", true, 12},
                                         {"' 7 '", true, 7},
                                         {"3e10", true, INT_MAX},
                                         {"-3e10", true, INT_MIN},
                                         {"0/0", true, 0},
                                         {"'abc'", false, 0},
                                         {"{}", false, 0},
                                         {"nil", false, 0},
                                         {"true", false, 0}});
    // The unsigned reader stops at its limits too: -1 becomes 0 instead of wrapping round to the
    // top, and 1e20 becomes UINT_MAX. 4294967295.9 loses its fraction and lands exactly on the
    // largest value.
    expectScalars<unsigned int>(luaval_to_uint32, {{"-1", true, 0u},
                                                   {"3.5", true, 3u},
                                                   {"4294967295.9", true, 4294967295u},
                                                   {"1e20", true, UINT_MAX},
                                                   {"'x'", false, 0u}});
    // The 16-bit readers wrap where the 32-bit ones stop at the limit. 65537 - 65536 leaves 1, -1
    // becomes 65535, and 70000.5 is cut to 70000, which leaves 4464.
    expectScalars<uint16_t>(
        luaval_to_uint16,
        {{"65537", true, 1}, {"-1", true, 65535}, {"70000.5", true, 4464}, {"{}", false, 0}});
    expectScalars<unsigned short>(luaval_to_ushort, {{"65536", true, 0}, {"'2'", true, 2}});
    // The `long` and `ssize_t` readers stop at the 32-bit limit even on platforms where those
    // types are wider, so 3e10 comes out as 2147483647. A script value that needs more has to go
    // through the `long long` reader.
    expectScalars<long>(luaval_to_long,
                        {{"3e10", true, 2147483647L}, {"-2.5", true, -2L}, {"{}", false, 0L}});
    expectScalars<ssize_t>(luaval_to_ssize, {{"3e10", true, 2147483647}, {"'-4'", true, -4}});
    // 3e10 fits and arrives whole. 1e20 is past the 64-bit range, about 9.2e18, and stops at the
    // limit on either side.
    expectScalars<long long>(
        luaval_to_long_long,
        {{"3e10", true, 30000000000LL}, {"1e20", true, LLONG_MAX}, {"-1e20", true, LLONG_MIN}});
    expectScalars<double>(luaval_to_number,
                          {{"'1.5'", true, 1.5}, {"-0.25", true, -0.25}, {"nil", false, 0}});
}

TEST_F(ConversionTest, BooleanAndStringReaders)
{
    // This does not follow Lua's own idea of truth: the number 1 and the text 'true' are refused.
    // Nil is the one other kind that reads, as false.
    expectScalars<bool>(luaval_to_boolean, {{"true", true, true},
                                            {"false", true, false},
                                            {"nil", true, false},
                                            {"1", false, false},
                                            {"'true'", false, false}});
    bool flag = true;
    // The stack is empty after the rows above, so index 5 names no value, which Lua reports as a
    // type different from nil.
    EXPECT_FALSE(luaval_to_boolean(L, 5, &flag)) << "no value at all is not nil";

    struct Case
    {
        const char* expression;
        bool reads;
        const char* expected;
    };
    // Nil reads successfully as empty text, while a boolean or a table is refused and leaves the
    // output alone. Numbers take Lua's own text form, so 1.5 gives "1.5".
    const Case cases[] = {{"'abc'", true, "abc"}, {"12", true, "12"},           {"1.5", true, "1.5"},
                          {"nil", true, ""},      {"true", false, "unchanged"}, {"{}", false, "unchanged"}};
    for (const auto& c : cases) {
        int index = value(c.expression);
        std::string out = "unchanged";
        EXPECT_EQ(luaval_to_std_string(L, index, &out), c.reads) << c.expression;
        EXPECT_EQ(out, c.expected) << c.expression;
        lua_settop(L, 0);
    }
    // A number read as text stays a number on the stack.
    int index = value("12");
    std::string out;
    luaval_to_std_string(L, index, &out);
    // Lua's `lua_tolstring` replaces a number on the stack with its text. Done to a key during a
    // `lua_next` walk, that would confuse the walk, so the reader must not change the original.
    EXPECT_EQ(lua_type(L, index), LUA_TNUMBER);

    int number = 0;
    // A null state or a null output makes the reader return false rather than touch either
    // pointer.
    EXPECT_FALSE(luaval_to_int32(nullptr, 1, &number));
    EXPECT_FALSE(luaval_to_int32(L, index, nullptr));
    EXPECT_FALSE(luaval_to_std_string(L, index, nullptr));
}

TEST_F(ConversionTest, GeometryTablesReadByKeyWithZeroDefaults)
{
    // Starting from (7, 7) makes the zero written for a missing key visible. `{x = 1}` must give
    // (1, 0), not (1, 7).
    Vec2 point(7, 7);
    EXPECT_TRUE(luaval_to_vec2(L, value("{x = 1}"), &point));
    EXPECT_EQ(point, Vec2(1, 0));
    // Inside a table, a field of the wrong kind does not fail the read. Text that is a number
    // converts, and `true` counts as 0 just like a missing key.
    EXPECT_TRUE(luaval_to_vec2(L, value("{x = '2', y = true}"), &point));
    EXPECT_EQ(point, Vec2(2, 0));
    // The table itself is empty and its metatable answers 9 for any key, so (9, 9) can only come
    // from access that honours `__index`. A raw read would give (0, 0).
    EXPECT_TRUE(luaval_to_vec2(L, value("setmetatable({}, {__index = function() return 9 end})"), &point));
    EXPECT_EQ(point, Vec2(9, 9)) << "fields are read with ordinary table access";
    // The marker is put back, since a value that is not a table must be refused without writing.
    // The text 'x=1' matters because Lua allows strings to be indexed, so the reader has to look
    // at the type first.
    point = Vec2(7, 7);
    EXPECT_FALSE(luaval_to_vec2(L, value("5"), &point));
    EXPECT_FALSE(luaval_to_vec2(L, value("'x=1'"), &point));
    EXPECT_EQ(point, Vec2(7, 7));

    Vec3 v3;
    EXPECT_TRUE(luaval_to_vec3(L, value("{x = 1, y = 2, z = 3}"), &v3));
    EXPECT_EQ(v3, Vec3(1, 2, 3));
    Vec4 v4;
    EXPECT_TRUE(luaval_to_vec4(L, value("{x = 1, y = 2, z = 3, w = 4}"), &v4));
    EXPECT_EQ(v4.w, 4);
    Size size(5, 5);
    // The missing height must replace the 5 already there with 0, as for points.
    EXPECT_TRUE(luaval_to_size(L, value("{width = 3}"), &size));
    EXPECT_EQ(size, Size(3, 0));
    EXPECT_FALSE(luaval_to_size(L, value("nil"), &size));
    Rect rect;
    EXPECT_TRUE(luaval_to_rect(L, value("{x = 1, y = 2, width = 3, height = 4}"), &rect));
    EXPECT_EQ(rect, Rect(1, 2, 3, 4));
    AffineTransform t{};
    EXPECT_TRUE(luaval_to_affinetransform(L, value("{a = 1, b = 2, c = 3, d = 4, tx = 5, ty = 6}"), &t));
    EXPECT_EQ(t.b, 2);
    EXPECT_EQ(t.ty, 6);
    EXPECT_FALSE(luaval_to_affinetransform(L, value("true"), &t));
}

TEST_F(ConversionTest, ColoursTakeZeroTo255AndRefuseTheRest)
{
    Color3B c3;
    // Channels are stricter than coordinates: a channel that is out of range, NaN or not a number
    // fails the whole colour, where a point would take 0 for a wrong kind. A missing channel is
    // still 0.
    for (const char* outside : {"{r = 256}", "{g = -1}", "{b = 300}", "{r = 0/0}", "{b = 'x'}", "{r = {}}"}) {
        EXPECT_FALSE(luaval_to_color3b(L, value(outside), &c3)) << outside << ": refused, never wrapped";
    }
    Color4B c4(1, 1, 1, 1);
    EXPECT_TRUE(luaval_to_color4b(L, value("{r = 255, g = 0, b = 0}"), &c4));
    EXPECT_EQ(c4, Color4B(255, 0, 0, 0)) << "a missing alpha is transparent";
    // Converts as the number readers do, once the value has passed the range test: 10.9 gives 10
    // and '20' gives 20.
    EXPECT_TRUE(luaval_to_color4b(L, value("{r = 255, g = 10.9, b = '20', a = 128}"), &c4));
    EXPECT_EQ(c4, Color4B(255, 10, 20, 128)) << "a fraction's whole part, a number's text";
    EXPECT_FALSE(luaval_to_color4b(L, value("{r = 1, g = 2, b = 3, a = 300}"), &c4));
    uint8_t byte = 7;
    // The range is tested before the fraction is dropped. 255.5 would be cut to a valid 255 but is
    // refused, while 254.5 passes and gives 254.
    EXPECT_TRUE(luaval_to_colour_byte(L, value("255.5"), &byte) == false) << "past 255";
    EXPECT_TRUE(luaval_to_colour_byte(L, value("254.5"), &byte));
    EXPECT_EQ(byte, 254);
    Color4F cf;
    // Float channels also default to 0, alpha included, so a script that leaves out `a` gets a
    // fully transparent colour.
    EXPECT_TRUE(luaval_to_color4f(L, value("{r = 0.5}"), &cf));
    EXPECT_EQ(cf, Color4F(0.5f, 0, 0, 0));
    // A packed number is not accepted as a colour; the channels have to come in a table.
    EXPECT_FALSE(luaval_to_color3b(L, value("0xFF0000"), &c3));
}

TEST_F(ConversionTest, MatrixReadsUpToSixteenElementsOverWhatItHeld)
{
    Mat4 m = Mat4::IDENTITY;
    // Lua element 1 goes to `m[0]`. Only the elements present are written, so the three numbers
    // replace the first three entries and the other thirteen keep their identity values.
    EXPECT_TRUE(luaval_to_mat4(L, value("{5, 6, 7}"), &m));
    Mat4 expected = Mat4::IDENTITY;
    expected.m[0] = 5;
    expected.m[1] = 6;
    expected.m[2] = 7;
    EXPECT_EQ(m, expected);

    // A wrong-typed element counts as present: `m[1]` held 6 from the read above and must now be
    // 0. This differs from an element past the end of the table, which leaves its entry alone.
    EXPECT_TRUE(luaval_to_mat4(L, value("{1, 'x', '3'}"), &m));
    EXPECT_EQ(m.m[1], 0) << "a non-number element reads as 0";
    EXPECT_EQ(m.m[2], 3);

    // The matrix holds sixteen floats, so reading has to stop there even when the table goes on.
    // Elements 17 to 20 are ignored and `m[15]` gets the sixteenth.
    EXPECT_TRUE(luaval_to_mat4(L, value("{1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20}"), &m));
    EXPECT_EQ(m.m[15], 16);

    Mat4 untouched = Mat4::IDENTITY;
    EXPECT_FALSE(luaval_to_mat4(L, value("16"), &untouched));
    EXPECT_EQ(untouched, Mat4::IDENTITY);
}

TEST_F(ConversionTest, WritersMakeFreshTablesThatReadBack)
{
    vec2_to_luaval(L, Vec2(1.5f, -2));
    // The nested `next` calls step through the table: the first key, the key after it, then nil.
    // The table therefore has exactly two keys. 1.5 and -2 are exact as floats, so comparing them
    // with Lua's doubles is exact too.
    EXPECT_TRUE(check("v.x == 1.5 and v.y == -2 and next(v, next(v, next(v))) == nil"));
    vec3_to_luaval(L, Vec3(1, 2, 3));
    EXPECT_TRUE(check("v.x == 1 and v.y == 2 and v.z == 3"));
    size_to_luaval(L, Size(3, 4));
    EXPECT_TRUE(check("v.width == 3 and v.height == 4"));
    rect_to_luaval(L, Rect(1, 2, 3, 4));
    EXPECT_TRUE(check("v.x == 1 and v.y == 2 and v.width == 3 and v.height == 4"));
    color3b_to_luaval(L, Color3B(255, 128, 0));
    EXPECT_TRUE(check("v.r == 255 and v.g == 128 and v.b == 0"));
    color4b_to_luaval(L, Color4B(1, 2, 3, 4));
    EXPECT_TRUE(check("v.r == 1 and v.g == 2 and v.b == 3 and v.a == 4"));
    color4f_to_luaval(L, Color4F(0.5f, 0.25f, 0, 1));
    EXPECT_TRUE(check("v.r == 0.5 and v.g == 0.25 and v.b == 0 and v.a == 1"));
    affinetransform_to_luaval(L, AffineTransformMake(1, 2, 3, 4, 5, 6));
    EXPECT_TRUE(check("v.a == 1 and v.b == 2 and v.c == 3 and v.d == 4 and v.tx == 5 and v.ty == 6"));
    blendfunc_to_luaval(L, BlendFunc{770, 771});
    EXPECT_TRUE(check("v.src == 770 and v.dst == 771"));

    Mat4 m;
    for (int i = 0; i < 16; ++i) {
        // Each entry holds its own Lua index, so an element written one place off shows up as a
        // wrong number at either end.
        m.m[i] = static_cast<float>(i + 1);
    }
    mat4_to_luaval(L, m);
    EXPECT_TRUE(check("#v == 16 and v[1] == 1 and v[16] == 16"));
    // `check` took the first table off the stack, so the matrix is written again to have a table
    // for the reader at -1.
    mat4_to_luaval(L, m);
    Mat4 back = Mat4::IDENTITY;
    EXPECT_TRUE(luaval_to_mat4(L, -1, &back));
    EXPECT_EQ(back, m);
    lua_settop(L, 0);

    color4b_to_luaval(L, Color4B(9, 8, 7, 6));
    Color4B colour;
    EXPECT_TRUE(luaval_to_color4b(L, -1, &colour));
    EXPECT_EQ(colour, Color4B(9, 8, 7, 6));
}

TEST_F(ConversionTest, PointArrays)
{
    Vec2* points = nullptr;
    int count = -1;
    // The reader allocates the array and hands it over, so the caller must free it with
    // `delete[]`. Each element follows the rules for a single point, so the missing `y` of the
    // second one is 0.
    EXPECT_TRUE(luaval_to_array_of_vec2(L, value("{{x = 1, y = 2}, {x = 3}}"), &points, &count));
    ASSERT_EQ(count, 2);
    EXPECT_EQ(points[0], Vec2(1, 2));
    EXPECT_EQ(points[1], Vec2(3, 0));
    delete[] points;

    points = nullptr;
    count = -1;
    // An empty table is a success that writes neither output. The caller has to set both the
    // pointer and the count beforehand, or it cannot tell this case from a filled array.
    EXPECT_TRUE(luaval_to_array_of_vec2(L, value("{}"), &points, &count));
    EXPECT_EQ(points, nullptr);
    EXPECT_EQ(count, -1);
    // One element that is not a table fails the whole read, and no array is handed out for the
    // good points before it. There is nothing to free in this case.
    EXPECT_FALSE(luaval_to_array_of_vec2(L, value("{{x = 1}, 5}"), &points, &count));
    EXPECT_EQ(points, nullptr);
    EXPECT_FALSE(luaval_to_array_of_vec2(L, value("'points'"), &points, &count));

    const Vec2 two[] = {Vec2(1, 2), Vec2(3, 4)};
    vec2_array_to_luaval(L, two, 2);
    EXPECT_TRUE(check("#v == 2 and v[1].x == 1 and v[2].y == 4"));
    // A null pointer is taken as no points whatever the count says. The script gets an empty table
    // instead of nil and can loop over it without a test.
    vec2_array_to_luaval(L, nullptr, 3);
    EXPECT_TRUE(check("type(v) == 'table' and next(v) == nil"));
}

TEST_F(ConversionTest, TypedArraysLeaveOutWrongElementsWithTheirMessage)
{
    std::vector<std::string> strings;
    int index = value("{'a', 2, true, 'b'}");
    // A wrong element is reported and skipped, but the call still returns true. The report goes to
    // stdout here because no script call is running; inside one it is raised as a Lua error. The
    // text must match exactly, so one bad element gives one message.
    EXPECT_EQ(captured([&] { EXPECT_TRUE(luaval_to_std_vector_string(L, index, &strings)); }),
              "lyra: Assert failed: string type is needed\n");
    // The number 2 is taken as text, `true` is dropped, and 'b' moves up into its place. Positions
    // in the vector therefore need not match the indexes in the script's table.
    EXPECT_EQ(strings, (std::vector<std::string>{"a", "2", "b"}));

    std::vector<int> ints;
    index = value("{1, 2.7, '3', 'x', -1.5}");
    EXPECT_EQ(captured([&] { EXPECT_TRUE(luaval_to_std_vector_int(L, index, &ints)); }),
              "lyra: Assert failed: int type is needed\n");
    // 2.7 is cut to 2, '3' converts and -1.5 is cut to -1. Only 'x' has no number in it and is
    // left out.
    EXPECT_EQ(ints, (std::vector<int>{1, 2, 3, -1}));

    std::vector<float> floats;
    index = value("{0.5, {}, '1.25'}");
    EXPECT_EQ(captured([&] { EXPECT_TRUE(luaval_to_std_vector_float(L, index, &floats)); }),
              "lyra: Assert failed: float type is needed\n");
    EXPECT_EQ(floats, (std::vector<float>{0.5f, 1.25f}));

    // An index above the top holds no value, so the read fails outright, unlike a table with bad
    // elements.
    EXPECT_FALSE(luaval_to_std_vector_int(L, lua_gettop(L) + 1, &ints));
    EXPECT_FALSE(luaval_to_std_vector_string(L, value("'a'"), &strings));

    lyvector_std_string_to_luaval(L, {"x", "", "z"});
    EXPECT_TRUE(check("#v == 3 and v[1] == 'x' and v[2] == '' and v[3] == 'z'"));
}

TEST_F(ConversionTest, TablesBecomeVectorsOrMapsByTheirFirstElement)
{
    ValueVector vector;
    // The vector reader takes the elements at 1, 2 and so on; the named key `x` is dropped
    // silently. Numbers arrive as DOUBLE even when they are whole.
    EXPECT_TRUE(luaval_to_lyvaluevector(L, value("{1, 2, x = 3}"), &vector));
    ASSERT_EQ(vector.size(), 2u);
    EXPECT_EQ(vector[0].getType(), Value::Type::DOUBLE);
    EXPECT_EQ(vector[1].asDouble(), 2.0);

    ValueMap map;
    // The map reader turns number keys into text, so `[2]` is found under "2".
    EXPECT_TRUE(luaval_to_lyvaluemap(L, value("{[2] = 'b'}"), &map));
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.at("2").asString(), "b");

    Value nested;
    // What decides the kind of a nested table is whether it has an element at 1: `a` has one and
    // becomes a vector, `b` has none and becomes a map. The text '3' and the number 3 keep their
    // separate types.
    EXPECT_TRUE(luaval_to_lyvalue(L, value("{a = {1, 2}, b = {c = true}, n = 3, s = '3'}"), &nested));
    ASSERT_EQ(nested.getType(), Value::Type::MAP);
    const ValueMap& outer = nested.asValueMap();
    EXPECT_EQ(outer.at("a").getType(), Value::Type::VECTOR);
    EXPECT_EQ(outer.at("a").asValueVector().size(), 2u);
    EXPECT_EQ(outer.at("b").getType(), Value::Type::MAP);
    EXPECT_TRUE(outer.at("b").asValueMap().at("c").asBool());
    EXPECT_EQ(outer.at("n").getType(), Value::Type::DOUBLE) << "a number stays a number, not text";
    EXPECT_EQ(outer.at("s").getType(), Value::Type::STRING);

    // A hole is left out without a gap.
    vector.clear();
    // Room for three array slots is reserved so that Lua reports a length of 3 although element 2
    // is nil. The ASSERT on the length confirms this before the read, since Lua gives no firm
    // length for a table with holes.
    lua_createtable(L, 3, 0);
    lua_pushnumber(L, 1);
    lua_rawseti(L, -2, 1);
    lua_pushnumber(L, 3);
    lua_rawseti(L, -2, 3);
    ASSERT_EQ(lua_objlen(L, -1), 3u);
    EXPECT_TRUE(luaval_to_lyvaluevector(L, -1, &vector));
    ASSERT_EQ(vector.size(), 2u);
    EXPECT_EQ(vector[1].asDouble(), 3.0);

    ValueMapIntKey intKeys;
    // Text keys are converted to integers: '7' becomes 7, and a word such as `abc` becomes 0. Two
    // such words in one table would end up on the same key.
    EXPECT_TRUE(
        luaval_to_lyvaluemapintkey(L, value("{[5] = 'five', ['7'] = 'seven', abc = 'none'}"), &intKeys));
    EXPECT_EQ(intKeys.at(5).asString(), "five");
    EXPECT_EQ(intKeys.at(7).asString(), "seven");
    EXPECT_EQ(intKeys.at(0).asString(), "none");

    ValueMap untouched{{"keep", Value(1)}};
    EXPECT_FALSE(luaval_to_lyvaluemap(L, value("'not a table'"), &untouched));
    EXPECT_FALSE(luaval_to_lyvaluevector(L, value("7"), &vector));
    EXPECT_EQ(untouched.size(), 1u);
}

TEST_F(ConversionTest, SingleValueReaderTakesEveryKind)
{
    Value out(5);
    // Nil does not give an empty `Value`: the result is of type STRING and holds empty text, and
    // it replaces the 5 that was there.
    EXPECT_TRUE(luaval_to_lyvalue(L, value("nil"), &out));
    EXPECT_EQ(out.getType(), Value::Type::STRING);
    EXPECT_EQ(out.asString(), "");
    EXPECT_TRUE(luaval_to_lyvalue(L, value("true"), &out));
    EXPECT_TRUE(out.asBool());
    EXPECT_TRUE(luaval_to_lyvalue(L, value("2.5"), &out));
    EXPECT_EQ(out.getType(), Value::Type::DOUBLE);
    // A function has no engine form, yet the call still returns true. The output keeps the 2.5
    // from the read before, so the return value alone does not tell a caller that something was
    // read.
    EXPECT_TRUE(luaval_to_lyvalue(L, value("print"), &out));
    EXPECT_EQ(out.asDouble(), 2.5) << "other kinds leave the output as it was";
    EXPECT_FALSE(luaval_to_lyvalue(L, value("1"), nullptr));
}

TEST_F(ConversionTest, UnsupportedElementsAreReportedAndLeftOut)
{
    ValueMap map;
    // `print` is the unsupported element; `ok` has to survive next to it, so the map ends with one
    // entry.
    int index = value("{f = print, ok = 1}");
    EXPECT_EQ(captured([&] { EXPECT_TRUE(luaval_to_lyvaluemap(L, index, &map)); }),
              "lyra: Assert failed: not supported type\n");
    EXPECT_EQ(map.size(), 1u);
    lua_settop(L, 0);

    // A table that holds itself, and nesting beyond any sensible depth, end in the same
    // report instead of endless recursion.
    run("loop = {name = 'loop'}; loop.self = loop");
    lua_getglobal(L, "loop");
    map.clear();
    EXPECT_EQ(captured([&] { EXPECT_TRUE(luaval_to_lyvaluemap(L, -1, &map)); }),
              "lyra: Assert failed: not supported type\n");
    // The entry that points back at the table is dropped and `name` stays, which leaves one.
    EXPECT_EQ(map.size(), 1u);
    lua_pop(L, 1);

    run("deep = {} local t = deep for i = 1, 5000 do t.next = {} t = t.next end");
    lua_getglobal(L, "deep");
    map.clear();
    EXPECT_EQ(captured([&] { EXPECT_TRUE(luaval_to_lyvaluemap(L, -1, &map)); }),
              "lyra: Assert failed: not supported type\n");
    // Only the table itself may be left on the stack. Stopping the descent early must still pop
    // whatever each level had pushed.
    EXPECT_EQ(lua_gettop(L), 1);
    lua_pop(L, 1);

    // Arguments after the receiver: nil counts as unsupported.
    lua_settop(L, 0);
    lua_pushstring(L, "receiver");
    lua_pushnumber(L, 1);
    lua_pushstring(L, "a");
    value("{1}");
    lua_pushnil(L);
    ValueVector args;
    // The stack holds the receiver at 1 and the arguments at 2 to 5: a number, a text, a table and
    // nil. The 4 counts the arguments without the receiver. Nil is reported and dropped, so three
    // values arrive in order.
    EXPECT_EQ(captured([&] { EXPECT_TRUE(luavals_variadic_to_lyvaluevector(L, 4, &args)); }),
              "lyra: Assert failed: not supported type\n");
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[0].asDouble(), 1.0);
    EXPECT_EQ(args[1].asString(), "a");
    EXPECT_EQ(args[2].getType(), Value::Type::VECTOR);
    // With no arguments to read there is nothing to fill, and the reader says so by returning
    // false.
    EXPECT_FALSE(luavals_variadic_to_lyvaluevector(L, 0, &args));
}

// Runs the map reader inside a real call from Lua, where an unsupported element is raised as an
// error. It returns the number of entries, so a good table can be told apart by its size.
int lua_readValueMap(lua_State* L)
{
    ValueMap map;
    luaval_to_lyvaluemap(L, 1, &map);
    lua_pushinteger(L, static_cast<lua_Integer>(map.size()));
    return 1;
}

TEST_F(ConversionTest, UnsupportedElementDuringAScriptCallIsALuaError)
{
    DeviceDirs dirs;
    lua_register(L, "readValueMap", lua_readValueMap);
    EXPECT_EQ(run("return readValueMap({a = 1, b = 2})"), 2);
    // `pcall` catches the error, so the chunk itself still ends normally and returns 1. The
    // outcome is kept in globals to be read from C++ afterwards.
    EXPECT_EQ(run("ok, message = pcall(readValueMap, {f = print}); return 1"), 1);
    EXPECT_EQ(global("ok"), "false");
    // The same complaint that goes to stdout outside a call arrives here as the error text, with a
    // different prefix.
    EXPECT_EQ(global("message"), "ASSERT FAILED ON LUA EXECUTE: not supported type");
}

TEST_F(ConversionTest, ValueWritersPushOneValueAndSkipWhatHasNoLuaForm)
{
    // An empty value and a byte both have no Lua form, but each still pushes one nil. The height
    // of 2 after two calls shows that a caller can rely on exactly one new value.
    lyvalue_to_luaval(L, Value());
    EXPECT_TRUE(lua_isnil(L, -1));
    lyvalue_to_luaval(L, Value(static_cast<unsigned char>(7)));
    EXPECT_TRUE(lua_isnil(L, -1));
    EXPECT_EQ(lua_gettop(L), 2);
    lua_settop(L, 0);

    lyvalue_to_luaval(L, Value(3));
    // `math.type` exists from Lua 5.3 on. Its absence means this Lua has no separate integer type,
    // so 3 is simply a number.
    EXPECT_TRUE(check("v == 3 and math.type == nil"));
    lyvalue_to_luaval(L, Value(2.5f));
    EXPECT_TRUE(check("v == 2.5"));
    lyvalue_to_luaval(L, Value("text"));
    EXPECT_TRUE(check("v == 'text'"));

    ValueVector vector{Value(1), Value(), Value(static_cast<unsigned char>(1)), Value(true), Value("s")};
    // Of the five values, the empty one and the byte are skipped and the rest close up, leaving 1,
    // true and 's' at 1 to 3. A nil written in between would have made a hole and an unreliable
    // length.
    lyvaluevector_to_luaval(L, vector);
    EXPECT_TRUE(check("#v == 3 and v[1] == 1 and v[2] == true and v[3] == 's'"));

    ValueMap map{{"a", Value(1)}, {"none", Value()}, {"list", Value(ValueVector{Value(1), Value(2)})}};
    lyvaluemap_to_luaval(L, map);
    // In a map, a value without a Lua form means its key is missing, which a script sees as nil.
    EXPECT_TRUE(check("v.a == 1 and v.none == nil and #v.list == 2"));

    ValueMapIntKey intKeys{{5, Value("five")}, {-3, Value(true)}};
    // Integer keys are written as text: the script finds the entry under '5', not 5. The reader
    // converts such keys back, so the round trip below keeps 5 and -3.
    lyvaluemapintkey_to_luaval(L, intKeys);
    EXPECT_TRUE(check("v['5'] == 'five' and v[5] == nil and v['-3'] == true"));

    lyvaluemapintkey_to_luaval(L, intKeys);
    ValueMapIntKey back;
    EXPECT_TRUE(luaval_to_lyvaluemapintkey(L, -1, &back));
    EXPECT_EQ(back.size(), 2u);
    EXPECT_EQ(back.at(5).asString(), "five");
    EXPECT_TRUE(back.at(-3).asBool());
}

TEST_F(ConversionTest, ObjectReaderChecksTheLuaType)
{
    auto* sprite = new TestSprite(1);
    auto* node = new TestNode(2);
    // The sprite lands at index 1 and the node at index 2, and the checks below use those numbers.
    // Creating the objects gives the test one reference to each, which it releases at the end.
    object_to_luaval(L, "ly.Sprite", sprite);
    object_to_luaval(L, "ly.Node", node);

    TestNode* out = nullptr;
    // A derived object is accepted where its base is asked for, and the pointer comes back as the
    // base type.
    EXPECT_TRUE(luaval_to_object(L, 1, "ly.Node", &out));
    EXPECT_EQ(out, sprite);
    TestSprite* spriteOut = nullptr;
    EXPECT_FALSE(luaval_to_object(L, 2, "ly.Sprite", &spriteOut)) << "a base is not the derived type";
    EXPECT_EQ(spriteOut, nullptr);
    EXPECT_TRUE(luaval_to_object(L, -1, "ly.Node", &out));
    EXPECT_EQ(out, node);
    EXPECT_FALSE(luaval_to_object(L, value("5"), "ly.Node", &out));
    EXPECT_FALSE(luaval_to_object(L, lua_gettop(L) + 1, "ly.Node", &out));
    // Beyond the stack from the top, or no index at all: nothing is read.
    for (int beyond : {-(lua_gettop(L) + 1), -(lua_gettop(L) + 5), 0}) {
        // The output starts as a real object, so a reader that cleared it on a bad index would be
        // caught. The empty capture shows that these indexes are refused without a report.
        out = node;
        EXPECT_EQ(captured([&] { EXPECT_FALSE(luaval_to_object(L, beyond, "ly.Node", &out)) << beyond; }), "");
        EXPECT_EQ(out, node) << beyond;
    }

    // nil is a script's "none": read as a null object without a word (the dead object's
    // report is ObjectIdentityTest's).
    out = node;
    int nilIndex = value("nil");
    // Nil succeeds and overwrites the output with null, while a wrong type fails. Callers can use
    // the return value to tell "no object" from "not an object".
    EXPECT_EQ(captured([&] { EXPECT_TRUE(luaval_to_object(L, nilIndex, "ly.Node", &out)); }), "");
    EXPECT_EQ(out, nullptr);

    // The last argument says whether a missing value is acceptable, as for an optional parameter:
    // the same index past the top passes with 1 and fails with 0.
    EXPECT_TRUE(luaval_is_usertype(L, lua_gettop(L) + 1, "ly.Node", 1));
    EXPECT_FALSE(luaval_is_usertype(L, lua_gettop(L) + 1, "ly.Node", 0));
    lua_pushlightuserdata(L, node);
    // A bare pointer carries no class name, so it is refused even though it points at a real node.
    EXPECT_FALSE(luaval_is_usertype(L, -1, "ly.Node", 0));
    EXPECT_TRUE(luaval_is_usertype(L, 1, "ly.Ref", 0));

    EXPECT_EQ(getLuaTypeName(static_cast<TestNode*>(nullptr), "ly.Node"), nullptr);
    auto* plain = new UnregisteredNode();
    // An object whose class was not registered gets the fallback name given by the caller.
    EXPECT_STREQ(getLuaTypeName(plain, "ly.Fallback"), "ly.Fallback");
    // The name follows the object's actual class, not the pointer type it is passed by. A null
    // pointer has no class and gives null, as checked above.
    EXPECT_STREQ(getLuaTypeName(static_cast<TestNode*>(sprite), "ly.Node"), "ly.Sprite");
    plain->release();
    sprite->release();
    node->release();
}

// A base that is not counted, and a counted class below it with Ref as its second base (as a
// view is below its drawing interface): the Ref part is not at the object's address.
class Face
{
public:
    virtual ~Face() = default;
    // The two versions return 1 and 2, so the result shows whether the call reached the override
    // in the derived class.
    virtual int side() const { return 1; }
    // Read through the pointer the binding hands over. If that pointer were not moved from the Ref
    // part to the Face part, the number would not come from this field.
    int width = 5;
};

class CountedFace : public Face, public Ref
{
public:
    int side() const override { return 2; }
};

// lytest.Face.side(object): the base's function, as a generated wrapper reaches its receiver.
int lua_Face_side(lua_State* L)
{
    // Gives null for a receiver that is not a live `Face`. The wrapper then returns no values at
    // all, which the test counts with `select('#', ...)`.
    Face* self = lyra_binding_self<Face>(L, "lytest.Face");
    if (self == nullptr) {
        return 0;
    }
    // Packs both answers into one number: the override and a width of 7 give 2 * 100 + 7 = 207, a
    // plain base with width 3 gives 103.
    lua_pushinteger(L, self->side() * 100 + self->width);
    return 1;
}

TEST_F(ConversionTest, ACountedClassBelowAnUncountedBaseIsThatBaseFromItsRefPart)
{
    tolua_usertype(L, "lytest.Face");
    tolua_usertype(L, "lytest.CountedFace");
    // A null name opens the global table, and `lytest` is opened inside it. Every
    // `tolua_beginmodule` needs its own `tolua_endmodule`, so `Face` is closed again before
    // `CountedFace` is declared next to it.
    tolua_module(L, nullptr, 0);
    tolua_beginmodule(L, nullptr);
    tolua_module(L, "lytest", 0);
    tolua_beginmodule(L, "lytest");
    tolua_cclass(L, "Face", "lytest.Face", "", nullptr);
    tolua_beginmodule(L, "Face");
    tolua_function(L, "side", lua_Face_side);
    tolua_endmodule(L);
    lyra_binding_mark_class(L, "lytest.Face", "", typeid(Face));
    tolua_cclass(L, "CountedFace", "lytest.CountedFace", "lytest.Face", nullptr);
    // Names `lytest.Face` as the base and adds the flag that the uncounted base is registered
    // without. The base is marked before the class that builds on it.
    lyra_binding_mark_class(L, "lytest.CountedFace", "lytest.Face", typeid(CountedFace), true);
    tolua_endmodule(L);
    tolua_endmodule(L);
    lua_settop(L, 0);

    auto* counted = new CountedFace();
    counted->width = 7;
    // The test depends on the two parts lying at different addresses. If they were equal, a
    // binding that never adjusted the pointer would pass as well.
    ASSERT_NE(static_cast<void*>(static_cast<Face*>(counted)), static_cast<void*>(static_cast<Ref*>(counted)));
    object_to_luaval<CountedFace>(L, "lytest.CountedFace", counted);
    lua_setglobal(L, "counted");
    // Lives on the C++ stack and is not counted, so nothing tells Lua when it goes away. The
    // global `plain` is therefore set to nil before the test ends.
    Face plainFace;
    plainFace.width = 3;
    object_to_luaval<Face>(L, "lytest.Face", &plainFace);
    lua_setglobal(L, "plain");
    auto* node = new TestNode(4);
    object_to_luaval(L, "ly.Node", node);
    lua_setglobal(L, "node");

    // The host's reader: the base from the Ref part, the object as a Ref, a plain base as itself.
    lua_getglobal(L, "counted");
    Face* face = nullptr;
    // One Lua value yields two different pointers depending on the type asked for: the `Face` part
    // here and the `Ref` part below.
    EXPECT_TRUE(luaval_to_object(L, -1, "lytest.Face", &face));
    EXPECT_EQ(face, static_cast<Face*>(counted));
    Ref* ref = nullptr;
    EXPECT_TRUE(luaval_to_object(L, -1, "ly.Ref", &ref));
    EXPECT_EQ(ref, static_cast<Ref*>(counted));
    lua_getglobal(L, "plain");
    EXPECT_TRUE(luaval_to_object(L, -1, "lytest.Face", &face));
    EXPECT_EQ(face, &plainFace);
    EXPECT_FALSE(luaval_to_object(L, -1, "ly.Ref", &ref)) << "a plain base is no Ref";
    lua_settop(L, 0);

    // The wrappers' receiver: the same objects, and nothing for what is no Face.
    EXPECT_EQ(run("return lytest.Face.side(counted)"), 207);
    EXPECT_EQ(run("return lytest.Face.side(plain)"), 103);
    EXPECT_EQ(run("return select('#', lytest.Face.side(node))"), 0) << "a Ref that is no Face";
    EXPECT_EQ(run("return select('#', lytest.Face.side(5))"), 0);
    // The class table stands in the receiver's place, as when a script calls a method with a dot
    // and passes the class. It is not an object, so the wrapper returns nothing.
    EXPECT_EQ(run("return select('#', lytest.Face.side(lytest.Face))"), 0);
    // Drops the only reference, so the object dies while the global `counted` still holds its Lua
    // value. The next call must notice that instead of using the old address.
    counted->release();
    EXPECT_EQ(run("return select('#', lytest.Face.side(counted))"), 0) << "a dead object";
    node->release();
    lua_pushnil(L);
    lua_setglobal(L, "plain");
}

TEST_F(ConversionTest, ObjectContainersCarryOnlyRegisteredLiveObjectsOfTheirClass)
{
    auto* sprite = new TestSprite(1);
    auto* unregistered = new UnregisteredNode();
    auto* node = new TestNode(3);
    Vector<TestNode*> nodes;
    nodes.pushBack(sprite);
    nodes.pushBack(unregistered);
    nodes.pushBack(node);
    lyvector_to_luaval(L, nodes);
    // The unregistered node is left out and the third object moves up to index 2. The sprite keeps
    // its own class name although the vector only knows it as a node.
    EXPECT_TRUE(
        check("#v == 2 and v[1]:getTag() == 1 and v[2]:getTag() == 3 and tolua.type(v[1]) == 'ly.Sprite'"));

    // Back into a vector: numbers, dead objects and objects of another class are skipped.
    auto* dying = new TestNode(4);
    object_to_luaval(L, "ly.Node", dying);
    lua_setglobal(L, "dead");
    // The Lua value in `dead` does not keep the object alive, so this last release destroys it and
    // leaves a value without an object.
    dying->release();
    auto* ref = new TestRef(5);
    object_to_luaval(L, "ly.Ref", ref);
    lua_setglobal(L, "baseOnly");
    object_to_luaval(L, "ly.Node", node);
    lua_setglobal(L, "node");
    object_to_luaval(L, "ly.Sprite", sprite);
    lua_setglobal(L, "sprite");
    Vector<TestNode*> back;
    // Of the six elements, only `node` and `sprite` are live nodes. `baseOnly` is a live object,
    // but of the base class, so it cannot go into a vector of nodes.
    EXPECT_TRUE(luaval_to_lyvector(L, value("{node, 5, dead, sprite, baseOnly, 'x'}"), &back));
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(back.at(0), node);
    EXPECT_EQ(back.at(1), sprite);
    // One reference from `new`, one from `nodes` and one from `back`. Pushing the node to Lua
    // added none.
    EXPECT_EQ(node->getReferenceCount(), 3u) << "held by the caller, the first vector and this one";
    EXPECT_FALSE(luaval_to_lyvector(L, value("node"), &back));

    Map<std::string, TestNode*> named;
    named.insert("sprite", sprite);
    named.insert("plain", unregistered);
    lymap_string_key_to_luaval(L, named);
    EXPECT_TRUE(check("v.sprite:getTag() == 1 and v.plain == nil"));

    // Gives up the references from `new`. The vectors and the map hold their own until they go out
    // of scope.
    ref->release();
    unregistered->release();
    node->release();
    sprite->release();
}

// Engine records: physics values, text descriptions and program attributes.

// Counts the keys of the table in `v`.
constexpr const char* kKeyCount =
    "(function() local n = 0 for _ in pairs(v) do n = n + 1 end return n end)()";

TEST_F(ConversionTest, PhysicsMaterialIsThreeFloats)
{
    // The nines must all disappear: a field that is missing or of the wrong kind gets the default,
    // not the value that was there.
    PhysicsMaterial material(9, 9, 9);
    EXPECT_TRUE(luaval_to_physics_material(L, value("{density = 1.5, restitution = '0.25', friction = true}"),
                                           &material));
    EXPECT_EQ(material.density, 1.5f);
    EXPECT_EQ(material.restitution, 0.25f);
    EXPECT_EQ(material.friction, 0.5f) << "a field that is not a number takes the default";
    EXPECT_TRUE(luaval_to_physics_material(L, value("{frcition = 1}"), &material));
    EXPECT_EQ(material.density, 0.0f) << "a shape's default density";
    EXPECT_EQ(material.friction, 0.5f) << "a misspelt key leaves the field to its default";
    // The body reader differs from the shape reader in its default density, 0.1 against 0.0. An
    // explicit 0 for restitution must be kept and not be mistaken for a missing key.
    EXPECT_TRUE(luaval_to_physics_body_material(L, value("{restitution = 0}"), &material));
    EXPECT_EQ(material.density, 0.1f) << "a body's default density";
    EXPECT_EQ(material.restitution, 0.0f);
    EXPECT_EQ(material.friction, 0.5f);

    for (const char* wrong : {"5", "'density'", "nil", "true"}) {
        PhysicsMaterial untouched(1, 2, 3);
        EXPECT_FALSE(luaval_to_physics_material(L, value(wrong), &untouched)) << wrong;
        EXPECT_EQ(untouched.friction, 3.0f) << wrong;
    }
    EXPECT_FALSE(luaval_to_physics_material(L, value("{}"), nullptr));
    EXPECT_FALSE(luaval_to_physics_material(nullptr, 1, &material));

    const int top = lua_gettop(L);
    physics_material_to_luaval(L, PhysicsMaterial(0.5f, 0.25f, 0.75f));
    EXPECT_EQ(lua_gettop(L), top + 1);
    PhysicsMaterial back;
    EXPECT_TRUE(luaval_to_physics_material(L, -1, &back));
    EXPECT_EQ(back.restitution, 0.25f);
    // The key count is an expression of its own, so it can be joined to the other conditions. It
    // fails when the writer adds a key that the comparisons before it do not name.
    EXPECT_TRUE(check(std::string("v.density == 0.5 and v.restitution == 0.25 and v.friction == 0.75 and ") +
                      kKeyCount + " == 3"));
    EXPECT_EQ(PHYSICSSHAPE_MATERIAL_DEFAULT.restitution, 0.5f);
}

TEST_F(ConversionTest, TextConfigurationReadsEveryKeyWithItsDefault)
{
    struct Case
    {
        const char* table;
        const char* path;
        int size;
        GlyphCollection glyphs;
        const char* customGlyphs;
        bool distanceField;
        int outline;
    };
    // Numbers are cut and limited as in the integer reader: 24.9 gives 24, '18' gives 18, -1.5
    // gives -1 and 3e10 gives INT_MAX. `glyphs` maps 0 to DYNAMIC, 2 to ASCII and 3 to CUSTOM, and
    // falls back to NEHE when missing or wrong. `distanceFieldEnabled` is on only for a real
    // `true`, not for 1 or 'true'.
    const Case cases[] = {
        {"{fontFilePath = 'fonts/a.ttf', fontSize = 24.9, glyphs = 3, customGlyphs = 'abc', "
         "distanceFieldEnabled = true, outlineSize = 2}",
         "fonts/a.ttf", 24, GlyphCollection::CUSTOM, "abc", true, 2},
        {"{}", "", 0, GlyphCollection::NEHE, "", false, 0},
        {"{fontFilePath = 12, fontSize = '18', glyphs = '2', customGlyphs = 123, distanceFieldEnabled = 1, "
         "outlineSize = -1.5}",
         "12", 18, GlyphCollection::ASCII, "123", false, -1},
        {"{fontFilePath = {}, fontSize = 'big', glyphs = true, customGlyphs = print, "
         "distanceFieldEnabled = 'true', outlineSize = {}}",
         "", 0, GlyphCollection::NEHE, "", false, 0},
        {"{glyphs = 0, distanceFieldEnabled = false, fontSize = 3e10}", "", INT_MAX, GlyphCollection::DYNAMIC,
         "", false, 0},
    };
    for (const auto& c : cases) {
        // Every field starts with a value that no row expects in full, so a default has to be
        // written by the reader and cannot be left over from before.
        TTFConfig config("old.ttf", 99, GlyphCollection::DYNAMIC, "old", true, 7);
        EXPECT_TRUE(luaval_to_ttfconfig(L, value(c.table), &config)) << c.table;
        EXPECT_EQ(config.fontFilePath, c.path) << c.table;
        EXPECT_EQ(config.fontSize, c.size) << c.table;
        EXPECT_EQ(config.glyphs, c.glyphs) << c.table;
        // After a successful read, the glyph text is never null, only empty. The refused tables
        // further down leave it null, as it was constructed.
        ASSERT_NE(config.customGlyphs, nullptr) << c.table;
        EXPECT_STREQ(config.customGlyphs, c.customGlyphs) << c.table;
        EXPECT_EQ(config.distanceFieldEnabled, c.distanceField) << c.table;
        EXPECT_EQ(config.outlineSize, c.outline) << c.table;
        lua_settop(L, 0);
    }

    for (const char* wrong : {"nil", "'a.ttf'", "12", "true"}) {
        TTFConfig untouched("keep.ttf", 5);
        EXPECT_FALSE(luaval_to_ttfconfig(L, value(wrong), &untouched)) << wrong;
        EXPECT_EQ(untouched.fontFilePath, "keep.ttf") << wrong;
        EXPECT_EQ(untouched.fontSize, 5) << wrong;
        EXPECT_EQ(untouched.glyphs, GlyphCollection::DYNAMIC) << wrong;
        EXPECT_EQ(untouched.customGlyphs, nullptr) << wrong;
    }
    EXPECT_FALSE(luaval_to_ttfconfig(L, value("{}"), nullptr));
    TTFConfig config;
    EXPECT_FALSE(luaval_to_ttfconfig(nullptr, 1, &config));
    EXPECT_EQ(config.fontSize, 12) << "a fresh configuration has a label's reset values";
    EXPECT_EQ(config.glyphs, GlyphCollection::DYNAMIC);
}

TEST_F(ConversionTest, CustomGlyphTextOutlivesTheLuaString)
{
    // The text is built at run time so that it is a string of its own, which the collector
    // frees once the script lets go of it.
    run("glyphs = string.rep('xy', 500) .. 'z'");
    lua_getglobal(L, "glyphs");
    TTFConfig config;
    // The field is a plain `const char*`, so the configuration cannot own the characters. The
    // reader has to keep them somewhere that outlasts the script's string.
    ASSERT_TRUE(luaval_to_ttfconfig(L, value("{customGlyphs = glyphs}"), &config));
    // Takes the table off the stack, as it still refers to the string. After that and the cleared
    // global, nothing in Lua holds the text and the collector may free it.
    lua_settop(L, 0);
    run("glyphs = nil; collectgarbage('collect'); collectgarbage('collect')");
    const std::string expected = [] {
        std::string text;
        for (int i = 0; i < 500; ++i) {
            text += "xy";
        }
        return text + "z";
    }();
    ASSERT_NE(config.customGlyphs, nullptr);
    EXPECT_EQ(std::string(config.customGlyphs), expected);

    // The same text again is the kept one, not another copy.
    TTFConfig again;
    ASSERT_TRUE(luaval_to_ttfconfig(L, value("{customGlyphs = string.rep('xy', 500) .. 'z'}"), &again));
    // Compares the two pointers, not the characters. Equal addresses show that repeated reads of
    // the same text do not add a new copy each time.
    EXPECT_EQ(again.customGlyphs, config.customGlyphs);

    ttfconfig_to_luaval(L, config);
    // 500 times "xy" plus "z" makes 1001 characters. The table gave no `glyphs`, so the reader's
    // default NEHE is written as 1.
    EXPECT_TRUE(check("#v.customGlyphs == 1001 and v.glyphs == 1"));
}

TEST_F(ConversionTest, TextConfigurationWriterGivesTheSixKeys)
{
    const int top = lua_gettop(L);
    ttfconfig_to_luaval(L, TTFConfig("fonts/b.ttf", 20, GlyphCollection::CUSTOM, "0123456789", true, 3));
    EXPECT_EQ(lua_gettop(L), top + 1);
    EXPECT_TRUE(
        check(std::string("v.fontFilePath == 'fonts/b.ttf' and v.fontSize == 20 and v.glyphs == 3 and "
                          "v.customGlyphs == '0123456789' and v.distanceFieldEnabled == true and "
                          "v.outlineSize == 3 and ") +
              kKeyCount + " == 6"));

    ttfconfig_to_luaval(L, TTFConfig());
    // A null glyph pointer is written as empty text, so scripts find a string under this key.
    // Reading it back gives empty text too, not null again.
    EXPECT_TRUE(check("v.customGlyphs == '' and v.fontFilePath == '' and v.distanceFieldEnabled == false and "
                      "v.glyphs == 0"));

    // Through the writer and back.
    ttfconfig_to_luaval(L, TTFConfig("c.ttf", 30, GlyphCollection::ASCII, nullptr, false, 1));
    TTFConfig back("other.ttf");
    EXPECT_TRUE(luaval_to_ttfconfig(L, -1, &back));
    EXPECT_EQ(back.fontFilePath, "c.ttf");
    EXPECT_EQ(back.fontSize, 30);
    EXPECT_EQ(back.glyphs, GlyphCollection::ASCII);
    EXPECT_STREQ(back.customGlyphs, "");
    EXPECT_FALSE(back.distanceFieldEnabled);
    EXPECT_EQ(back.outlineSize, 1);
}

// Compares all fourteen fields one by one, with expectations that do not stop at the first
// mismatch. `what` names the table at fault when this runs inside a loop.
void expectSameDefinition(const FontDefinition& actual, const FontDefinition& expected,
                          const std::string& what)
{
    EXPECT_EQ(actual._fontName, expected._fontName) << what;
    EXPECT_EQ(actual._fontSize, expected._fontSize) << what;
    EXPECT_EQ(actual._alignment, expected._alignment) << what;
    EXPECT_EQ(actual._vertAlignment, expected._vertAlignment) << what;
    EXPECT_EQ(actual._dimensions, expected._dimensions) << what;
    EXPECT_EQ(actual._fontFillColor, expected._fontFillColor) << what;
    EXPECT_EQ(actual._fontFillColor2, expected._fontFillColor2) << what;
    EXPECT_EQ(actual._shadow._shadowEnabled, expected._shadow._shadowEnabled) << what;
    EXPECT_EQ(actual._shadow._shadowOffset, expected._shadow._shadowOffset) << what;
    EXPECT_EQ(actual._shadow._shadowBlur, expected._shadow._shadowBlur) << what;
    EXPECT_EQ(actual._shadow._shadowOpacity, expected._shadow._shadowOpacity) << what;
    EXPECT_EQ(actual._stroke._strokeEnabled, expected._stroke._strokeEnabled) << what;
    EXPECT_EQ(actual._stroke._strokeColor, expected._stroke._strokeColor) << what;
    EXPECT_EQ(actual._stroke._strokeSize, expected._stroke._strokeSize) << what;
}

TEST_F(ConversionTest, FontDefinitionHasTheDeviceDefaults)
{
    // These defaults differ from what the Lua reader fills in for an empty table: here no name,
    // size 0 and centred text, there "Arial", 32 and left-aligned.
    FontDefinition fresh;
    EXPECT_EQ(fresh._fontName, "");
    EXPECT_EQ(fresh._fontSize, 0);
    EXPECT_EQ(fresh._alignment, TextHAlignment::CENTER);
    EXPECT_EQ(fresh._vertAlignment, TextVAlignment::TOP);
    EXPECT_EQ(fresh._dimensions, Size::ZERO);
    EXPECT_EQ(fresh._fontFillColor, Color3B::WHITE);
    EXPECT_EQ(fresh._fontFillColor2, Color3B::WHITE);
    EXPECT_FALSE(fresh._shadow._shadowEnabled);
    EXPECT_EQ(fresh._shadow._shadowOffset, Size::ZERO);
    EXPECT_EQ(fresh._shadow._shadowBlur, 0.0f);
    EXPECT_EQ(fresh._shadow._shadowOpacity, 0.0f);
    EXPECT_FALSE(fresh._stroke._strokeEnabled);
    EXPECT_EQ(fresh._stroke._strokeColor, Color3B::BLACK);
    EXPECT_EQ(fresh._stroke._strokeSize, 0.0f);
}

TEST_F(ConversionTest, FontDefinitionReaderFillsItsDefaultsAndEveryKey)
{
    FontDefinition fromEmpty;
    EXPECT_TRUE(luaval_to_fontdefinition(L, value("{}"), &fromEmpty));
    FontDefinition expected;
    expected._fontName = "Arial";
    expected._fontSize = 32;
    expected._alignment = TextHAlignment::LEFT;
    expected._vertAlignment = TextVAlignment::TOP;
    expectSameDefinition(fromEmpty, expected, "{}");

    FontDefinition full;
    // Sizes are cut, so 18.7 gives 18. Alignments arrive as member numbers: 2 is RIGHT for the
    // horizontal one, and the text '1' is CENTER for the vertical one.
    EXPECT_TRUE(luaval_to_fontdefinition(
        L,
        value("{fontName = 'Mono', fontSize = 18.7, fontAlignmentH = 2, fontAlignmentV = '1', "
              "fontFillColor = {r = 10, g = 20, b = 30}, fontFillColor2 = {r = 44, g = 255, b = 0}, "
              "fontDimensions = {width = 100, height = 40}, shadowEnabled = true, "
              "shadowOffset = {width = 2, height = -2}, shadowBlur = 0.5, shadowOpacity = 0.75, "
              "strokeEnabled = true, strokeColor = {r = 1, g = 2, b = 3}, strokeSize = 2.5}"),
        &full));
    expected._fontName = "Mono";
    expected._fontSize = 18;
    expected._alignment = TextHAlignment::RIGHT;
    expected._vertAlignment = TextVAlignment::CENTER;
    expected._fontFillColor = Color3B(10, 20, 30);
    expected._fontFillColor2 = Color3B(44, 255, 0);
    expected._dimensions = Size(100, 40);
    expected._shadow = FontShadow{true, Size(2, -2), 0.5f, 0.75f};
    expected._stroke = FontStroke{true, Color3B(1, 2, 3), 2.5f};
    expectSameDefinition(full, expected, "full table");

    // Reading the empty table over it resets only what the reader sets: shadow, stroke and
    // colours, name, size and alignments; the dimensions and the shadow and stroke details
    // stay.
    EXPECT_TRUE(luaval_to_fontdefinition(L, value("{}"), &full));
    EXPECT_FALSE(full._shadow._shadowEnabled);
    EXPECT_FALSE(full._stroke._strokeEnabled);
    EXPECT_EQ(full._fontFillColor, Color3B::WHITE);
    EXPECT_EQ(full._fontName, "Arial");
    EXPECT_EQ(full._dimensions, Size(100, 40));
    EXPECT_EQ(full._shadow._shadowOffset, Size(2, -2));
    EXPECT_EQ(full._stroke._strokeColor, Color3B(1, 2, 3));
}

TEST_F(ConversionTest, FontDefinitionShadowAndStrokeSwitches)
{
    struct Case
    {
        const char* table;
        FontShadow shadow;
        FontStroke stroke;
    };
    // The stroke is all or nothing. With `strokeEnabled = true`, a missing or unusable colour
    // becomes this blue and a missing size becomes 1. Without a real `true`, colour and size are
    // ignored and the fresh values stay.
    const Color3B blue(0, 0, 255);
    // What matters for the shadow is whether `shadowEnabled` is there at all. If it is missing,
    // the details are ignored. If it is false or the wrong kind, given details are read and the
    // rest is 0. If it is true, missing details become (5, 5), 1 and 1, but one of the wrong kind,
    // like the blur 'soft', becomes 0.
    const Case cases[] = {
        {"{shadowEnabled = true}", {true, Size(5, 5), 1, 1}, {}},
        {"{shadowEnabled = false, shadowOffset = {width = 2, height = 3}, shadowBlur = 4}",
         {false, Size(2, 3), 4, 0},
         {}},
        {"{shadowOffset = {width = 2, height = 3}, shadowBlur = 4, shadowOpacity = 1}", {}, {}},
        {"{shadowEnabled = true, shadowOpacity = '0.5', shadowBlur = 'soft'}",
         {true, Size(5, 5), 0, 0.5f},
         {}},
        {"{shadowEnabled = 'yes', shadowBlur = 2}", {false, Size(), 2, 0}, {}},
        {"{strokeEnabled = true}", {}, {true, blue, 1}},
        {"{strokeEnabled = false, strokeColor = {r = 9, g = 9, b = 9}, strokeSize = 3}", {}, {}},
        {"{strokeColor = {r = 9}, strokeSize = 3}", {}, {}},
        {"{strokeEnabled = true, strokeColor = {r = 9, g = 8, b = 7}, strokeSize = '2.5'}",
         {},
         {true, Color3B(9, 8, 7), 2.5f}},
        {"{strokeEnabled = true, strokeColor = 'red'}", {}, {true, blue, 1}},
        {"{strokeEnabled = 1, strokeColor = {r = 9}}", {}, {}},
    };
    for (const auto& c : cases) {
        FontDefinition definition;
        EXPECT_TRUE(luaval_to_fontdefinition(L, value(c.table), &definition)) << c.table;
        FontDefinition expected;
        expected._fontName = "Arial";
        expected._fontSize = 32;
        expected._alignment = TextHAlignment::LEFT;
        expected._shadow = c.shadow;
        expected._stroke = c.stroke;
        expectSameDefinition(definition, expected, c.table);
        lua_settop(L, 0);
    }
}

TEST_F(ConversionTest, FontDefinitionWrongKindsFallBack)
{
    struct Case
    {
        const char* table;
        // Each row checks just the field it is about, so a row need not repeat the defaults of all
        // the others.
        std::function<void(FontDefinition&)> expect;
    };
    // A missing size gives 32, but one of the wrong kind gives 0. A wrong name falls back to
    // "Arial", and wrong colours to white. A colour table with only `g` sets the other channels to
    // 0.
    const Case cases[] = {
        {"{fontName = true}", [](FontDefinition& d) { EXPECT_EQ(d._fontName, "Arial"); }},
        {"{fontName = 12}", [](FontDefinition& d) { EXPECT_EQ(d._fontName, "12"); }},
        {"{fontName = {}}", [](FontDefinition& d) { EXPECT_EQ(d._fontName, "Arial"); }},
        {"{fontSize = 'x'}", [](FontDefinition& d) { EXPECT_EQ(d._fontSize, 0); }},
        {"{fontSize = false}", [](FontDefinition& d) { EXPECT_EQ(d._fontSize, 0); }},
        {"{fontSize = '40'}", [](FontDefinition& d) { EXPECT_EQ(d._fontSize, 40); }},
        {"{fontAlignmentH = {}, fontAlignmentV = 2}",
         [](FontDefinition& d) {
             EXPECT_EQ(d._alignment, TextHAlignment::LEFT);
             EXPECT_EQ(d._vertAlignment, TextVAlignment::BOTTOM);
         }},
        {"{fontFillColor = 5, fontFillColor2 = 'red'}",
         [](FontDefinition& d) {
             EXPECT_EQ(d._fontFillColor, Color3B::WHITE);
             EXPECT_EQ(d._fontFillColor2, Color3B::WHITE);
         }},
        {"{fontFillColor = {g = 128}}",
         [](FontDefinition& d) { EXPECT_EQ(d._fontFillColor, Color3B(0, 128, 0)); }},
        {"{fontDimensions = 'big'}", [](FontDefinition& d) { EXPECT_EQ(d._dimensions, Size(7, 7)); }},
        {"{fontDimensions = {width = 3}}", [](FontDefinition& d) { EXPECT_EQ(d._dimensions, Size(3, 0)); }},
    };
    for (const auto& c : cases) {
        FontDefinition definition;
        // The reader has no default for the dimensions. This start value shows that a wrong kind
        // leaves them alone, while a table with only a width sets the height to 0.
        definition._dimensions = Size(7, 7);
        EXPECT_TRUE(luaval_to_fontdefinition(L, value(c.table), &definition)) << c.table;
        // The expectations in the row functions carry no text of their own, so the trace adds the
        // table to any failure they report.
        SCOPED_TRACE(c.table);
        c.expect(definition);
        lua_settop(L, 0);
    }

    // An alignment that names no member (a fraction included) makes no font definition.
    for (const char* wrong : {"{fontAlignmentV = 2.9}", "{fontAlignmentH = 7}"}) {
        FontDefinition refused;
        // 2.9 is not cut to 2 here, unlike a font size. An alignment must name a member exactly,
        // or the whole definition is refused.
        EXPECT_FALSE(luaval_to_fontdefinition(L, value(wrong), &refused)) << wrong;
        lua_settop(L, 0);
    }
    for (const char* wrong : {"nil", "'Arial'", "32", "true"}) {
        FontDefinition untouched;
        untouched._fontName = "Keep";
        untouched._stroke._strokeEnabled = true;
        untouched._fontFillColor = Color3B(1, 2, 3);
        EXPECT_FALSE(luaval_to_fontdefinition(L, value(wrong), &untouched)) << wrong;
        EXPECT_EQ(untouched._fontName, "Keep") << wrong;
        EXPECT_TRUE(untouched._stroke._strokeEnabled) << wrong;
        EXPECT_EQ(untouched._fontFillColor, Color3B(1, 2, 3)) << wrong;
    }
    FontDefinition definition;
    EXPECT_FALSE(luaval_to_fontdefinition(L, value("{}"), nullptr));
    EXPECT_FALSE(luaval_to_fontdefinition(nullptr, 1, &definition));
}

TEST_F(ConversionTest, FontDefinitionWriterGivesTheReaderKeys)
{
    FontDefinition definition;
    definition._fontName = "Mono";
    definition._fontSize = 24;
    definition._alignment = TextHAlignment::RIGHT;
    definition._vertAlignment = TextVAlignment::BOTTOM;
    definition._dimensions = Size(120, 30);
    definition._fontFillColor = Color3B(1, 2, 3);
    definition._fontFillColor2 = Color3B(4, 5, 6);
    // Neighbouring fields get different values throughout, so a writer that mixed up two of them,
    // such as width and height, would be caught.
    definition._shadow = FontShadow{true, Size(3, -3), 0.5f, 0.25f};
    definition._stroke = FontStroke{true, Color3B(7, 8, 9), 1.5f};

    const int top = lua_gettop(L);
    fontdefinition_to_luaval(L, definition);
    EXPECT_EQ(lua_gettop(L), top + 1);
    EXPECT_TRUE(
        check(std::string("v.fontName == 'Mono' and v.fontSize == 24 and v.fontAlignmentH == 2 and "
                          "v.fontAlignmentV == 2 and v.fontFillColor.r == 1 and v.fontFillColor.b == 3 and "
                          "v.fontFillColor2.g == 5 and v.fontDimensions.width == 120 and "
                          "v.fontDimensions.height == 30 and v.shadowEnabled == true and "
                          "v.shadowOffset.width == 3 and v.shadowOffset.height == -3 and "
                          "v.shadowBlur == 0.5 and v.shadowOpacity == 0.25 and v.strokeEnabled == true and "
                          "v.strokeColor.r == 7 and v.strokeColor.b == 9 and v.strokeSize == 1.5 and ") +
              kKeyCount + " == 14"));

    // Written a second time because `check` has removed the first table. This one is read at -1
    // and compared field by field.
    fontdefinition_to_luaval(L, definition);
    FontDefinition back;
    EXPECT_TRUE(luaval_to_fontdefinition(L, -1, &back));
    expectSameDefinition(back, definition, "written and read back");

    // A disabled shadow still carries its details through; a disabled stroke does not.
    definition._shadow._shadowEnabled = false;
    definition._stroke._strokeEnabled = false;
    fontdefinition_to_luaval(L, definition);
    FontDefinition backDisabled;
    EXPECT_TRUE(luaval_to_fontdefinition(L, -1, &backDisabled));
    EXPECT_FALSE(backDisabled._shadow._shadowEnabled);
    EXPECT_EQ(backDisabled._shadow._shadowOffset, Size(3, -3));
    EXPECT_FALSE(backDisabled._stroke._strokeEnabled);
    // The reader ignores the colour of a stroke that is off, so the fresh black stays although the
    // table held (7, 8, 9).
    EXPECT_EQ(backDisabled._stroke._strokeColor, Color3B::BLACK);
    // The reader leaves its table on the stack, so the same one can still be checked here.
    EXPECT_TRUE(check("v.strokeEnabled == false and v.shadowEnabled == false"));
}

int lua_echoFontDefinition(lua_State* L)
{
    FontDefinition definition;
    // Index 2, since the receiver comes first as in a method call. A definition that is refused
    // makes the function return nothing, which the test sees as a count of 0.
    if (!luaval_to_fontdefinition(L, 2, &definition)) {
        return 0;
    }
    fontdefinition_to_luaval(L, definition);
    return 1;
}

TEST_F(ConversionTest, FontDefinitionCrossesABindingCall)
{
    lua_register(L, "echoFontDefinition", lua_echoFontDefinition);
    EXPECT_EQ(run("local r = echoFontDefinition('receiver', {fontName = 'Mono', strokeEnabled = true}) "
                  "return r.fontName == 'Mono' and r.fontSize == 32 and r.strokeColor.b == 255 and "
                  "r.strokeSize == 1 and r.fontFillColor.g == 255"),
              1);
    EXPECT_EQ(run("return select('#', echoFontDefinition('receiver', 'Mono')) == 0"), 1);
}

TEST_F(ConversionTest, ProgramAndMeshAttributesBecomeTables)
{
    const int top = lua_gettop(L);
    // GL types reach the script as their plain numbers: 35666 is GL_FLOAT_VEC4, and further down
    // 35678 is GL_SAMPLER_2D and 5126 is GL_FLOAT.
    uniform_to_luaval(L, Uniform{3, 2, GL_FLOAT_VEC4, "u_color"});
    EXPECT_EQ(lua_gettop(L), top + 1);
    EXPECT_TRUE(check(
        std::string("v.location == 3 and v.size == 2 and v.type == 35666 and v.name == 'u_color' and ") +
        kKeyCount + " == 4"));
    // GL uses -1 for a uniform without a location. The writer must pass the sign through and not
    // turn it into a large number.
    uniform_to_luaval(L, Uniform{-1, 1, GL_SAMPLER_2D, ""});
    EXPECT_TRUE(check("v.location == -1 and v.type == 35678 and v.name == ''"));

    vertexattrib_to_luaval(L, VertexAttrib{2, 4, GL_FLOAT, "a_position"});
    EXPECT_TRUE(
        check(std::string("v.index == 2 and v.size == 4 and v.type == 5126 and v.name == 'a_position' and ") +
              kKeyCount + " == 4"));

    MeshVertexAttrib attrib;
    attrib.size = 3;
    attrib.type = GL_FLOAT;
    attrib.vertexAttrib = 3;
    attrib.attribSizeBytes = 12;
    mesh_vertex_attrib_to_luaval(L, attrib);
    EXPECT_TRUE(check(std::string("v.size == 3 and v.type == 5126 and v.vertexAttrib == 3 and "
                                  "v.attribSizeBytes == 12 and ") +
                      kKeyCount + " == 4"));
    EXPECT_EQ(lua_gettop(L), top);
}

TEST_F(ConversionTest, ContactDataGivesTheCountedPoints)
{
    PhysicsContactData data;
    EXPECT_EQ(PhysicsContactData::POINT_MAX, 4);
    EXPECT_EQ(data.count, 0);
    EXPECT_EQ(data.points[3], Vec2::ZERO);
    data.points[0] = Vec2(1, 2);
    data.points[1] = Vec2(3, 4);
    // Filled in although the count is 2, so that a writer that ignored the count would give a
    // third point.
    data.points[2] = Vec2(99, 99);
    data.count = 2;
    data.normal = Vec2(0, -1);

    const int top = lua_gettop(L);
    physics_contactdata_to_luaval(L, &data);
    EXPECT_EQ(lua_gettop(L), top + 1);
    EXPECT_TRUE(check(std::string("#v.points == 2 and v.points[1].x == 1 and v.points[2].y == 4 and "
                                  "v.normal.x == 0 and v.normal.y == -1 and v.POINT_MAX == 4 and ") +
                      kKeyCount + " == 3"));

    physics_contactdata_to_luaval(L, nullptr);
    EXPECT_EQ(lua_gettop(L), top + 1) << "a null contact is one nil";
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_settop(L, top);

    // A count past the array, or below zero, never reads outside it.
    data.count = 7;
    physics_contactdata_to_luaval(L, &data);
    EXPECT_TRUE(check("#v.points == 4 and v.points[3].x == 99 and v.points[4].x == 0"));
    // Below zero counts as none: the script gets an empty `points` table, and the other keys are
    // still there.
    data.count = -3;
    physics_contactdata_to_luaval(L, &data);
    EXPECT_TRUE(check("type(v.points) == 'table' and #v.points == 0 and v.POINT_MAX == 4"));
}

// The physics shape class belongs to the physics module; the ray-cast writer is a template
// over the record, so a record of the same shape with a test shape stands in for it.
class TestPhysicsShape : public TestRef
{
public:
    explicit TestPhysicsShape(int tag) : TestRef(tag) {}
};

struct TestRayCastInfo
{
    TestPhysicsShape* shape = nullptr;
    Vec2 start;
    Vec2 end;
    Vec2 contact;
    Vec2 normal;
    float fraction = 0.0f;
    void* data = nullptr;
};

// Checks at compile time that the real record has these six fields with these types. If one is
// renamed or changes type there, the build stops here instead of the test going on with an
// outdated copy.
static_assert(std::is_same<decltype(PhysicsRayCastInfo::shape), PhysicsShape*>::value &&
                  std::is_same<decltype(PhysicsRayCastInfo::start), Vec2>::value &&
                  std::is_same<decltype(PhysicsRayCastInfo::end), Vec2>::value &&
                  std::is_same<decltype(PhysicsRayCastInfo::contact), Vec2>::value &&
                  std::is_same<decltype(PhysicsRayCastInfo::normal), Vec2>::value &&
                  std::is_same<decltype(PhysicsRayCastInfo::fraction), float>::value,
              "the stand-in has the fields of the real record");

TEST_F(ConversionTest, RayCastInfoCarriesTheShapeWithItsLuaIdentity)
{
    tolua_usertype(L, "ly.PhysicsShape");
    tolua_module(L, nullptr, 0);
    tolua_beginmodule(L, nullptr);
    tolua_module(L, "ly", 0);
    tolua_beginmodule(L, "ly");
    tolua_cclass(L, "PhysicsShape", "ly.PhysicsShape", "ly.Ref", nullptr);
    tolua_endmodule(L);
    tolua_endmodule(L);
    lua_settop(L, 0);

    auto* shape = new TestPhysicsShape(6);
    // Pushed before the record is written, so the shape already has its Lua value. The writer must
    // then hand out that very value, which `rawequal` proves; a second wrapper for the same shape
    // would fail.
    object_to_luaval(L, "ly.PhysicsShape", shape);
    lua_setglobal(L, "hitShape");

    TestRayCastInfo info;
    info.shape = shape;
    info.start = Vec2(0, 0);
    info.end = Vec2(10, 0);
    info.contact = Vec2(2.5f, 0);
    info.normal = Vec2(-1, 0);
    info.fraction = 0.25f;
    physics_raycastinfo_to_luaval(L, info);
    EXPECT_EQ(lua_gettop(L), 1);
    // The end point is stored under `ended` because `end` is a reserved word in Lua, and `v.end`
    // would not even compile.
    EXPECT_TRUE(
        check(std::string("rawequal(v.shape, hitShape) and tolua.type(v.shape) == 'ly.PhysicsShape' and "
                          "v.start.x == 0 and v.ended.x == 10 and v.contact.x == 2.5 and "
                          "v.normal.x == -1 and v.normal.y == 0 and v.fraction == 0.25 and ") +
              kKeyCount + " == 6"));

    info.shape = nullptr;
    physics_raycastinfo_to_luaval(L, info);
    EXPECT_EQ(lua_gettop(L), 1);
    // A null shape leaves its key out, so five keys remain of the six.
    EXPECT_TRUE(check(std::string("v.shape == nil and v.ended.x == 10 and ") + kKeyCount + " == 5"));

    // Once the shape dies, its Lua value holds no object any more.
    shape->release();
    lua_getglobal(L, "hitShape");
    ASSERT_EQ(lua_type(L, -1), LUA_TUSERDATA);
    // The userdata block holds the object's address. It stays allocated as long as the script
    // refers to it, but the address in it is cleared when the object dies.
    EXPECT_EQ(*static_cast<void**>(lua_touserdata(L, -1)), nullptr);
    // A binding reads no object from it.
    TestRef* dead = nullptr;
    // A dead object fails to read, unlike nil, which succeeds with a null pointer.
    EXPECT_FALSE(luaval_to_object(L, -1, "ly.PhysicsShape", &dead));
    EXPECT_EQ(dead, nullptr);
}

} // namespace
} // namespace lyra::test
