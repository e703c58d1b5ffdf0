/*
 * Moves raw bytes in and out of the vector at the two positions; copyFrom is built from a read on
 * a temporary copy and a write here.
 */
#include "ByteBuffer.h"

#include <cstring>
#include <memory>

namespace VTBaseLib {

void ByteBuffer::_Write(const uint8_t* src, unsigned long n)
{
    if (!src || n == 0) {
        return;
    }
    if (m_storage.size() < m_wpos + n) {
        // With 4 bytes stored, write position 2 and n = 5, the size becomes 7.
        m_storage.resize(m_wpos + n, 0);
    }
    std::memcpy(m_storage.data() + m_wpos, src, n);
    m_wpos += n;
}

void ByteBuffer::_Read(uint8_t* dst, unsigned long n)
{
    // The second test catches an n so large that the sum wraps round.
    if (m_rpos + n > m_storage.size() || n > m_storage.size()) {
        throw BufferException();
    }
    if (n == 0) {
        return;
    }
    // A null dst skips n bytes.
    if (dst) {
        std::memcpy(dst, m_storage.data() + m_rpos, n);
    }
    m_rpos += n;
}

void ByteBuffer::copyFrom(const ByteBuffer* src, int pos, int n)
{
    if (!src || n <= 0) {
        return;
    }
    ByteBuffer copy(*src);
    if (pos >= 0 && static_cast<size_t>(pos) < copy.size()) {
        copy.rpos(static_cast<size_t>(pos));
    }
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[static_cast<size_t>(n)]);
    copy._Read(bytes.get(), static_cast<unsigned long>(n));
    // Reached only after the whole read succeeded, so a throw leaves this buffer unchanged.
    _Write(bytes.get(), static_cast<unsigned long>(n));
}

} // namespace VTBaseLib
