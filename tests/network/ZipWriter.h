// A small ZIP writer for the packages the tests serve to the package updater.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace lyra::test {

// A ZIP archive of stored entries, written byte by byte so that entry names can be anything
// (including names that climb out of the directory they are unpacked into).
class ZipWriter
{
public:
    // declaredSize: the unpacked size the archive claims (the data's own size when 0).
    void add(const std::string& name, const std::string& data, uint32_t declaredSize = 0)
    {
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
        Entry e{name, static_cast<uint32_t>(crc), static_cast<uint32_t>(data.size()), static_cast<uint32_t>(_out.size()),
                declaredSize ? declaredSize : static_cast<uint32_t>(data.size())};
        put32(0x04034b50);
        put16(10);
        put16(0);
        put16(0); // stored
        put16(0);
        put16(0x21);
        put32(e.crc);
        put32(e.size);
        put32(e.unpacked);
        put16(static_cast<uint16_t>(name.size()));
        put16(0);
        _out += name;
        _out += data;
        _entries.push_back(e);
    }

    std::string bytes() const
    {
        std::string out = _out;
        const auto start = static_cast<uint32_t>(out.size());
        std::string dir;
        for (const Entry& e : _entries) {
            append32(dir, 0x02014b50);
            append16(dir, 20);
            append16(dir, 10);
            append16(dir, 0);
            append16(dir, 0);
            append16(dir, 0);
            append16(dir, 0x21);
            append32(dir, e.crc);
            append32(dir, e.size);
            append32(dir, e.unpacked);
            append16(dir, static_cast<uint16_t>(e.name.size()));
            append16(dir, 0);
            append16(dir, 0);
            append16(dir, 0);
            append16(dir, 0);
            append32(dir, 0);
            append32(dir, e.offset);
            dir += e.name;
        }
        out += dir;
        append32(out, 0x06054b50);
        append16(out, 0);
        append16(out, 0);
        append16(out, static_cast<uint16_t>(_entries.size()));
        append16(out, static_cast<uint16_t>(_entries.size()));
        append32(out, static_cast<uint32_t>(dir.size()));
        append32(out, start);
        append16(out, 0);
        return out;
    }

private:
    struct Entry
    {
        std::string name;
        uint32_t crc;
        uint32_t size;
        uint32_t offset;
        uint32_t unpacked;
    };
    static void append16(std::string& s, uint16_t v)
    {
        s += static_cast<char>(v & 0xff);
        s += static_cast<char>(v >> 8);
    }
    static void append32(std::string& s, uint32_t v)
    {
        append16(s, static_cast<uint16_t>(v & 0xffff));
        append16(s, static_cast<uint16_t>(v >> 16));
    }
    void put16(uint16_t v) { append16(_out, v); }
    void put32(uint32_t v) { append32(_out, v); }

    std::string _out;
    std::vector<Entry> _entries;
};

} // namespace lyra::test
