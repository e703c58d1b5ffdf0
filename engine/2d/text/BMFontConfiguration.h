// A bitmap font descriptor (file extension fnt) as read from its text form or its binary
// form version 3: where each character sits in the single page image, its offsets and
// advance, the line height, the padding and the kerning pairs.
//
// Descriptors are parsed once per file and cached by FNTConfigLoadFile; the cache holds one
// reference per configuration until FontFNT::purgeCachedData, and each FontFNT holds its
// own, so purging never pulls a configuration from under a live font. Everything read from
// the file is bounded by the file: a truncated descriptor yields what its whole records
// hold, never bytes from beyond it. Main thread only.
#pragma once

#include "base/Ref.h"
#include "math/Geometry.h"

#include <uthash.h>

#include <cstdint>
#include <set>
#include <string>

namespace lyra {

// One character of the descriptor. The rectangle is in pixels of the page image.
typedef struct _BMFontDef
{
    unsigned int charID = 0;
    Rect rect;
    short xOffset = 0;
    short yOffset = 0;
    short xAdvance = 0;
} BMFontDef;

// Pixels; read from the descriptor but not used by the layout.
typedef struct _BMFontPadding
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
} BMFontPadding;

class BMFontConfiguration : public Ref
{
public:
    // A definition record of the character table, keyed by the 32-bit character id. A later
    // record with an existing key goes in beside the earlier one; lookups find the later.
    struct FontDefHashElement
    {
        unsigned int key;
        BMFontDef fontDef;
        // Position in the file, so lookups can tell the later of two records apart however
        // the table reorders its buckets as it grows.
        unsigned int order;
        UT_hash_handle hh;
    };

    // A kerning pair: key = (first id << 16) | (second id & 0xFFFF), amount in pixels.
    struct KerningHashElement
    {
        int key;
        int amount;
        unsigned int order;
        UT_hash_handle hh;
    };

    // An autoreleased configuration, or null when the file cannot be read or parsed.
    static BMFontConfiguration* create(const std::string& FNTfile);

    BMFontConfiguration();
    ~BMFontConfiguration() override;

    // False when parseConfigFile gives no character set.
    bool initWithFNTfile(const std::string& FNTfile);

    const std::string& getAtlasName() const { return _atlasName; }
    void setAtlasName(const std::string& atlasName) { _atlasName = atlasName; }
    std::set<unsigned int>* getCharacterSet() const { return _characterSet; }

    // The definition stored last under the id, or null.
    const BMFontDef* findFontDef(unsigned int charID) const;
    // The amount stored last under the key; 0 when there is none.
    int kerningAmountForKey(int key) const;

    // Reads the descriptor; an owned character set (every id defined), or null after a line
    // naming the file: "file not found" when it is missing, "file not read" when it is empty or
    // refused (a page other than 0, more than one page, a picture larger than a texture may
    // be, a binary version other than 3).
    std::set<unsigned int>* parseConfigFile(const std::string& controlFile);
    // Reads the binary form from its bytes (magic and version included); null when refused.
    // Reads nothing outside [data, data + size).
    std::set<unsigned int>* parseBinaryConfigFile(unsigned char* data, unsigned long size,
                                                  const std::string& controlFile);

    // Readers of one line of the text form each. A value whose key the line lacks is skipped
    // and the field keeps what it held.
    void parseInfoArguments(const std::string& line);
    void parseCommonArguments(const std::string& line);
    void parseImageFileName(const std::string& line, const std::string& fntFile);
    void parseCharacterDefinition(const std::string& line, BMFontDef* characterDefinition);
    void parseKerningEntry(const std::string& line);

    void purgeKerningDictionary();
    void purgeFontDefDictionary();

    FontDefHashElement* _fontDefDictionary = nullptr;
    // Pixels: the line height.
    int _commonHeight = 0;
    BMFontPadding _padding;
    // Full path of the page image.
    std::string _atlasName;
    KerningHashElement* _kerningDictionary = nullptr;
    std::set<unsigned int>* _characterSet = nullptr;

private:
    void addFontDef(const BMFontDef& def, std::set<unsigned int>* characters);
    void addKerning(int key, int amount);
    // Says once that the descriptor gave nothing to draw from, and why.
    void noteNothingToDraw(const std::set<unsigned int>& characters) const;
    // The descriptor as the caller named it, for that line.
    std::string _fntFile;
    // Both forms check the page size and count with the same words; the first refusal is kept
    // for the line that says the file is not read.
    void checkPageSize(long long width, long long height);
    void checkPageCount(long long pages);
    void refuse(const std::string& why);
    // Adds a letter that is left out to the line that says the file is read in part.
    void leaveOut(const std::string& what);
    std::string _refusal;
    // What of the file is not read as written (a letter line cut short, a page name without
    // its end), for the line the font says once its picture is known.
    std::string _leftOut;

public:
    const std::string& getFntFile() const { return _fntFile; }
    const std::string& getLeftOut() const { return _leftOut; }

private:
    // Whether a page name was taken from the page numbered 0.
    bool _hasFirstPageName = false;
    unsigned int _recordsAdded = 0;

    BMFontConfiguration(const BMFontConfiguration&) = delete;
    BMFontConfiguration& operator=(const BMFontConfiguration&) = delete;
};

// The cached configuration of the descriptor file, parsing it on first use; null when it
// cannot be parsed (and nothing is cached then).
BMFontConfiguration* FNTConfigLoadFile(const std::string& file);

namespace detail {
// Releases every cached configuration and deletes the cache (FontFNT::purgeCachedData).
void purgeFNTConfigurations();

// The first and second id of a kerning pair as the one key the pair is stored under. The
// shift is done unsigned so that ids above 32,767 cannot overflow a signed shift.
int kerningKey(uint32_t first, uint32_t second);
} // namespace detail

} // namespace lyra
