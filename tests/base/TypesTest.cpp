/*
 * Pins down the plain value types of base/Types.h: colour conversions and comparisons, the named
 * colour and blend constants, and the byte layout of the vertex types. Most tests walk a local
 * table of cases, so a new case is one more row. The expected numbers are written out by hand
 * instead of being computed by the code under test, which makes a changed constant or rounding
 * rule show up as a failure.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <limits>

#include "base/Types.h"

namespace lyra {
namespace {

TEST(ColorTest, FloatToByteTruncatesAndKeepsTheLowByte)
{
    struct Case
    {
        float in;
        uint8_t out;
    };
    const Case cases[] = {
        {1.0f, 255},
        {0.5f, 127},
        {0.0f, 0},
        {0.999f, 254},
        {2.0f, 254},  // 510 & 0xFF: not clamped
        {1.5f, 126},  // 382 & 0xFF
        {-0.5f, 129}, // −127 keeps its low byte 0x81
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {1e20f, 0},
    };
    for (const Case& c : cases) {
        Color4B color(Color4F(c.in, c.in, c.in, c.in));
        EXPECT_EQ(color.r, c.out) << c.in;
        EXPECT_EQ(color.a, c.out) << c.in;
    }
    EXPECT_EQ(Color4B(Color4F(1, 0.5f, 0, 1)), Color4B(255, 127, 0, 255));
}

TEST(ColorTest, ConversionsBetweenKinds)
{
    EXPECT_EQ(Color3B(Color4B(1, 2, 3, 4)), Color3B(1, 2, 3));
    EXPECT_EQ(Color4B(Color3B(1, 2, 3)), Color4B(1, 2, 3, 255));
    Color4F f(Color3B(255, 51, 0));
    EXPECT_FLOAT_EQ(f.r, 1.0f);
    // 51 / 255 is 0.2; a three-byte colour has no alpha, so the float colour gets 1.
    EXPECT_FLOAT_EQ(f.g, 0.2f);
    EXPECT_EQ(f.b, 0.0f);
    EXPECT_EQ(f.a, 1.0f);
    EXPECT_EQ(Color3B(), Color3B(0, 0, 0));
    EXPECT_EQ(Color4B(), Color4B(0, 0, 0, 0));
    EXPECT_EQ(Color4F(), Color4F(0, 0, 0, 0));
}

TEST(ColorTest, ThreeByteColourAgainstFourByteColour)
{
    struct Case
    {
        Color3B c3;
        Color4B c4;
        bool differ;
    };
    const Case cases[] = {
        {Color3B(255, 0, 0), Color4B(255, 0, 0, 128), true}, // alpha is not 255
        {Color3B(255, 0, 0), Color4B(255, 0, 0, 255), false},
        {Color3B(255, 0, 0), Color4B(255, 1, 0, 255), true},
        {Color3B(1, 2, 3), Color4B(1, 2, 4, 255), true},
    };
    // Equality is checked with either type on the left, since these are separate overloads that
    // must agree with each other and with the inequality.
    for (const Case& c : cases) {
        EXPECT_EQ(c.c3 != c.c4, c.differ);
        EXPECT_EQ(c.c3 == c.c4, !c.differ);
        EXPECT_EQ(c.c4 == c.c3, !c.differ);
    }
}

TEST(ColorTest, NamedColours)
{
    struct Case
    {
        const char* name;
        Color3B c3;
        Color4B c4;
        Color4F c4f;
        Color3B expected;
        Color4F expectedF;
    };
    // GRAY keeps the byte and float tables apart: its bytes are 166, while 0.65 * 255 = 165.75
    // would be cut to 165. The byte constants therefore can't be replaced by conversions of the
    // float ones.
    const Case cases[] = {
        {"WHITE", Color3B::WHITE, Color4B::WHITE, Color4F::WHITE, Color3B(255, 255, 255),
         Color4F(1, 1, 1, 1)},
        {"YELLOW", Color3B::YELLOW, Color4B::YELLOW, Color4F::YELLOW, Color3B(255, 255, 0),
         Color4F(1, 1, 0, 1)},
        {"GREEN", Color3B::GREEN, Color4B::GREEN, Color4F::GREEN, Color3B(0, 255, 0), Color4F(0, 1, 0, 1)},
        {"BLUE", Color3B::BLUE, Color4B::BLUE, Color4F::BLUE, Color3B(0, 0, 255), Color4F(0, 0, 1, 1)},
        {"RED", Color3B::RED, Color4B::RED, Color4F::RED, Color3B(255, 0, 0), Color4F(1, 0, 0, 1)},
        {"MAGENTA", Color3B::MAGENTA, Color4B::MAGENTA, Color4F::MAGENTA, Color3B(255, 0, 255),
         Color4F(1, 0, 1, 1)},
        {"BLACK", Color3B::BLACK, Color4B::BLACK, Color4F::BLACK, Color3B(0, 0, 0), Color4F(0, 0, 0, 1)},
        {"ORANGE", Color3B::ORANGE, Color4B::ORANGE, Color4F::ORANGE, Color3B(255, 127, 0),
         Color4F(1, 0.5f, 0, 1)},
        {"GRAY", Color3B::GRAY, Color4B::GRAY, Color4F::GRAY, Color3B(166, 166, 166),
         Color4F(0.65f, 0.65f, 0.65f, 1)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.c3, c.expected) << c.name;
        EXPECT_EQ(c.c4, Color4B(c.expected)) << c.name;
        EXPECT_EQ(c.c4f, c.expectedF) << c.name;
    }
}

TEST(BlendFuncTest, NamedFactorPairs)
{
    struct Case
    {
        const char* name;
        BlendFunc func;
        uint32_t src;
        uint32_t dst;
    };
    const Case cases[] = {
        {"DISABLE", BlendFunc::DISABLE, 1, 0},
        {"ALPHA_PREMULTIPLIED", BlendFunc::ALPHA_PREMULTIPLIED, 1, 0x303},
        {"ALPHA_NON_PREMULTIPLIED", BlendFunc::ALPHA_NON_PREMULTIPLIED, 0x302, 0x303},
        {"ADDITIVE", BlendFunc::ADDITIVE, 0x302, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.func.src, c.src) << c.name;
        EXPECT_EQ(c.func.dst, c.dst) << c.name;
        EXPECT_EQ(c.func, (BlendFunc{c.src, c.dst})) << c.name;
    }
    EXPECT_NE(BlendFunc::ADDITIVE, BlendFunc::ALPHA_NON_PREMULTIPLIED);
}

TEST(VertexTypesTest, QuadLayoutAndZeroDefault)
{
    // The corners are 24 bytes apart in the order tl, bl, tr, br. Code that hands these structs
    // over as raw memory depends on both the order and the spacing.
    EXPECT_EQ(offsetof(V3F_C4B_T2F_Quad, tl), 0u);
    EXPECT_EQ(offsetof(V3F_C4B_T2F_Quad, bl), 24u);
    EXPECT_EQ(offsetof(V3F_C4B_T2F_Quad, tr), 48u);
    EXPECT_EQ(offsetof(V3F_C4B_T2F_Quad, br), 72u);
    EXPECT_EQ(offsetof(Quad3, tr), 36u);

    // Comparing raw memory also covers bytes that a member-by-member check could miss. The zero
    // block is sized for the quad and is reused for the smaller vertex.
    V3F_C4B_T2F_Quad quad;
    const unsigned char zeros[sizeof quad] = {};
    EXPECT_EQ(std::memcmp(&quad, zeros, sizeof quad), 0);
    V2F_C4B_T2F vertex;
    EXPECT_EQ(std::memcmp(&vertex, zeros, sizeof vertex), 0);

    EXPECT_TRUE(STD_STRING_EMPTY.empty());
}

} // namespace
} // namespace lyra
