// The game's MD5 against RFC 1321's suite and libcrypto, and its DES against the reference
// model in tools/crypto (itself checked against OpenSSL's textbook DES), with the buffer,
// key-length and argument rules of the cipher.
#include <gtest/gtest.h>

#include "crypto/CDes.h"
#include "crypto/MD5.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string libcryptoMd5(const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr);
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned i = 0; i < size; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

std::string toHex(const std::string& bytes)
{
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += kHex[c >> 4];
        hex += kHex[c & 15];
    }
    return hex;
}

// Runs the whole buffer through the cipher; `in` is padded with zeros to whole blocks.
std::string act(const std::string& key, std::string in, bool decipher)
{
    const long length = static_cast<long>(in.size());
    in.resize((in.size() + 7) / 8 * 8, '\0');
    std::string out(in.size(), '\0');
    EXPECT_TRUE(CDes::DES_Act(out.data(), in.data(), length, key.data(), static_cast<int>(key.size()), decipher));
    return out;
}

std::string randomBytes(std::mt19937& rng, size_t n)
{
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(rng() & 0xff);
    return s;
}

} // namespace

TEST(MD5Test, RfcSuiteAndPaddingBoundaries)
{
    const struct {
        std::string text;
        const char* digest;
    } rfc[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : rfc)
        EXPECT_EQ(MD5(c.text).md5(), c.digest) << '"' << c.text << '"';

    // Every length around the 56- and 64-byte padding boundaries, twice over, with bytes of
    // every value (NUL and high bytes are digested like any other).
    std::mt19937 rng(7);
    for (size_t n = 0; n <= 200; ++n) {
        const std::string text = randomBytes(rng, n);
        const std::string digest = MD5(text).md5();
        EXPECT_EQ(digest, libcryptoMd5(text)) << n << " bytes";
        EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos);
        EXPECT_EQ(digest.size(), 32u);
    }
    const std::string big = randomBytes(rng, 1 << 20);
    EXPECT_EQ(MD5(big).hexdigest(), libcryptoMd5(big));
}

TEST(MD5Test, TextEndsWhereTheStringEnds)
{
    // A string built from a C string stops at its first NUL; one built with a length keeps it.
    EXPECT_EQ(MD5(std::string("ab\0cd")).md5(), MD5("ab").md5());
    EXPECT_EQ(MD5(std::string("ab\0cd", 5)).md5(), libcryptoMd5(std::string("ab\0cd", 5)));
    EXPECT_NE(MD5(std::string("ab\0cd", 5)).md5(), MD5("ab").md5());
}

TEST(MD5Test, FinalizeTwiceChangesNothing)
{
    MD5 digest("password");
    const std::string first = digest.hexdigest();
    EXPECT_EQ(digest.finalize().hexdigest(), first);
    EXPECT_EQ(first, libcryptoMd5("password"));
    // A digest fed after finishing is still the finished one.
    digest.update(reinterpret_cast<const unsigned char*>("more"), 4);
    EXPECT_EQ(digest.finalize().md5(), first);
}

TEST(CDesTest, ReferenceModelIsTextbookDesWithTheStandardConventions)
{
    const std::string command = std::string(LYRA_PYTHON3) + " " + LYRA_CDES_REFERENCE + " check-textbook";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST(CDesTest, MatchesTheReferenceModelForEveryKeyAndBufferLength)
{
    std::mt19937 rng(11);
    struct Case {
        std::string key, plain;
    };
    std::vector<Case> cases;
    for (size_t keyLength = 1; keyLength <= 20; ++keyLength)
        for (size_t length : {1u, 5u, 8u, 9u, 16u, 23u, 248u})
            cases.push_back({randomBytes(rng, keyLength), randomBytes(rng, length)});
    cases.push_back({"ABCDEFGHIJKLMNO", "登录游戏 login"});

    const std::string work = std::getenv("LYRA_TEST_WORK") ? std::getenv("LYRA_TEST_WORK") : ::testing::TempDir();
    const std::string inPath = work + "/cdes_in.txt", outPath = work + "/cdes_out.txt";
    {
        std::ofstream in(inPath);
        for (const auto& c : cases) {
            std::string padded = c.plain;
            padded.resize((padded.size() + 7) / 8 * 8, '\0');
            in << toHex(c.key) << ' ' << toHex(padded) << " e\n";
            in << toHex(c.key) << ' ' << toHex(padded) << " d\n";
        }
    }
    const std::string command =
        std::string(LYRA_PYTHON3) + " " + LYRA_CDES_REFERENCE + " batch < " + inPath + " > " + outPath;
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream out(outPath);
    for (const auto& c : cases) {
        std::string enc, dec;
        ASSERT_TRUE(out >> enc >> dec);
        const std::string cipher = act(c.key, c.plain, false);
        EXPECT_EQ(toHex(cipher), enc) << "key " << c.key.size() << " bytes, text " << c.plain.size();
        EXPECT_EQ(toHex(act(c.key, c.plain, true)), dec) << "key " << c.key.size() << " bytes";
        // Deciphering gives back the text and the zeros that completed its last block.
        std::string padded = c.plain;
        padded.resize(cipher.size(), '\0');
        EXPECT_EQ(act(c.key, cipher, true), padded);
    }
}

TEST(CDesTest, BlocksAndKeyLengths)
{
    const std::string key8 = "KEYBYTES", key16 = "KEYBYTESKEYBYTES";
    // 1 to 8 bytes are one block, 9 two: bytes past the rounded length stay untouched.
    for (long length : {1L, 7L, 8L, 9L, 16L}) {
        std::string in(24, 'x'), out(24, '#');
        ASSERT_TRUE(CDes::DES_Act(out.data(), in.data(), length, key8.data(), 8, false));
        const size_t written = static_cast<size_t>((length + 7) / 8 * 8);
        EXPECT_EQ(out.substr(written), std::string(24 - written, '#')) << length;
        EXPECT_EQ(out.find('#'), written == 24 ? std::string::npos : written) << length;
    }
    // 8-byte keys give single DES, longer ones triple DES; halves that repeat give single
    // DES's result, and key bytes past the sixteenth are ignored.
    EXPECT_FALSE(CDes::SetKey(key8.data(), 8));
    EXPECT_TRUE(CDes::SetKey("NINEBYTES", 9));
    const std::string text = "sixteen byte txt";
    EXPECT_EQ(act(key16, text, false), act(key8, text, false));
    EXPECT_NE(act("KEYBYTESKEYBYTEZ", text, false), act(key8, text, false));
    EXPECT_EQ(act(key16 + "ignored tail", text, false), act(key16, text, false));
    EXPECT_NE(act("KEYBYTES1", text, false), act(key8, text, false));
    // Enciphering in place gives what a separate buffer gets.
    std::string inPlace = text;
    ASSERT_TRUE(CDes::DES_Act(inPlace.data(), inPlace.data(), 16, key16.data(), 15, false));
    EXPECT_EQ(inPlace, act(key16.substr(0, 15), text, false));
}

TEST(CDesTest, RefusesMissingBuffersAndEmptyLengths)
{
    char in[8] = "abcdefg", out[8] = "#######";
    const char key[] = "KEYBYTES";
    const struct {
        char* out;
        const char* in;
        long length;
        const char* key;
    } refused[] = {{nullptr, in, 8, key}, {out, nullptr, 8, key}, {out, in, 8, nullptr}, {out, in, 0, key},
                   {out, in, -5, key}};
    for (const auto& r : refused) {
        EXPECT_FALSE(CDes::DES_Act(r.out, r.in, r.length, r.key, 8, false));
        EXPECT_STREQ(out, "#######");
    }
}
