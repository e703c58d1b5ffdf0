#include "2d/text/BMFontConfiguration.h"

#include "base/Configuration.h"
#include "base/Data.h"
#include "base/Macros.h"
#include "base/Map.h"
#include "platform/FileUtils.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>

namespace lyra {

namespace {


// Binary form: "BMF", the version byte, then blocks of {type, 4-byte size, data}.
constexpr unsigned long kBinaryHeaderSize = 4;
constexpr unsigned long kBlockHeaderSize = 5;
constexpr unsigned int kBinaryVersion = 3;
constexpr unsigned long kCharRecordSize = 20;
constexpr unsigned long kKerningRecordSize = 10;

Map<std::string, BMFontConfiguration*>* s_configurations = nullptr;

// ---- text form ----------------------------------------------------------------------------

// The text between the key and the next space. The key must start the line or follow a
// space, so "x=" never matches inside "xoffset=". False when the line lacks the key.
bool valueOf(const std::string& line, const char* key, std::string* value)
{
    const size_t keyLength = std::strlen(key);
    size_t at = line.find(key);
    while (at != std::string::npos && at != 0 && line[at - 1] != ' ') {
        at = line.find(key, at + 1);
    }
    if (at == std::string::npos) {
        return false;
    }
    const size_t start = at + keyLength;
    const size_t end = line.find(' ', start);
    *value = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
    return true;
}

// Decimal readers with the scanf conversions' reach: leading blanks and a sign are taken, the
// number ends at the first other character, and no digits at all means no value. Values
// beyond the target type wrap as the conversions do on this platform, without the undefined
// behaviour of scanf on overflow.
bool readLong(const std::string& text, long long* out)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    const long long value = std::strtoll(begin, &end, 10);
    if (end == begin) {
        return false;
    }
    *out = value;
    return true;
}

// Keeps the low bits the target holds, as a narrowing conversion of the platform does.
template <class I> bool readWrapped(const std::string& text, I* out)
{
    long long value = 0;
    if (!readLong(text, &value)) {
        return false;
    }
    *out = static_cast<I>(static_cast<std::make_unsigned_t<I>>(static_cast<uint64_t>(value)));
    return true;
}

bool readUnsigned(const std::string& text, unsigned int* out)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    const unsigned long long value = std::strtoull(begin, &end, 10);
    if (end == begin) {
        return false;
    }
    *out = static_cast<unsigned int>(value);
    return true;
}

bool readFloat(const std::string& text, float* out)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    const float value = std::strtof(begin, &end);
    if (end == begin) {
        return false;
    }
    *out = value;
    return true;
}

template <class T, class Reader>
void readKey(const std::string& line, const char* key, T* field, Reader reader)
{
    std::string value;
    if (valueOf(line, key, &value)) {
        reader(value, field);
    }
}

bool startsWith(const std::string& line, const char* prefix)
{
    return line.compare(0, std::strlen(prefix), prefix) == 0;
}

template <class Element> void purgeTable(Element*& table)
{
    Element* current = nullptr;
    Element* next = nullptr;
    HASH_ITER(hh, table, current, next)
    {
        HASH_DEL(table, current);
        delete current;
    }
    table = nullptr;
}

// ---- binary form --------------------------------------------------------------------------

// Of the records sharing the key of the one found, the one read last: duplicates all sit
// after the first match in its bucket's chain.
template <class Element> Element* latestOf(Element* found)
{
    Element* latest = found;
    for (UT_hash_handle* h = found ? found->hh.hh_next : nullptr; h; h = h->hh_next) {
        auto* element = reinterpret_cast<Element*>(reinterpret_cast<char*>(h) - h->tbl->hho);
        if (element->key == found->key && element->order > latest->order) {
            latest = element;
        }
    }
    return latest;
}

uint16_t le16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t le32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

} // namespace

BMFontConfiguration* FNTConfigLoadFile(const std::string& file)
{
    if (!s_configurations) {
        s_configurations = new Map<std::string, BMFontConfiguration*>();
    }
    if (BMFontConfiguration* cached = s_configurations->at(file)) {
        return cached;
    }
    BMFontConfiguration* configuration = BMFontConfiguration::create(file);
    if (!configuration) {
        return nullptr;
    }
    s_configurations->insert(file, configuration);
    return configuration;
}

namespace detail {

void purgeFNTConfigurations()
{
    // Out of reach before the releases, so a destructor that loads a descriptor meets a fresh
    // cache rather than the one being torn down.
    Map<std::string, BMFontConfiguration*>* configurations = s_configurations;
    s_configurations = nullptr;
    delete configurations;
}

int kerningKey(uint32_t first, uint32_t second)
{
    return static_cast<int>((first << 16) | (second & 0xFFFFu));
}

} // namespace detail

BMFontConfiguration* BMFontConfiguration::create(const std::string& FNTfile)
{
    auto* configuration = new BMFontConfiguration();
    // Given to the pool before the parse: a failed assertion in a call from a script unwinds
    // through here as a Lua error, and the pool still lets the configuration go.
    configuration->autorelease();
    return configuration->initWithFNTfile(FNTfile) ? configuration : nullptr;
}

BMFontConfiguration::BMFontConfiguration() = default;

BMFontConfiguration::~BMFontConfiguration()
{
    purgeFontDefDictionary();
    purgeKerningDictionary();
    _atlasName.clear();
    delete _characterSet;
    _characterSet = nullptr;
}

bool BMFontConfiguration::initWithFNTfile(const std::string& FNTfile)
{
    purgeFontDefDictionary();
    purgeKerningDictionary();
    delete _characterSet;
    // Cleared before the parse, which may unwind: the destructor must not free it twice.
    _characterSet = nullptr;
    _commonHeight = 0;
    _padding = BMFontPadding();
    _atlasName.clear();
    _hasFirstPageName = false;
    _recordsAdded = 0;
    _refusal.clear();
    _leftOut.clear();
    _fntFile = FNTfile;
    _characterSet = parseConfigFile(FNTfile);
    return _characterSet != nullptr;
}

const BMFontDef* BMFontConfiguration::findFontDef(unsigned int charID) const
{
    FontDefHashElement* element = nullptr;
    HASH_FIND(hh, _fontDefDictionary, &charID, sizeof(charID), element);
    element = latestOf(element);
    return element ? &element->fontDef : nullptr;
}

int BMFontConfiguration::kerningAmountForKey(int key) const
{
    KerningHashElement* element = nullptr;
    HASH_FIND_INT(_kerningDictionary, &key, element);
    element = latestOf(element);
    return element ? element->amount : 0;
}

void BMFontConfiguration::addFontDef(const BMFontDef& def, std::set<unsigned int>* characters)
{
    auto* element = new FontDefHashElement();
    element->key = def.charID;
    element->fontDef = def;
    element->order = _recordsAdded++;
    HASH_ADD(hh, _fontDefDictionary, key, sizeof(element->key), element);
    characters->insert(def.charID);
}

void BMFontConfiguration::addKerning(int key, int amount)
{
    auto* element = new KerningHashElement();
    element->key = key;
    element->amount = amount;
    element->order = _recordsAdded++;
    HASH_ADD_INT(_kerningDictionary, key, element);
}

void BMFontConfiguration::purgeKerningDictionary()
{
    purgeTable(_kerningDictionary);
}

void BMFontConfiguration::purgeFontDefDictionary()
{
    purgeTable(_fontDefDictionary);
}

std::set<unsigned int>* BMFontConfiguration::parseConfigFile(const std::string& controlFile)
{
    FileUtils* files = FileUtils::getInstance();
    const std::string fullPath = files->fullPathForFilename(controlFile);
    Data data = files->getDataFromFile(fullPath, false, kFileSizeHint);
    if (data.isNull()) {
        // A missing file is named once, as every missing file is, and the label answers its
        // failure; so is one that is there but gives no bytes.
        if (!files->noteIfMissing(controlFile)) {
            FileUtils::noteFileNotRead(controlFile, "the file is empty or cannot be read");
        }
        return nullptr;
    }
    const auto* bytes = data.getBytes();
    const unsigned long size = static_cast<unsigned long>(data.getSize());
    if (size >= 3 && std::memcmp(bytes, "BMF", 3) == 0) {
        // The configuration keeps the set; a failed parse never gets here (the binary reader
        // always gives one).
        std::set<unsigned int>* characters = parseBinaryConfigFile(data.getBytes(), size, fullPath);
        if (!_refusal.empty()) {
            FileUtils::noteFileNotRead(controlFile, _refusal);
            delete characters;
            return nullptr;
        }
        return characters;
    }

    // The text ends at its first NUL, as a C string would.
    const char* text = reinterpret_cast<const char*>(bytes);
    const std::string contents(text, strnlen(text, size));
    if (contents.empty()) {
        FileUtils::noteFileNotRead(controlFile, "no text before its first zero byte");
        return nullptr;
    }

    // Owned here until handed back: a failed assertion while parsing may unwind past us.
    auto characters = std::make_unique<std::set<unsigned int>>();
    size_t start = 0;
    while (start < contents.size() && _refusal.empty()) {
        size_t end = contents.find('\n', start);
        // The tool ends every line; a last one without its end may be cut anywhere.
        const bool lastUnended = end == std::string::npos;
        if (lastUnended) {
            end = contents.size();
        }
        std::string line = contents.substr(start, end - start);
        start = end + 1;
        // Files with CRLF line ends: the CR is part of the line end, not of the last value.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }

        if (startsWith(line, "info face")) {
            parseInfoArguments(line);
        } else if (startsWith(line, "common lineHeight")) {
            parseCommonArguments(line);
        } else if (startsWith(line, "page id")) {
            parseImageFileName(line, fullPath);
        } else if (startsWith(line, "chars c")) {
            // The count line: the characters themselves say how many there are.
        } else if (startsWith(line, "char")) {
            BMFontDef def;
            std::string value;
            if (lastUnended && (!valueOf(line, "xadvance=", &value) || value.empty())) {
                leaveOut("its last line is cut short in a letter: \"" + line + "\"");
                continue;
            }
            parseCharacterDefinition(line, &def);
            addFontDef(def, characters.get());
        } else if (startsWith(line, "kerning first")) {
            parseKerningEntry(line);
        }
    }
    if (!_refusal.empty()) {
        // Nothing of a refused file is kept (the cache keeps no configuration of it either).
        FileUtils::noteFileNotRead(controlFile, _refusal);
        return nullptr;
    }
    noteNothingToDraw(*characters);
    return characters.release();
}

std::set<unsigned int>* BMFontConfiguration::parseBinaryConfigFile(unsigned char* data, unsigned long size,
                                                                   const std::string& controlFile)
{
    // Owned here until handed back: a failed assertion while parsing may unwind past us.
    auto characters = std::make_unique<std::set<unsigned int>>();

    if (size < kBinaryHeaderSize) {
        refuse("its binary header is cut short");
        return nullptr;
    }
    if (data[3] != kBinaryVersion) {
        refuse("binary version " + std::to_string(data[3]) + "; only version 3 is read");
        return nullptr;
    }

    unsigned long offset = kBinaryHeaderSize;
    while (size >= kBlockHeaderSize && offset <= size - kBlockHeaderSize && _refusal.empty()) {
        const unsigned char blockId = data[offset];
        const unsigned long blockSize = le32(data + offset + 1);
        offset += kBlockHeaderSize;
        if (blockSize > size - offset) {
            break;
        }
        const unsigned char* block = data + offset;

        if (blockId == 1) {
            // Padding up, right, down, left: the only fields of the info block in use.
            if (blockSize >= 11) {
                _padding.top = block[7];
                _padding.right = block[8];
                _padding.bottom = block[9];
                _padding.left = block[10];
            }
        } else if (blockId == 2) {
            if (blockSize >= 2) {
                _commonHeight = le16(block);
            }
            if (blockSize >= 8) {
                checkPageSize(le16(block + 4), le16(block + 6));
            }
            if (blockSize >= 10) {
                checkPageCount(le16(block + 8));
            }
        } else if (blockId == 3) {
            const char* name = reinterpret_cast<const char*>(block);
            const size_t length = strnlen(name, blockSize);
            // A name that fills its block has no terminator inside it: the block ends it.
            if (length >= blockSize) {
                leaveOut("the name of its picture is not ended by a zero byte; its block ends it");
            }
            _atlasName =
                FileUtils::getInstance()->fullPathFromRelativeFile(std::string(name, length), controlFile);
        } else if (blockId == 4) {
            const unsigned long count = blockSize / kCharRecordSize;
            for (unsigned long i = 0; i < count; ++i) {
                const unsigned char* record = block + i * kCharRecordSize;
                BMFontDef def;
                def.charID = le32(record);
                def.rect.origin.x = le16(record + 4);
                def.rect.origin.y = le16(record + 6);
                def.rect.size.width = le16(record + 8);
                def.rect.size.height = le16(record + 10);
                def.xOffset = static_cast<short>(le16(record + 12));
                def.yOffset = static_cast<short>(le16(record + 14));
                def.xAdvance = static_cast<short>(le16(record + 16));
                addFontDef(def, characters.get());
            }
        } else if (blockId == 5) {
            const unsigned long count = blockSize / kKerningRecordSize;
            for (unsigned long i = 0; i < count; ++i) {
                const unsigned char* record = block + i * kKerningRecordSize;
                addKerning(detail::kerningKey(le32(record), le32(record + 4)),
                           static_cast<short>(le16(record + 8)));
            }
        }
        offset += blockSize;
    }

    if (!_refusal.empty()) {
        return nullptr;
    }
    noteNothingToDraw(*characters);
    return characters.release();
}

void BMFontConfiguration::refuse(const std::string& why)
{
    if (_refusal.empty()) {
        _refusal = why;
    }
}

void BMFontConfiguration::leaveOut(const std::string& what)
{
    _leftOut += (_leftOut.empty() ? "" : "; ") + what;
}

void BMFontConfiguration::noteNothingToDraw(const std::set<unsigned int>& characters) const
{
    if (characters.empty()) {
        FileUtils::noteFileNotRead(_fntFile, "no \"char\" line or record: no letters to draw");
    } else if (_commonHeight == 0) {
        FileUtils::noteFileNotRead(_fntFile, "no line height: \"common lineHeight=\" missing or 0");
    }
}

void BMFontConfiguration::checkPageSize(long long width, long long height)
{
    const long long maxSize = Configuration::getInstance()->getMaxTextureSize();
    if (width > maxSize || height > maxSize) {
        refuse("its picture of " + std::to_string(width) + " x " + std::to_string(height) +
               " is larger than the largest texture, " + std::to_string(maxSize));
    }
}

void BMFontConfiguration::checkPageCount(long long pages)
{
    if (pages != 1) {
        refuse("pages=" + std::to_string(pages) + "; only a font of one page is read");
    }
}

void BMFontConfiguration::parseInfoArguments(const std::string& line)
{
    std::string value;
    if (!valueOf(line, "padding=", &value)) {
        return;
    }
    // Top, right, bottom, left; as many as the list holds, in that order.
    int* fields[] = {&_padding.top, &_padding.right, &_padding.bottom, &_padding.left};
    size_t at = 0;
    for (int* field : fields) {
        if (!readWrapped(value.substr(at), field)) {
            return;
        }
        const size_t comma = value.find(',', at);
        if (comma == std::string::npos) {
            return;
        }
        at = comma + 1;
    }
}

void BMFontConfiguration::parseCommonArguments(const std::string& line)
{
    readKey(line, "lineHeight=", &_commonHeight, readWrapped<int>);
    std::string value;
    long long width = 0;
    long long height = 0;
    const bool haveWidth = valueOf(line, "scaleW=", &value) && readLong(value, &width);
    const bool haveHeight = valueOf(line, "scaleH=", &value) && readLong(value, &height);
    if (haveWidth || haveHeight) {
        checkPageSize(width, height);
    }
    long long pages = 1;
    if (valueOf(line, "pages=", &value) && readLong(value, &pages)) {
        checkPageCount(pages);
    }
}

void BMFontConfiguration::parseImageFileName(const std::string& line, const std::string& fntFile)
{
    const size_t equals = line.find('=');
    bool firstPage = true;
    if (equals != std::string::npos) {
        long long pageId = 0;
        const bool numbered = readLong(line.substr(equals + 1), &pageId);
        firstPage = numbered && pageId == 0;
        if (!firstPage) {
            std::string written;
            valueOf(line, "id=", &written);
            refuse("page id " + (numbered ? std::to_string(pageId) : written) + "; only page 0 is read");
            return;
        }
    }
    // Older files of the tool write the name without quotes: it then runs up to the next
    // space. A quoted name is whatever lies between the first two quotes of the line.
    std::string name;
    const bool unquoted = valueOf(line, "file=", &name) && !name.empty() && name[0] != '"';
    if (!unquoted) {
        const size_t open = line.find('"');
        const size_t close = open == std::string::npos ? std::string::npos : line.find('"', open + 1);
        if (close == std::string::npos) {
            return;
        }
        name = line.substr(open + 1, close - open - 1);
    }
    _atlasName = FileUtils::getInstance()->fullPathFromRelativeFile(name, fntFile);
    _hasFirstPageName = _hasFirstPageName || firstPage;
}

void BMFontConfiguration::parseCharacterDefinition(const std::string& line, BMFontDef* characterDefinition)
{
    readKey(line, "id=", &characterDefinition->charID, readUnsigned);
    readKey(line, "x=", &characterDefinition->rect.origin.x, readFloat);
    readKey(line, "y=", &characterDefinition->rect.origin.y, readFloat);
    readKey(line, "width=", &characterDefinition->rect.size.width, readFloat);
    readKey(line, "height=", &characterDefinition->rect.size.height, readFloat);
    readKey(line, "xoffset=", &characterDefinition->xOffset, readWrapped<short>);
    readKey(line, "yoffset=", &characterDefinition->yOffset, readWrapped<short>);
    readKey(line, "xadvance=", &characterDefinition->xAdvance, readWrapped<short>);
}

void BMFontConfiguration::parseKerningEntry(const std::string& line)
{
    int first = 0;
    int second = 0;
    int amount = 0;
    readKey(line, "first=", &first, readWrapped<int>);
    readKey(line, "second=", &second, readWrapped<int>);
    readKey(line, "amount=", &amount, readWrapped<int>);
    addKerning(detail::kerningKey(static_cast<uint32_t>(first), static_cast<uint32_t>(second)), amount);
}

} // namespace lyra
