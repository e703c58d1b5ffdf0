// The atlas text reader, the page-texture and file hooks, and the atlas attachment loader.
#include "skeleton/SkeletonRuntime.h"

#include "base/Data.h"
#include "platform/FileUtils.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureAtlas.h"
#include "renderer/TextureCache.h"
#include "base/Director.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace lyra::skelatlas_detail {

// A name's position in this table is the number stored in page->format, so reordering or inserting
// entries changes what readers of that field see.
const char* const formatNames[] = {"Alpha", "Intensity", "LuminanceAlpha", "RGB565", "RGBA4444", "RGB888", "RGBA8888"};
// Used for both page filters in the same way as formatNames: the position of a name becomes
// page->minFilter or page->magFilter.
const char* const filterNames[] = {"Nearest",
                                   "Linear",
                                   "MipMap",
                                   "MipMapNearestNearest",
                                   "MipMapLinearNearest",
                                   "MipMapNearestLinear",
                                   "MipMapLinearLinear"};

// A slice of the atlas text, with end one past its last character. It owns nothing and has no
// terminating zero, so it may be used only while the text lives, and only with functions that take
// a length.
struct Str
{
    const char* begin;
    const char* end;
};

// The read position in the atlas text. It only moves forward, and a line that was read is consumed
// even when its content is then rejected.
struct Reader
{
    const char* pos;
    const char* end;
};

// Narrows the slice from both sides without touching the text. A slice of nothing but white space
// ends up empty, with begin equal to end. This also removes the carriage return of files with
// Windows line ends.
void trim(Str* str)
{
    // The cast matters: isspace is undefined for negative values, which a plain char holds for
    // bytes above 127 where char is signed.
    while (str->begin < str->end && std::isspace(static_cast<unsigned char>(*str->begin))) {
        ++str->begin;
    }
    while (str->end > str->begin && std::isspace(static_cast<unsigned char>(str->end[-1]))) {
        --str->end;
    }
}

// The next line, trimmed; false at the end of the text.
bool readLine(Reader* reader, Str* line)
{
    if (reader->pos >= reader->end) {
        return false;
    }
    line->begin = reader->pos;
    while (reader->pos < reader->end && *reader->pos != '\n') {
        ++reader->pos;
    }
    line->end = reader->pos;
    // Steps over the newline. A last line without one leaves pos at end, so the next call returns
    // false.
    if (reader->pos < reader->end) {
        ++reader->pos;
    }
    trim(line);
    return true;
}

// Takes what follows the first colon of the next line, trimmed: "rotate: false" gives "false". The
// key before the colon is not checked, so callers depend on the order of the lines. A line with
// nothing after the colon succeeds with an empty value.
bool readValue(Reader* reader, Str* value)
{
    Str line;
    if (!readLine(reader, &line)) {
        return false;
    }
    const char* colon = static_cast<const char*>(std::memchr(line.begin, ':', line.end - line.begin));
    if (!colon) {
        return false;
    }
    value->begin = colon + 1;
    value->end = line.end;
    trim(value);
    return true;
}

// Up to four comma-separated elements after the colon; the fourth takes the rest. 0 for a line
// without colon or comma.
int readTuple(Reader* reader, Str tuple[4])
{
    Str line;
    if (!readLine(reader, &line)) {
        return 0;
    }
    const char* colon = static_cast<const char*>(std::memchr(line.begin, ':', line.end - line.begin));
    if (!colon) {
        return 0;
    }
    const char* pos = colon + 1;
    int i = 0;
    // Each comma closes one element. For "xy: 2, 5" the loop stores "2", finds no second comma and
    // stops with i = 1; the rest, "5", becomes element 1 and the result is 2. Four numbers use up
    // all three rounds and give 4.
    for (; i < 3; ++i) {
        const char* comma = static_cast<const char*>(std::memchr(pos, ',', line.end - pos));
        if (!comma) {
            break;
        }
        tuple[i].begin = pos;
        tuple[i].end = comma;
        trim(&tuple[i]);
        pos = comma + 1;
    }
    // Nothing has been written to tuple on this path or on the earlier failures; the offset line
    // in spAtlas_readAtlas relies on that.
    if (i == 0) {
        return 0;
    }
    tuple[i].begin = pos;
    tuple[i].end = line.end;
    trim(&tuple[i]);
    return i + 1;
}

// Reads an optional sign and the digits after it, stopping at the first other character: "-12px"
// gives -12, and an empty slice gives 0. Results are limited to plus or minus 2147483647.
int toInt(const Str& str)
{
    const char* p = str.begin;
    bool negative = false;
    if (p < str.end && (*p == '-' || *p == '+')) {
        negative = *p == '-';
        ++p;
    }
    long long value = 0;
    for (; p < str.end && *p >= '0' && *p <= '9'; ++p) {
        // Once the value has reached the int limit, further digits are skipped, so even a very
        // long number cannot overflow the long long; the excess is cut off below.
        if (value < 0x7fffffffLL) {
            value = value * 10 + (*p - '0');
        }
    }
    if (value > 0x7fffffffLL) {
        value = 0x7fffffffLL;
    }
    return static_cast<int>(negative ? -value : value);
}

// Compares over the value's own length, so a beginning of `name` matches it.
bool beginsName(const Str& value, const char* name)
{
    // An empty value has length 0 and therefore matches every name. The length test rejects values
    // longer than the name.
    const size_t length = static_cast<size_t>(value.end - value.begin);
    return std::strncmp(value.begin, name, length) == 0 && (length <= std::strlen(name));
}

// Searches from the last name to the first, so a shortened value that begins several names gets
// the highest index: "RGBA" among the formats gives 6 (RGBA8888), not 4. Returns -1 when nothing
// matches.
int indexOf(const char* const* names, int count, const Str& value)
{
    for (int i = count - 1; i >= 0; --i) {
        if (beginsName(value, names[i])) {
            return i;
        }
    }
    return -1;
}

// Makes a zero-terminated heap copy, which the owner must release with _spFree.
char* copyStr(const Str& str)
{
    const size_t length = static_cast<size_t>(str.end - str.begin);
    char* copy = static_cast<char*>(_spMalloc(length + 1));
    std::memcpy(copy, str.begin, length);
    copy[length] = 0;
    return copy;
}

// Releases the operation table and the error texts only. The atlas stays with whoever made it, and
// spAttachmentLoader_dispose frees the loader struct afterwards.
void disposeLoader(spAttachmentLoader* loader)
{
    _spAttachmentLoader_deinit(loader);
}

// Reached through spAttachmentLoader_newAttachment, which has already cleared the errors of the
// call before. A null result means the reason was stored in the loader.
spAttachment* newAttachment(spAttachmentLoader* loader, spSkin*, spAttachmentType type, const char* name)
{
    // This cast needs super to be the first member of spAtlasAttachmentLoader.
    auto* self = reinterpret_cast<spAtlasAttachmentLoader*>(loader);
    if (type == SP_ATTACHMENT_BOUNDING_BOX) {
        return &spBoundingBoxAttachment_create(name)->super;
    }
    if (type != SP_ATTACHMENT_REGION) {
        _spAttachmentLoader_setUnknownTypeError(loader, type);
        return nullptr;
    }
    spAtlasRegion* region = spAtlas_findRegion(self->atlas, name);
    if (!region) {
        _spAttachmentLoader_setError(loader, "Region not found: ", name);
        return nullptr;
    }
    spRegionAttachment* attachment = spRegionAttachment_create(name);
    // The attachment only borrows the region, so the atlas must outlive every attachment made from
    // it.
    attachment->rendererObject = region;
    // Texture coordinates are final here, but the corner offsets are not:
    // spRegionAttachment_updateOffset has to run once the attachment's size, scale, rotation and
    // position are filled in.
    spRegionAttachment_setUVs(attachment, region->u, region->v, region->u2, region->v2, region->rotate);
    attachment->regionOffsetX = region->offsetX;
    attachment->regionOffsetY = region->offsetY;
    attachment->regionWidth = region->width;
    attachment->regionHeight = region->height;
    attachment->regionOriginalWidth = region->originalWidth;
    attachment->regionOriginalHeight = region->originalHeight;
    return &attachment->super;
}

// Declared ahead because the hook variables below start out pointing at these functions.
int engineCreateTexture(spAtlasPage* self, const char* path);
void engineDisposeTexture(spAtlasPage* self);

// The hooks are shared by all atlases. A page is released through the hook set at that moment, not
// the one that created it, so change them only while no atlas is alive.
int (*createTextureHook)(spAtlasPage*, const char*) = engineCreateTexture;
void (*disposeTextureHook)(spAtlasPage*) = engineDisposeTexture;

} // namespace lyra::skelatlas_detail

// Passing null for either function puts the engine's own one back.
void spAtlas_setPageTextureHooks(int (*createTexture)(spAtlasPage*, const char*),
                                 void (*disposeTexture)(spAtlasPage*))
{
    using namespace lyra::skelatlas_detail;
    createTextureHook = createTexture ? createTexture : engineCreateTexture;
    disposeTextureHook = disposeTexture ? disposeTexture : engineDisposeTexture;
}

// Parses by line order alone. A page is its name, format, filter pair and repeat value; after it
// come its regions until a blank line. A region is its name, rotate, xy and size, then an optional
// four-number line for splits and another for pads, then original size, offset and index. Returns
// null on bad input or a failed page image. The result keeps no pointer into data, and the caller
// releases it with spAtlas_dispose.
spAtlas* spAtlas_readAtlas(const char* data, int length, const char* dir)
{
    using namespace lyra::skelatlas_detail;
    if (!data || length < 0) {
        return nullptr;
    }
    if (!dir) {
        dir = "";
    }
    auto* atlas = static_cast<spAtlas*>(_spCalloc(1, sizeof(spAtlas)));
    spAtlasPage* lastPage = nullptr;
    spAtlasRegion* lastRegion = nullptr;
    spAtlasPage* page = nullptr;
    const size_t dirLength = std::strlen(dir);
    // "hero" and "a.png" are joined as "hero/a.png"; "hero/" gets no second slash, and an empty
    // directory leaves the bare page name.
    const bool needsSlash = dirLength > 0 && dir[dirLength - 1] != '/' && dir[dirLength - 1] != '\\';

    Reader reader{data, data + length};
    Str line;
    Str tuple[4];
    // Every page and region is linked into the atlas before its lines are read, and all of them
    // start zeroed, so disposing of the atlas here also frees the half-read one.
    auto fail = [&]() {
        spAtlas_dispose(atlas);
        return static_cast<spAtlas*>(nullptr);
    };
    while (readLine(&reader, &line)) {
        // A blank line ends the current page, and the next non-blank line is then taken as a page
        // name. Repeated or leading blank lines do no harm.
        if (line.begin == line.end) {
            page = nullptr;
            continue;
        }
        if (!page) {
            page = static_cast<spAtlasPage*>(_spCalloc(1, sizeof(spAtlasPage)));
            page->name = copyStr(line);
            // Appending at the tail keeps the pages in file order; the regions below are linked
            // likewise.
            if (lastPage) {
                lastPage->next = page;
            } else {
                atlas->pages = page;
            }
            lastPage = page;

            const size_t nameLength = static_cast<size_t>(line.end - line.begin);
            char* path = static_cast<char*>(_spMalloc(dirLength + (needsSlash ? 1 : 0) + nameLength + 1));
            std::memcpy(path, dir, dirLength);
            if (needsSlash) {
                path[dirLength] = '/';
            }
            std::memcpy(path + dirLength + (needsSlash ? 1 : 0), line.begin, nameLength);
            path[dirLength + (needsSlash ? 1 : 0) + nameLength] = 0;

            Str value;
            if (!readValue(&reader, &value)) {
                _spFree(path);
                return fail();
            }
            page->format = indexOf(formatNames, 7, value);
            if (readTuple(&reader, tuple) < 2) {
                _spFree(path);
                return fail();
            }
            page->minFilter = indexOf(filterNames, 7, tuple[0]);
            page->magFilter = indexOf(filterNames, 7, tuple[1]);
            if (!readValue(&reader, &value)) {
                _spFree(path);
                return fail();
            }
            if (!beginsName(value, "none")) {
                const char first = value.begin < value.end ? *value.begin : 0;
                page->uWrap = first == 'y' ? 1 : 2;
                page->vWrap = first == 'x' ? 1 : 2;
            }
            // A page whose image cannot be loaded fails the atlas: regions on it could not draw.
            const int loaded = _spAtlasPage_createTexture(page, path);
            _spFree(path);
            if (!loaded) {
                return fail();
            }
            continue;
        }

        auto* region = static_cast<spAtlasRegion*>(_spCalloc(1, sizeof(spAtlasRegion)));
        region->name = copyStr(line);
        region->page = page;
        if (lastRegion) {
            lastRegion->next = region;
        } else {
            atlas->regions = region;
        }
        lastRegion = region;

        Str value;
        if (!readValue(&reader, &value)) {
            return fail();
        }
        region->rotate = beginsName(value, "true") ? 1 : 0;
        if (readTuple(&reader, tuple) != 2) {
            return fail();
        }
        region->x = toInt(tuple[0]);
        region->y = toInt(tuple[1]);
        if (readTuple(&reader, tuple) != 2) {
            return fail();
        }
        region->width = toInt(tuple[0]);
        region->height = toInt(tuple[1]);
        // The page size comes from the texture hook, not from the text. A replacement hook must
        // therefore set width and height, since all coordinates are divided by them.
        const float pageWidth = static_cast<float>(page->width);
        const float pageHeight = static_cast<float>(page->height);
        region->u = region->x / pageWidth;
        region->v = region->y / pageHeight;
        // Summed wide: numbers near the int limits must not overflow.
        const long long x = region->x, y = region->y, w = region->width, h = region->height;
        // A rotated region lies on its side in the page, so its width and height swap axes. With x
        // 10, y 20, width 30 and height 50 on a 100 by 100 page, u2 and v2 are 0.6 and 0.5 when
        // rotated, 0.4 and 0.7 when not.
        if (region->rotate) {
            region->u2 = static_cast<float>(x + h) / pageWidth;
            region->v2 = static_cast<float>(y + w) / pageHeight;
        } else {
            region->u2 = static_cast<float>(x + w) / pageWidth;
            region->v2 = static_cast<float>(y + h) / pageHeight;
        }
        // The optional lines are told apart only by their element count: four numbers here are
        // splits, two are already the original size. After splits, a second line of four is pads,
        // and the original size must follow.
        int count = readTuple(&reader, tuple);
        if (count < 2) {
            return fail();
        }
        if (count == 4) {
            region->splits = static_cast<int*>(_spMalloc(4 * sizeof(int)));
            for (int i = 0; i < 4; ++i) {
                region->splits[i] = toInt(tuple[i]);
            }
            count = readTuple(&reader, tuple);
            if (count < 2) {
                return fail();
            }
            if (count == 4) {
                region->pads = static_cast<int*>(_spMalloc(4 * sizeof(int)));
                for (int i = 0; i < 4; ++i) {
                    region->pads[i] = toInt(tuple[i]);
                }
                if (readTuple(&reader, tuple) < 2) {
                    return fail();
                }
            }
        }
        region->originalWidth = toInt(tuple[0]);
        region->originalHeight = toInt(tuple[1]);
        // tuple still holds the original size, and readTuple leaves it alone when the line has no
        // comma. Emptying the first two elements makes such a line give an offset of 0, 0.
        tuple[0].begin = tuple[0].end = tuple[1].begin = tuple[1].end = reader.pos;
        readTuple(&reader, tuple);
        region->offsetX = toInt(tuple[0]);
        region->offsetY = toInt(tuple[1]);
        if (!readValue(&reader, &value)) {
            return fail();
        }
        region->index = toInt(value);
    }
    return atlas;
}

spAtlas* spAtlas_readAtlasFile(const char* path)
{
    if (!path) {
        return nullptr;
    }
    const char* lastForward = std::strrchr(path, '/');
    const char* lastBack = std::strrchr(path, '\\');
    const char* last = lastForward > lastBack ? lastForward : lastBack;
    size_t dirLength = 0;
    if (last) {
        dirLength = static_cast<size_t>(last - path);
        // Without this, "/a.atlas" would give an empty directory and the pages would be looked up
        // relative to nowhere; now the directory is "/".
        if (last == path) {
            dirLength = 1; // a separator at the very start is kept
        }
    }
    char* dir = static_cast<char*>(_spMalloc(dirLength + 1));
    std::memcpy(dir, path, dirLength);
    dir[dirLength] = 0;
    int length = 0;
    char* data = _spUtil_readFile(path, &length);
    spAtlas* atlas = data ? spAtlas_readAtlas(data, length, dir) : nullptr;
    // The text can go at once because names were copied out of it; _spFree accepts the null of a
    // failed read.
    _spFree(data);
    _spFree(dir);
    return atlas;
}

// Releases the page textures through the hook, then the regions. Attachments that still point at a
// region must not be drawn afterwards.
void spAtlas_dispose(spAtlas* atlas)
{
    if (!atlas) {
        return;
    }
    spAtlasPage* page = atlas->pages;
    while (page) {
        // The link is read before the node holding it is freed.
        spAtlasPage* next = page->next;
        _spAtlasPage_disposeTexture(page);
        _spFree(page->name);
        _spFree(page);
        page = next;
    }
    spAtlasRegion* region = atlas->regions;
    while (region) {
        spAtlasRegion* next = region->next;
        _spFree(region->name);
        _spFree(region->splits);
        _spFree(region->pads);
        _spFree(region);
        region = next;
    }
    _spFree(atlas);
}

// Compares exact names and returns the first match in file order, or null, also for a null name.
spAtlasRegion* spAtlas_findRegion(const spAtlas* self, const char* name)
{
    for (spAtlasRegion* region = self->regions; name && region; region = region->next) {
        if (std::strcmp(region->name, name) == 0) {
            return region;
        }
    }
    return nullptr;
}

// The loader borrows the atlas and never frees it. The zeroed allocation matters, because the init
// call does not set the error pointers.
spAtlasAttachmentLoader* spAtlasAttachmentLoader_create(spAtlas* atlas)
{
    auto* self = static_cast<spAtlasAttachmentLoader*>(_spCalloc(1, sizeof(spAtlasAttachmentLoader)));
    _spAttachmentLoader_init(&self->super, lyra::skelatlas_detail::newAttachment,
                             lyra::skelatlas_detail::disposeLoader);
    self->atlas = atlas;
    return self;
}

// ---- engine hooks ---------------------------------------------------------------------------

int _spAtlasPage_createTexture(spAtlasPage* self, const char* path)
{
    return lyra::skelatlas_detail::createTextureHook(self, path);
}

// Also runs for a page whose texture was never made, when a read fails halfway, so a replacement
// hook must cope with an unset rendererObject.
void _spAtlasPage_disposeTexture(spAtlasPage* self)
{
    lyra::skelatlas_detail::disposeTextureHook(self);
}

int lyra::skelatlas_detail::engineCreateTexture(spAtlasPage* self, const char* path)
{
    lyra::Texture2D* texture = lyra::Director::getInstance()->getTextureCache()->addImage(path);
    if (!texture) {
        return 0;
    }
    lyra::TextureAtlas* textureAtlas = lyra::TextureAtlas::createWithTexture(texture, 4);
    if (!textureAtlas) {
        return 0;
    }
    // This reference belongs to the page and is given back in engineDisposeTexture.
    textureAtlas->retain();
    self->rendererObject = textureAtlas;
    self->width = texture->getPixelsWide();
    self->height = texture->getPixelsHigh();
    return 1;
}

void lyra::skelatlas_detail::engineDisposeTexture(spAtlasPage* self)
{
    if (self->rendererObject) {
        lyra::TextureAtlas* textureAtlas = self->rendererObject;
        // Cleared before the release, so a second call for the same page does nothing.
        self->rendererObject = nullptr;
        textureAtlas->release();
    }
}

// Returns a heap copy that the caller frees with _spFree. On failure, including an empty file, the
// result is null and length is 0.
char* _spUtil_readFile(const char* path, int* length)
{
    if (length) {
        *length = 0;
    }
    if (!path) {
        return nullptr;
    }
    lyra::Data data = lyra::FileUtils::getInstance()->getDataFromFile(path, false, 4194304);
    // The upper limit leaves room for the extra zero byte while the size still fits an int.
    if (data.isNull() || data.getSize() <= 0 || data.getSize() > 0x7ffffffe) {
        return nullptr;
    }
    const auto size = static_cast<size_t>(data.getSize());
    char* bytes = static_cast<char*>(_spMalloc(size + 1));
    std::memcpy(bytes, data.getBytes(), size);
    // The terminating zero is not counted in length.
    bytes[size] = 0;
    if (length) {
        *length = static_cast<int>(size);
    }
    return bytes;
}
