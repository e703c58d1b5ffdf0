// The facade's texts from the scripts: the device sole id over five texts of any length and
// bytes, and the cipher over any text. The sole id digests every byte of the five texts; a
// cipher never holds a zero byte or more than the text's whole blocks, and when it comes back
// whole it deciphers to the text up to its first zero byte.
#include "FuzzSupport.h"

#include "crypto/MD5.h"
#include "game/Interface/CCrossPlatform.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    // Five texts: cut points spread by byte 0.
    std::string texts[5];
    size_t at = 0;
    for (int i = 0; i < 5; ++i) {
        const size_t end = i == 4 ? rest.size() : std::min(rest.size(), at + ((data[0] >> i) & 7) * rest.size() / 8);
        texts[i] = rest.substr(at, end - at);
        at = end;
    }
    CCrossPlatform::SetGDeviceName(texts[0]);
    CCrossPlatform::SetGMac(texts[1]);
    CCrossPlatform::SetGIDFA(texts[2]);
    CCrossPlatform::SetGIDFV(texts[3]);
    CCrossPlatform::SetGNotitoken(texts[4]);
    FUZZ_CHECK(CCrossPlatform::GetDevicesSoleID() == MD5(rest).hexdigest());

    const std::string cipher = CCrossPlatform::DESEncrypt(rest);
    const size_t blocks = (rest.size() + 7) / 8 * 8;
    FUZZ_CHECK(cipher.size() <= blocks);
    FUZZ_CHECK(cipher.find('\0') == std::string::npos);
    if (!rest.empty() && cipher.size() == blocks) {
        FUZZ_CHECK(CCrossPlatform::DESDecipher(cipher) == rest.substr(0, rest.find('\0')));
    }
    const std::string plain = CCrossPlatform::DESDecipher(rest);
    FUZZ_CHECK(plain.size() <= blocks && plain.find('\0') == std::string::npos);
    return 0;
}
