// Reads a Wavefront ".obj" model and the MTL libraries it names into one shared,
// de-duplicated vertex set and a list of shapes with 16-bit triangle indices into it.
//
// Only a fixed subset of statements is read; others are skipped. Corners naming positions,
// texture coordinates or normals that were not defined before them, and models of more than
// 65,536 output vertices, make LoadObj return an error text and no shapes.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace lyra {

class ObjLoader
{
public:
    struct material_t
    {
        std::string name;
        float ambient[3] = {0, 0, 0};
        float diffuse[3] = {0, 0, 0};
        float specular[3] = {0, 0, 0};
        float transmittance[3] = {0, 0, 0};
        float emission[3] = {0, 0, 0};
        float shininess = 1;
        float refractionIndex = 1;
        float dissolve = 1;
        int illumination = 0;
        std::string ambientTexture;
        std::string diffuseTexture;
        std::string specularTexture;
        std::string normalTexture;
        std::map<std::string, std::string> extraParameters;
    };

    struct shape_t
    {
        std::string name;
        material_t material;
        // Triangles, three indices each, into the output vertices.
        std::vector<unsigned short> indices;
    };

    struct shapes_t
    {
        // x, y, z per output vertex.
        std::vector<float> positions;
        // x, y, z per output vertex that has a normal.
        std::vector<float> normals;
        // u, v per output vertex that has texture coordinates.
        std::vector<float> texCoords;
        std::vector<shape_t> shapes;

        void reset()
        {
            positions.clear();
            normals.clear();
            texCoords.clear();
            shapes.clear();
        }
    };

    // Fills shapes (after reset); the error text, empty on success. A missing or empty obj
    // file gives no shapes and an empty text. mtlBasePath prefixes the libraries' names.
    static std::string LoadObj(shapes_t& shapes, const char* filename, const char* mtlBasePath = nullptr);
};

// The defaults of a material; refractionIndex is left as it was.
void InitMaterial(ObjLoader::material_t& material);

// Clears the map and fills it from basePath + filename, read directly (no search paths).
// "Cannot open file [<path>]\n" when the file can't be opened, else "".
std::string LoadMtl(std::map<std::string, ObjLoader::material_t>& materialMap, const char* filename,
                    const char* basePath);

// The text without its trailing line feeds and carriage returns.
std::string trim(const std::string& text);

} // namespace lyra
