// Wavefront OBJ models and their MTL libraries from untrusted bytes: the input is the obj
// text and, after its first zero byte, a library that the obj can name as "m.mtl".
//
// What must hold: a load either returns an error text and no shapes, or shapes whose indices
// all name output vertices, at most 65,536 of them, with no more normals or texture
// coordinates than vertices; the same bytes read twice give the same shapes.
#include "FuzzSupport.h"

#include "3d/ObjLoader.h"

#include <cstring>
#include <string>

namespace {

void checkShapes(const lyra::ObjLoader::shapes_t& shapes)
{
    const size_t vertices = shapes.positions.size() / 3;
    FUZZ_CHECK(shapes.positions.size() % 3 == 0 && vertices <= 65536);
    FUZZ_CHECK(shapes.normals.size() <= shapes.positions.size());
    FUZZ_CHECK(shapes.texCoords.size() / 2 <= vertices);
    for (const auto& shape : shapes.shapes) {
        FUZZ_CHECK(shape.indices.size() % 3 == 0);
        for (const unsigned short index : shape.indices) {
            FUZZ_CHECK(index < vertices);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t objSize = zero ? static_cast<size_t>(zero - data) : size;
    const std::string& directory = lyra::fuzz::scratchDirectory();
    lyra::fuzz::writeFile(directory + "model.obj", data, objSize);
    lyra::fuzz::writeFile(directory + "m.mtl", zero ? zero + 1 : data + size, zero ? size - objSize - 1 : 0);

    lyra::ObjLoader::shapes_t first;
    lyra::ObjLoader::shapes_t second;
    const std::string error = lyra::ObjLoader::LoadObj(first, (directory + "model.obj").c_str(), directory.c_str());
    const std::string again = lyra::ObjLoader::LoadObj(second, (directory + "model.obj").c_str(), directory.c_str());
    FUZZ_CHECK(error == again);
    if (!error.empty()) {
        FUZZ_CHECK(first.shapes.empty() && first.positions.empty());
        return 0;
    }
    checkShapes(first);
    FUZZ_CHECK(first.positions == second.positions && first.shapes.size() == second.shapes.size());
    return 0;
}
