// Text and number helpers shared across the engine.
//
// StringUtils converts between the engine's UTF-8 strings and the UTF-16 unit arrays the
// label layout works on, classifies UTF-16 units (white space, CJK) for line breaking and
// formats description texts. utils holds the locale-independent number reader used by
// every file format reader and the power-of-two rounding used by texture code. Nothing here
// keeps state; results are returned by value or written into the caller's containers.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace lyra {

namespace StringUtils {

// Size of the heap buffer `format` writes into; the text is cut to one byte less.
constexpr std::size_t kMaxStringLength = 1024 * 100;

// printf-style formatting into a fresh 102,400-byte buffer (at most 102,399 characters
// survive). Empty when the buffer cannot be allocated. Meant for descriptions and logging,
// not for per-frame use.
std::string format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The text a default output string stream writes for `value` (3.0f gives "3", 2.5 "2.5").
template <typename T> std::string toString(const T& value)
{
    std::ostringstream stream;
    stream << value;
    return stream.str();
}

// Strict UTF-8 to UTF-16. Empty input clears out and succeeds. On success out receives the
// text up to its first zero unit. Ill-formed or truncated input: false, out unchanged.
bool UTF8ToUTF16(const std::string& utf8, std::u16string& outUtf16);

// Strict UTF-16 to UTF-8 (a leading 0xFFFE means swapped byte order, a leading 0xFEFF is
// skipped). Empty input clears out and succeeds. On error: false, out cleared.
bool UTF16ToUTF8(const std::u16string& utf16, std::string& outUtf8);

// Characters of the text up to its first zero byte; 0 when any sequence is truncated or
// ill-formed.
long getCharacterCountInUTF8String(const std::string& utf8);

bool isUnicodeSpace(char16_t ch);
bool isCJKUnicode(char16_t ch);

// Removes the run of Unicode spaces at the end, if the vector ends with one.
void trimUTF16Vector(std::vector<char16_t>& str);

// Index of the last unit different from c; -1 when every unit equals c or str is empty.
int getIndexOfLastNotChar16(const std::vector<char16_t>& str, char16_t c);

} // namespace StringUtils

namespace utils {

// Longest text `atof` considers, its terminating zero included.
constexpr std::size_t kMaxNumberTextLength = 256;
// Decimals `atof` keeps after the first '.'.
constexpr std::size_t kMaxFractionDigits = 7;

// Locale-independent decimal reader: reads at most 255 characters, keeps at most 7 digits
// after the first '.', and converts the rest as the C library's atof would in the "C"
// locale. 0 for null or text that holds no number.
double atof(const char* str);

// Smallest power of two at least x, for 1 <= x <= 2^30 (x itself when it is one); 0 for 0.
unsigned long lyNextPOT(unsigned long x);

} // namespace utils

using utils::lyNextPOT;

} // namespace lyra
