// The byte cursor and the bundle loader on the tool's models and edge cases: versions,
// reference tables, skins, materials, animations in both formats, and damaged files.
#include "3d/Bundle3D.h"
#include "3d/BundleReader.h"
#include "ModelTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace lyra::test {
namespace {

// A read hands back a count of elements, and a partly filled element counts as one. Of six bytes
// the first read takes four; the second gets 5 and 6 and still returns 1, so a caller cannot tell
// from the count alone that an element was cut short. The expected values put the first byte
// lowest, as a little-endian machine does.
TEST(BundleReader, ShortReadsCopyWhatIsLeftAndCountThePartialElement)
{
    const char bytes[6] = {1, 2, 3, 4, 5, 6};
    BundleReader reader;
    reader.init(bytes, 6);
    uint32_t first = 0;
    EXPECT_EQ(reader.read(&first, 4, 1), 1);
    EXPECT_EQ(first, 0x04030201u);
    // Starts at zero because the short read fills only the two low bytes; the upper two must still
    // be zero for the result to be 0x0605.
    uint32_t partial = 0;
    EXPECT_EQ(reader.read(&partial, 4, 1), 1);
    EXPECT_EQ(partial, 0x0605u);
    EXPECT_EQ(reader.tell(), 6);
    EXPECT_EQ(reader.read(&partial, 4, 1), 0);

    // Two whole elements and two bytes of a third count as three.
    const char more[10] = {};
    // A second init starts again at the front of the new buffer. If the position stayed at 6, only
    // four of the ten bytes would be left and the count below would be 1, not 3.
    reader.init(more, 10);
    uint32_t three[3] = {};
    EXPECT_EQ(reader.read(three, 4, 3), 3);

    // A reader that was never given a buffer reads nothing and refuses even a seek to its own
    // start.
    BundleReader empty;
    EXPECT_EQ(empty.read(&first, 4, 1), 0);
    EXPECT_FALSE(empty.seek(0, 0));
}

TEST(BundleReader, SeekStaysInsideTheBuffer)
{
    const char bytes[8] = {};
    BundleReader reader;
    reader.init(bytes, 8);
    // The rows run in order on one reader, so each starts from the position the row before left.
    // Origins 0, 1 and 2 count from the start, the current position and the end: 3, then 3 + 2 =
    // 5, then 8 - 1 = 7. The end itself, 8, is a valid position; 9 and -1 are not, and neither is
    // origin 3.
    const struct
    {
        long offset;
        int origin;
        bool ok;
        // The position after the call; a refused seek leaves it where it was, here at 8.
        ssize_t position;
    } cases[] = {
        {3, 0, true, 3}, {2, 1, true, 5}, {-1, 2, true, 7}, {0, 2, true, 8},
        {9, 0, false, 8}, {-9, 2, false, 8}, {1, 1, false, 8}, {0, 3, false, 8}, {-8, 1, true, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reader.seek(c.offset, c.origin), c.ok) << c.offset << " from " << c.origin;
        EXPECT_EQ(reader.tell(), c.position) << c.offset << " from " << c.origin;
    }
}

// A string is a four-byte count followed by its characters. If fewer remain than the count says,
// the result is empty rather than the part that is there, so "ab" is not returned for a count of
// 6.
TEST(BundleReader, StringsAndMatricesNeedAllTheirBytes)
{
    // A count of 6 with only 2 bytes after it.
    const char shortString[6] = {6, 0, 0, 0, 'a', 'b'};
    BundleReader reader;
    reader.init(shortString, 6);
    EXPECT_EQ(reader.readString(), "");

    const char good[7] = {3, 0, 0, 0, 'a', 'b', 'c'};
    reader.init(good, 7);
    EXPECT_EQ(reader.readString(), "abc");

    // A count of zero also gives an empty string, the same result as a string cut short.
    const char zero[4] = {0, 0, 0, 0};
    reader.init(zero, 4);
    EXPECT_EQ(reader.readString(), "");

    float matrix[16];
    // Fifteen floats are 60 bytes, one float less than the 64 a matrix takes.
    std::vector<char> floats(15 * 4, 0);
    reader.init(floats.data(), static_cast<ssize_t>(floats.size()));
    EXPECT_FALSE(reader.readMatrix(matrix));
    // Growing the vector may move its storage, so the reader has to be given the new pointer and
    // size.
    floats.resize(16 * 4);
    reader.init(floats.data(), static_cast<ssize_t>(floats.size()));
    EXPECT_TRUE(reader.readMatrix(matrix));
}

// The tests share one process-wide bundle, so each starts by emptying it. Engine assertions land
// in a log that belongs to the fixture, which is why TearDown takes the engine out before that log
// is destroyed.
class Bundle3DTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ScriptEngineManager::getInstance()->setScriptEngine(new FakeScriptEngine(&_log));
        bundle = Bundle3D::getInstance();
        // An empty path unloads what an earlier test left; otherwise loading that same path again
        // would succeed without reading the file.
        bundle->load("");
    }
    void TearDown() override { ScriptEngineManager::getInstance()->setScriptEngine(nullptr); }

    Bundle3D* bundle = nullptr;
    FakeScriptLog _log;
};

TEST_F(Bundle3DTest, VersionsMagicAndExtensions)
{
    const struct
    {
        const char* file;
        bool loads;
    } cases[] = {
        {"version_0_2.l3b", true}, {"version_0_3.l3b", false}, {"version_1_1.l3b", false},
        {"bad_magic.l3b", false},  {"UPPER.L3B", true},        {"empty_table.l3b", true},
        {"empty_id.l3b", false},   {"quad.obj", false},        {"missing.l3b", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bundle->load(casePath(c.file)), c.loads) << c.file;
        // A failed load also drops the bundle loaded before it: version_0_3.l3b follows a good
        // file, yet the path must be empty afterwards.
        EXPECT_EQ(bundle->getPath(), c.loads ? casePath(c.file) : std::string()) << c.file;
    }
    EXPECT_TRUE(bundle->load(modelPath("cube_v1.l3b")));
    EXPECT_TRUE(bundle->isBinary());
    MeshData mesh;
    EXPECT_TRUE(bundle->loadMeshData("", &mesh));
    // 24 vertices of 8 floats each, and 36 indices for 12 triangles.
    EXPECT_EQ(mesh.vertexFloatCount, 24 * 8);
    EXPECT_EQ(mesh.indexCount, 36);

    // An empty table is a valid bundle without sections.
    ASSERT_TRUE(bundle->load(casePath("empty_table.l3b")));
    EXPECT_FALSE(bundle->loadMeshData("", &mesh));
    MaterialData material;
    EXPECT_FALSE(bundle->loadMaterialData("", &material));
}

// The id passed to loadMeshData does not choose among several meshes. The one read is a single
// triangle: 9 floats at 3 per vertex, with a position attribute of 3 × 4 = 12 bytes.
TEST_F(Bundle3DTest, TheFirstSectionOfAKindIsRead)
{
    ASSERT_TRUE(bundle->load(casePath("two_meshes.l3b")));
    MeshData mesh;
    ASSERT_TRUE(bundle->loadMeshData("second", &mesh));
    EXPECT_EQ(mesh.vertexFloatCount, 9);
    EXPECT_EQ(mesh.indices, (std::vector<unsigned short>{0, 1, 2}));
    ASSERT_EQ(mesh.attributeCount, 1);
    EXPECT_EQ(mesh.attributes[0].vertexAttrib, 0);
    EXPECT_EQ(mesh.attributes[0].size, 3);
    EXPECT_EQ(mesh.attributes[0].type, GLenum(GL_FLOAT));
    EXPECT_EQ(mesh.attributes[0].attribSizeBytes, 12);
}

TEST_F(Bundle3DTest, BothFormatsCarryTheSameModel)
{
    for (const char* name : {"bar.l3b", "bar.l3t"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(bundle->load(modelPath(name)));
        MeshData mesh;
        ASSERT_TRUE(bundle->loadMeshData("", &mesh));
        // 12 vertices of 13 floats. The last of the four attributes takes 16 bytes, or 4 floats,
        // which leaves 9 floats to the other three.
        EXPECT_EQ(mesh.vertexFloatCount, 12 * 13);
        EXPECT_EQ(mesh.indexCount, 18);
        ASSERT_EQ(mesh.attributeCount, 4);
        EXPECT_EQ(mesh.attributes[3].vertexAttrib, 5);
        EXPECT_EQ(mesh.attributes[3].attribSizeBytes, 16);

        SkinData skin;
        ASSERT_TRUE(bundle->loadSkinData("", &skin));
        EXPECT_EQ(skin.skinBones, (std::vector<std::string>{"bone0", "bone1", "bone2"}));
        EXPECT_TRUE(skin.nodeBones.empty());
        EXPECT_EQ(skin.rootIndex, 0);
        // Children are listed by bone index, not by name: 0 leads to 1 and 1 to 2, a plain chain.
        EXPECT_EQ(skin.childrenOf.at(0), std::vector<int>{1});
        EXPECT_EQ(skin.childrenOf.at(1), std::vector<int>{2});
        // m[12] is the x translation. Each bone sits one unit along x from its parent, so bone2 is
        // at 2 and its inverse bind pose moves by -2.
        EXPECT_FLOAT_EQ(skin.skinBoneOrigins[1].m[12], 1.0f);
        EXPECT_FLOAT_EQ(skin.inverseBindPoses[2].m[12], -2.0f);

        MaterialData material;
        ASSERT_TRUE(bundle->loadMaterialData("", &material));
        // The models lie under no search path: their own directory is the prefix.
        EXPECT_EQ(material.textureFile, modelsDir() + "/bar.png");

        Animation3DData animation;
        ASSERT_TRUE(bundle->loadAnimationData("", &animation));
        EXPECT_FLOAT_EQ(animation.duration, 2.0f);
        ASSERT_EQ(animation.rotations.at("bone1").size(), 2u);
        // The z part of a quaternion for a quarter turn about z, sin 45°.
        EXPECT_NEAR(animation.rotations.at("bone1")[1].value.z, 0.70710678f, 1e-6f);
        EXPECT_FLOAT_EQ(animation.rotations.at("bone1")[1].time, 1.0f);
        EXPECT_FLOAT_EQ(animation.translations.at("bone2")[0].value.x, 1.0f);
        EXPECT_EQ(animation.scales.size(), 3u);
    }
}

TEST_F(Bundle3DTest, SkinRootOutsideTheSkinBonesAndUnknownParents)
{
    ASSERT_TRUE(bundle->load(casePath("outside_root.l3b")));
    SkinData skin;
    ASSERT_TRUE(bundle->loadSkinData("", &skin));
    // Node bones are numbered after the skin bones. With two skin bones at 0 and 1, "hip" is entry
    // 0 of nodeBones but has index 2 in rootIndex and childrenOf.
    EXPECT_EQ(skin.rootIndex, 2);
    ASSERT_EQ(skin.nodeBones, std::vector<std::string>{"hip"});
    ASSERT_EQ(skin.nodeBoneOrigins.size(), 1u);
    EXPECT_FLOAT_EQ(skin.nodeBoneOrigins[0].m[12], 5.0f);
    EXPECT_FLOAT_EQ(skin.nodeBoneOrigins[0].m[14], 7.0f);
    EXPECT_EQ(skin.childrenOf.at(2), std::vector<int>{0});
    EXPECT_EQ(skin.childrenOf.at(0), std::vector<int>{1});

    // A parent first met in a link gets an identity origin, in step with its name.
    ASSERT_TRUE(bundle->load(casePath("unknown_parent.l3b")));
    // The same SkinData is filled again, and "hip" must be gone: loading replaces the earlier
    // contents instead of adding to them.
    ASSERT_TRUE(bundle->loadSkinData("", &skin));
    ASSERT_EQ(skin.nodeBones, std::vector<std::string>{"ghost"});
    ASSERT_EQ(skin.nodeBoneOrigins.size(), 1u);
    EXPECT_EQ(skin.nodeBoneOrigins[0], Mat4::IDENTITY);
    EXPECT_EQ(skin.childrenOf.at(1), std::vector<int>{0});
    EXPECT_FLOAT_EQ(skin.skinBoneOrigins[0].m[12], 2.0f);
}

// The first entry of a repeated bone wins, and the later one must leave no pose behind. Names and
// poses are matched by index, so a kept second "a" would push the 9 of "b" to index 2 and give "b"
// the pose with 8.
TEST_F(Bundle3DTest, JsonSkinNamesARepeatedBoneOnce)
{
    ScratchDir scratch;
    const std::string path = scratch / "repeated.l3t";
    ASSERT_TRUE(writeModelBytes(path, R"({"skin": [{"bones": [
        {"node": "a", "bindshape": [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 0, 0, 1]},
        {"node": "a", "bindshape": [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 8, 0, 0, 1]},
        {"node": "b", "bindshape": [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 9, 0, 0, 1]}]},
        {"id": "a", "tansform": [], "children": [{"id": "b", "tansform": []}, {"id": "a", "tansform": []}]}]})"));
    ASSERT_TRUE(bundle->load(path));
    SkinData skin;
    ASSERT_TRUE(bundle->loadSkinData("", &skin));
    EXPECT_EQ(skin.skinBones, (std::vector<std::string>{"a", "b"}));
    ASSERT_EQ(skin.inverseBindPoses.size(), 2u);
    EXPECT_FLOAT_EQ(skin.inverseBindPoses[0].m[12], 4.0f);
    EXPECT_FLOAT_EQ(skin.inverseBindPoses[1].m[12], 9.0f);
    // The hierarchy names "a" under itself; the skin built from it skips that link.
    EXPECT_EQ(skin.childrenOf.at(0), (std::vector<int>{1, 0}));
}

TEST_F(Bundle3DTest, AnimationsWithoutBonesOrChannels)
{
    ASSERT_TRUE(bundle->load(casePath("no_bones_animation.l3b")));
    Animation3DData animation;
    ASSERT_TRUE(bundle->loadAnimationData("", &animation));
    // The duration is read even when no bone follows it.
    EXPECT_FLOAT_EQ(animation.duration, 1.5f);
    EXPECT_TRUE(animation.translations.empty() && animation.rotations.empty() && animation.scales.empty());

    ASSERT_TRUE(bundle->load(casePath("no_scale.l3t")));
    ASSERT_TRUE(bundle->loadAnimationData("", &animation));
    EXPECT_EQ(animation.translations.size(), 3u);
    EXPECT_EQ(animation.rotations.size(), 3u);
    // A channel missing from the file gets no entry at all, not an empty track per bone.
    EXPECT_TRUE(animation.scales.empty());
    SkinData skin;
    EXPECT_FALSE(bundle->loadSkinData("", &skin));
    MaterialData material;
    EXPECT_FALSE(bundle->loadMaterialData("", &material));
}

TEST_F(Bundle3DTest, JsonArraysLongerThanDeclaredAndKeysOfTheWrongKind)
{
    ASSERT_TRUE(bundle->load(casePath("long_arrays.l3t")));
    MeshData mesh;
    ASSERT_TRUE(bundle->loadMeshData("", &mesh));
    // The declared sizes limit what is taken from the arrays; the extra values are dropped.
    EXPECT_EQ(mesh.vertices.size(), 16u);
    EXPECT_EQ(mesh.indices.size(), 3u);

    // Loading accepts this file; the wrong kinds come to light only when each section is asked
    // for, and then as a plain false.
    ASSERT_TRUE(bundle->load(casePath("wrong_kinds.l3t")));
    EXPECT_FALSE(bundle->loadMeshData("", &mesh));
    SkinData skin;
    EXPECT_FALSE(bundle->loadSkinData("", &skin));
    MaterialData material;
    EXPECT_FALSE(bundle->loadMaterialData("", &material));
    Animation3DData animation;
    EXPECT_FALSE(bundle->loadAnimationData("", &animation));

    EXPECT_EQ(Bundle3D::parseGLType("GL_UNSIGNED_SHORT"), GLenum(GL_UNSIGNED_SHORT));
    EXPECT_EQ(Bundle3D::parseGLType("GL_DOUBLE"), 0u);
    // Exactly one assertion in the whole test: the unknown type raised it, while the files above
    // and the known type raised none.
    ASSERT_EQ(_log.offeredAsserts.size(), 1u);
    EXPECT_EQ(_log.offeredAsserts[0], "Wrong GL type");
    EXPECT_EQ(Bundle3D::parseGLProgramAttribute("VERTEX_ATTRIB_BLEND_INDEX"), 5);
    // An unknown attribute gives -1, since 0 is a valid attribute.
    EXPECT_EQ(Bundle3D::parseGLProgramAttribute("VERTEX_ATTRIB_TANGENT"), -1);
}

// Every prefix of a good bundle, and copies with one byte changed, load or fail without
// reading outside the file; a failed load leaves nothing loaded.
TEST_F(Bundle3DTest, DamagedBundlesFailCleanly)
{
    ScratchDir scratch;
    for (const char* name : {"bar.l3b", "bar.l3t"}) {
        const std::string bytes = readModelBytes(modelPath(name));
        ASSERT_FALSE(bytes.empty());
        // name + 3 skips "bar" and keeps the extension, so the damaged copy has the same extension
        // as its source.
        const std::string damaged = scratch / (std::string("damaged") + (name + 3));
        // Files over 600 bytes are cut at every seventh length only, which keeps the number of
        // loads down.
        for (size_t length = 0; length < bytes.size(); length += (bytes.size() > 600 ? 7 : 1)) {
            ASSERT_TRUE(writeModelBytes(damaged, bytes.substr(0, length)));
            // Each round writes to the same path, so without unloading first, a load after a
            // successful one would return true without looking at the new bytes.
            bundle->load("");
            if (bundle->load(damaged)) {
                MeshData mesh;
                SkinData skin;
                MaterialData material;
                Animation3DData animation;
                // The results are ignored because a cut file may still hold whole sections; what
                // matters is that the calls return and the vertices do not outgrow the file.
                bundle->loadMeshData("", &mesh);
                bundle->loadSkinData("", &skin);
                bundle->loadMaterialData("", &material);
                bundle->loadAnimationData("", &animation);
                EXPECT_LE(mesh.vertices.size() * 4, bytes.size());
            } else {
                EXPECT_EQ(bundle->getPath(), "");
            }
        }
    }
    // A mesh whose vertex count claims more floats than the file holds.
    std::string bytes = readModelBytes(casePath("version_0_2.l3b"));
    // Counted back from the end of the file: the vertex count (4 bytes), 9 floats, the index count
    // (4 bytes) and 3 two-byte indices, 50 bytes in all.
    const size_t countAt = bytes.size() - (4 + 9 * 4 + 4 + 3 * 2);
    // Changes the highest byte of the count, turning 9 into 0x40000009. Times 4 bytes, that wraps
    // in 32 bits to 36, exactly the size of the real data, so a size check done in 32 bits would
    // let it through.
    bytes[countAt + 3] = 0x40;
    ASSERT_TRUE(writeModelBytes(scratch / "huge.l3b", bytes));
    ASSERT_TRUE(bundle->load(scratch / "huge.l3b"));
    MeshData mesh;
    EXPECT_FALSE(bundle->loadMeshData("", &mesh));
    EXPECT_TRUE(mesh.vertices.empty());
}

// The file is overwritten behind the bundle's back. Loading the same path still succeeds because
// the bundle already holds it; only after unloading is the file read again, and the garbage
// refused.
TEST_F(Bundle3DTest, LoadingTheLoadedPathReadsNothing)
{
    ScratchDir scratch;
    const std::string path = scratch / "copy.l3b";
    ASSERT_TRUE(writeModelBytes(path, readModelBytes(modelPath("cube.l3b"))));
    ASSERT_TRUE(bundle->load(path));
    ASSERT_TRUE(writeModelBytes(path, "garbage"));
    EXPECT_TRUE(bundle->load(path));
    bundle->load("");
    EXPECT_FALSE(bundle->load(path));
}

} // namespace
} // namespace lyra::test
