// Quad particle systems: the quad of one particle, the command per frame, capacity changes,
// textures; and particle property lists, with their embedded images, drawn headless.
#include "ParticleTestSupport.h"

#include "2d/Scene.h"
#include "2d/sprites/SpriteFrame.h"
#include "base/Log.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"

#include <gtest/gtest.h>

#include <functional>

namespace lyra::test {
namespace {

// Exercises quad particle systems at two levels: some tests write single particles into the quad
// array and read the vertices back, others load property lists or run the director and inspect
// counts, textures, recorded assertions, log lines and rendered pixels. The helpers build a system
// of long-lived particles, write and load a solid PNG, and read one pixel of the view. Data runs
// from a list or setter through the particles into quads, then into the quad command that the
// frame loop draws. A test that reads pixels or the command must first add its system to the scene
// and run the loop.
class ParticleQuadTest : public ParticleTest
{
protected:
    // A quad system with a plain texture and `count` still particles added by hand.
    ParticleSystemQuad* stillSystem(int capacity, int count, Texture2D* texture)
    {
        // The life of 100 seconds keeps the hand-added particles alive through the few frames a
        // test runs, so their number stays predictable. The colour is the same at start and end,
        // so it does not change with age.
        ParticleSystemQuad* system = ParticleSystemQuad::createWithTotalParticles(capacity);
        system->setLife(100);
        system->setStartSize(8);
        system->setEndSize(ParticleSystem::SIZE_UNCHANGED);
        system->setStartColor(Color4F(1, 1, 1, 1));
        system->setEndColor(Color4F(1, 1, 1, 1));
        system->setTexture(texture);
        for (int i = 0; i < count; ++i) {
            system->addParticle();
        }
        return system;
    }

    Texture2D* redTexture()
    {
        return director->getTextureCache()->addImage(
            writePNG("red.png", 8, 8, solid(8, 8, {255, 0, 0, 255})));
    }

    static std::vector<unsigned char> solid(int w, int h, std::vector<unsigned char> pixel)
    {
        std::vector<unsigned char> rgba;
        for (int i = 0; i < w * h; ++i) {
            rgba.insert(rgba.end(), pixel.begin(), pixel.end());
        }
        return rgba;
    }

    Pixel viewPixel(int x, int y)
    {
        // Callers count y from the bottom, while the row handed to pixelAt is kHeight - 1 - y, so
        // y 0 reads row kHeight - 1. The whole frame is read back on each call, and it holds what
        // the last run of the main loop left there.
        const std::vector<uint8_t> pixels = static_cast<LYEAGLView*>(glview->getEAGLView())->readPixels();
        return pixelAt(pixels, kWidth, x, kHeight - 1 - y);
    }
};

TEST_F(ParticleQuadTest, RotatedQuadTurnsClockwise)
{
    // Size 10 puts the corners 5 away from the centre on each axis. A quarter turn clockwise maps
    // (x, y) to (y, -x), so the bottom left corner goes from (-5, -5) to (-5, 5) and the top right
    // from (5, 5) to (5, -5). A counter-clockwise turn would swap these two results.
    ParticleSystemQuad* system = ParticleSystemQuad::createWithTotalParticles(1);
    sParticle p{};
    p.size = 10;
    p.rotation = 90;
    p.color = Color4F(1, 1, 1, 1);
    system->updateQuadWithParticle(&p, Vec2(0, 0));
    // This is a reference into the system's own quad array, so the second updateQuadWithParticle
    // below shows through it without fetching the quad again.
    const V3F_C4B_T2F_Quad& q = system->getQuads()[0];
    EXPECT_NEAR(q.bl.vertices.x, -5, 1e-4);
    EXPECT_NEAR(q.bl.vertices.y, 5, 1e-4);
    EXPECT_NEAR(q.tr.vertices.x, 5, 1e-4);
    EXPECT_NEAR(q.tr.vertices.y, -5, 1e-4);
    EXPECT_NEAR(q.tl.vertices.x, 5, 1e-4);
    EXPECT_NEAR(q.tl.vertices.y, 5, 1e-4);
    EXPECT_EQ(q.bl.vertices.z, 0.0f);

    // Without rotation the corners are the given position plus or minus 5: x is 20 - 5 = 15 and 20
    // + 5 = 25, y is 25 and 35. The position comes from the second argument and not from the
    // particle, whose pos stays zero here.
    p.rotation = 0;
    system->updateQuadWithParticle(&p, Vec2(20, 30));
    EXPECT_EQ(q.bl.vertices.x, 15);
    EXPECT_EQ(q.bl.vertices.y, 25);
    EXPECT_EQ(q.tr.vertices.x, 25);
    EXPECT_EQ(q.tr.vertices.y, 35);
}

TEST_F(ParticleQuadTest, ColourTruncatesWithAndWithoutOpacityModifyingRGB)
{
    struct Case
    {
        bool opacityModifyRGB;
        Color4B expected;
    };
    // Channels are scaled by 255 and cut, not rounded: 0.5 gives 127.5 and so 127. With the flag
    // on, the colour is first multiplied by the alpha: red 1 * 0.5 gives 127, and green 0.5 * 0.5
    // * 255 = 63.75 gives 63, where rounding would give 64. With it off, red stays 255 and green
    // 127; alpha is 127 in both cases.
    for (const Case& c : {Case{true, Color4B(127, 63, 0, 127)}, Case{false, Color4B(255, 127, 0, 127)}}) {
        ParticleSystemQuad* system = ParticleSystemQuad::createWithTotalParticles(1);
        system->setOpacityModifyRGB(c.opacityModifyRGB);
        sParticle p{};
        p.size = 2;
        p.color = Color4F(1, 0.5f, 0, 0.5f);
        system->updateQuadWithParticle(&p, Vec2(0, 0));
        const V3F_C4B_T2F_Quad& q = system->getQuads()[0];
        // All four corners must carry the same colour, otherwise the particle would be drawn with
        // a gradient.
        for (const V3F_C4B_T2F* v : {&q.bl, &q.br, &q.tl, &q.tr}) {
            EXPECT_EQ(v->colors, c.expected) << c.opacityModifyRGB;
        }
    }
}

TEST_F(ParticleQuadTest, OneQuadCommandCarriesTheLiveParticles)
{
    ParticleSystemQuad* system = stillSystem(100, 10, redTexture());
    scene->addChild(system);
    // Its update is scheduled from the next frame on.
    director->mainLoop();
    // The second run is the first one in which the system's own update takes part, so the command
    // is read after this one.
    director->mainLoop();
    EXPECT_EQ(system->getParticleCount(), 10);
    // The command covers the 10 live particles, not the capacity of 100; drawing the full capacity
    // would also submit quads that belong to no particle.
    EXPECT_EQ(system->getQuadCommand().getQuadCount(), 10);
    // Pointer equality is meant: the command refers to the system's own array instead of a copy,
    // so the array has to stay in place until the command has been drawn.
    EXPECT_EQ(system->getQuadCommand().getQuads(), system->getQuads());
    EXPECT_EQ(system->getQuadCommand().getTextureID(), system->getTexture()->getName());
    // The description reports the capacity of 100, although only 10 particles are alive.
    EXPECT_EQ(system->getDescription(), "<ParticleSystemQuad | Tag = -1, Total Particles = 100>");
}

TEST_F(ParticleQuadTest, WithoutATextureNothingIsDrawn)
{
    ParticleSystemQuad* system = ParticleSystemQuad::createWithTotalParticles(10);
    system->setLife(100);
    system->setStartSize(8);
    system->setStartColor(Color4F(1, 1, 1, 1));
    system->setEndColor(Color4F(1, 1, 1, 1));
    // The emitter stands on the very point that is sampled below, so white particles would show up
    // there if anything were drawn.
    system->setPosition(32, 24);
    for (int i = 0; i < 10; ++i) {
        system->addParticle();
    }
    // Both setters have to accept a null texture, and the one with a rect must not need the
    // texture's size to turn the rect into coordinates.
    system->setTexture(nullptr);
    system->setTextureWithRect(nullptr, Rect(0, 0, 4, 4));
    EXPECT_EQ(system->getTexture(), nullptr);
    scene->addChild(system);
    director->mainLoop();
    // Ten particles were added, so a count of zero comes from the missing texture and not from an
    // empty system.
    EXPECT_EQ(system->getQuadCommand().getQuadCount(), 0);
    EXPECT_EQ(viewPixel(32, 24), (Pixel{0, 0, 0, 255}));
}

TEST_F(ParticleQuadTest, GrowingReallocatesAndWipes)
{
    ParticleSystemQuad* system = stillSystem(10, 5, redTexture());
    system->setTotalParticles(50);
    EXPECT_EQ(system->getTotalParticles(), 50);
    EXPECT_EQ(system->getParticleCount(), 0) << "live particles are wiped";
    // The index array is fetched after the growth, because it has to be the one that covers 50
    // quads.
    const GLushort* indices = system->getIndices();
    ASSERT_NE(indices, nullptr);
    // Each quad takes 6 indices and 4 vertices, so quad 49, the last one, has its indices at 294
    // to 299 and its first vertex at 49 * 4 = 196. The two triangles use the vertex offsets 0, 1,
    // 2 and 3, 2, 1.
    const std::vector<GLushort> last(indices + 6 * 49, indices + 6 * 50);
    EXPECT_EQ(last, (std::vector<GLushort>{196, 197, 198, 199, 198, 197}));
    // The texture coordinates cover every new quad.
    EXPECT_EQ(system->getQuads()[49].tr.texCoords.u, 1.0f);
    // The bottom corner has v 1, because v grows downwards from the top edge of the texture.
    EXPECT_EQ(system->getQuads()[49].bl.texCoords.v, 1.0f);

    // A negative capacity is refused and leaves the 50 in place, while a smaller positive one is
    // taken.
    system->setTotalParticles(-2);
    EXPECT_EQ(system->getTotalParticles(), 50);
    system->setTotalParticles(20);
    EXPECT_EQ(system->getTotalParticles(), 20);
    // A rate of 1000 over one second asks for far more than 20 births, and with a life of 100 none
    // of them dies in that step. The count therefore stops exactly at the reduced capacity.
    system->setEmissionRate(1000);
    system->update(1.0f);
    EXPECT_EQ(system->getParticleCount(), 20);
}

TEST_F(ParticleQuadTest, DisplayFrameUsesTheWholeTexture)
{
    Texture2D* texture = redTexture();
    ParticleSystemQuad* system = ParticleSystemQuad::createWithTotalParticles(2);
    // The frame covers only a 4 by 4 quarter of the 8 by 8 texture, yet the coordinates below run
    // from 0 to 1: the frame supplies its texture, and its rect is not used.
    system->setDisplayFrame(SpriteFrame::createWithTexture(texture, Rect(0, 0, 4, 4)));
    EXPECT_EQ(system->getTexture(), texture);
    // The second quad is read rather than the first, which shows that the coordinates are written
    // beyond quad 0.
    const V3F_C4B_T2F_Quad& q = system->getQuads()[1];
    EXPECT_EQ(q.tl.texCoords.u, 0.0f);
    EXPECT_EQ(q.tl.texCoords.v, 0.0f);
    EXPECT_EQ(q.br.texCoords.u, 1.0f);
    EXPECT_EQ(q.br.texCoords.v, 1.0f);
    // The rect is divided by the texture size of 8: left 2 / 8 = 0.25, top 4 / 8 = 0.5, right (2 +
    // 4) / 8 = 0.75 and bottom (4 + 2) / 8 = 0.75. Unlike the display frame above, this call does
    // honour the part it is given.
    system->setTextureWithRect(texture, Rect(2, 4, 4, 2));
    EXPECT_EQ(q.tl.texCoords.u, 0.25f);
    EXPECT_EQ(q.tl.texCoords.v, 0.5f);
    EXPECT_EQ(q.br.texCoords.u, 0.75f);
    EXPECT_EQ(q.br.texCoords.v, 0.75f);
}

TEST_F(ParticleQuadTest, TextureDecidesBlendingAndOpacity)
{
    Texture2D* texture = redTexture();
    ParticleSystemQuad* system = ParticleSystemQuad::createWithTotalParticles(1);
    EXPECT_EQ(system->getBlendFunc(), BlendFunc::ALPHA_PREMULTIPLIED);
    system->setTexture(texture);
    // Whether the loaded picture has premultiplied alpha is up to the image loader, so the test
    // follows the texture's own answer. The colour flag and the blend function have to change
    // together: premultiplied pixels need premultiplied vertex colours, and plain pixels need
    // neither.
    if (texture->hasPremultipliedAlpha()) {
        EXPECT_TRUE(system->isOpacityModifyRGB());
        EXPECT_EQ(system->getBlendFunc(), BlendFunc::ALPHA_PREMULTIPLIED);
    } else {
        EXPECT_FALSE(system->isOpacityModifyRGB());
        EXPECT_EQ(system->getBlendFunc(), BlendFunc::ALPHA_NON_PREMULTIPLIED);
    }
    system->setBlendAdditive(true);
    EXPECT_TRUE(system->isBlendAdditive());
    EXPECT_EQ(system->getBlendFunc(), BlendFunc::ADDITIVE);
    // The additive state follows the current blend function, so setting another function is enough
    // to end it.
    system->setBlendFunc(BlendFunc::ALPHA_PREMULTIPLIED);
    EXPECT_FALSE(system->isBlendAdditive());
}

// ---- property lists ---------------------------------------------------------------------------

TEST_F(ParticleQuadTest, EmbeddedGzipPictureLoadsAndDraws)
{
    std::vector<PlistRow> rows = stillGravityRows();
    // The source position becomes the node's position, which puts the particles on the pixel
    // sampled at the end.
    rows.push_back({"sourcePositionx", real(32)});
    rows.push_back({"sourcePositiony", real(24)});
    rows.push_back({"textureImageData", text(embeddedPNG(8, 8, {255, 0, 0, 255}))});
    const std::string path = writeParticlePlist("embedded.plist", rows);

    ParticleSystemQuad* system = ParticleSystemQuad::create(path);
    ASSERT_NE(system, nullptr);
    ASSERT_NE(system->getTexture(), nullptr);
    EXPECT_EQ(system->getTexture()->getPixelsWide(), 8);
    EXPECT_EQ(system->getPlistFile(), path);
    EXPECT_EQ(system->getPosition(), Vec2(32, 24));
    EXPECT_EQ(system->getYCoordFlipped(), 1);
    EXPECT_FLOAT_EQ(system->getEmissionRate(), 100.0f);
    scene->addChild(system);
    // Several frames are run because particles here come from the emitter and not from
    // addParticle, so the first frames may pass before one is born.
    for (int frame = 0; frame < 10; ++frame) {
        director->mainLoop();
    }
    // Checked before the pixels, so that an emitter without particles is not mistaken for a
    // drawing problem.
    ASSERT_GT(system->getParticleCount(), 0);
    EXPECT_EQ(viewPixel(32, 24), (Pixel{255, 0, 0, 255}));
    // The point lies 12 above the centre, past the 8 points that the particle reaches.
    EXPECT_EQ(viewPixel(32, 36), (Pixel{0, 0, 0, 255})) << "a 16-point particle ends 8 points out";
    EXPECT_EQ(viewPixel(2, 2), (Pixel{0, 0, 0, 255}));
}

TEST_F(ParticleQuadTest, RadiusListReadsTheEditorsQuirks)
{
    ValueMap dict;
    dict["maxParticles"] = Value(5);
    // The presence of this key switches the radii and the rotation to whole numbers: 12.7 becomes
    // 12, 3.9 becomes 3 and 45.6 becomes 45. The radius variance is read as a float either way and
    // keeps its 1.5.
    dict["configName"] = Value("editor");
    dict["emitterType"] = Value(1);
    dict["maxRadius"] = Value(12.7f);
    dict["minRadius"] = Value(3.9f);
    dict["rotatePerSecond"] = Value(45.6f);
    dict["maxRadiusVariance"] = Value(1.5f);
    // Blend factors are cut to integers, so 770.9 is stored as 770.
    dict["blendFuncSource"] = Value(770.9f);
    dict["blendFuncDestination"] = Value(1);
    dict["particleLifespan"] = Value(2.0f);
    dict["yCoordFlipped"] = Value(-1);
    // The map is passed as an lvalue and is changed by the call, as the checks on its keys below
    // show. A caller that reuses its map gets it back with more entries.
    ParticleSystemQuad* system = ParticleSystemQuad::create(dict);
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->getEmitterMode(), ParticleSystem::Mode::RADIUS);
    EXPECT_EQ(system->getStartRadius(), 12.0f);
    EXPECT_EQ(system->getEndRadius(), 3.0f);
    EXPECT_EQ(system->getRotatePerSecond(), 45.0f);
    EXPECT_EQ(system->getStartRadiusVar(), 1.5f);
    EXPECT_EQ(system->getEndRadiusVar(), 0.0f);
    EXPECT_EQ(system->getBlendFunc(), (BlendFunc{770, 1}));
    EXPECT_EQ(system->getYCoordFlipped(), -1);
    // The rate is derived as capacity over life, 5 / 2.0 = 2.5 per second, which keeps a full
    // system supplied.
    EXPECT_FLOAT_EQ(system->getEmissionRate(), 2.5f);
    EXPECT_EQ(system->getConfigName(), "editor");
    // Read keys are added as nulls; the keys of the other mode and the optional ones are not.
    EXPECT_EQ(dict.count("angle"), 1u);
    EXPECT_TRUE(dict["finishColorVarianceAlpha"].isNull());
    // count looks a key up without inserting it, while operator[] would add the very entry whose
    // absence is checked.
    EXPECT_EQ(dict.count("minRadiusVariance"), 0u);
    EXPECT_EQ(dict.count("gravityx"), 0u);
    EXPECT_EQ(dict.count("textureImageData"), 0u);

    // Without a config name the radii are read as floats.
    dict.erase("configName");
    // The same map is read a second time, now with the null entries the first call added; these
    // must still read as plain defaults.
    ParticleSystemQuad* plain = ParticleSystemQuad::create(dict);
    ASSERT_NE(plain, nullptr);
    EXPECT_FLOAT_EQ(plain->getStartRadius(), 12.7f);
    EXPECT_FLOAT_EQ(plain->getRotatePerSecond(), 45.6f);
}

TEST_F(ParticleQuadTest, BrokenListsAreRefusedWithALineNamingThem)
{
    struct Case
    {
        const char* name;
        std::vector<PlistRow> extra;
        const char* message;
    };
    // The picture cases go one decoding stage further each: the text must be base64, the bytes
    // must inflate, and the result must be an image. Each case is valid up to the stage it is
    // meant to fail, so the message shows which stage refused it.
    const Case cases[] = {
        {"emitter type 2", {{"emitterType", integer(2)}}, "emitterType 2 is neither 0 (gravity) nor 1 (radius)"},
        {"not base64",
         {{"textureImageData", text("%%%%")}},
         "its textureImageData is not base64"},
        {"not compressed",
         {{"textureImageData", text(base64Text(Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'p', 'n', 'g'}))}},
         "its textureImageData does not inflate (gzip or zlib)"},
        {"not a picture",
         {{"textureImageData",
           text(base64Text(gzipWrap(Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'g'})))}},
         "its textureImageData is not a picture the engine reads"},
        {"truncated picture",
         {{"textureImageData", text(base64Text(gzipWrap([] {
               // A 4 by 4 RGBA picture needs 4 * 4 * 4 = 64 bytes. The PNG is cut in half before
               // it is compressed, so base64 and gzip succeed and only the image decoder meets the
               // damage.
               Bytes png = makeRGBAPNG(4, 4, Bytes(64, 200));
               png.resize(png.size() / 2);
               return png;
           }())))}},
         "its textureImageData is not a picture the engine reads"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PlistRow> rows = stillGravityRows();
        rows.insert(rows.end(), c.extra.begin(), c.extra.end());
        // A later duplicate key replaces the earlier one. Each list its own file: a line is
        // said once for the whole run.
        const std::string path = writeParticlePlist("broken" + std::to_string(n++) + ".plist", rows);
        std::vector<std::string> lines;
        setLogSink([&lines](const char* line) {
            std::string text = line;
            // Strips trailing newlines. For a line made of newlines alone, find_last_not_of
            // returns npos, and npos + 1 wraps to 0, which gives an empty string.
            lines.push_back(text.substr(0, text.find_last_not_of('\n') + 1));
        });
        EXPECT_EQ(ParticleSystemQuad::create(path), nullptr);
        // The sink holds a reference to lines, which ends with this pass of the loop, so it is
        // removed before any check that can leave the test.
        setLogSink(nullptr);
        // A broken list, not a broken engine: no assertion, a line naming the list as given.
        EXPECT_TRUE(asserts().empty());
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], "file not read: " + path + " (" + c.message + ")");
    }
}

TEST_F(ParticleQuadTest, AnUnreadableListGivesAnInertSystem)
{
    // A list that is there but holds nothing is reported; a missing one is only named in the
    // log, as every missing file is.
    ParticleSystemQuad* empty = ParticleSystemQuad::create(writeParticlePlist("empty.plist", {}));
    ASSERT_NE(empty, nullptr);
    // The size is asserted before front() is called, which needs a non-empty list.
    ASSERT_EQ(asserts().size(), 1u);
    EXPECT_EQ(asserts().front(), "Particles: file not found");
    EXPECT_EQ(empty->getTotalParticles(), 0);
    ParticleSystemQuad* system = ParticleSystemQuad::create(dir + "/missing.plist");
    ASSERT_NE(system, nullptr);
    // The count is still 1, so the missing file added no assertion of its own.
    EXPECT_EQ(asserts().size(), 1u);
    EXPECT_EQ(system->getTotalParticles(), 0);
    // The inert system with capacity 0 must also get through a real frame of update and drawing.
    scene->addChild(system);
    director->mainLoop();
    EXPECT_EQ(system->getParticleCount(), 0);

    // An empty embedded image leaves the system without a texture, which is valid.
    std::vector<PlistRow> rows = stillGravityRows();
    rows.push_back({"textureImageData", text("")});
    ParticleSystemQuad* bare = ParticleSystemQuad::create(writeParticlePlist("bare.plist", rows));
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->getTexture(), nullptr);
}

TEST_F(ParticleQuadTest, TextureNamesAreTakenFromTheListsDirectory)
{
    const std::string png = writePNG("spot.png", 4, 4, solid(4, 4, {0, 255, 0, 255}));
    // Loaded up front so the systems can be compared by pointer: the cache hands out the same
    // texture for the same file.
    Texture2D* expected = director->getTextureCache()->addImage(png);
    ASSERT_NE(expected, nullptr);
    // The second name has a directory that was never created here. Only its last part counts, and
    // it is looked up next to the list.
    for (const char* name : {"spot.png", "elsewhere/spot.png"}) {
        SCOPED_TRACE(name);
        std::vector<PlistRow> rows = stillGravityRows();
        rows.push_back({"textureFileName", text(name)});
        ParticleSystemQuad* system = ParticleSystemQuad::create(writeParticlePlist("named.plist", rows));
        ASSERT_NE(system, nullptr);
        EXPECT_EQ(system->getTexture(), expected);
    }
    // A file that is missing falls back on the embedded picture.
    std::vector<PlistRow> rows = stillGravityRows();
    rows.push_back({"textureFileName", text("absent.png")});
    rows.push_back({"textureImageData", text(embeddedPNG(2, 2, {0, 0, 255, 255}))});
    ParticleSystemQuad* system = ParticleSystemQuad::create(writeParticlePlist("fallback.plist", rows));
    ASSERT_NE(system, nullptr);
    ASSERT_NE(system->getTexture(), nullptr);
    // The width tells the source apart: the embedded picture is 2 wide, the file written above is
    // 4 wide.
    EXPECT_EQ(system->getTexture()->getPixelsWide(), 2);
}

TEST_F(ParticleQuadTest, CapacitiesAboveTheLimitAreCappedWithALogLine)
{
    // 16384 quads of 4 vertices make 65536 vertices, numbered 0 to 65535, and 65535 is the largest
    // value a GLushort holds. One more quad would wrap around to the first vertices.
    const int limit = ParticleSystem::kMaxTotalParticles;
    EXPECT_EQ(limit, 16384) << "what 16-bit quad indices reach";
    std::vector<PlistRow> rows = stillGravityRows();
    rows.push_back({"maxParticles", integer(40000)});
    const std::string many = writeParticlePlist("many.plist", rows);

    std::vector<std::string> lines;
    setLogSink([&lines](const char* line) { lines.emplace_back(line); });
    struct Case
    {
        const char* what;
        std::function<ParticleSystem*()> make;
    };
    // Each way to set a capacity has to apply the cap itself. The largest int matters because
    // multiplying it by 4 or 6 before capping would overflow.
    const Case cases[] = {
        {"a quad system", [] { return ParticleSystemQuad::createWithTotalParticles(40000); }},
        {"the largest int", [] { return ParticleSystemQuad::createWithTotalParticles(2147483647); }},
        {"a plain system", [] { return ParticleSystem::createWithTotalParticles(40000); }},
        {"from a file", [&many] { return ParticleSystemQuad::create(many); }},
        {"grown by a script",
         [] {
             ParticleSystemQuad* s = ParticleSystemQuad::createWithTotalParticles(10);
             // A failed creation is passed on as null, so that the check in the loop reports it
             // instead of a crash here.
             if (s) {
                 s->setTotalParticles(40000);
             }
             return s;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied for each case, so a line logged by an earlier case cannot satisfy this one.
        lines.clear();
        ParticleSystem* system = c.make();
        ASSERT_NE(system, nullptr);
        EXPECT_EQ(system->getTotalParticles(), limit);
        bool logged = false;
        for (const std::string& line : lines) {
            logged = logged || line.find("capped at 16384") != std::string::npos;
        }
        EXPECT_TRUE(logged);
    }
    lines.clear();
    // The sink is still installed here, so any line logged while a system of exactly the limit is
    // created would fail the check below.
    ParticleSystemQuad* full = ParticleSystemQuad::createWithTotalParticles(limit);
    setLogSink(nullptr);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->getTotalParticles(), limit);
    EXPECT_TRUE(lines.empty()) << "the limit itself is allowed";
    // Every particle of a full system has its own quad: the last quad's indices are in range.
    EXPECT_EQ(full->getIndices()[(limit - 1) * 6 + 3], static_cast<GLushort>((limit - 1) * 4 + 3));
}

} // namespace
} // namespace lyra::test
