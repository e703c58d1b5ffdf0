// The game's MD5 against libcrypto's, and its DES against its own inverse: any text digests
// as libcrypto digests it; any buffer enciphered with any key deciphers back (with the zeros
// that completed its last block); a triple-DES key whose halves repeat acts as single DES.
#include "FuzzSupport.h"

#include "crypto/CDes.h"
#include "crypto/MD5.h"

#include <openssl/evp.h>

#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
        static const char kHex[] = "0123456789abcdef";
        std::string expected;
        for (unsigned i = 0; i < length; ++i) {
            expected += kHex[digest[i] >> 4];
            expected += kHex[digest[i] & 15];
        }
        FUZZ_CHECK(MD5(text).md5() == expected);
        return 0;
    }
    // Byte 1 is the key length (0 to 31), the key follows, then the buffer.
    const size_t keyLength = std::min<size_t>(data[1] & 31, size - 2);
    const std::string key(reinterpret_cast<const char*>(data) + 2, keyLength);
    const std::string plain(reinterpret_cast<const char*>(data) + 2 + keyLength, size - 2 - keyLength);
    const long length = static_cast<long>(plain.size());
    std::vector<char> in(plain.begin(), plain.end());
    in.resize((plain.size() + 7) / 8 * 8, '\0');
    std::vector<char> cipher(in.size()), back(in.size());
    const bool acted = CDes::DES_Act(cipher.data(), in.data(), length, key.data(), int(keyLength), false);
    FUZZ_CHECK(acted == (length > 0));
    if (!acted)
        return 0;
    FUZZ_CHECK(CDes::DES_Act(back.data(), cipher.data(), length, key.data(), int(keyLength), true));
    FUZZ_CHECK(back == in);
    if (keyLength >= 8) {
        const std::string doubled = key.substr(0, 8) + key.substr(0, 8);
        std::vector<char> single(in.size()), triple(in.size());
        CDes::DES_Act(single.data(), in.data(), length, doubled.data(), 8, false);
        CDes::DES_Act(triple.data(), in.data(), length, doubled.data(), 16, false);
        FUZZ_CHECK(single == triple);
    }
    return 0;
}
