// A minimal ZIP writer for the archive tests: local headers, central directory and end
// record, with faults that can be planted per entry (a wrong CRC, a recorded size larger
// than the content). A recorded size of 2^32 - 1 or more is written as all ones plus a
// Zip64 extra field, as Zip64 archives do.
#pragma once

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace lyra::test {

struct ZipEntry
{
    std::string name;
    std::string content;
    bool deflate = false;
    bool wrongCrc = false;
    // Added to the content's length in the size records.
    uint64_t extraDeclaredSize = 0;
};

inline void put16(std::string& out, uint16_t v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}

inline void put32(std::string& out, uint32_t v)
{
    put16(out, static_cast<uint16_t>(v & 0xFFFF));
    put16(out, static_cast<uint16_t>(v >> 16));
}

inline void put64(std::string& out, uint64_t v)
{
    put32(out, static_cast<uint32_t>(v));
    put32(out, static_cast<uint32_t>(v >> 32));
}

// The data as a raw deflate stream (no zlib header), as ZIP entries store it.
inline std::string rawDeflate(const std::string& data)
{
    z_stream s{};
    EXPECT_EQ(deflateInit2(&s, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&s, data.size()), '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    s.avail_in = static_cast<uInt>(data.size());
    s.next_out = reinterpret_cast<Bytef*>(&out[0]);
    s.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

inline std::string makeZip(const std::vector<ZipEntry>& entries)
{
    std::string archive;
    std::string central;
    for (const auto& entry : entries) {
        const std::string stored = entry.deflate ? rawDeflate(entry.content) : entry.content;
        uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(entry.content.data()),
                                                   static_cast<uInt>(entry.content.size())));
        if (entry.wrongCrc) {
            crc ^= 0xDEADBEEF;
        }
        const uint64_t declared = entry.content.size() + entry.extraDeclaredSize;
        const bool zip64 = declared >= 0xFFFFFFFFull;
        std::string extra;
        if (zip64) {
            put16(extra, 1); // Zip64 extra field
            put16(extra, 8);
            put64(extra, declared);
        }
        const uint16_t version = zip64 ? 45 : 20;
        const uint32_t offset = static_cast<uint32_t>(archive.size());
        auto common = [&](std::string& out) {
            put16(out, version);               // version needed
            put16(out, 0);                     // flags
            put16(out, entry.deflate ? 8 : 0); // method
            put16(out, 0);                     // time
            put16(out, 0x21);                  // date: 1980-01-01
            put32(out, crc);
            put32(out, static_cast<uint32_t>(stored.size()));
            put32(out, zip64 ? 0xFFFFFFFFu : static_cast<uint32_t>(declared));
            put16(out, static_cast<uint16_t>(entry.name.size()));
            put16(out, static_cast<uint16_t>(extra.size()));
        };
        put32(archive, 0x04034b50);
        common(archive);
        archive += entry.name + extra + stored;

        put32(central, 0x02014b50);
        put16(central, version); // version made by
        common(central);
        put16(central, 0); // comment length
        put16(central, 0); // disk
        put16(central, 0); // internal attributes
        put32(central, 0); // external attributes
        put32(central, offset);
        central += entry.name + extra;
    }
    const uint32_t centralOffset = static_cast<uint32_t>(archive.size());
    archive += central;
    put32(archive, 0x06054b50);
    put16(archive, 0);
    put16(archive, 0);
    put16(archive, static_cast<uint16_t>(entries.size()));
    put16(archive, static_cast<uint16_t>(entries.size()));
    put32(archive, static_cast<uint32_t>(central.size()));
    put32(archive, centralOffset);
    put16(archive, 0);
    return archive;
}

} // namespace lyra::test
