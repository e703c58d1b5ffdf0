// UTF conversions on untrusted text: StringUtils' UTF-8 <-> UTF-16 pair, the character
// count, and the converters under them, fed the input once as UTF-8 bytes and once as
// UTF-16 units.
//
// The oracle is a plain decoder written from the well-formedness table of UTF-8 (shortest
// forms only, no surrogates, nothing above U+10FFFF). What must hold: well-formed input
// converts, ill-formed input is refused (false, output as documented); UTF-8 -> UTF-16 ->
// UTF-8 gives the input back (up to the first NUL, less a leading byte-order mark, which
// the UTF-16 side consumes by design); a well-formed UTF-16 string survives UTF-16 ->
// UTF-8 -> UTF-16; the lenient converter always writes well-formed UTF-8.
#include "FuzzSupport.h"

#include "base/ConvertUTF.h"
#include "base/StringUtils.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The code points of the bytes, or false with *bad at the first ill-formed sequence.
bool referenceDecode(const uint8_t* p, size_t n, std::vector<uint32_t>& out, size_t* bad = nullptr)
{
    size_t i = 0;
    while (i < n) {
        const uint8_t lead = p[i];
        size_t length = 0;
        uint32_t cp = 0;
        uint32_t smallest = 0;
        if (lead < 0x80) {
            length = 1;
            cp = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            cp = lead & 0x1F;
            smallest = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            cp = lead & 0x0F;
            smallest = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            cp = lead & 0x07;
            smallest = 0x10000;
        }
        bool ok = length > 0 && i + length <= n;
        for (size_t k = 1; ok && k < length; ++k) {
            ok = (p[i + k] & 0xC0) == 0x80;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        ok = ok && cp >= smallest && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        if (!ok) {
            if (bad) {
                *bad = i;
            }
            return false;
        }
        out.push_back(cp);
        i += length;
    }
    return true;
}

std::u16string referenceUTF16(const std::vector<uint32_t>& codePoints)
{
    std::u16string out;
    for (uint32_t cp : codePoints) {
        if (cp < 0x10000) {
            out += static_cast<char16_t>(cp);
        } else {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        }
    }
    return out;
}

// Up to (not including) the first zero unit.
template <typename S> S beforeZero(const S& s)
{
    return s.substr(0, s.find(typename S::value_type(0)));
}

bool wellFormedUTF16(const std::u16string& s)
{
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] >= 0xD800 && s[i] <= 0xDBFF) {
            if (i + 1 >= s.size() || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF) {
                return false;
            }
            ++i;
        } else if (s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

void checkUTF8Input(const uint8_t* data, size_t size)
{
    const std::string utf8(reinterpret_cast<const char*>(data), size);
    std::vector<uint32_t> codePoints;
    size_t bad = 0;
    const bool valid = referenceDecode(data, size, codePoints, &bad);

    const std::u16string sentinel = u"unchanged";
    std::u16string utf16 = sentinel;
    const bool converted = lyra::StringUtils::UTF8ToUTF16(utf8, utf16);
    FUZZ_CHECK(converted == valid);
    if (!converted) {
        FUZZ_CHECK(utf16 == sentinel);
    } else {
        FUZZ_CHECK(utf16 == beforeZero(referenceUTF16(codePoints)));
        std::string back = "unchanged";
        const bool convertedBack = lyra::StringUtils::UTF16ToUTF8(utf16, back);
        // A leading U+FFFE makes the UTF-16 side read the units byte-swapped (the UTF-16
        // input half below checks that reading); the text is not expected back then.
        if (utf16.empty() || utf16[0] != 0xFFFE) {
            std::string expected = beforeZero(utf8);
            if (!utf16.empty() && utf16[0] == 0xFEFF) {
                expected.erase(0, 3);
            }
            FUZZ_CHECK(convertedBack && back == expected);
        }
    }

    // The count stops at the first zero byte and is 0 for anything ill-formed before it.
    const std::string counted = beforeZero(utf8);
    std::vector<uint32_t> countedPoints;
    const bool countedValid =
        referenceDecode(reinterpret_cast<const uint8_t*>(counted.data()), counted.size(), countedPoints);
    FUZZ_CHECK(lyra::StringUtils::getCharacterCountInUTF8String(utf8) ==
               (countedValid ? static_cast<long>(countedPoints.size()) : 0));

    // The validator stops at the same sequence as the oracle.
    const llvm::UTF8* begin = reinterpret_cast<const llvm::UTF8*>(data);
    const llvm::UTF8* pos = begin;
    FUZZ_CHECK(llvm::isLegalUTF8String(pos, begin + size) == valid);
    FUZZ_CHECK(valid ? pos == begin + size : pos == begin + bad);

    // UTF-32 gives the code points themselves.
    std::vector<llvm::UTF32> utf32(size + 1);
    const llvm::UTF8* source = begin;
    llvm::UTF32* target = utf32.data();
    const llvm::ConversionResult result = llvm::ConvertUTF8toUTF32(
        source, begin + size, target, utf32.data() + utf32.size(), llvm::strictConversion);
    FUZZ_CHECK((result == llvm::conversionOK) == valid);
    if (valid) {
        FUZZ_CHECK(static_cast<size_t>(target - utf32.data()) == codePoints.size());
        FUZZ_CHECK(codePoints.empty() ||
                   std::memcmp(utf32.data(), codePoints.data(), codePoints.size() * sizeof(uint32_t)) == 0);
    } else {
        FUZZ_CHECK(source == begin + bad);
    }
}

void checkUTF16Input(const uint8_t* data, size_t size)
{
    std::u16string utf16(size / 2, u'\0');
    for (size_t i = 0; i < utf16.size(); ++i) {
        utf16[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    }
    // What the converter reads: swapped after a leading U+FFFE, without a leading U+FEFF.
    std::u16string read = utf16;
    if (!read.empty() && read[0] == 0xFFFE) {
        for (char16_t& unit : read) {
            unit = static_cast<char16_t>((unit << 8) | (unit >> 8));
        }
    }
    if (!read.empty() && read[0] == 0xFEFF) {
        read.erase(0, 1);
    }

    std::string utf8 = "unchanged";
    const bool converted = lyra::StringUtils::UTF16ToUTF8(utf16, utf8);
    FUZZ_CHECK(converted == wellFormedUTF16(read));
    if (!converted) {
        FUZZ_CHECK(utf8.empty());
    } else {
        std::vector<uint32_t> codePoints;
        FUZZ_CHECK(referenceDecode(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size(), codePoints));
        FUZZ_CHECK(referenceUTF16(codePoints) == read);
        std::u16string back;
        FUZZ_CHECK(lyra::StringUtils::UTF8ToUTF16(utf8, back));
        FUZZ_CHECK(back == beforeZero(read));
    }

    // Lenient conversion replaces what it cannot convert, so its output is always
    // well-formed; only a high surrogate cut off at the very end stops it.
    std::vector<llvm::UTF8> lenient(utf16.size() * 4 + 1);
    const llvm::UTF16* source = utf16.data();
    llvm::UTF8* target = lenient.data();
    const llvm::ConversionResult result =
        llvm::ConvertUTF16toUTF8(source, utf16.data() + utf16.size(), target, lenient.data() + lenient.size(),
                                 llvm::lenientConversion);
    FUZZ_CHECK(result == llvm::conversionOK || result == llvm::sourceExhausted);
    if (result == llvm::sourceExhausted) {
        FUZZ_CHECK(source == utf16.data() + utf16.size() - 1 && *source >= 0xD800 && *source <= 0xDBFF);
    }
    std::vector<uint32_t> ignored;
    FUZZ_CHECK(referenceDecode(lenient.data(), static_cast<size_t>(target - lenient.data()), ignored));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    checkUTF8Input(data, size);
    checkUTF16Input(data, size);
    return 0;
}
