// The game's own MD5 (RFC 1321): the account client signs its queries and hashes passwords
// with it, the payment client signs receipts, and the facade derives the device identifier.
// Callers construct it from a text and take md5(): 32 lower-case hexadecimal digits.
#pragma once

#include <cstdint>
#include <string>

class MD5
{
public:
    using size_type = std::uint32_t;

    // Digests every byte of the text (its full length, NUL bytes included).
    explicit MD5(const std::string& text);

    void update(const unsigned char* input, size_type length);
    MD5& finalize();
    // Empty until the digest is finished.
    std::string hexdigest() const;
    std::string md5() const { return hexdigest(); }

private:
    static constexpr unsigned kBlockSize = 64;

    void init();
    void transform(const std::uint8_t block[kBlockSize]);
    static void decode(std::uint32_t* words, const std::uint8_t* bytes, size_type length);
    static void encode(std::uint8_t* bytes, const std::uint32_t* words, size_type length);

    bool finalized = false;
    std::uint8_t buffer[kBlockSize] = {};
    std::uint32_t count[2] = {};
    std::uint32_t state[4] = {};
    std::uint8_t digest[16] = {};
};
