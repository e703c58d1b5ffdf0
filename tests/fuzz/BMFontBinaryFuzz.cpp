// Bitmap font descriptors in the binary form from untrusted bytes: the input is read by the
// binary reader straight from memory (an exactly sized copy, so any read past it is caught),
// and, when it carries the "BMF" magic, once more as a file through the descriptor cache.
//
// What must hold: the character set holds exactly the ids of the definitions, which are no
// more than the input has whole 20-byte records; kerning pairs are no more than its whole
// 10-byte records; the page name stays inside the input's bytes.
#include "FuzzSupport.h"

#include "2d/text/BMFontConfiguration.h"
#include "2d/text/FontFNT.h"
#include "base/AutoreleasePool.h"
#include "platform/FileUtils.h"

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace lyra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz::scratchDirectory() + "font.fnt";
    std::vector<unsigned char> copy(data, data + size);

    auto* configuration = new BMFontConfiguration();
    std::set<unsigned int>* characters =
        configuration->parseBinaryConfigFile(copy.data(), static_cast<unsigned long>(copy.size()), path);
    // A refused font (a cut header, another version, several pages, a page other than 0, a
    // picture too large) answers null, and the cache then keeps nothing of it either.
    const bool refused = characters == nullptr;
    if (refused) {
        configuration->release();
        if (size >= 3 && std::memcmp(data, "BMF", 3) == 0) {
            fuzz::writeFile(path, data, size);
            FileUtils::getInstance()->purgeCachedEntries();
            FUZZ_CHECK(FNTConfigLoadFile(path) == nullptr);
            FontFNT::purgeCachedData();
            PoolManager::getInstance()->getCurrentPool()->clear();
        }
        return 0;
    }
    size_t definitions = 0;
    for (auto* e = configuration->_fontDefDictionary; e;
         e = static_cast<BMFontConfiguration::FontDefHashElement*>(e->hh.next)) {
        FUZZ_CHECK(characters->count(e->key) == 1);
        ++definitions;
    }
    FUZZ_CHECK(definitions * 20 <= size);
    FUZZ_CHECK(definitions >= characters->size());
    size_t pairs = 0;
    for (auto* e = configuration->_kerningDictionary; e;
         e = static_cast<BMFontConfiguration::KerningHashElement*>(e->hh.next)) {
        ++pairs;
    }
    FUZZ_CHECK(pairs * 10 <= size);
    const std::string& atlas = configuration->getAtlasName();
    if (!atlas.empty()) {
        FUZZ_CHECK(atlas.size() <= fuzz::scratchDirectory().size() + size);
    }
    delete characters;
    configuration->release();

    if (size >= 3 && std::memcmp(data, "BMF", 3) == 0) {
        fuzz::writeFile(path, data, size);
        FileUtils::getInstance()->purgeCachedEntries();
        BMFontConfiguration* cached = FNTConfigLoadFile(path);
        FUZZ_CHECK(cached != nullptr);
        FUZZ_CHECK(cached->getCharacterSet()->size() <= size / 20);
        FontFNT::purgeCachedData();
        PoolManager::getInstance()->getCurrentPool()->clear();
    }
    return 0;
}
