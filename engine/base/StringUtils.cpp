/*
 * Helpers for text and numbers: formatting, conversion between UTF-8 and UTF-16, tests on single
 * UTF-16 units, and locale-independent number parsing. The converters return early on empty input
 * and otherwise hand the work to the llvm routines, reporting malformed text through their result.
 * Apart from a locale object created on first use, no state is kept between calls.
 */
#include "base/StringUtils.h"

#include "base/ConvertUTF.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <memory>
#include <stdlib.h>

namespace lyra {

namespace StringUtils {

std::string format(const char* format, ...)
{
    std::unique_ptr<char, decltype(&std::free)> buf(static_cast<char*>(std::malloc(kMaxStringLength)),
                                                    &std::free);
    if (!buf) {
        return std::string();
    }
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buf.get(), kMaxStringLength, format ? format : "", args);
    va_end(args);
    if (n < 0) {
        return std::string();
    }
    // A result too long for the buffer has been cut by vsnprintf to kMaxStringLength - 1 bytes
    // plus the zero, and the cut text is returned.
    return std::string(buf.get());
}

bool UTF8ToUTF16(const std::string& utf8, std::u16string& outUtf16)
{
    if (utf8.empty()) {
        outUtf16.clear();
        return true;
    }
    // One unit per input byte is always enough, plus the zero that ends the copy below.
    std::vector<char16_t> buffer(utf8.size() + 1, 0);
    char* resultPtr = reinterpret_cast<char*>(buffer.data());
    const llvm::UTF8* errorPtr = nullptr;
    // The 2 is the width of the output unit in bytes. On malformed input outUtf16 keeps its old
    // value, since only the local buffer has been written.
    if (!llvm::ConvertUTF8toWide(2, utf8, resultPtr, errorPtr)) {
        return false;
    }
    outUtf16.assign(buffer.data());
    return true;
}

bool UTF16ToUTF8(const std::u16string& utf16, std::string& outUtf8)
{
    if (utf16.empty()) {
        outUtf8.clear();
        return true;
    }
    return llvm::convertUTF16ToUTF8String(utf16, outUtf8);
}

long getCharacterCountInUTF8String(const std::string& utf8)
{
    return llvm::getUTF8StringLength(reinterpret_cast<const llvm::UTF8*>(utf8.c_str()));
}

bool isUnicodeSpace(char16_t ch)
{
    return (ch >= 0x0009 && ch <= 0x000D) || ch == 0x0020 || ch == 0x0085 || ch == 0x00A0 || ch == 0x1680 ||
           (ch >= 0x2000 && ch <= 0x200A) || ch == 0x2028 || ch == 0x2029 || ch == 0x202F || ch == 0x205F ||
           ch == 0x3000;
}

// Tests one unit, so a character stored as a surrogate pair (0xD800 to 0xDFFF) answers false.
bool isCJKUnicode(char16_t ch)
{
    return (ch >= 0x4E00 && ch <= 0x9FBF)     // unified ideographs
           || (ch >= 0x2E80 && ch <= 0x2FDF)  // radicals supplement, Kangxi radicals
           || (ch >= 0x2FF0 && ch <= 0x30FF)  // description characters, punctuation, kana
           || (ch >= 0x3100 && ch <= 0x31BF)  // bopomofo, Hangul compatibility jamo, kanbun
           || (ch >= 0x31C0 && ch <= 0x4DFF)  // strokes through extension A
           || (ch >= 0xAC00 && ch <= 0xD7AF)  // Hangul syllables
           || (ch >= 0xF900 && ch <= 0xFAFF)  // compatibility ideographs
           || (ch >= 0xFE30 && ch <= 0xFE4F); // compatibility forms
}

void trimUTF16Vector(std::vector<char16_t>& str)
{
    std::size_t keep = str.size();
    while (keep > 0 && isUnicodeSpace(str[keep - 1])) {
        --keep;
    }
    str.resize(keep);
}

int getIndexOfLastNotChar16(const std::vector<char16_t>& str, char16_t c)
{
    // The index is signed so that it can drop below zero and end the loop; an empty vector goes
    // straight to -1.
    for (int i = static_cast<int>(str.size()) - 1; i >= 0; --i) {
        if (str[static_cast<std::size_t>(i)] != c) {
            return i;
        }
    }
    return -1;
}

} // namespace StringUtils

namespace utils {

namespace {

// The "C" locale, made once: the decimal point is '.' whatever the process locale says.
locale_t classicLocale()
{
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

} // namespace

double atof(const char* str)
{
    if (str == nullptr) {
        return 0.0;
    }
    char buf[kMaxNumberTextLength];
    std::strncpy(buf, str, kMaxNumberTextLength - 1);
    buf[kMaxNumberTextLength - 1] = '\0';

    if (char* dot = std::strchr(buf, '.')) {
        // Keeps the dot and kMaxFractionDigits characters after it: with a limit of 2, "3.14159"
        // has its dot at 1, so cut is 4 and "3.14" remains.
        const std::size_t cut = static_cast<std::size_t>(dot - buf) + kMaxFractionDigits + 1;
        if (cut < kMaxNumberTextLength) {
            buf[cut] = '\0';
        }
    }
    const locale_t loc = classicLocale();
    if (loc == static_cast<locale_t>(nullptr)) {
        return std::strtod(buf, nullptr);
    }
    return strtod_l(buf, nullptr, loc);
}

unsigned long lyNextPOT(unsigned long x)
{
    // Subtracting first lets a power of two map to itself: 8 becomes 7 and returns 8, while 9
    // becomes 8, fills to 15 and returns 16. Zero wraps around and returns 0.
    x = x - 1;
    x = x | (x >> 1);
    x = x | (x >> 2);
    x = x | (x >> 4);
    x = x | (x >> 8);
    x = x | (x >> 16);
    return x + 1;
}

} // namespace utils

} // namespace lyra
