// Conversions between UTF-8, UTF-16 and UTF-32 with the strict well-formedness rules of UTF-8.
//
// These are the low-level converters under StringUtils. They work on caller-owned ranges:
// the caller provides both the source and the target buffers, and the functions only move
// the start pointers they are given. They report through their result codes alone and never
// log; a null target pointer is refused with an empty-message engine assertion and nothing
// is written.
#pragma once

#include <cstdint>
#include <string>

namespace llvm {

using UTF32 = std::uint32_t;
using UTF16 = char16_t;
using UTF8 = unsigned char;

constexpr UTF32 UNI_REPLACEMENT_CHAR = 0x0000FFFD;
constexpr UTF32 UNI_MAX_BMP = 0x0000FFFF;
constexpr UTF32 UNI_MAX_UTF16 = 0x0010FFFF;
constexpr UTF32 UNI_SUR_HIGH_START = 0xD800;
constexpr UTF32 UNI_SUR_HIGH_END = 0xDBFF;
constexpr UTF32 UNI_SUR_LOW_START = 0xDC00;
constexpr UTF32 UNI_SUR_LOW_END = 0xDFFF;

// The longest UTF-8 sequence a single code point needs.
constexpr int UNI_MAX_UTF8_BYTES_PER_CODE_POINT = 4;

enum ConversionResult
{
    conversionOK = 0,    // every character of the source was converted
    sourceExhausted = 1, // the source ends inside a character
    targetExhausted = 2, // the target has no room for the next character
    sourceIllegal = 3    // an ill-formed sequence or code point
};

enum ConversionFlags
{
    strictConversion = 0,
    lenientConversion = 1 // replaces surrogate and out-of-range code points with U+FFFD
};

// Each converter runs until the source ends or an error stops it. On return both start
// pointers sit just after the last character converted whole, so on targetExhausted the
// caller can grow the target and call again from where it stopped.
ConversionResult ConvertUTF8toUTF16(const UTF8*& sourceStart, const UTF8* sourceEnd, UTF16*& targetStart,
                                    UTF16* targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF16toUTF8(const UTF16*& sourceStart, const UTF16* sourceEnd, UTF8*& targetStart,
                                    UTF8* targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF8toUTF32(const UTF8*& sourceStart, const UTF8* sourceEnd, UTF32*& targetStart,
                                    UTF32* targetEnd, ConversionFlags flags);

// Whether one sequence of `length` bytes (1 to 4) starting at `source` is well-formed.
bool isLegalUTF8(const UTF8* source, int length);

// Bytes in the well-formed character that starts at source (1 to 4, all before sourceEnd),
// or 0 when the byte there starts none: a stray continuation byte, a lead that is never
// legal, or a sequence cut short or ill-formed. Text taken a character at a time (typing)
// passes over such a byte alone, so the characters after it are kept.
int wellFormedUTF8Length(const UTF8* source, const UTF8* sourceEnd);

// True when [source, sourceEnd) is well-formed UTF-8; otherwise false, with source left at
// the first bad sequence.
bool isLegalUTF8String(const UTF8*& source, const UTF8* sourceEnd);

// Characters in a zero-terminated UTF-8 string. 0 for an empty or null string, and also 0
// as soon as any sequence is truncated or ill-formed (the two cannot be told apart).
int getUTF8StringLength(const UTF8* utf8);

// Converts `source` into the caller's buffer at `resultPtr` as units of `wideCharWidth`
// bytes: 1 validates and copies, 2 gives UTF-16, 4 gives UTF-32. The buffer must hold at
// least source.size() + 1 units. On success resultPtr is advanced past the output and the
// answer is true. On failure (ill-formed UTF-8, another width, a null buffer) the answer is
// false and errorPtr points at the offending source byte (the start for a bad width or
// buffer); the buffer may hold a partial output.
bool ConvertUTF8toWide(unsigned wideCharWidth, const std::string& source, char*& resultPtr,
                       const UTF8*& errorPtr);

// UTF-16 to UTF-8. A leading 0xFFFE marks the opposite byte order (the units are swapped
// first); a leading byte-order mark 0xFEFF is skipped. Empty input: true, out untouched.
// On any conversion error out is cleared and the answer is false.
bool convertUTF16ToUTF8String(const std::u16string& utf16, std::string& out);

} // namespace llvm
