// The OBJ and MTL loader on the tool's cube and its OBJ cases: fans, negative and shared
// corners, groups and materials, libraries, and corners or sizes it must refuse.
#include "3d/ObjLoader.h"
#include "ModelTestSupport.h"

#include <gtest/gtest.h>

namespace lyra::test {
namespace {

ObjLoader::shapes_t loadCase(const std::string& name, std::string* error = nullptr)
{
    ObjLoader::shapes_t shapes;
    const std::string base = modelsDir() + "/cases/";
    const std::string text = ObjLoader::LoadObj(shapes, (base + name).c_str(), base.c_str());
    if (error) {
        *error = text;
    }
    return shapes;
}

TEST(ObjLoader, FacesBecomeTriangleFans)
{
    std::string error;
    const ObjLoader::shapes_t shapes = loadCase("quad.obj", &error);
    EXPECT_EQ(error, "");
    ASSERT_EQ(shapes.shapes.size(), 1u);
    EXPECT_EQ(shapes.shapes[0].name, "");
    EXPECT_EQ(shapes.shapes[0].indices, (std::vector<unsigned short>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(shapes.positions.size(), 12u);
    EXPECT_TRUE(shapes.normals.empty() && shapes.texCoords.empty());
}

TEST(ObjLoader, NegativeCornersCountBackFromTheLastDefined)
{
    const ObjLoader::shapes_t shapes = loadCase("negative.obj");
    ASSERT_EQ(shapes.shapes.size(), 1u);
    EXPECT_EQ(shapes.positions, (std::vector<float>{5, 5, 5, 6, 5, 5, 5, 6, 5}));
}

TEST(ObjLoader, EqualCornersShareOneOutputVertex)
{
    const ObjLoader::shapes_t shapes = loadCase("shared.obj");
    ASSERT_EQ(shapes.shapes.size(), 1u);
    // 1/1/1 2/5/1 3/3/1, then 3/4/1 2/5/1 1/2/1, then 1/1/1 2/5 3/3/1.
    EXPECT_EQ(shapes.shapes[0].indices, (std::vector<unsigned short>{0, 1, 2, 3, 1, 4, 0, 5, 2}));
    EXPECT_EQ(shapes.positions.size(), 6u * 3);
    // 2/5 has no normal: the normals list is one vertex short.
    EXPECT_EQ(shapes.normals.size(), 5u * 3);
    EXPECT_EQ(shapes.texCoords.size(), 6u * 2);
}

TEST(ObjLoader, GroupsNamesAndMaterials)
{
    const ObjLoader::shapes_t shapes = loadCase("groups.obj");
    ASSERT_EQ(shapes.shapes.size(), 3u);
    EXPECT_EQ(shapes.shapes[0].name, "");
    EXPECT_EQ(shapes.shapes[0].material.diffuseTexture, "");
    // "g " with nothing after it names the next shape "".
    EXPECT_EQ(shapes.shapes[1].name, "");
    EXPECT_EQ(shapes.shapes[1].material.name, "red");
    EXPECT_EQ(shapes.shapes[1].material.diffuseTexture, "red.png");
    EXPECT_FLOAT_EQ(shapes.shapes[1].material.diffuse[0], 1.0f);
    // A bare "g" is no statement; "o" names the shape; an unknown material is the default.
    EXPECT_EQ(shapes.shapes[2].name, "named");
    EXPECT_EQ(shapes.shapes[2].material.diffuseTexture, "");
    EXPECT_FLOAT_EQ(shapes.shapes[2].material.dissolve, 1.0f);
    EXPECT_FLOAT_EQ(shapes.shapes[2].material.shininess, 1.0f);
    // Equal corners in different shapes share output vertices.
    EXPECT_EQ(shapes.positions.size(), 9u);
}

TEST(ObjLoader, MaterialLibraries)
{
    std::map<std::string, ObjLoader::material_t> materials;
    const std::string base = modelsDir() + "/cases/";
    EXPECT_EQ(LoadMtl(materials, "groups.mtl", base.c_str()), "");
    ASSERT_EQ(materials.count("spaced"), 1u);
    // One separator is skipped: a second space stays in the name.
    EXPECT_EQ(materials["spaced"].diffuseTexture, " two.png");
    EXPECT_FLOAT_EQ(materials["spaced"].shininess, 12.0f);
    EXPECT_EQ(materials["spaced"].extraParameters["shade"], "soft");
    EXPECT_EQ(materials["red"].diffuseTexture, "red.png");
    EXPECT_EQ(materials.count(""), 1u);

    EXPECT_EQ(LoadMtl(materials, "nowhere.mtl", base.c_str()), "Cannot open file [" + base + "nowhere.mtl]\n");
    EXPECT_TRUE(materials.empty());
    // An empty name names the base directory, which is no library.
    EXPECT_EQ(LoadMtl(materials, "", base.c_str()), "Cannot open file [" + base + "]\n");

    // The second library replaces the first.
    const ObjLoader::shapes_t twoLibs = loadCase("two_libs.obj");
    ASSERT_EQ(twoLibs.shapes.size(), 2u);
    EXPECT_EQ(twoLibs.shapes[0].material.diffuseTexture, "");
    EXPECT_EQ(twoLibs.shapes[1].material.diffuseTexture, "blue.png");

    // A library that can't be opened drops the faces collected before it.
    std::string error;
    const ObjLoader::shapes_t missing = loadCase("missing_lib.obj", &error);
    EXPECT_EQ(error, "");
    ASSERT_EQ(missing.shapes.size(), 1u);
    EXPECT_EQ(missing.shapes[0].indices.size(), 3u);

    EXPECT_EQ(trim("name\r\n\r\n"), "name");
    EXPECT_EQ(trim("\r\n"), "");
}

TEST(ObjLoader, CornersNamingNothingAndTooManyVerticesFail)
{
    for (const char* name : {"bad_corner.obj", "bad_normal.obj", "too_many.obj"}) {
        std::string error;
        const ObjLoader::shapes_t shapes = loadCase(name, &error);
        EXPECT_NE(error, "") << name;
        EXPECT_TRUE(shapes.shapes.empty() && shapes.positions.empty()) << name;
    }
    std::string error;
    const ObjLoader::shapes_t none = loadCase("no_such.obj", &error);
    EXPECT_EQ(error, "");
    EXPECT_TRUE(none.shapes.empty() && none.positions.empty());
}

TEST(ObjLoader, TheToolsCube)
{
    ObjLoader::shapes_t shapes;
    const std::string base = modelsDir() + "/";
    EXPECT_EQ(ObjLoader::LoadObj(shapes, (base + "cube.obj").c_str(), base.c_str()), "");
    ASSERT_EQ(shapes.shapes.size(), 1u);
    EXPECT_EQ(shapes.shapes[0].name, "cube");
    EXPECT_EQ(shapes.shapes[0].material.diffuseTexture, "cube.png");
    EXPECT_EQ(shapes.shapes[0].indices.size(), 36u);
    EXPECT_EQ(shapes.positions.size(), 24u * 3);
    EXPECT_EQ(shapes.normals.size(), 24u * 3);
    EXPECT_EQ(shapes.texCoords.size(), 24u * 2);
}

} // namespace
} // namespace lyra::test
