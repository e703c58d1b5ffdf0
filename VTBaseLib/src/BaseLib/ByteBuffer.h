// A growable byte array with independent read and write positions. Its size is the highest
// position ever written. Reading past the size throws BufferException and moves nothing;
// that exception is the only one the network library throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace VTBaseLib {

class BufferException
{
};

class ByteBuffer
{
public:
    static constexpr size_t kDefaultReserve = 4096;

    ByteBuffer() { m_storage.reserve(kDefaultReserve); }
    // Room for exactly this many bytes: a message that waits in a queue holds its own size,
    // not the default reserve.
    explicit ByteBuffer(size_t reserve) { m_storage.reserve(reserve); }
    ByteBuffer(const ByteBuffer&) = default;
    ByteBuffer& operator=(const ByteBuffer&) = default;
    virtual ~ByteBuffer() = default;

    // Copies n bytes at the write position, growing the storage (new bytes zero) as needed.
    // Nothing happens for a null source or n = 0.
    void _Write(const uint8_t* src, unsigned long n);
    // Copies n bytes from the read position; throws BufferException when fewer remain.
    void _Read(uint8_t* dst, unsigned long n);
    // Appends n bytes of src, read from pos when 0 <= pos < src's size, otherwise from src's
    // read position; src is left untouched. A BufferException passes to the caller.
    void copyFrom(const ByteBuffer* src, int pos, int n);

    size_t size() const { return m_storage.size(); }
    size_t rpos() const { return m_rpos; }
    size_t wpos() const { return m_wpos; }
    void rpos(size_t pos) { m_rpos = pos; }
    void wpos(size_t pos) { m_wpos = pos; }
    // The stored bytes (null when empty).
    const uint8_t* contents() const { return m_storage.empty() ? nullptr : m_storage.data(); }

private:
    size_t m_rpos = 0;
    size_t m_wpos = 0;
    std::vector<uint8_t> m_storage;
};

} // namespace VTBaseLib
