// TMX maps from untrusted bytes: the input is a map document and, after its first zero
// byte, a tileset document that the map can name as "t.tsx" (an external tileset beside the
// map); the map is read from memory with the scratch directory as its resources path.
//
// What must hold: every layer that kept tiles has a cell count and exactly that many ids
// (all of them readable), a layer without cells keeps none, tileset rectangles are computed
// for any id, every object is a map of its attributes, and reading the same bytes twice
// gives the same layers.
#include "FuzzSupport.h"

#include "base/AutoreleasePool.h"
#include "tilemap/TMXMapInfo.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace lyra;

namespace {

std::vector<std::vector<uint32_t>> readLayers(TMXMapInfo* info)
{
    std::vector<std::vector<uint32_t>> layers;
    for (TMXLayerInfo* layer : info->getLayers()) {
        FUZZ_CHECK(layer != nullptr);
        const size_t cells = layer->cellCount();
        if (!layer->_tiles) {
            layers.emplace_back();
            continue;
        }
        FUZZ_CHECK(cells > 0 && cells <= TMXLayerInfo::kMaxCells);
        layers.emplace_back(layer->_tiles, layer->_tiles + cells);
    }
    return layers;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    const void* zero = std::memchr(bytes, 0, size);
    const size_t mapLength = zero ? static_cast<size_t>(static_cast<const char*>(zero) - bytes) : size;
    const std::string map(bytes, mapLength);
    const std::string directory = fuzz::scratchDirectory();
    if (zero) {
        fuzz::writeFile(directory + "t.tsx", data + mapLength + 1, size - mapLength - 1);
    } else {
        fuzz::writeFile(directory + "t.tsx", data, 0);
    }
    // Without a trailing slash, as scripts pass resource paths.
    const std::string resources = directory.substr(0, directory.size() - 1);

    AutoreleasePool pool("tmx fuzz");
    TMXMapInfo* first = TMXMapInfo::createWithXML(map, resources);
    TMXMapInfo* second = TMXMapInfo::createWithXML(map, resources);
    FUZZ_CHECK((first == nullptr) == (second == nullptr));
    if (!first) {
        return 0;
    }
    const auto layers = readLayers(first);
    FUZZ_CHECK(layers == readLayers(second));
    FUZZ_CHECK(first->getTilesets().size() == second->getTilesets().size());
    for (TMXTilesetInfo* tileset : first->getTilesets()) {
        FUZZ_CHECK(tileset != nullptr);
        tileset->_imageSize = Size(64, 64);
        for (uint32_t gid : {0u, 1u, tileset->_firstGid, tileset->_firstGid + 7, 0xFFFFFFFFu}) {
            tileset->getRectForGID(gid);
        }
    }
    for (TMXObjectGroup* group : first->getObjectGroups()) {
        FUZZ_CHECK(group != nullptr);
        for (const Value& object : group->getObjects()) {
            FUZZ_CHECK(object.getType() == Value::Type::MAP);
        }
        group->getObject("spawn");
    }
    return 0;
}
