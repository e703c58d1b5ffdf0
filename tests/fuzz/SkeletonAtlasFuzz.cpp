// Atlas texts of the skeleton runtime from untrusted bytes. Page images are not loaded: a
// stand-in gives every page 64 x 32 pixels (or fails a page whose name starts with "!", as a
// missing image does).
//
// What must hold: a read either fails or gives regions whose page is one of the atlas's pages,
// reading the same bytes twice gives the same pages and regions, and a failed read leaves no
// page texture behind.
#include "FuzzSupport.h"

#include "skeleton/SkeletonRuntime.h"

#include <cstdint>
#include <string>

namespace {

int g_liveTextures = 0;

int fakeCreate(spAtlasPage* page, const char*)
{
    if (page->name[0] == '!') {
        return 0;
    }
    page->width = 64;
    page->height = 32;
    page->rendererObject = reinterpret_cast<lyra::TextureAtlas*>(page);
    ++g_liveTextures;
    return 1;
}

void fakeDispose(spAtlasPage* page)
{
    if (page->rendererObject) {
        page->rendererObject = nullptr;
        --g_liveTextures;
    }
}

void counts(const spAtlas* atlas, int* pages, int* regions)
{
    *pages = *regions = 0;
    for (const spAtlasPage* page = atlas->pages; page; page = page->next) {
        ++*pages;
    }
    for (const spAtlasRegion* region = atlas->regions; region; region = region->next) {
        bool known = false;
        for (const spAtlasPage* page = atlas->pages; page; page = page->next) {
            known = known || page == region->page;
        }
        FUZZ_CHECK(known);
        FUZZ_CHECK(spAtlas_findRegion(atlas, region->name) != nullptr);
        ++*regions;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    spAtlas_setPageTextureHooks(fakeCreate, fakeDispose);
    const std::string text(reinterpret_cast<const char*>(data), size);
    spAtlas* first = spAtlas_readAtlas(text.data(), static_cast<int>(text.size()), "dir");
    FUZZ_CHECK(first != nullptr || g_liveTextures == 0);
    spAtlas* second = spAtlas_readAtlas(text.data(), static_cast<int>(text.size()), "");
    FUZZ_CHECK((first == nullptr) == (second == nullptr));
    if (first) {
        int pages1, regions1, pages2, regions2;
        counts(first, &pages1, &regions1);
        counts(second, &pages2, &regions2);
        FUZZ_CHECK(pages1 == pages2 && regions1 == regions2);
    }
    spAtlas_dispose(first);
    spAtlas_dispose(second);
    FUZZ_CHECK(g_liveTextures == 0);
    return 0;
}
