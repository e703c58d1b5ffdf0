#include "base/ConvertUTF.h"

#include "base/Macros.h"

#include <cstring>

namespace llvm {

namespace {

constexpr int kHalfShift = 10;
constexpr UTF32 kHalfBase = 0x0010000;
constexpr UTF32 kHalfMask = 0x3FF;

// What accumulating a sequence of n + 1 bytes (each step shifting by 6) adds on top of the
// code point: the lead-byte marker and the 0x80 of every trailing byte, shifted into place.
constexpr UTF32 kOffsetsFromUTF8[6] = {0x00000000, 0x00003080, 0x000E2080,
                                       0x03C82080, 0xFA082080, 0x82082080};

// Lead-byte marker of an encoded sequence, indexed by its length in bytes.
constexpr UTF8 kFirstByteMark[5] = {0x00, 0x00, 0xC0, 0xE0, 0xF0};

// Trailing bytes announced by a lead byte. Continuation bytes (0x80-0xBF) count as a
// one-byte sequence here and are then refused by isLegalUTF8; lengths 5 and 6 are refused
// the same way.
int trailingBytesForUTF8(UTF8 lead)
{
    if (lead < 0xC0) {
        return 0;
    }
    if (lead < 0xE0) {
        return 1;
    }
    if (lead < 0xF0) {
        return 2;
    }
    if (lead < 0xF8) {
        return 3;
    }
    if (lead < 0xFC) {
        return 4;
    }
    return 5;
}

// Reads one sequence already checked by isLegalUTF8 and advances source past it.
UTF32 decodeUTF8(const UTF8*& source, int extraBytes)
{
    UTF32 ch = 0;
    for (int i = 0; i <= extraBytes; ++i) {
        ch += *source++;
        if (i < extraBytes) {
            ch <<= 6;
        }
    }
    return ch - kOffsetsFromUTF8[extraBytes];
}

bool isSurrogate(UTF32 ch)
{
    return ch >= UNI_SUR_HIGH_START && ch <= UNI_SUR_LOW_END;
}

// Decodes the sequence at source into ch and moves source past it. sourceExhausted when the
// sequence runs past sourceEnd, sourceIllegal when it is malformed; source stays put then.
ConversionResult readUTF8(const UTF8*& source, const UTF8* sourceEnd, UTF32& ch)
{
    const int extraBytes = trailingBytesForUTF8(*source);
    if (extraBytes >= sourceEnd - source) {
        return sourceExhausted;
    }
    if (!isLegalUTF8(source, extraBytes + 1)) {
        return sourceIllegal;
    }
    ch = decodeUTF8(source, extraBytes);
    return conversionOK;
}

// A null source is accepted only as an empty range; a null target only when nothing would
// be written. Anything else is a caller bug that must not turn into a stray write.
template <typename S, typename T>
bool checkRanges(const S* source, const S* sourceEnd, T* target, ConversionResult& result)
{
    if (source == nullptr && source != sourceEnd) {
        LYASSERT(false, "ConvertUTF: refused a null source that is not an empty range");
        result = sourceIllegal;
        return false;
    }
    if (target == nullptr && source != sourceEnd) {
        LYASSERT(false, "ConvertUTF: refused a null target for a source that is not empty");
        result = targetExhausted;
        return false;
    }
    return true;
}

} // namespace

bool isLegalUTF8(const UTF8* source, int length)
{
    if (length < 1 || length > 4) {
        return false;
    }
    // Trailing bytes past the second one only need to be continuation bytes.
    for (int i = length - 1; i >= 2; --i) {
        if (source[i] < 0x80 || source[i] > 0xBF) {
            return false;
        }
    }
    const UTF8 lead = source[0];
    if (length >= 2) {
        const UTF8 second = source[1];
        // The second byte is a continuation byte whatever the lead; the leads below only
        // narrow its range further, so their cases must not replace this test.
        if (second < 0x80 || second > 0xBF) {
            return false;
        }
        switch (lead) {
        case 0xE0: // below A0 would be an overlong three-byte form
            if (second < 0xA0) {
                return false;
            }
            break;
        case 0xED: // above 9F would encode a surrogate
            if (second > 0x9F) {
                return false;
            }
            break;
        case 0xF0: // below 90 would be an overlong four-byte form
            if (second < 0x90) {
                return false;
            }
            break;
        case 0xF4: // above 8F would exceed U+10FFFF
            if (second > 0x8F) {
                return false;
            }
            break;
        default:
            break;
        }
    }
    // Stray continuation bytes and the overlong two-byte leads C0 and C1.
    if (lead >= 0x80 && lead < 0xC2) {
        return false;
    }
    return lead <= 0xF4;
}

ConversionResult ConvertUTF8toUTF16(const UTF8*& sourceStart, const UTF8* sourceEnd, UTF16*& targetStart,
                                    UTF16* targetEnd, ConversionFlags flags)
{
    ConversionResult result = conversionOK;
    if (!checkRanges(sourceStart, sourceEnd, targetStart, result)) {
        return result;
    }
    const UTF8* source = sourceStart;
    UTF16* target = targetStart;
    while (source < sourceEnd) {
        const UTF8* charStart = source;
        UTF32 ch = 0;
        result = readUTF8(source, sourceEnd, ch);
        if (result != conversionOK) {
            break;
        }
        if (target >= targetEnd) {
            source = charStart;
            result = targetExhausted;
            break;
        }
        if (ch <= UNI_MAX_BMP) {
            if (isSurrogate(ch)) {
                if (flags == strictConversion) {
                    source = charStart;
                    result = sourceIllegal;
                    break;
                }
                *target++ = static_cast<UTF16>(UNI_REPLACEMENT_CHAR);
            } else {
                *target++ = static_cast<UTF16>(ch);
            }
        } else if (ch > UNI_MAX_UTF16) {
            if (flags == strictConversion) {
                source = charStart;
                result = sourceIllegal;
                break;
            }
            *target++ = static_cast<UTF16>(UNI_REPLACEMENT_CHAR);
        } else {
            if (targetEnd - target < 2) {
                source = charStart;
                result = targetExhausted;
                break;
            }
            ch -= kHalfBase;
            *target++ = static_cast<UTF16>((ch >> kHalfShift) + UNI_SUR_HIGH_START);
            *target++ = static_cast<UTF16>((ch & kHalfMask) + UNI_SUR_LOW_START);
        }
    }
    sourceStart = source;
    targetStart = target;
    return result;
}

ConversionResult ConvertUTF16toUTF8(const UTF16*& sourceStart, const UTF16* sourceEnd, UTF8*& targetStart,
                                    UTF8* targetEnd, ConversionFlags flags)
{
    ConversionResult result = conversionOK;
    if (!checkRanges(sourceStart, sourceEnd, targetStart, result)) {
        return result;
    }
    const UTF16* source = sourceStart;
    UTF8* target = targetStart;
    while (source < sourceEnd) {
        const UTF16* charStart = source;
        UTF32 ch = *source++;
        if (ch >= UNI_SUR_HIGH_START && ch <= UNI_SUR_HIGH_END) {
            if (source >= sourceEnd) {
                source = charStart;
                result = sourceExhausted;
                break;
            }
            const UTF32 low = *source;
            if (low >= UNI_SUR_LOW_START && low <= UNI_SUR_LOW_END) {
                ch = ((ch - UNI_SUR_HIGH_START) << kHalfShift) + (low - UNI_SUR_LOW_START) + kHalfBase;
                ++source;
            } else if (flags == strictConversion) {
                source = charStart;
                result = sourceIllegal;
                break;
            } else {
                ch = UNI_REPLACEMENT_CHAR;
            }
        } else if (ch >= UNI_SUR_LOW_START && ch <= UNI_SUR_LOW_END) {
            if (flags == strictConversion) {
                source = charStart;
                result = sourceIllegal;
                break;
            }
            ch = UNI_REPLACEMENT_CHAR;
        }

        int bytes;
        if (ch < 0x80) {
            bytes = 1;
        } else if (ch < 0x800) {
            bytes = 2;
        } else if (ch < 0x10000) {
            bytes = 3;
        } else {
            bytes = 4;
        }
        if (targetEnd - target < bytes) {
            source = charStart;
            result = targetExhausted;
            break;
        }
        for (int i = bytes - 1; i > 0; --i) {
            target[i] = static_cast<UTF8>(0x80 | (ch & 0x3F));
            ch >>= 6;
        }
        target[0] = static_cast<UTF8>(ch | kFirstByteMark[bytes]);
        target += bytes;
    }
    sourceStart = source;
    targetStart = target;
    return result;
}

ConversionResult ConvertUTF8toUTF32(const UTF8*& sourceStart, const UTF8* sourceEnd, UTF32*& targetStart,
                                    UTF32* targetEnd, ConversionFlags flags)
{
    ConversionResult result = conversionOK;
    if (!checkRanges(sourceStart, sourceEnd, targetStart, result)) {
        return result;
    }
    const UTF8* source = sourceStart;
    UTF32* target = targetStart;
    while (source < sourceEnd) {
        const UTF8* charStart = source;
        UTF32 ch = 0;
        result = readUTF8(source, sourceEnd, ch);
        if (result != conversionOK) {
            break;
        }
        if (target >= targetEnd) {
            source = charStart;
            result = targetExhausted;
            break;
        }
        if (isSurrogate(ch) || ch > UNI_MAX_UTF16) {
            if (flags == strictConversion) {
                source = charStart;
                result = sourceIllegal;
                break;
            }
            *target++ = UNI_REPLACEMENT_CHAR;
        } else {
            *target++ = ch;
        }
    }
    sourceStart = source;
    targetStart = target;
    return result;
}

int wellFormedUTF8Length(const UTF8* source, const UTF8* sourceEnd)
{
    if (source == nullptr || sourceEnd == nullptr || source >= sourceEnd) {
        return 0;
    }
    const int length = trailingBytesForUTF8(*source) + 1;
    if (length > 4 || length > sourceEnd - source || !isLegalUTF8(source, length)) {
        return 0;
    }
    return length;
}

bool isLegalUTF8String(const UTF8*& source, const UTF8* sourceEnd)
{
    if (source == nullptr) {
        return sourceEnd == nullptr;
    }
    while (source < sourceEnd) {
        const int length = trailingBytesForUTF8(*source) + 1;
        if (length > sourceEnd - source || !isLegalUTF8(source, length)) {
            return false;
        }
        source += length;
    }
    return true;
}

int getUTF8StringLength(const UTF8* utf8)
{
    if (utf8 == nullptr) {
        return 0;
    }
    int count = 0;
    const UTF8* p = utf8;
    while (*p != 0) {
        const int length = trailingBytesForUTF8(*p) + 1;
        // Stop at the terminator before isLegalUTF8 would look past it.
        for (int i = 1; i < length; ++i) {
            if (p[i] == 0) {
                return 0;
            }
        }
        if (!isLegalUTF8(p, length)) {
            return 0;
        }
        p += length;
        ++count;
    }
    return count;
}

namespace {

// Strict conversion into a buffer of wide units with room for as many units as there are bytes;
// resultPtr moves past what was written, errorPtr marks the sequence that failed.
template <typename Unit>
bool convertUTF8Into(ConversionResult (*convert)(const UTF8*&, const UTF8*, Unit*&, Unit*, ConversionFlags),
                     const UTF8* begin, const UTF8* end, char*& resultPtr, const UTF8*& errorPtr)
{
    const UTF8* pos = begin;
    Unit* target = reinterpret_cast<Unit*>(resultPtr);
    if (convert(pos, end, target, target + (end - begin), strictConversion) != conversionOK) {
        errorPtr = pos;
        return false;
    }
    resultPtr = reinterpret_cast<char*>(target);
    return true;
}

} // namespace

bool ConvertUTF8toWide(unsigned wideCharWidth, const std::string& source, char*& resultPtr,
                       const UTF8*& errorPtr)
{
    const UTF8* begin = reinterpret_cast<const UTF8*>(source.data());
    const UTF8* end = begin + source.size();
    if (resultPtr == nullptr) {
        LYASSERT(false, "ConvertUTF8toWide: refused a null result buffer");
        errorPtr = begin;
        return false;
    }
    if (wideCharWidth == 1) {
        const UTF8* pos = begin;
        if (!isLegalUTF8String(pos, end)) {
            errorPtr = pos;
            return false;
        }
        std::memcpy(resultPtr, source.data(), source.size());
        resultPtr += source.size();
        return true;
    }
    if (wideCharWidth == 2) {
        return convertUTF8Into(ConvertUTF8toUTF16, begin, end, resultPtr, errorPtr);
    }
    if (wideCharWidth == 4) {
        return convertUTF8Into(ConvertUTF8toUTF32, begin, end, resultPtr, errorPtr);
    }
    errorPtr = begin;
    return false;
}

bool convertUTF16ToUTF8String(const std::u16string& utf16, std::string& out)
{
    if (utf16.empty()) {
        return true;
    }
    const UTF16* source = utf16.data();
    const UTF16* sourceEnd = source + utf16.size();

    std::u16string swapped;
    if (*source == 0xFFFE) {
        // Written in the other byte order: swap every unit before reading.
        swapped = utf16;
        for (char16_t& unit : swapped) {
            unit = static_cast<char16_t>(((unit & 0xFF) << 8) | (unit >> 8));
        }
        source = swapped.data();
        sourceEnd = source + swapped.size();
    }
    if (*source == 0xFEFF) {
        ++source;
    }

    out.resize(utf16.size() * UNI_MAX_UTF8_BYTES_PER_CODE_POINT + 1);
    UTF8* targetBegin = reinterpret_cast<UTF8*>(&out[0]);
    UTF8* target = targetBegin;
    if (ConvertUTF16toUTF8(source, sourceEnd, target, targetBegin + out.size(), strictConversion) !=
        conversionOK) {
        out.clear();
        return false;
    }
    out.resize(static_cast<std::size_t>(target - targetBegin));
    return true;
}

} // namespace llvm
