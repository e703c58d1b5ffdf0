// Input for the compression tests, written with zlib directly so that it does not depend on
// the code under test: compressible payloads and deflate streams of them.
#pragma once

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lyra::test {

using Bytes = std::vector<unsigned char>;

// Letters drawn from the first `alphabetSize` of the alphabet by a fixed linear congruential
// sequence: compressible but not trivial, and the same on every run for the same seed.
inline Bytes lettersPayload(size_t size, uint32_t seed, unsigned alphabetSize)
{
    Bytes data(size);
    for (auto& byte : data) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<unsigned char>('a' + ((seed >> 16) % alphabetSize));
    }
    return data;
}

// One deflate stream of the whole data. windowBits as zlib takes them: 15 gives a zlib
// stream, 31 a gzip one, -15 raw deflate. A dictionary, when given, is preset.
inline Bytes deflateStream(const Bytes& data, int level, int windowBits, const Bytes* dictionary = nullptr)
{
    z_stream s{};
    EXPECT_EQ(deflateInit2(&s, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    if (dictionary) {
        EXPECT_EQ(deflateSetDictionary(&s, dictionary->data(), static_cast<uInt>(dictionary->size())), Z_OK);
    }
    Bytes out(deflateBound(&s, data.size()) + 64);
    s.next_in = const_cast<Bytef*>(data.data());
    s.avail_in = static_cast<uInt>(data.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

} // namespace lyra::test
