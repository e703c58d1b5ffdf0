// Bitmap font descriptors in the text form from untrusted bytes: the input is written as a
// descriptor file and parsed, through the descriptor cache and directly, then the cache is
// purged. (Inputs starting with "BMF" take the binary reader, which has its own target.)
//
// What must hold: a parsed configuration defines exactly the ids of its character set, finds
// a definition for each, and names its page inside the scratch directory with no more bytes
// than the input had; a failed parse caches nothing.
#include "FuzzSupport.h"

#include "2d/text/BMFontConfiguration.h"
#include "2d/text/FontFNT.h"
#include "base/AutoreleasePool.h"
#include "platform/FileUtils.h"

#include <cstdint>
#include <string>

using namespace lyra;

namespace {

void checkConfiguration(const BMFontConfiguration* configuration, size_t inputSize)
{
    const std::string& directory = fuzz::scratchDirectory();
    const std::set<unsigned int>* characters = configuration->getCharacterSet();
    FUZZ_CHECK(characters != nullptr);
    size_t definitions = 0;
    for (auto* e = configuration->_fontDefDictionary; e;
         e = static_cast<BMFontConfiguration::FontDefHashElement*>(e->hh.next)) {
        FUZZ_CHECK(characters->count(e->key) == 1);
        FUZZ_CHECK(e->key == e->fontDef.charID);
        ++definitions;
    }
    FUZZ_CHECK(definitions >= characters->size());
    for (unsigned int id : *characters) {
        const BMFontDef* def = configuration->findFontDef(id);
        FUZZ_CHECK(def != nullptr && def->charID == id);
    }
    const std::string& atlas = configuration->getAtlasName();
    if (!atlas.empty()) {
        FUZZ_CHECK(atlas.compare(0, directory.size(), directory) == 0);
        FUZZ_CHECK(atlas.size() <= directory.size() + inputSize);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz::scratchDirectory() + "font.fnt";
    fuzz::writeFile(path, data, size);
    FileUtils::getInstance()->purgeCachedEntries();

    BMFontConfiguration* cached = FNTConfigLoadFile(path);
    if (cached) {
        checkConfiguration(cached, size);
        FUZZ_CHECK(FNTConfigLoadFile(path) == cached);
    } else {
        FUZZ_CHECK(BMFontConfiguration::create(path) == nullptr);
    }
    FontFNT::purgeCachedData();
    PoolManager::getInstance()->getCurrentPool()->clear();
    return 0;
}
