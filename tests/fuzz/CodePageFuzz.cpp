// The scripts' code-page converters and the two-byte character test on arbitrary bytes.
// The first byte picks a position for IsChinese; the rest is the text.
//
// What must hold: the converters never read past the text's terminator and answer "" or
// text of the target code page; a GB2312 or GBK text that converts to UTF-8 converts back to
// the same bytes, and UTF-8 that converts to GBK comes back unchanged; IsChinese agrees with
// a reading of the bytes written from the character test's ranges, and answers false at or
// past the end of the text.
#include "FuzzSupport.h"

#include "util/CallLuaFun.h"
#include "util/SpriteBaseFun.h"

#include <cstring>
#include <string>

namespace codepage_fuzz {

bool expectedChinese(const std::string& text, int position)
{
    if (position < 0 || static_cast<size_t>(position) + 1 >= text.size()) {
        return false;
    }
    const auto first = static_cast<unsigned char>(text[static_cast<size_t>(position)]);
    const auto second = static_cast<unsigned char>(text[static_cast<size_t>(position) + 1]);
    return first >= 0x81 && first <= 0xFE && second >= 0x80 && second <= 0xFE;
}

} // namespace codepage_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    const int position = static_cast<int>(static_cast<int8_t>(data[0]));
    // The text as the scripts hand it over: up to its first zero byte.
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    text.resize(std::strlen(text.c_str()));

    FUZZ_CHECK(CSpriteBaseFun::IsChinese(text.c_str(), position) ==
               codepage_fuzz::expectedChinese(text, position));
    for (int p = 0; p <= static_cast<int>(text.size()) + 1; ++p) {
        FUZZ_CHECK(CSpriteBaseFun::IsChinese(text.c_str(), p) == codepage_fuzz::expectedChinese(text, p));
    }

    const std::string fromGb2312 = CSpriteBaseFun::Lua_a2u(text.c_str());
    if (!fromGb2312.empty()) {
        FUZZ_CHECK(CSpriteBaseFun::Lua_u2a(fromGb2312.c_str()) == text);
    }
    const std::string fromGbk = CSpriteBaseFun::Lua_g2u(text.c_str());
    if (!fromGbk.empty()) {
        FUZZ_CHECK(CSpriteBaseFun::Lua_u2g(fromGbk.c_str()) == text);
    }
    const std::string toGbk = CSpriteBaseFun::Lua_u2g(text.c_str());
    if (!toGbk.empty()) {
        FUZZ_CHECK(CSpriteBaseFun::Lua_g2u(toGbk.c_str()) == text);
    }
    const std::string toGb2312 = CSpriteBaseFun::Lua_u2a(text.c_str());
    if (!toGb2312.empty()) {
        FUZZ_CHECK(CSpriteBaseFun::Lua_a2u(toGb2312.c_str()) == text);
    }
    FUZZ_CHECK(u2a(nullptr).empty() && a2u(nullptr).empty());
    return 0;
}
